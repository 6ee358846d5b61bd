#pragma once
// CDlgHtmlBuilder: the modal "HTML Builder". Left, the tree of the schemes under the
// templates folder over the chosen scheme's variables; right, the preview of the scheme
// published into the program's "Sample" folder; a split between them that the mouse drags.
// Edits republish the preview once typing pauses (not on every keystroke), and the user's
// values are kept in "HtmlVars.cfg"; Cancel puts that back as it was at opening.
// "Publish >" ends the builder with the page to publish.
// Interface thread only.
#include <QDialog>

#include <memory>
#include <string>

#include "controls/ui_clock.h"
#include "dialogs/html_builder_model.h"
#include "dialogs/html_publisher_stores.h"

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class CHtmlPreview;
class CHtmlVarList;
class CTitleStatic;

class CDlgHtmlBuilder : public QDialog {
 public:
  static constexpr int kDialogId = 211;
  static constexpr int kRepublishDelayMs = 300;
  static constexpr int kMinWidth = 500, kMinHeight = 375;

  explicit CDlgHtmlBuilder(const HtmlPublisherStores& stores, QWidget* parent = nullptr);
  ~CDlgHtmlBuilder() override;

  // After "Publish >": the main page in the preview folder.
  const std::string& PageToPublish() const { return pageToPublish_; }

  // The dialog's steps, also driven by tests.
  void FillTree();
  void LoadScheme(const std::string& schemePath, bool useDefaults);
  void OnVarChanged();      // the variables list's WM_USER+101: republish once typing pauses
  void RepublishNow();      // what the pause then does
  void OnDefaults();
  void OnPublish();
  void OnTreeSelection();

  QTreeWidget* Tree() const { return tree_; }
  CHtmlVarList* Vars() const { return vars_; }
  CHtmlPreview* Preview() const { return preview_; }
  QPushButton* PublishButton() const { return publish_; }
  QPushButton* DefaultsButton() const { return defaults_; }
  QPushButton* CancelButton() const { return cancel_; }
  CTitleStatic* Title() const { return title_; }
  CHtmlSchemeSession& Session() { return session_; }
  int Split() const { return split_; }
  bool RepublishPending() const { return republish_.IsActive(); }

  void done(int result) override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void LayOut();
  void KeepPendingEdits();
  // The least widths of the two panes beside the split, in pixels.
  int LeftPaneNeed() const;
  int RightPaneNeed() const;
  void UpdatePublishButton();
  void AddEntries(QTreeWidgetItem* parent, const std::string& folder, const std::vector<HtmlSchemeEntry>& entries);

  HtmlPublisherStores stores_;
  CHtmlSchemeSession session_;
  QTreeWidget* tree_ = nullptr;
  CHtmlVarList* vars_ = nullptr;
  CHtmlPreview* preview_ = nullptr;
  CTitleStatic* title_ = nullptr;
  QPushButton* publish_ = nullptr;
  QPushButton* defaults_ = nullptr;
  QPushButton* cancel_ = nullptr;
  std::string templatesFolder_;
  std::string pageToPublish_;
  std::string openingVars_;  // "HtmlVars.cfg" as it was at opening, for Cancel
  int split_ = kDefaultHtmlSplit;
  bool dragging_ = false;
  bool closed_ = false;
  ui::CUiTimer republish_;
};

// The HTML Builder command: the builder, then (after "Publish >") the Publish HTML dialog
// on the previewed main page.
void RunHtmlBuilder(QWidget* parent, const HtmlPublisherStores& stores);

// Fills the main window's HTML Builder hook with RunHtmlBuilder over the application's stores.
void InstallHtmlPublisherWindows();
