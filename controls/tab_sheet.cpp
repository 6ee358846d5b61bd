/*
 * Runs a dialog that shows one page at a time under a tab bar. A tab change goes through
 * OnSelChange to SelectPage, which asks the old page whether it may be left, destroys its window,
 * creates the new one in the frame and calls Layout, which may enlarge the sheet. AddPage fills
 * the slots before the first show, when setVisible runs Create once to build the tabs and restore
 * the placement. growing_ marks resizes the sheet makes itself, so that resizeEvent does not lay
 * out again in the middle of them.
 */
#include "controls/tab_sheet.h"

#include <QCloseEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabBar>

#include <algorithm>

#include "controls/shell_open.h"
#include "controls/static_controls.h"
#include "controls/window_placement.h"
#include "foundation/path_utils.h"
#include "platform/files.h"

namespace {
constexpr char kPositions[] = "Positions";

// The limit counts bytes, not characters, and text must not be null: the callers test for that
// first.
std::string Cut(const char* text, size_t length) {
  std::string s(text);
  if (s.size() > length) s.resize(length);
  return s;
}
}  // namespace

CDlgTabSheet::CDlgTabSheet(int templateId, QWidget* parent) : QDialog(parent) {
  tabs_ = new QTabBar(this);
  tabs_->setObjectName(QStringLiteral("1018"));
  tabs_->setDrawBase(true);
  frame_ = new CPageFrame(this);
  frame_->setObjectName(QStringLiteral("1001"));
  StopPageKeysAt(frame_);
  if (templateId == IDD_PUBLISH_IMAGE) {
    setWindowTitle(QStringLiteral("Publish Image"));
    resize(480, 440);
    help_ = new QPushButton(QStringLiteral("Help"), this);
    help_->setObjectName(QStringLiteral("4"));
    help_->setAutoDefault(false);
    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ok_->setObjectName(QStringLiteral("IDOK"));
    ok_->setDefault(true);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("IDCANCEL"));
    cancel_->setAutoDefault(false);
    // Needs all three buttons to exist, since it positions each of them, and sets the first tab
    // area.
    PlaceButtons();
    connect(help_, &QPushButton::clicked, this, [this] { OnHelp(); });
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  } else {
    if (templateId == IDD_PROPERTIES) setWindowTitle(QStringLiteral("Properties"));
    resize(300, 360);
    tabArea_ = QRect(0, 0, width(), height());
  }
  connect(tabs_, &QTabBar::currentChanged, this, [this](int index) { OnSelChange(index); });
}

CDlgTabSheet::~CDlgTabSheet() {
  if (initialised_) SavePlacement();
  // The pages go while frame_, the parent of their windows, still exists; Qt deletes the child
  // widgets only after this body.
  RemoveAllPages();
}

void CDlgTabSheet::AddPage(int slot, std::unique_ptr<CDlgPage> page, int dialogId, const char* tabName,
                           const char* helpFile) {
  if (slot < 0 || slot >= kMaxPages) return;
  Slot& s = slots_[slot];
  // A replaced page loses its window before its object is deleted. The tabs are not rebuilt here,
  // so a page added once they are filled gets no tab of its own.
  if (s.page && s.page.get() != page.get()) s.page->DestroyWindow();
  s.page = std::move(page);
  s.dialogId = dialogId;
  if (tabName) s.tabName = Cut(tabName, kMaxTabName);
  if (helpFile) s.helpFile = Cut(helpFile, kMaxHelpFile);
}

void CDlgTabSheet::SetHelpFolder(const char* path) { helpFolder_ = path ? Cut(path, kMaxHelpFolder) : std::string(); }

void CDlgTabSheet::SetPositionKey(const char* name) {
  positionKey_ = name ? Cut(name, kMaxPositionKey) : std::string();
}

void CDlgTabSheet::FillTabs() {
  // Inserting the first tab makes it current, and the signal for that would run SelectPage in the
  // middle of the filling.
  const QSignalBlocker block(tabs_);
  while (tabs_->count() > 0) tabs_->removeTab(tabs_->count() - 1);
  tabCount_ = 0;
  // The first empty slot ends the tabs: a page after a gap gets none.
  for (int i = 0; i < kMaxPages && slots_[i].page; ++i) {
    // Stopping at a gap keeps tab index and slot index equal, which OnSelChange relies on. With
    // slots 0, 1 and 3 filled there are two tabs, and slot 3 can be reached only by calling
    // SelectPage(3).
    tabs_->insertTab(i, QString::fromUtf8(slots_[i].tabName.c_str()));
    ++tabCount_;
  }
}

int CDlgTabSheet::SelectPage(int index) {
  if (tabCount_ == 0) FillTabs();
  if (index < 0 || index >= kMaxPages || !slots_[index].page) return 0;
  if (current_ >= 0 && current_ < kMaxPages) {
    CDlgPage* old = slots_[current_].page.get();
    if (old && old->HasWindow()) {
      // Any answer but 0 means the page refuses to be left. Nothing has been changed yet at this
      // point, so returning keeps the old page whole.
      if (old->SendMessage(WM_PAGE_QUERYLEAVE, 1, 0) != 0) {
        ShowCurrentTab();  // the tab control has already moved; the page stays
        return 0;
      }
      old->DestroyWindow();
    }
  }
  Slot& slot = slots_[index];
  if (help_) UpdateHelpButton(slot);
  if (!slot.page->Create(frame_)) return 0;
  // Set before the next two calls, because both ShowCurrentTab and Layout work on the slot
  // current_ names.
  current_ = index;
  ShowCurrentTab();
  Layout();
  if (QWidget* w = slot.page->Window()) {
    w->setAttribute(Qt::WA_ShowWithoutActivating);
    w->show();
    w->update();
  }
  return 1;
}

void CDlgTabSheet::ShowCurrentTab() {
  if (current_ < tabCount_ && tabs_->currentIndex() != current_) {
    // Without the block, moving the tab would emit currentChanged and select the page a second
    // time.
    const QSignalBlocker block(tabs_);
    tabs_->setCurrentIndex(current_);
  }
}

// A page without a help file hides the button; one whose file is not on disk shows it disabled.
// help_ must exist, which SelectPage checks.
void CDlgTabSheet::UpdateHelpButton(const Slot& slot) {
  if (slot.helpFile.empty()) {
    help_->hide();
    return;
  }
  const bool exists = IsFile(BuildPath(helpFolder_, slot.helpFile));
  help_->setEnabled(exists);
  help_->show();
}

void CDlgTabSheet::OnHelp() {
  if (current_ < 0 || current_ >= kMaxPages || slots_[current_].helpFile.empty()) return;
  ui::ShellOpen(platform::NativePath(BuildPath(helpFolder_, slots_[current_].helpFile)));
}

void CDlgTabSheet::Layout() {
  if (m_bFitToClient) tabArea_ = rect().adjusted(4, 4, -4, -4);
  if (!tabs_) return;
  // The sheet is wide enough to show every tab whole (Qt's tab bar has a single row):
  // tabs cut behind scroll arrows hide pages from the user.
  if (!growing_ && tabs_->sizeHint().width() > tabArea_.width()) GrowBy(tabs_->sizeHint().width() - tabArea_.width(), 0);
  const int barHeight = tabs_->sizeHint().height();
  tabs_->setGeometry(tabArea_.left(), tabArea_.top(), tabArea_.width(), barHeight);
  // The display area below the tabs, its border left out; the frame's bottom raised by 2.
  QRect display(tabArea_.left() + 2, tabArea_.top() + barHeight + 2, tabArea_.width() - 4,
                tabArea_.height() - barHeight - 4);
  // For a tab area of 300 x 360 at the origin and a bar 24 high, the frame starts at (2, 26) and
  // measures 296 x 330 after this line.
  display.setBottom(display.bottom() - 2);
  frame_->setGeometry(display);
  if (current_ >= 0 && current_ < kMaxPages && slots_[current_].page) {
    if (QWidget* w = slots_[current_].page->Window()) {
      // A page whose controls need more room than the frame has widens the sheet rather
      // than being squeezed until its labels are cut.
      QSize page = w->minimumSizeHint().expandedTo(w->minimumSize());
      // Labels that wrap need the more lines the narrower the page is.
      if (w->hasHeightForWidth())
        page.setHeight(std::max(page.height(), w->heightForWidth(std::max(page.width(), display.width()))));
      // A page of 320 x 300 in a frame of 296 x 330 gives (24, -30): GrowBy widens the sheet by 24
      // and ignores the negative height. The nested Layout runs with growing_ set, so it accepts
      // whatever size was reached instead of growing without end.
      const QSize grow = page - display.size();
      if ((grow.width() > 0 || grow.height() > 0) && !growing_) {
        growing_ = true;
        GrowBy(grow.width(), grow.height());
        Layout();
        growing_ = false;
        return;
      }
      w->setGeometry(frame_->rect());
      w->update();
      // The user may shrink the sheet no further than its tabs and this page need.
      const QSize margins = size() - tabArea_.size();
      // The 4 and 6 are what the frame loses against the tab area in width and, besides the bar,
      // in height.
      setMinimumSize(std::max(tabs_->sizeHint().width(), page.width() + 4) + margins.width(),
                     barHeight + page.height() + 6 + margins.height());
    }
  }
}

void CDlgTabSheet::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  if (!initialised_ || growing_) return;
  PlaceTabArea();
  Layout();
}

void CDlgTabSheet::OnSelChange(int index) { SelectPage(index); }

void CDlgTabSheet::ReloadPages() {
  for (Slot& s : slots_) {
    // The pointer travels as a CDlgTabSheet. With two base classes an IPageContainer pointer can
    // hold another address, so a receiver must cast back to CDlgTabSheet.
    if (s.page && s.page->HasWindow()) s.page->SendMessage(WM_PAGE_RELOAD, 0, reinterpret_cast<intptr_t>(this));
  }
}

// The pages are not asked whether they may be left. Tab names stay in their slots, so a later
// AddPage with a null name shows the old one.
void CDlgTabSheet::RemoveAllPages() {
  for (Slot& s : slots_) {
    if (s.page) s.page->DestroyWindow();
    s.page.reset();
    s.dialogId = 0;
    s.helpFile.clear();
  }
  {
    const QSignalBlocker block(tabs_);
    while (tabs_->count() > 0) tabs_->removeTab(tabs_->count() - 1);
  }
  tabCount_ = 0;
  current_ = 0;
}

intptr_t CDlgTabSheet::OnPageMessage(unsigned message, uintptr_t, intptr_t) {
  if (message == WM_SHEET_GETDATA) return reinterpret_cast<intptr_t>(m_pData);
  if (message == WM_WIZ_GETINDEX) return -1;  // a sheet is no wizard: its pages do not check as they leave
  return 0;
}

CDlgPage* CDlgTabSheet::Page(int slot) const {
  return slot >= 0 && slot < kMaxPages ? slots_[slot].page.get() : nullptr;
}

const std::string& CDlgTabSheet::TabName(int slot) const {
  static const std::string none;
  return slot >= 0 && slot < kMaxPages ? slots_[slot].tabName : none;
}

const std::string& CDlgTabSheet::HelpFile(int slot) const {
  static const std::string none;
  return slot >= 0 && slot < kMaxPages ? slots_[slot].helpFile : none;
}

// At 480 x 440 the buttons stand at y 408 and end 7 above the bottom edge; the tab area is 466 x
// 392 and ends at 399, 9 above them.
void CDlgTabSheet::PlaceButtons() {
  const int y = height() - 32;
  help_->setGeometry(7, y, 75, 25);
  ok_->setGeometry(width() - 164, y, 75, 25);
  cancel_->setGeometry(width() - 82, y, 75, 25);
  tabArea_ = QRect(7, 7, width() - 14, height() - 48);
}

// Grows the sheet; its tab area follows.
void CDlgTabSheet::GrowBy(int dx, int dy) {
  // Put back rather than cleared, because Layout may already hold it true around this call and its
  // nested Layout must still see it.
  const bool growing = growing_;
  growing_ = true;
  resize(width() + std::max(0, dx), height() + std::max(0, dy));
  growing_ = growing;
  PlaceTabArea();
}

void CDlgTabSheet::PlaceTabArea() {
  if (ok_) PlaceButtons();
  else if (m_bFitToClient) tabArea_ = rect().adjusted(4, 4, -4, -4);
  else tabArea_ = rect();
}

// current_ is 0 unless the owner selected a page earlier, so an early choice is kept. Layout comes
// last to fit the page into the restored size.
void CDlgTabSheet::OnInitDialog() {
  FillTabs();
  SelectPage(current_);
  ShowCurrentTab();
  if (!positionKey_.empty())
    ui::RestoreWindowPlacement(settings_, this, kPositions, positionKey_.c_str(), true, false);
  Layout();
}

void CDlgTabSheet::Create() {
  if (initialised_) return;
  // Set before the work, so that resizes caused by the initialisation are followed and a nested
  // call returns at once.
  initialised_ = true;
  OnInitDialog();
}

void CDlgTabSheet::setVisible(bool visible) {
  if (visible && !initialised_) Create();
  QDialog::setVisible(visible);
}

int CDlgTabSheet::DoModal() { return exec() == QDialog::Accepted ? 1 : 2; }

void CDlgTabSheet::SavePlacement() {
  if (!positionKey_.empty()) ui::SaveWindowPlacement(settings_, this, kPositions, positionKey_.c_str(), false);
}

bool CDlgTabSheet::CurrentPageAgrees() {
  if (current_ < 0 || current_ >= kMaxPages) return true;
  CDlgPage* page = slots_[current_].page.get();
  return !page || !page->HasWindow() || page->SendMessage(WM_PAGE_QUERYLEAVE, 1, 0) == 0;
}

void CDlgTabSheet::done(int result) {
  // Saved before QDialog::done hides the window. One closing can save more than once, through
  // closeEvent, here and the destructor.
  SavePlacement();
  QDialog::done(result);
}

void CDlgTabSheet::closeEvent(QCloseEvent* event) {
  SavePlacement();
  QDialog::closeEvent(event);
}
