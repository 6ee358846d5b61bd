/*
 * Shows the event log in a window, with the details of the selected entry and buttons to clear and
 * save. Logging threads enter through PopUp, PostRefill and PostAdd, which queue the work for
 * ShowPopUp, Refill and AddEntry on the interface thread. Each list row carries its record's
 * serial, flags and texts as item data, from which ShowDetails fills the detail area. Serials keep
 * a refill and a queued add from showing the same entry twice. Layout arithmetic, placement checks
 * and text building are free functions that need no widget; the popup switches and the placement
 * are kept in the profile.
 */
#include "app/event_log_window.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QStyle>
#include <QTreeWidget>

#include <algorithm>

#include "controls/canvas_widget.h"
#include "controls/prompter.h"
#include "controls/ui_thread.h"
#include "platform/files.h"

namespace {

constexpr int kSerialRole = Qt::UserRole;
constexpr int kFlagsRole = Qt::UserRole + 1;
constexpr int kMessageRole = Qt::UserRole + 2;
constexpr int kLocationRole = Qt::UserRole + 3;

QString Text(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The icon list: application, information, error, warning, error, information, question,
// warning, logo.
QIcon ListIcon(int index) {
  static const QStyle::StandardPixmap kIcons[] = {
      QStyle::SP_DesktopIcon,          QStyle::SP_MessageBoxInformation, QStyle::SP_MessageBoxCritical,
      QStyle::SP_MessageBoxWarning,    QStyle::SP_MessageBoxCritical,    QStyle::SP_MessageBoxInformation,
      QStyle::SP_MessageBoxQuestion,   QStyle::SP_MessageBoxWarning,     QStyle::SP_ComputerIcon,
  };
  if (index < 0 || index >= int(std::size(kIcons))) index = 5;
  return QApplication::style()->standardIcon(kIcons[index]);
}

// Only the primary screen counts. Without one the rectangle is empty, which fails both placement
// checks, so nothing is restored or stored.
QRect ScreenRect() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry() : QRect(0, 0, 0, 0);
}

uint32_t ProfileValue(QSettings& profile, const char* name, uint32_t def) {
  bool ok = false;
  const uint32_t v = profile.value(QString("MsgView/%1").arg(name), def).toUInt(&ok);
  return ok ? v : def;
}

}  // namespace

// For 420 x 360, m is 158: the details span 5 to 340 across and 5 to 158 down, Clear ends at 30,
// Save runs from 32 to 57 and the icon from 59 to 99. The list gets 160 to 335 and the check boxes
// 340 to 355. The max and clamp calls keep the details, buttons, icon and list from a negative
// height in a very low window.
EventLogLayout LayoutEventLog(int w, int h, int scrollBarWidth) {
  EventLogLayout l;
  const int m = h / 2 - 22;
  l.detail = RECT{5, 5, 5 + std::max(0, w - 85), 5 + std::max(0, m - 5)};
  const int clearHeight = std::clamp(m - 5, 0, 25);
  l.clear = RECT{w - 70, 5, w - 5, 5 + clearHeight};
  const int saveTop = l.clear.bottom + 2;
  l.save = RECT{w - 70, saveTop, w - 5, std::max(saveTop, std::min(saveTop + 25, m))};
  const int iconTop = l.save.bottom + 2;
  // The icon needs 32 rows between Save and m. With both buttons at full height that takes an m of
  // at least 91, which is a client area 226 high.
  l.iconVisible = m - iconTop >= 32;
  l.icon = RECT{w - 70, iconTop, w - 5, iconTop + std::clamp(m - iconTop, 0, 40)};
  l.list = RECT{5, h / 2 - 20, 5 + std::max(0, w - 10), std::max(h / 2 - 20, h - 25)};
  l.popupErrors = RECT{10, h - 20, w / 2, h - 5};
  l.popupWarnings = RECT{w / 2, h - 20, w - 10, h - 5};
  const int listWidth = l.list.right - l.list.left;
  l.messagesColumn = listWidth / 2;
  // Leaves room for the vertical scroll bar and 5 more pixels, so the two columns fit beside it: a
  // list 410 wide with a bar of 16 gives 205 and 184.
  l.timeColumn = std::max(0, listWidth / 2 - scrollBarWidth - 5);
  return l;
}

// The mask leaves bits 4 to 7, so other flag bits don't affect the choice. A kind that matches
// none of the cases gets 5, an information icon.
int EventLogIconIndex(uint32_t flags) {
  switch (flags & 0xF0) {
    case kLogWarning: return 3;
    case kLogQuestion: return 6;
    case kLogError: return 4;
    case kLogInformation: return 1;
    default: return 5;
  }
}

std::string EventLogDetailText(const std::string& message, const std::string& location) {
  std::string text = "\r\n" + message;
  if (!location.empty()) text += "\r\n\r\n" + location;
  return text;
}

std::string EventLogSaveText(const std::string& path, const std::vector<MSGRECORD>& entries) {
  std::string text = "; Msg View Errors\r\n;\r\n; Filename : " + path + "\r\n;\r\n;\r\n";
  for (const MSGRECORD& r : entries) text += CMsgList::FormatRecord(r);
  return text;
}

// Tests the top left corner and for a positive size, so a window may reach past the right or
// bottom edge. Values missing from the profile arrive as 0 and are refused.
bool EventLogPlacementUsable(int x, int y, int width, int height, int screenWidth, int screenHeight) {
  return x > 0 && x < screenWidth && y > 0 && y < screenHeight && width > 0 && height > 0;
}

bool EventLogWindowOnScreen(const RECT& frame, int screenWidth, int screenHeight) {
  return frame.left >= 0 && frame.top >= 0 && frame.right <= screenWidth && frame.bottom <= screenHeight;
}

CDlgEventLog::CDlgEventLog(CMsgList& log, QSettings& profile) : QDialog(nullptr), log_(log), profile_(profile) {
  self_ = this;
  setWindowTitle("Event Log");
  setSizeGripEnabled(true);
  resize(420, 360);

  detail_ = new QPlainTextEdit(this);
  detail_->setReadOnly(true);
  list_ = new QTreeWidget(this);
  list_->setColumnCount(2);
  list_->setHeaderLabels({"Messages", "Time"});
  list_->setRootIsDecorated(false);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setIconSize(QSize(16, 16));
  clear_ = new QPushButton("Clear", this);
  save_ = new QPushButton("Save", this);
  icon_ = new QLabel(this);
  icon_->setAlignment(Qt::AlignCenter);
  const QIcon program = QApplication::windowIcon().isNull() ? ListIcon(0) : QApplication::windowIcon();
  icon_->setPixmap(program.pixmap(32, 32));
  boxErrors_ = new QCheckBox("Popup on critical errors", this);
  boxWarnings_ = new QCheckBox("Popup on warnings", this);

  popupErrors_ = ProfileValue(profile_, "Popup", 1) != 0;
  popupWarnings_ = ProfileValue(profile_, "PopupWarnings", 1) != 0;
  // setChecked doesn't emit clicked, so loading the switches doesn't write them back to the
  // profile.
  boxErrors_->setChecked(popupErrors_);
  boxWarnings_->setChecked(popupWarnings_);

  connect(clear_, &QPushButton::clicked, this, [this] { OnClear(); });
  connect(save_, &QPushButton::clicked, this, [this] { OnSave(); });
  connect(boxErrors_, &QCheckBox::clicked, this, [this](bool on) {
    popupErrors_ = on;
    profile_.setValue("MsgView/Popup", on ? 1 : 0);
  });
  connect(boxWarnings_, &QCheckBox::clicked, this, [this](bool on) {
    popupWarnings_ = on;
    profile_.setValue("MsgView/PopupWarnings", on ? 1 : 0);
  });
  connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] { ShowDetails(); });

  // The list starts empty and the icon static shows the program's icon until an entry comes.
  Relayout();
  Place();
}

CDlgEventLog::~CDlgEventLog() {
  // Under the log's mutex: once this returns no logging thread is inside a call on us.
  if (attached_) log_.SetView(nullptr);
}

void CDlgEventLog::Attach() {
  attached_ = true;
  log_.SetView(this);
}

void CDlgEventLog::Place() {
  // Keeps StorePlacement from writing while move and resize are applied one after the other; a
  // half-restored placement could otherwise replace the stored one.
  placed_ = false;
  const int x = static_cast<int>(ProfileValue(profile_, "MsgBoxPos_X", 0));
  const int y = static_cast<int>(ProfileValue(profile_, "MsgBoxPos_Y", 0));
  const int w = static_cast<int>(ProfileValue(profile_, "MsgBoxSize_X", 0));
  const int h = static_cast<int>(ProfileValue(profile_, "MsgBoxSize_Y", 0));
  const QRect screen = ScreenRect();
  if (EventLogPlacementUsable(x, y, w, h, screen.width(), screen.height())) {
    move(x, y);
    resize(w, h);
  }
  placed_ = true;
}

// ---- the log's calls (any thread) ----

bool CDlgEventLog::EnsureWindow() { return true; }

// The QPointer is checked when the queued call runs, so a window destroyed in between turns it
// into nothing. PostRefill and PostAdd work the same way.
void CDlgEventLog::PopUp(uint32_t kind) {
  QPointer<CDlgEventLog> self = self_;
  ui::PostToUi([self, kind] {
    if (self) self->ShowPopUp(kind);
  });
}

void CDlgEventLog::PostRefill() {
  QPointer<CDlgEventLog> self = self_;
  ui::PostToUi([self] {
    if (self) self->Refill();
  });
}

void CDlgEventLog::PostAdd(const MSGRECORD& record) {
  QPointer<CDlgEventLog> self = self_;
  ui::PostToUi([self, record] {
    if (self) self->AddEntry(record);
  });
}

// ---- interface thread ----

void CDlgEventLog::ShowPopUp(uint32_t) {
  PopUpAbove();
  QApplication::beep();
}

void CDlgEventLog::PopUpAbove() {
  setAttribute(Qt::WA_ShowWithoutActivating, true);
  // Above every window, unless a modal window is open (the box of the failure that caused
  // this entry, a wizard, the settings): that one blocks the log, so the log goes below it
  // rather than hide its buttons, and comes up once the modal window has gone.
  QWidget* modal = QApplication::activeModalWidget();
  if (modal == this) modal = nullptr;
  // Changing a window flag hides and re-creates the window, so it is done only when the topmost
  // state differs from the wanted one; showNormal then brings the window back.
  if (((windowFlags() & Qt::WindowStaysOnTopHint) != 0) != (modal == nullptr))
    setWindowFlag(Qt::WindowStaysOnTopHint, modal == nullptr);
  showNormal();
  if (modal) KeepBelow(modal);
}

void CDlgEventLog::KeepBelow(QWidget* modal) {
  if (windowFlags() & Qt::WindowStaysOnTopHint) {
    const bool shown = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, false);  // hides the window
    if (shown) showNormal();
  }
  // Only a log that is showing waits to come back; one the user closed stays closed.
  if (isVisible()) popUpWaiting_ = true;
  // Over the other windows, then the modal window over it: the log is seen where the
  // window manager stacks it so, and the window that blocks it is never covered.
  if (isVisible()) raise();
  modal->raise();
}

bool CDlgEventLog::event(QEvent* event) {
  // A modal window opened over the popped-up log: the log goes below it; the last modal
  // window gone, a log that waited comes up again. Once Qt has told every window (a flag
  // change re-creates the log's native window).
  const QEvent::Type type = event->type();
  if (type == QEvent::WindowBlocked || type == QEvent::WindowUnblocked) {
    QMetaObject::invokeMethod(
        this,
        [this] {
          // Looked up when the queued call runs, not when the event came: if one of two nested
          // modal windows has closed, the other is still found and the log stays below it.
          QWidget* modal = QApplication::activeModalWidget();
          if (modal && modal != this) {
            KeepBelow(modal);
          } else if (popUpWaiting_) {
            popUpWaiting_ = false;
            if (isVisible()) PopUpAbove();
          }
        },
        Qt::QueuedConnection);
  }
  return QDialog::event(event);
}

void CDlgEventLog::ShowMsgView() {
  showNormal();
  raise();
}

QTreeWidgetItem* CDlgEventLog::InsertTop(const MSGRECORD& r) {
  auto* item = new QTreeWidgetItem;
  item->setText(0, Text(r.title));
  item->setText(1, Text(r.time));
  item->setIcon(0, ListIcon(EventLogIconIndex(r.flags)));
  item->setData(0, kSerialRole, QVariant::fromValue<qulonglong>(r.serial));
  item->setData(0, kFlagsRole, r.flags);
  item->setData(0, kMessageRole, Text(r.message));
  item->setData(0, kLocationRole, Text(r.location));
  // The tree takes ownership here, and its clear() later deletes the row. The data is set before
  // this, so a selection handler finds the row complete.
  list_->insertTopLevelItem(0, item);
  lastSerial_ = std::max(lastSerial_, r.serial);
  return item;
}

// After a refill up to serial 7, queued adds for 6 and 7 are dropped and 8 is inserted. Serial 0
// skips the test and is always inserted.
void CDlgEventLog::AddEntry(const MSGRECORD& record) {
  // A refill that ran after this entry was stored already shows it.
  if (record.serial != 0 && record.serial <= lastSerial_) return;
  QTreeWidgetItem* item = InsertTop(record);
  list_->setCurrentItem(item);
  ShowDetails();
}

void CDlgEventLog::Refill() {
  list_->clear();
  // InsertTop only ever raises this value, so it has to start from 0 again.
  lastSerial_ = 0;
  // Entries come oldest first and each goes in at row 0, which leaves the newest on top.
  for (const MSGRECORD& r : log_.Entries()) InsertTop(r);
  if (QTreeWidgetItem* top = list_->topLevelItem(0)) list_->setCurrentItem(top);
  // Needed for an empty log: no row is selected then, and this call blanks the details.
  ShowDetails();
}

void CDlgEventLog::ShowDetails() {
  const QList<QTreeWidgetItem*> selected = list_->selectedItems();
  QTreeWidgetItem* item = selected.isEmpty() ? nullptr : selected.first();
  uint32_t kind = kLogInformation;
  QString text;
  // A row can outlast its entry in the log until a refill runs; such a row shows empty details and
  // the information icon.
  if (item && log_.Contains(item->data(0, kSerialRole).toULongLong())) {
    kind = item->data(0, kFlagsRole).toUInt();
    const std::string message = item->data(0, kMessageRole).toString().toStdString();
    const std::string location = item->data(0, kLocationRole).toString().toStdString();
    text = Text(EventLogDetailText(message, location)).replace("\r\n", "\n");
  }
  detail_->setPlainText(text);
  shownKind_ = kind & 0xF0;
  const QIcon icon = ListIcon(EventLogIconIndex(kind));
  icon_->setPixmap(icon.pixmap(32, 32));
  setWindowIcon(icon);
}

void CDlgEventLog::OnClear() {
  log_.RemoveAll();
  Refill();
}

void CDlgEventLog::OnSave() {
  ui::FileQuestion q;
  q.title = "Save Messages";
  q.filter = "Error Messages (*.txt)|*.txt|";
  q.defaultSuffix = "txt";
  std::string path;
  if (!ui::Prompter().SaveFile(this, q, &path) || path.empty()) return;
  // Read after the question is answered, so entries logged while it was open are saved too. The
  // file is opened, and an existing one emptied, only after that.
  const std::string text = EventLogSaveText(path, log_.Entries());
  const int fd = platform::OpenCloexec(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;  // a save that cannot create its file writes nothing
  platform::WriteAll(fd, text.data(), text.size());
  ::close(fd);
}

void CDlgEventLog::Relayout() {
  const int scroll = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  const EventLogLayout l = LayoutEventLog(width(), height(), scroll);
  detail_->setGeometry(ui::ToQRect(l.detail));
  clear_->setGeometry(ui::ToQRect(l.clear));
  save_->setGeometry(ui::ToQRect(l.save));
  icon_->setGeometry(ui::ToQRect(l.icon));
  icon_->setVisible(l.iconVisible);
  // The check boxes rise from their band's bottom to the height their text needs (the band
  // is lower than a check box in most fonts); the list stops above them.
  QRect errors = ui::ToQRect(l.popupErrors), warnings = ui::ToQRect(l.popupWarnings);
  const int boxHeight = std::max({errors.height(), boxErrors_->sizeHint().height(), boxWarnings_->sizeHint().height()});
  // bottom() is the last row inside the rectangle, hence the + 1: a last row of 354 and a height
  // of 20 give a top of 335, and the list's last row is then 332 at most.
  errors.setTop(errors.bottom() + 1 - boxHeight);
  warnings.setTop(warnings.bottom() + 1 - boxHeight);
  QRect list = ui::ToQRect(l.list);
  list.setBottom(std::min(list.bottom(), errors.top() - 3));
  list_->setGeometry(list);
  boxErrors_->setGeometry(errors);
  boxWarnings_->setGeometry(warnings);
  list_->setColumnWidth(0, l.messagesColumn);
  list_->setColumnWidth(1, l.timeColumn);
}

void CDlgEventLog::StorePlacement() {
  if (!placed_) return;
  const QRect frame = frameGeometry();
  const QRect screen = ScreenRect();
  if (!EventLogWindowOnScreen(ui::ToRect(frame), screen.width(), screen.height())) return;
  // The position is the frame's and the size the client area's, which is what move and resize take
  // in Place.
  profile_.setValue("MsgView/MsgBoxPos_X", frame.left());
  profile_.setValue("MsgView/MsgBoxPos_Y", frame.top());
  profile_.setValue("MsgView/MsgBoxSize_X", width());
  profile_.setValue("MsgView/MsgBoxSize_Y", height());
}

void CDlgEventLog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  Relayout();
  StorePlacement();
}

void CDlgEventLog::moveEvent(QMoveEvent* event) {
  QDialog::moveEvent(event);
  StorePlacement();
}

void CDlgEventLog::closeEvent(QCloseEvent* event) {
  // The caption's close only hides the window; the entries stay.
  event->ignore();
  hide();
}
