/*
 * Runs a set of pages as one modal dialog. The opener fills the slots, then DoModal leads through
 * setVisible to the first GoToPage. OnNext and OnBack, reached from the buttons or from a page's
 * message, only set a direction flag and name the neighbouring slot; GoToPage asks the page, picks
 * the real target and swaps the windows. forward_, backward_ and override_ describe one pending
 * move and are cleared once it is made. Both endings pass through Finish and done, after which the
 * wizard can run again.
 */
#include "dialogs/wizard.h"

#include <QFrame>
#include <QPushButton>

#include <algorithm>

#include "controls/prompter.h"
#include "controls/shell_open.h"
#include "controls/static_controls.h"
#include "foundation/path_utils.h"
#include "platform/files.h"

namespace {
std::string Cut(const char* text, size_t length) {
  std::string s(text);
  if (s.size() > length) s.resize(length);
  return s;
}

constexpr int kWidth = 500;
constexpr int kHeight = 380;
constexpr int kTitleHeight = 48;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
}  // namespace

CDlgWizard::CDlgWizard(int templateId, QWidget* parent) : QDialog(parent) {
  if (templateId == IDD_SETUP_WIZARD) setWindowTitle(QStringLiteral("D-I Zoved"));
  title_ = new CTitleStatic(this);
  title_->setObjectName(QStringLiteral("1015"));
  frame_ = new CPageFrame(this);
  frame_->setObjectName(QStringLiteral("1001"));
  StopPageKeysAt(frame_);
  line_ = new QFrame(this);
  line_->setFrameShape(QFrame::HLine);
  line_->setFrameShadow(QFrame::Sunken);

  auto makeButton = [this](const char* text, const char* id) {
    auto* b = new QPushButton(QString::fromUtf8(text), this);
    b->setObjectName(QString::fromUtf8(id));
    // Qt would otherwise make whichever button has the focus the default one; with this off, Enter
    // stays with Next, which is made the default below.
    b->setAutoDefault(false);
    return b;
  };
  help_ = makeButton("Help", "4");
  cancel_ = makeButton("Cancel", "2");
  next_ = makeButton("Next >", "1013");
  back_ = makeButton("< Back", "3");
  LayOut(kWidth, kHeight);
  next_->setDefault(true);
  connect(next_, &QPushButton::clicked, this, [this] { OnNext(); });
  connect(back_, &QPushButton::clicked, this, [this] { OnBack(); });
  connect(cancel_, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(help_, &QPushButton::clicked, this, [this] { OnHelp(); });
}

// The frame's size is the dialog's less fixed margins, so growing the dialog grows the frame by
// the same amount, which GoToPage relies on. At 500 x 380 the buttons start at y 347, the frame
// covers y 55 to 333, and Back, Next and Cancel start at x 261, 336 and 418.
void CDlgWizard::LayOut(int width, int height) {
  resize(width, height);
  title_->setGeometry(0, 0, width, kTitleHeight);
  const int buttonsTop = height - kButtonHeight - 10;
  frame_->setGeometry(7, kTitleHeight + 7, width - 14, buttonsTop - kTitleHeight - 21);
  line_->setGeometry(7, buttonsTop - 9, width - 14, 2);
  help_->setGeometry(7, buttonsTop, kButtonWidth, kButtonHeight);
  cancel_->setGeometry(width - 7 - kButtonWidth, buttonsTop, kButtonWidth, kButtonHeight);
  next_->setGeometry(width - 14 - 2 * kButtonWidth, buttonsTop, kButtonWidth, kButtonHeight);
  back_->setGeometry(width - 14 - 3 * kButtonWidth, buttonsTop, kButtonWidth, kButtonHeight);
}

CDlgWizard::~CDlgWizard() {
  DestroyCurrentWindow();
  for (Slot& s : slots_) {
    s.page.reset();
    s.helpFile.clear();
  }
}

int CDlgWizard::SetPage(int index, std::unique_ptr<CDlgPage> page, int dialogId, const char* title,
                        const char* helpFile, int nextIndex, int backIndex) {
  if (index < 0 || index >= kMaxPages) return 0;
  Slot& s = slots_[index];
  // Closes the old page's window before the assignment below deletes the page object.
  if (s.page && s.page.get() != page.get()) s.page->DestroyWindow();
  s.page = std::move(page);
  s.dialogId = dialogId;
  if (title) s.title = Cut(title, kMaxTitle);
  if (helpFile) s.helpFile = Cut(helpFile, kMaxHelpFile);
  s.next = nextIndex;
  s.back = backIndex;
  return 1;
}

void CDlgWizard::SetHelpFolder(const char* path) { helpFolder_ = path ? Cut(path, kMaxHelpFolder) : std::string(); }

CDlgPage* CDlgWizard::Page(int index) const { return HasPage(index) ? slots_[index].page.get() : nullptr; }

bool CDlgWizard::IsLastPage() const { return finish_ || !HasPage(current_ + 1); }

int CDlgWizard::DoModal() { return exec() == QDialog::Accepted ? ui::IDOK : ui::IDCANCEL; }

void CDlgWizard::setVisible(bool visible) {
  // exec() shows the dialog through here. running_ limits initialisation to the first show of a
  // run and is set before it, as GoToPage does nothing without it. The page is made before the
  // dialog appears.
  if (visible && !running_) {
    running_ = true;
    OnInitDialog();
  }
  QDialog::setVisible(visible);
}

void CDlgWizard::OnInitDialog() {
  // A choice left by the page that ended the last run must not divert the opening page.
  override_ = -1;
  GoToPage(current_);
}

void CDlgWizard::SendToCurrent(unsigned message, uintptr_t wParam) {
  if (CDlgPage* page = Page(current_)) page->SendMessage(message, wParam, current_);
}

void CDlgWizard::DestroyCurrentWindow() {
  if (CDlgPage* page = Page(current_)) page->DestroyWindow();
}

// Moves in three steps: the current page is asked and closed, the target is chosen, the new page
// is created. Called without a direction flag, as for WM_WIZ_GOTO, it sends only WM_PAGE_LEAVE, so
// the page cannot refuse.
int CDlgWizard::GoToPage(int index) {
  if (!running_) return 0;
  if (!HasPage(index)) {
    forward_ = backward_ = false;
    return 0;
  }
  if (CDlgPage* page = Page(current_); page && page->HasWindow()) {
    if (forward_) {
      if (page->SendMessage(WM_PAGE_QUERYLEAVE, 1, current_) != 0) {
        // override_ is kept on a refusal, so the page's choice still holds when Next is pressed
        // again.
        forward_ = false;
        return 0;
      }
      page->SendMessage(WM_PAGE_APPLY, 0, current_);
    } else if (backward_) {
      if (page->SendMessage(WM_PAGE_QUERYLEAVE, 2, current_) != 0) {
        backward_ = false;
        return 0;
      }
      page->SendMessage(WM_PAGE_CANCEL, 0, current_);
    }
    page->SendMessage(WM_PAGE_LEAVE, 0, current_);
    page->DestroyWindow();
  }

  int target = index;
  const Slot* from = HasPage(current_) ? &slots_[current_] : nullptr;
  // An override wins on any move that is not backward; otherwise the slot's own index replaces the
  // neighbour passed in. With next = 5 in slot 2, Next asks for 3 and lands on 5, if slot 5 is
  // filled.
  if (!backward_ && override_ != -1) {
    if (HasPage(override_)) target = override_;
  } else if (forward_ && from && from->next != kFollowing && from->next != kPageDecides) {
    target = from->next;
  } else if (backward_ && from && from->back != kFollowing) {
    target = from->back;
  }
  // A next or back index naming an empty slot would leave the wizard without a page.
  if (!HasPage(target)) target = index;

  forward_ = backward_ = false;
  override_ = -1;
  finish_ = slots_[target].next == kPageDecides;

  // Uses the same test as IsLastPage, so the button's text agrees with what a click does.
  ShowLeadsOn(!finish_ && HasPage(target + 1));
  back_->setEnabled(target != 0 && HasPage(target - 1));

  previous_ = current_;
  // Set before the page is created, as are the buttons: messages the page sends while its window
  // is made then act on its own slot, and its changes to the buttons last.
  current_ = target;
  UpdateHelpButton();
  title_->SetTitle(slots_[target].title);
  title_->repaint();

  CDlgPage* page = slots_[target].page.get();
  if (!page->Create(frame_)) return 1;
  if (QWidget* w = page->Window()) {
    // A page whose controls need more room than the frame has widens the wizard rather
    // than being squeezed until its controls overlap.
    const QSize need = w->minimumSizeHint().expandedTo(w->minimumSize());
    const QSize grow = need - frame_->size();
    // A page needing 600 x 278 in a frame of 486 x 278 widens the dialog by 114, from 500 to 614,
    // which makes the frame 600 wide. The dialog never shrinks here.
    if (grow.width() > 0 || grow.height() > 0)
      LayOut(width() + std::max(0, grow.width()), height() + std::max(0, grow.height()));
    // A page that did not size itself fills the frame.
    QSize size = w->testAttribute(Qt::WA_Resized) ? w->size() : frame_->size();
    size = size.boundedTo(frame_->size());
    const QRect client = frame_->rect();
    w->setGeometry(client.left() + (client.width() - size.width()) / 2,
                   client.top() + (client.height() - size.height()) / 2, size.width(), size.height());
    w->setAttribute(Qt::WA_ShowWithoutActivating);
    w->show();
  }
  return 1;
}

void CDlgWizard::ShowLeadsOn(bool leadsOn) {
  // Enables Next even if a page has disabled it, so a page that wants it off must send
  // WM_WIZ_ENABLENEXT after WM_WIZ_SETNEXT, not before.
  next_->setEnabled(true);
  next_->setText(leadsOn ? QStringLiteral("Next >") : QStringLiteral("Finish"));
}

void CDlgWizard::UpdateHelpButton() {
  const std::string& file = HasPage(current_) ? slots_[current_].helpFile : std::string();
  if (file.empty()) {
    help_->hide();
    return;
  }
  help_->setEnabled(IsFile(BuildPath(helpFolder_, file)));
  help_->show();
}

void CDlgWizard::OnNext() {
  if (IsLastPage()) {
    // The last page is asked too: a page that checks what was typed must be able to keep
    // the wizard open, wherever it lies on the route.
    CDlgPage* page = Page(current_);
    if (page && page->HasWindow() && page->SendMessage(WM_PAGE_QUERYLEAVE, 1, current_) != 0) return;
    Finish(QDialog::Accepted, 0);
    return;
  }
  forward_ = true;
  GoToPage(current_ + 1);
}

void CDlgWizard::OnBack() {
  if (current_ == 0) return;
  backward_ = true;
  GoToPage(current_ - 1);
}

void CDlgWizard::OnCancel() {
  if (ui::Prompter().MessageBox(this, "Are you sure you want to quit?", "Exit Wizard", ui::MB_YESNO) != ui::IDYES)
    return;
  Finish(QDialog::Rejected, 1);
}

// The message has to go before done, which destroys the window it is sent to.
void CDlgWizard::Finish(int result, uintptr_t abandoned) {
  SendToCurrent(WM_PAGE_LEAVE, abandoned);
  done(result);
}

// Qt calls this for Escape and for the title bar's close button, so both ask first. OnCancel ends
// through done, not reject, so the question comes once.
void CDlgWizard::reject() { OnCancel(); }

void CDlgWizard::done(int result) {
  // The wizard's window goes: so does the current page's, without a leave message.
  DestroyCurrentWindow();
  running_ = false;
  QDialog::done(result);
}

void CDlgWizard::OnHelp() {
  if (!HasPage(current_) || slots_[current_].helpFile.empty()) return;
  ui::ShellOpen(platform::NativePath(BuildPath(helpFolder_, slots_[current_].helpFile)));
}

intptr_t CDlgWizard::OnPageMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case WM_WIZ_NEXT: OnNext(); return 0;
    case WM_WIZ_BACK: OnBack(); return 0;
    case WM_WIZ_ENABLEBACK: back_->setEnabled(wParam != 0); return 0;
    case WM_WIZ_ENABLENEXT: next_->setEnabled(wParam != 0); return 0;
    case WM_WIZ_ENABLEOK: return -1;  // neither template has an OK button
    case WM_WIZ_SETHELP: {
      help_->setEnabled(wParam != 0);
      const char* name = reinterpret_cast<const char*>(lParam);
      if (name && HasPage(current_)) {
        slots_[current_].helpFile = Cut(name, kMaxHelpFile);
        UpdateHelpButton();
      }
      return 0;
    }
    case WM_WIZ_GOTO: GoToPage(static_cast<int>(lParam)); return 0;
    case WM_WIZ_SETNEXT: {
      // The cast through intptr_t brings a -1 back as -1, which withdraws an earlier choice.
      override_ = static_cast<int>(static_cast<intptr_t>(wParam));
      bool leadsOn;
      if (override_ >= 0 && HasPage(override_)) {
        leadsOn = true;
      } else {
        const int next = HasPage(current_) ? slots_[current_].next : kFollowing;
        if (next == kFollowing)
          leadsOn = current_ < kMaxPages - 1 && HasPage(current_ + 1);
        else
          leadsOn = next != kPageDecides && HasPage(next);
      }
      // For a page whose next is 999, naming a filled slot 4 clears finish_ and shows Next; -1
      // sets it again and shows Finish.
      finish_ = !leadsOn;
      ShowLeadsOn(leadsOn);
      return 0;
    }
    case WM_WIZ_SETOKTEXT: return -1;  // no OK button
    case WM_WIZ_GETINDEX: return current_;
    case WM_SHEET_GETDATA: return reinterpret_cast<intptr_t>(m_pData);
    default: return 0;
  }
}
