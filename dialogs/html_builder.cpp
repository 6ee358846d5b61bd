/*
 * Lets the user pick a scheme, edit its variables and see the published result. Selecting a file
 * in the tree loads it into session_, gives its variables to vars_, publishes it and shows the
 * main page in preview_. An edit in vars_ starts the republish_ timer, which publishes again and
 * saves the values. vars_ points into the scheme session_ holds, so it is emptied before that
 * scheme is replaced or destroyed, and pending edits are settled before a scheme is left. Closing
 * goes through done(), which either keeps the edits or restores the values taken at opening.
 */
#include "dialogs/html_builder.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>

#include "controls/canvas_widget.h"
#include "controls/prompter.h"
#include "controls/static_controls.h"
#include "app/main_frame.h"
#include "app/zr_app.h"
#include "controls/window_placement.h"
#include "dialogs/html_preview.h"
#include "dialogs/html_var_list.h"
#include "dialogs/publish_html_dlg.h"
#include "foundation/config_file.h"
#include "foundation/path_utils.h"
#include "platform/dir_walk.h"
#include "platform/files.h"
#include "publish/html_scheme.h"

namespace {

// Data kept on the tree items: the full path, and whether the item is a folder. The root has only
// the folder mark.
constexpr int kPathRole = Qt::UserRole + 1;
constexpr int kFolderRole = Qt::UserRole + 2;

QRect ToQRect(const RECT& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

}  // namespace

// openingVars_ is rendered during construction, before any scheme can be loaded or edited, so it
// is the state Cancel goes back to.
CDlgHtmlBuilder::CDlgHtmlBuilder(const HtmlPublisherStores& stores, QWidget* parent)
    : QDialog(parent),
      stores_(stores),
      session_(*stores.htmlVars),
      openingVars_(stores.htmlVars->RenderRegText()),
      republish_([this] { RepublishNow(); }) {
  setWindowTitle("HTML Builder");
  setWindowIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
  setMinimumSize(kMinWidth, kMinHeight);
  // Without tracking, move events arrive only while a button is held, and the cursor could not
  // change when it passes over the split.
  setMouseTracking(true);
  resize(760, 520);

  tree_ = new QTreeWidget(this);
  tree_->setHeaderHidden(true);
  tree_->setIconSize(QSize(16, 16));
  vars_ = new CHtmlVarList(this);
  preview_ = new CHtmlPreview(this);
  title_ = new CTitleStatic(this);
  title_->SetTitle("Pages may not display completely until published!");
  title_->SetTitleFont(18, "Arial");
  publish_ = new QPushButton("Publish >", this);
  defaults_ = new QPushButton("Defaults", this);
  cancel_ = new QPushButton("Cancel", this);
  publish_->setDefault(true);

  if (stores_.settings) {
    ui::RestoreWindowPlacement(stores_.settings, this, "Positions", "HtmlBuilder", true, true);
    split_ = CheckedHtmlSplit(HtmlSettingNumber(*stores_.settings, "HtmlSplit", kDefaultHtmlSplit));
  }
  vars_->onVarChanged = [this] { OnVarChanged(); };
  vars_->imageAddresses = [this] { return HtmlImageAddresses(stores_); };
  QObject::connect(tree_, &QTreeWidget::itemSelectionChanged, this, [this] { OnTreeSelection(); });
  QObject::connect(publish_, &QPushButton::clicked, this, [this] { OnPublish(); });
  QObject::connect(defaults_, &QPushButton::clicked, this, [this] { OnDefaults(); });
  QObject::connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });

  // Follows the restored window size and split, since the layout is computed from both.
  LayOut();
  FillTree();
  UpdatePublishButton();
}

CDlgHtmlBuilder::~CDlgHtmlBuilder() {
  republish_.Stop();
  // The list's items point into the scheme, which goes before the list does.
  vars_->LoadScheme(nullptr);
}

void CDlgHtmlBuilder::AddEntries(QTreeWidgetItem* parent, const std::string& folder,
                                 const std::vector<HtmlSchemeEntry>& entries) {
  for (const HtmlSchemeEntry& entry : entries) {
    auto* item = new QTreeWidgetItem(parent, QStringList(QString::fromUtf8(entry.name.c_str())));
    const std::string path = folder + "/" + entry.name;
    item->setData(0, kPathRole, QString::fromUtf8(path.c_str()));
    item->setData(0, kFolderRole, entry.folder);
    item->setIcon(0, style()->standardIcon(entry.folder ? QStyle::SP_DirIcon : QStyle::SP_FileIcon));
    if (entry.folder) AddEntries(item, path, entry.children);
  }
}

void CDlgHtmlBuilder::FillTree() {
  // Clearing the tree can change the selection; the blocker keeps OnTreeSelection from running on
  // a half-built tree.
  const QSignalBlocker quiet(tree_);
  tree_->clear();
  templatesFolder_ = stores_.settings ? HtmlTemplatesFolder(*stores_.settings) : BuildPath(GetProgramDirectory(), "HTML Templates", '/');
  auto* root = new QTreeWidgetItem(tree_, QStringList("HTML Schemes"));
  root->setIcon(0, style()->standardIcon(QStyle::SP_DirHomeIcon));
  // Marked as a folder so that selecting it stops at the folder test in OnTreeSelection; it has no
  // path to load.
  root->setData(0, kFolderRole, true);
  AddEntries(root, templatesFolder_, ScanHtmlSchemes(templatesFolder_));
  root->setExpanded(true);
}

void CDlgHtmlBuilder::OnTreeSelection() {
  const QList<QTreeWidgetItem*> selected = tree_->selectedItems();
  if (selected.isEmpty() || selected.front()->data(0, kFolderRole).toBool()) return;
  const std::string path = selected.front()->data(0, kPathRole).toString().toStdString();
  // The file may have gone since the folder was scanned; then the scheme loaded before stays as it
  // is.
  if (IsFile(path)) LoadScheme(path, false);
  UpdatePublishButton();
}

void CDlgHtmlBuilder::KeepPendingEdits() {
  // Text still in an open editor, and a republish still waiting, belong to this scheme.
  vars_->ReportChangedValues();
  // Must come after the list has reported: a change it reports goes through OnVarChanged, which
  // starts this timer. Tested first, the timer could look idle and the edit would miss the
  // republish.
  if (republish_.IsActive()) RepublishNow();
}

void CDlgHtmlBuilder::LoadScheme(const std::string& schemePath, bool useDefaults) {
  KeepPendingEdits();
  // The list lets go of the old scheme before Load can replace it. If Load fails, the list stays
  // empty.
  vars_->LoadScheme(nullptr);
  if (!session_.Load(schemePath, useDefaults, HtmlServedImageAddresses(stores_))) return;
  vars_->LoadScheme(&session_.Scheme(), GetDirectoryPart(session_.SchemePath()));
  if (!session_.Publish()) return;
  const std::string page = session_.MainPage();
  if (!page.empty()) preview_->Navigate(page);
}

void CDlgHtmlBuilder::OnVarChanged() { republish_.Start(kRepublishDelayMs); }

void CDlgHtmlBuilder::RepublishNow() {
  // KeepPendingEdits also calls this directly, ahead of the timer; stopping it prevents a second
  // publish of the same edit.
  republish_.Stop();
  if (!preview_ || !session_.Loaded() || !session_.Publish()) return;
  const std::string page = session_.MainPage();
  if (page.empty()) return;
  preview_->Navigate(page);
  // Reached only after a successful publish that gave a main page, so values that could not be
  // published are not saved here.
  session_.SaveUserValues();
  UpdatePublishButton();
}

void CDlgHtmlBuilder::OnDefaults() {
  if (!session_.Loaded()) return;
  KeepPendingEdits();
  // Copied first, because LoadScheme reloads the very session the path comes from.
  const std::string path = session_.SchemePath();
  LoadScheme(path, true);
  session_.SaveUserValues();
  UpdatePublishButton();
}

void CDlgHtmlBuilder::OnPublish() {
  // Publishes waiting edits first, so the page handed on has the last typed values. The page is
  // asked for only afterwards, as that publish can change the answer.
  KeepPendingEdits();
  const std::string page = session_.MainPage();
  if (page.empty()) {
    ui::Prompter().MessageBox(this, "HTML page does not exist", "HTML Builder", ui::MB_OK | ui::MB_ICONWARNING);
    return;
  }
  pageToPublish_ = page;
  accept();
}

void CDlgHtmlBuilder::UpdatePublishButton() { publish_->setEnabled(!session_.MainPage().empty()); }

void CDlgHtmlBuilder::done(int result) {
  // The settling runs once, even if done() is called again. On Cancel the timer stops before the
  // values are restored, or a late republish could save the discarded edits again. Window
  // placement and split are stored for either result.
  if (!closed_) {
    closed_ = true;
    if (result == QDialog::Accepted) {
      // An edit still waiting for its republish is kept, not lost with the window.
      KeepPendingEdits();
    } else {
      // Cancel keeps nothing of this run: the user's values are as they were at opening.
      republish_.Stop();
      stores_.htmlVars->ParseRegText(openingVars_.data(), openingVars_.size(), false);
    }
    if (stores_.settings) {
      ui::SaveWindowPlacement(stores_.settings, this, "Positions", "HtmlBuilder", false);
      SetHtmlSettingNumber(*stores_.settings, "HtmlSplit", static_cast<uint32_t>(split_));
    }
  }
  QDialog::done(result);
}

void CDlgHtmlBuilder::LayOut() {
  const HtmlBuilderLayout l = LayOutHtmlBuilder(width(), height(), split_);
  tree_->setGeometry(ToQRect(l.tree));
  vars_->setGeometry(ToQRect(l.vars));
  cancel_->setGeometry(ToQRect(l.cancel));
  defaults_->setGeometry(ToQRect(l.defaults));
  publish_->setGeometry(ToQRect(l.publish));
  title_->setGeometry(ToQRect(l.title));
  preview_->setGeometry(ToQRect(l.browser));
}

// Room for three buttons, each as wide as the widest caption plus 12, or for the tree's names if
// they need more. With a widest caption of 58 pixels the buttons need 3 * 70, so the result is at
// least 212.
int CDlgHtmlBuilder::LeftPaneNeed() const {
  int button = 0;
  for (const QPushButton* b : {cancel_, defaults_, publish_})
    button = std::max(button, b->fontMetrics().horizontalAdvance(b->text()) + 12);
  // The cast is needed because QTreeView makes this method protected while the base class has it
  // public; the call is virtual and still reaches the tree's own version.
  const int names = static_cast<const QAbstractItemView*>(tree_)->sizeHintForColumn(0) + 2 * tree_->frameWidth() +
                    tree_->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  return 2 + std::max(3 * button, names);
}

int CDlgHtmlBuilder::RightPaneNeed() const {
  RECT text{};
  // A title without a measurable rectangle counts as 0, which leaves a need of 5 pixels.
  const int title = title_->GetTextRect(&text) ? text.right - text.left + 8 : 0;
  return 2 + 3 + title;
}

void CDlgHtmlBuilder::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  LayOut();
}

void CDlgHtmlBuilder::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && IsOnHtmlSplit(event->position().toPoint().x(), width(), split_)) {
    dragging_ = true;
    // With the mouse grabbed, moves and the release still arrive here when the pointer is over a
    // child widget or outside the window.
    grabMouse(Qt::SizeHorCursor);
    return;
  }
  QDialog::mousePressEvent(event);
}

// While dragging, the upper bound is never below the lower one, as std::clamp requires. At width
// 500 with needs of 212 and 300, the right limit of 200 is raised to 212, so the split stays at
// 212: the left pane wins when both do not fit.
void CDlgHtmlBuilder::mouseMoveEvent(QMouseEvent* event) {
  const int x = event->position().toPoint().x();
  if (dragging_) {
    // The split keeps the layout usable: the stored value's own range, and no closer to an
    // edge than the left pane's buttons and names or the right pane's title need.
    split_ = std::clamp(HtmlSplitFromX(std::clamp(x, LeftPaneNeed(), std::max(LeftPaneNeed(), width() - RightPaneNeed())),
                                       width()),
                        100, 900);
    LayOut();
    update();
    return;
  }
  if (!(event->buttons() & Qt::LeftButton)) setCursor(IsOnHtmlSplit(x, width(), split_) ? Qt::SizeHorCursor : Qt::ArrowCursor);
  QDialog::mouseMoveEvent(event);
}

void CDlgHtmlBuilder::mouseReleaseEvent(QMouseEvent* event) {
  // Only the left button ends the drag; the release of another button leaves the grab in place.
  if (dragging_ && event->button() == Qt::LeftButton) {
    dragging_ = false;
    releaseMouse();
    return;
  }
  QDialog::mouseReleaseEvent(event);
}

void RunHtmlBuilder(QWidget* parent, const HtmlPublisherStores& stores) {
  std::string page;
  {
    CDlgHtmlBuilder builder(stores, parent);
    if (builder.exec() != QDialog::Accepted) return;
    // Copied out because the builder, and the string it returns by reference, end with this block,
    // before the publish dialog opens.
    page = builder.PageToPublish();
  }
  CPublishHtmlDlg publish(stores, page, parent);
  publish.exec();
}

void InstallHtmlPublisherWindows() {
  MainHooks().htmlBuilder = [](CMainFrame& frame) {
    // The stores are looked up at each command, not when the hook is installed. Without an
    // application object the command does nothing.
    if (CZrApp* app = TheApp()) RunHtmlBuilder(&frame, HtmlPublisherStoresOf(*app));
  };
}
