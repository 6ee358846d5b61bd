/*
 * Builds four small windows: a status popup, a message box that closes itself, the About box and
 * the close prompt. The popup paints itself synchronously, because its caller goes on to keep the
 * interface thread busy. The message box counts down on a one-second timer, and its buttons and
 * the timeout all end in done(), which reports the answer once through a callback; the blocking
 * Show wraps that callback in a local event loop. The close prompt keeps the choice for its caller
 * and passes it on for storing only on request.
 */
#include "app/small_dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

#include "controls/prompter.h"
#include "controls/static_controls.h"
#include "controls/ui_clock.h"
#include "controls/window_functions.h"

namespace {

QString QSmallText(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QIcon KindIcon(unsigned icon) {
  QStyle::StandardPixmap p = QStyle::SP_MessageBoxInformation;
  // The mask drops the bits outside the icon kind, so a value combined with other flags still
  // matches. Unmatched kinds get the information icon.
  switch (icon & 0xF0) {
    case ui::MB_ICONERROR: p = QStyle::SP_MessageBoxCritical; break;
    case ui::MB_ICONQUESTION: p = QStyle::SP_MessageBoxQuestion; break;
    case ui::MB_ICONWARNING: p = QStyle::SP_MessageBoxWarning; break;
    default: break;
  }
  return QApplication::style()->standardIcon(p);
}

}  // namespace

// The minimum applies to the width only. Text of 300 x 23 with no frame asks for 360 wide, or
// kMinWidth if that is more, and 23 + 40 + 0 + 32 = 95 high.
StatusPopupSize MeasureStatusPopup(int textWidth, int textHeight, int frameHeight) {
  StatusPopupSize s;
  s.width = std::max(CDlgStatus::kMinWidth, textWidth + 60);
  s.height = textHeight + 40 + frameHeight + 32;
  return s;
}

// ---- status popup ----

CDlgStatus::CDlgStatus(const char* message, QWidget* parent) : QWidget(parent, Qt::Dialog) {
  setWindowTitle("Marrowfield Peltrane");
  message_ = new CTitleStatic(this);
  message_->SetTitleFont(20, "Arial");
  message_->SetCentred(true);
  status_ = new CTitleStatic(this);
  status_->SetTitleFont(12, "Arial");
  status_->SetCentred(false);
  status_->SetTextColor(RGB(0, 0, 0));
  // Without a message the popup stays hidden, and SetStatus does nothing until Show is called.
  if (message) Show(message);
}

CDlgStatus::~CDlgStatus() = default;

void CDlgStatus::Show(const char* message) {
  message_->SetTitle(message ? message : "");
  status_->SetTitle("");
  made_ = true;
  Relayout();
  setAttribute(Qt::WA_ShowWithoutActivating, true);
  showNormal();
  // The step it announces holds the interface thread: the window is drawn now, once the
  // window system has put it on the screen (a paint before that draws nothing).
  QElapsedTimer waited;
  waited.start();
  // User input is held back, so a click cannot start another command in the middle of this one,
  // though timers and other queued events still run. The time limit ends the wait if the window is
  // never exposed.
  while (windowHandle() && !windowHandle()->isExposed() && waited.elapsed() < kExposeWaitMs)
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
  repaint();
}

void CDlgStatus::SetMessage(const char* message) {
  message_->SetTitle(message ? message : "");
  Relayout();
}

bool CDlgStatus::SetStatus(const char* text) {
  if (!made_) return false;
  status_->SetTitle(text ? text : "");
  // At once: a busy interface thread still shows each step.
  message_->repaint();
  status_->repaint();
  return true;
}

// Only hides the window; the object stays, and Show can bring it back.
void CDlgStatus::Destroy() {
  made_ = false;
  hide();
}

void CDlgStatus::Relayout() {
  RECT need{};
  // Without text the popup shrinks to the minimum width and a height of 72.
  if (!message_->GetTextRect(&need)) need = RECT{0, 0, 0, 0};
  // The window manager draws the border and caption around the client area here, so the
  // frame adds nothing to the size the popup asks for.
  const StatusPopupSize size = MeasureStatusPopup(need.right - need.left, need.bottom - need.top, 0);
  resize(size.width, size.height);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    // The area's own offset counts, since a panel may take the screen's edge: a 400 x 100 popup in
    // a 1920 x 1040 area starting at (0, 40) goes to (760, 510).
    move(area.left() + (area.width() - size.width) / 2, area.top() + (area.height() - size.height) / 2);
  }
  message_->setGeometry(0, 0, size.width, std::max(0, size.height - kStatusLineHeight));
  status_->setGeometry(0, std::max(0, size.height - kStatusLineHeight), size.width, kStatusLineHeight);
  message_->repaint();
  status_->repaint();
}

// ---- self-closing message box ----

CDlgAutoCloseMsg::CDlgAutoCloseMsg(QWidget* parent) : QDialog(parent) {
  icon_ = new QLabel(this);
  text_ = new QLabel(this);
  text_->setWordWrap(true);
  countdown_ = new QLabel(this);
  button1_ = new QPushButton("Ok", this);
  button2_ = new QPushButton("No", this);
  button1_->setDefault(true);

  auto* top = new QHBoxLayout;
  top->addWidget(icon_, 0, Qt::AlignTop);
  top->addWidget(text_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(countdown_, 1);
  buttons->addWidget(button1_);
  buttons->addWidget(button2_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top, 1);
  layout->addLayout(buttons);

  connect(button1_, &QPushButton::clicked, this, [this] { accept(); });
  connect(button2_, &QPushButton::clicked, this, [this] { reject(); });
  timer_ = std::make_unique<ui::CUiTimer>([this] { OnTick(); });
}

CDlgAutoCloseMsg::~CDlgAutoCloseMsg() = default;

bool CDlgAutoCloseMsg::TimerRunning() const { return timer_->IsActive(); }

void CDlgAutoCloseMsg::Open(const std::string& caption, const std::string& text, unsigned icon, unsigned type,
                            unsigned seconds, std::function<void(int)> done) {
  // State is reset before the window opens, so the same box can be opened again after it has
  // finished.
  done_ = std::move(done);
  finished_ = false;
  seconds_ = seconds;
  setWindowTitle(QSmallText(caption));
  text_->setText(QSmallText(text));
  const QIcon kind = KindIcon(icon);
  setWindowIcon(kind);
  icon_->setPixmap(kind.pixmap(32, 32));
  countdown_->clear();
  if (type == kYesNo) {
    button1_->setText("Yes");
    button2_->setText("No");
    button2_->show();
  } else {
    button1_->setText("Ok");
    button2_->hide();
  }
  timer_->Start(1000);
  open();
}

int CDlgAutoCloseMsg::Show(QWidget* parent, const std::string& caption, const std::string& text, unsigned icon,
                           unsigned type, unsigned seconds) {
  CDlgAutoCloseMsg box(parent);
  int answer = ui::IDCANCEL;
  QEventLoop loop;
  box.Open(caption, text, icon, type, seconds, [&](int a) {
    answer = a;
    loop.quit();
  });
  // If the box has already finished, quit() came before exec() and had no effect, so entering the
  // loop now would wait with nothing left to end it.
  if (box.finished_) return answer;
  loop.exec();
  return answer;
}

// Shows the number, then lowers it. With 3 seconds, the ticks at 1, 2 and 3 s show 3, 2 and 1, and
// the tick at 4 s closes the box; with 0 the first tick closes it.
void CDlgAutoCloseMsg::OnTick() {
  if (seconds_ > 0) {
    countdown_->setText(QString("Auto close in %1").arg(seconds_));
    countdown_->repaint();
    --seconds_;
    return;
  }
  timer_->Stop();
  // A timeout gives the same answer as the second button or Escape.
  reject();
}

// accept() and reject() both arrive here, so the timer stops however the box ends. The dialog is
// hidden before the callback runs. A Yes/No box also answers IDOK for Yes and IDCANCEL for No.
void CDlgAutoCloseMsg::done(int result) {
  timer_->Stop();
  QDialog::done(result);
  Finish(result == QDialog::Accepted ? ui::IDOK : ui::IDCANCEL);
}

void CDlgAutoCloseMsg::Finish(int answer) {
  if (finished_) return;
  finished_ = true;
  // The callback is moved out and the flag set before the call, so a callback that closes the box
  // again is not run twice, and one that calls Open can install its successor. This `done` is the
  // local callback, not the method.
  if (auto done = std::move(done_)) done(answer);
}

// ---- About box ----

CDlgAbout::CDlgAbout(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QString("About %1").arg(kProgramName));
  auto* name = new QLabel(kProgramName, this);
  QFont bold = name->font();
  bold.setBold(true);
  name->setFont(bold);
  auto* version = new QLabel(QString("Version %1").arg(kVersion), this);
  auto* ok = new QPushButton("OK", this);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(name);
  layout->addWidget(version);
  layout->addWidget(ok, 0, Qt::AlignRight);
  KeepTitleWhole(this);
}

void CDlgAbout::OnAppAbout(QWidget* parent) {
  CDlgAbout about(parent);
  about.exec();
}

// ---- close prompt ----

CDlgCloseApp::CDlgCloseApp(std::function<void(uint32_t)> storeAction, QWidget* parent, bool tray)
    : QDialog(parent), storeAction_(std::move(storeAction)) {
  // Without a tray icon Minimize is disabled below, so Exit must be the choice ticked at the
  // start.
  if (!tray) choice_ = kExit;
  setWindowTitle("Close Application");
  auto* group = new QGroupBox("What do you want to do?", this);
  minimize_ = new QRadioButton("Minimize to tray", group);
  exit_ = new QRadioButton("Exit Application", group);
  auto* groupLayout = new QVBoxLayout(group);
  groupLayout->addWidget(minimize_);
  groupLayout->addWidget(exit_);
  dontAskBox_ = new QCheckBox("Don't ask again", this);
  ok_ = new QPushButton("OK", this);
  cancel_ = new QPushButton("Cancel", this);
  ok_->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addWidget(dontAskBox_);
  layout->addLayout(buttons);

  minimize_->setEnabled(tray);
  minimize_->setChecked(choice_ == kMinimize);
  exit_->setChecked(choice_ == kExit);
  dontAskBox_->setChecked(dontAsk_);
  connect(ok_, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  KeepTitleWhole(this);
}

void CDlgCloseApp::OnOK() {
  // The choice is taken from the buttons first, because the stored value is derived from it.
  // Cancelling skips all this, so a ticked "Don't ask again" is then not stored.
  choice_ = exit_->isChecked() ? kExit : kMinimize;
  dontAsk_ = dontAskBox_->isChecked();
  if (dontAsk_ && storeAction_) storeAction_(CloseActionValue(choice_));
  accept();
}
