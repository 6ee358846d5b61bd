/*
 * Lets the user change a chain of image effects through two dialogs. EditChain binds a chain and
 * opens the editor; a command that alters the chain ends in Changed, which rebuilds the applied
 * rows and then calls the notifier. Those rows hold the addresses of the chain's own records, so
 * they are refilled after a change and thrown away when OnDone unbinds the chain. OnEdit runs the
 * parameter dialog on one record, where the controls write through Store and the showing_ flag
 * keeps them from answering each other's updates.
 */
#include "editor/fx_editor.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>

#include "controls/window_placement.h"
#include "editor/fx_icons.h"
#include "foundation/config_file.h"
#include "foundation/mutex_lock.h"

namespace {
constexpr char kPositions[] = "Positions";
constexpr char kFxEditor[] = "FxEditor";
constexpr char kSettings[] = "Settings";
constexpr char kFxUpdateAlways[] = "FxUpdateAlways";
// One role with three meanings: the effect number in the available tree (0 for a heading), a
// record's address in the applied list, and the parameter index in the parameter dialog.
constexpr int kRecordRole = Qt::UserRole;

struct TreeGroup {
  const char* name;
  std::vector<int> effects;
};
// The numbers are what GetEffectName, GetEffectParams and FxIcon take. They must be above 0,
// because OnAdd reads 0 as a heading.
const TreeGroup kTree[] = {
    {"Basic", {1, 2, 3, 4, 8}},
    {"Color", {5, 7, 11, 12, 13, 14, 15}},
    {"Special", {6, 9, 10, 16, 17}},
};

// Six significant digits, for display only: 0.1234567 shows as 0.123457 and 1000000 as 1e+06,
// while the chain keeps the full value.
std::string FormatG(double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%g", v);
  return buffer;
}

// The caption is also the object name, which is how Button() finds it, so renaming a button
// changes its lookup key. Auto-default is off so that Enter stays with the one default button,
// Done.
QPushButton* MakeButton(QWidget* parent, const char* text) {
  auto* b = new QPushButton(QString::fromUtf8(text), parent);
  b->setObjectName(QString::fromUtf8(text));
  b->setAutoDefault(false);
  return b;
}

// For rows of the applied list only; items of the available tree carry plain numbers under the
// same role. The record belongs to the chain, and the pointer is good only while the chain still
// holds it.
FXFUNCTION* RecordOf(const QTreeWidgetItem* item) {
  return item ? reinterpret_cast<FXFUNCTION*>(item->data(0, kRecordRole).value<qulonglong>()) : nullptr;
}

// The list's one column: as wide as the client area less the scroll bar and 5 pixels.
void FitColumn(QTreeWidget* list) {
  const int scroll = list->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  list->setColumnWidth(0, std::max(20, list->viewport()->width() - scroll - 5));
}
}  // namespace

// ---------------------------------------------------------------------------------------
// Effects Editor

CDlgFxEditor::CDlgFxEditor() : QDialog(nullptr) {
  setWindowTitle(QStringLiteral("Effects Editor"));
  auto* grid = new QGridLayout(this);
  target_ = new QLineEdit(this);
  target_->setReadOnly(true);
  target_->setObjectName(QStringLiteral("target"));
  grid->addWidget(target_, 0, 0, 1, 3);

  auto* availableBox = new QVBoxLayout;
  availableBox->addWidget(new QLabel(QStringLiteral("Available Effects"), this));
  tree_ = new QTreeWidget(this);
  tree_->setObjectName(QStringLiteral("Available Effects"));
  tree_->setHeaderHidden(true);
  tree_->setIconSize(QSize(16, 16));
  availableBox->addWidget(tree_);
  grid->addLayout(availableBox, 1, 0);

  auto* middle = new QVBoxLayout;
  add_ = MakeButton(this, ">>");
  remove_ = MakeButton(this, "<<");
  middle->addStretch();
  middle->addWidget(add_);
  middle->addWidget(remove_);
  middle->addStretch();
  grid->addLayout(middle, 1, 1);

  auto* appliedBox = new QVBoxLayout;
  appliedBox->addWidget(new QLabel(QStringLiteral("Applied Effects"), this));
  list_ = new QTreeWidget(this);
  list_->setObjectName(QStringLiteral("Applied Effects"));
  list_->setHeaderLabels({QStringLiteral("Effects")});
  list_->setRootIsDecorated(false);
  list_->setIconSize(QSize(16, 16));
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  appliedBox->addWidget(list_);
  auto* rowButtons = new QHBoxLayout;
  up_ = MakeButton(this, "Up");
  down_ = MakeButton(this, "Down");
  edit_ = MakeButton(this, "Edit");
  removeAll_ = MakeButton(this, "Remove All");
  for (QPushButton* b : {up_, down_, edit_, removeAll_}) rowButtons->addWidget(b);
  appliedBox->addLayout(rowButtons);
  grid->addLayout(appliedBox, 1, 2);

  auto* bottom = new QHBoxLayout;
  bottom->addWidget(new QLabel(QStringLiteral("Note: Adding effects will slow image processing."), this));
  bottom->addStretch();
  done_ = MakeButton(this, "Done");
  done_->setDefault(true);
  bottom->addWidget(done_);
  grid->addLayout(bottom, 2, 0, 1, 3);
  resize(520, 340);

  connect(add_, &QPushButton::clicked, this, [this] { OnAdd(); });
  connect(remove_, &QPushButton::clicked, this, [this] { OnRemove(); });
  connect(up_, &QPushButton::clicked, this, [this] { OnUp(); });
  connect(down_, &QPushButton::clicked, this, [this] { OnDown(); });
  connect(edit_, &QPushButton::clicked, this, [this] { OnEdit(); });
  connect(removeAll_, &QPushButton::clicked, this, [this] { OnRemoveAll(); });
  connect(done_, &QPushButton::clicked, this, [this] { OnDone(); });
  connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this] { OnAdd(); });
  connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { OnEdit(); });
  connect(tree_, &QTreeWidget::currentItemChanged, this, [this] { UpdateButtons(); });
  connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
  FillTree();
  // As wide as its longest name, so no effect is cut to its first letters.
  tree_->setMinimumWidth(static_cast<QAbstractItemView*>(tree_)->sizeHintForColumn(0) + 2 * tree_->frameWidth() +
                         tree_->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
  UpdateButtons();
}

CDlgFxEditor::~CDlgFxEditor() {
  chain_ = nullptr;
  // Chains outlive the editor at shutdown; their destructors must not reach it.
  if (CImageFx::EditorHost() == this) CImageFx::SetEditorHost(nullptr);
}

QPushButton* CDlgFxEditor::Button(const char* text) const {
  return findChild<QPushButton*>(QString::fromUtf8(text));
}

void CDlgFxEditor::FillTree() {
  tree_->clear();
  QTreeWidgetItem* basic = nullptr;
  for (const TreeGroup& group : kTree) {
    auto* g = new QTreeWidgetItem(tree_, {QString::fromUtf8(group.name)});
    // A heading carries 0, so double-clicking it reaches OnAdd but adds nothing.
    g->setData(0, kRecordRole, 0);
    g->setIcon(0, FxIcon(0));
    if (!basic) basic = g;
    for (int effect : group.effects) {
      auto* item = new QTreeWidgetItem(g, {QString::fromUtf8(GetEffectName(effect))});
      item->setData(0, kRecordRole, effect);
      item->setIcon(0, FxIcon(effect));
    }
  }
  tree_->expandAll();
  if (basic) tree_->scrollToItem(basic);
}

// An editor that is still open is closed first, which saves its placement and drops the old
// chain's rows before the new chain is bound. A null chain still opens the window, with an empty
// target and list, and the commands then return at once.
void CDlgFxEditor::EditChain(CImageFx* chain, void* parentWindow) {
  if (open_) OnDone();
  chain_ = chain;
  if (chain) {
    sourceWidth_ = chain->SourceWidth();
    sourceHeight_ = chain->SourceHeight();
    SetTargetName(chain->SourceName().c_str());
  } else {
    SetTargetName(nullptr);
  }
  // Owned by the caller's top-level window: a page that opens it is destroyed and made
  // again by its sheet, and would take the application's one editor with it.
  auto* parent = static_cast<QWidget*>(parentWindow);
  if (parent) parent = parent->window();
  // Setting a parent resets the window flags and hides the widget, so Qt::Dialog is passed again
  // to keep it a window of its own, and EditChain shows it afterwards. It is skipped when the
  // owner is unchanged.
  if (parentWidget() != parent) setParent(parent, windowFlags() | Qt::Dialog);
  OnInitDialog();
  showNormal();
}

// Only the address is compared, so the dying chain is never read. The end of a chain other than
// the bound one leaves the editor open.
void CDlgFxEditor::ChainDestroyed(const CImageFx* chain) {
  if (chain && chain == chain_) OnDone();
}

// Runs at each EditChain, not once per object. open_ is what later allows OnDone to save the
// placement.
void CDlgFxEditor::OnInitDialog() {
  open_ = true;
  ui::RestoreWindowPlacement(settings_, this, kPositions, kFxEditor, true, true);
  FitColumn(list_);
  Refresh();
}

void CDlgFxEditor::SetTargetName(const char* name) {
  targetName_ = name ? name : "";
  target_->setText(QString::fromUtf8(targetName_.c_str()));
}

// An effect without parameters gives its bare name, with no brackets. Values are read from the
// list, so Refresh calls this while it holds the chain's lock.
std::string CDlgFxEditor::RowText(const CFxFunctionList& list, const FXFUNCTION* f) {
  std::string text = GetEffectName(f->effect);
  if (f->params.empty()) return text;
  text += " ( ";
  for (size_t i = 0; i < f->params.size(); ++i) {
    if (i) text += ", ";
    text += f->params[i].label + " = " + FormatG(list.GetParam(f, static_cast<uint32_t>(i)));
  }
  return text + " )";
}

// Walks the rows from the top instead of asking Qt for the selection, whose order is not promised.
// The result is therefore in chain order, which OnUp and OnDown depend on.
std::vector<FXFUNCTION*> CDlgFxEditor::SelectedEffects() const {
  std::vector<FXFUNCTION*> out;
  for (int row = 0; row < list_->topLevelItemCount(); ++row) {
    QTreeWidgetItem* item = list_->topLevelItem(row);
    if (item->isSelected()) out.push_back(RecordOf(item));
  }
  return out;
}

// The current row counts only if it is selected, since a Ctrl-click can leave the current row
// unselected. Otherwise the first item Qt reports as selected is used, or null when there is none.
FXFUNCTION* CDlgFxEditor::CurrentEffect() const {
  QTreeWidgetItem* item = list_->currentItem();
  if (!item || !item->isSelected()) {
    const auto selected = list_->selectedItems();
    item = selected.isEmpty() ? nullptr : selected.front();
  }
  return RecordOf(item);
}

void CDlgFxEditor::Refresh() {
  // These addresses are only compared with the live records below, never followed, so an effect
  // that was just removed simply finds no match and loses its selection.
  const std::vector<FXFUNCTION*> keep = SelectedEffects();
  // Clearing and selecting would otherwise run UpdateButtons on a half-built list; it is called
  // once at the end instead.
  const QSignalBlocker block(list_);
  list_->clear();
  if (chain_) {
    CFxFunctionList& fx = chain_->Functions();
    CMutexGuard lock(fx.Mutex(), fx.LockTimeoutMs());
    // On a time-out the list stays empty until the next Refresh.
    if (lock) {
      for (FXFUNCTION* f = fx.FirstItem(); f; f = fx.NextItem(f)) {
        auto* item = new QTreeWidgetItem(list_, {QString::fromUtf8(RowText(fx, f).c_str())});
        item->setData(0, kRecordRole, QVariant::fromValue(reinterpret_cast<qulonglong>(f)));
        item->setIcon(0, FxIcon(f->effect));
        if (std::find(keep.begin(), keep.end(), f) != keep.end()) {
          item->setSelected(true);
          // NoUpdate moves the current row without touching the selection. The default would
          // select this row alone and undo the rows already restored above it.
          list_->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
        }
      }
    }
  }
  UpdateButtons();
}

void CDlgFxEditor::UpdateButtons() {
  const bool treeItem = tree_->currentItem() != nullptr;
  const bool row = !list_->selectedItems().isEmpty();
  const FXFUNCTION* f = row ? CurrentEffect() : nullptr;
  add_->setEnabled(treeItem);
  remove_->setEnabled(row);
  up_->setEnabled(row);
  down_->setEnabled(row);
  // With several rows selected, Edit goes by the one CurrentEffect picks, the same one OnEdit will
  // open.
  edit_->setEnabled(f && !f->params.empty());
}

// Called before an effect is added or edited, because a parameter's limit may name one of these
// variables, as "%width" would. If the lock times out, the variables stay as they were and the
// caller goes on.
void CDlgFxEditor::SetSourceVariables() {
  CFxFunctionList& fx = chain_->Functions();
  CMutexGuard lock(fx.Mutex(), fx.LockTimeoutMs());
  if (!lock) return;
  fx.SetVariable("width", sourceWidth_);
  fx.SetVariable("height", sourceHeight_);
}

void CDlgFxEditor::Changed() {
  Refresh();
  if (notify_) notify_(1);
}

void CDlgFxEditor::OnAdd() {
  if (!chain_) return;
  const QTreeWidgetItem* item = tree_->currentItem();
  const int effect = item ? item->data(0, kRecordRole).toInt() : 0;
  if (effect <= 0) return;
  SetSourceVariables();
  chain_->Functions().AddFunction(effect, GetEffectParams(effect));
  Changed();
}

void CDlgFxEditor::OnRemove() {
  if (!chain_) return;
  const std::vector<FXFUNCTION*> selected = SelectedEffects();
  if (selected.empty()) return;
  for (FXFUNCTION* f : selected) chain_->Functions().Remove(f, true);
  Changed();
}

void CDlgFxEditor::OnUp() {
  if (!chain_) return;
  bool moved = false;
  // From the top down, so a selected block moves as one. With B and C selected in A B C, B passes
  // A (B A C), then C passes A (B C A); from the bottom up, C and B would only swap places twice.
  // The call stands left of the || so that it runs for each effect, even after one has moved.
  for (FXFUNCTION* f : SelectedEffects()) moved = chain_->Functions().MoveUp(f) || moved;
  if (moved) Changed();
}

void CDlgFxEditor::OnDown() {
  if (!chain_) return;
  std::vector<FXFUNCTION*> selected = SelectedEffects();
  bool moved = false;
  // The mirror of OnUp, from the bottom up. With A and B selected in A B C, B passes C (A C B),
  // then A passes C (C A B).
  for (auto it = selected.rbegin(); it != selected.rend(); ++it) moved = chain_->Functions().MoveDown(*it) || moved;
  if (moved) Changed();
}

void CDlgFxEditor::OnEdit() {
  if (!chain_) return;
  FXFUNCTION* f = CurrentEffect();
  if (!f || f->params.empty()) return;
  SetSourceVariables();
  // The dialog works on this record directly and calls the notifier itself, so only the row text,
  // which shows the values, needs refreshing afterwards.
  CDlgFxParams params(&chain_->Functions(), f, settings_, notify_, this);
  params.exec();
  Refresh();
}

void CDlgFxEditor::OnRemoveAll() {
  if (!chain_) return;
  {
    // The lock ends with this inner block, before Changed, so it is not held while the notifier
    // has the image recomposed.
    CFxFunctionList& fx = chain_->Functions();
    CMutexGuard lock(fx.Mutex(), fx.LockTimeoutMs());
    if (!lock) return;
    fx.Clear();
  }
  Changed();
}

// Done, the close box, Escape, a new EditChain and the end of the bound chain all come through
// here. closing_ makes a nested call do nothing, and the placement is saved only if the window was
// open, so a repeated call does no harm to it.
void CDlgFxEditor::OnDone() {
  if (closing_) return;
  closing_ = true;
  chain_ = nullptr;
  if (open_) ui::SaveWindowPlacement(settings_, this, kPositions, kFxEditor, false);
  open_ = false;
  {
    // The rows hold addresses of the chain's records, so they go with the binding. Left in place,
    // they would be taken as the selection to keep at the next Refresh.
    const QSignalBlocker block(list_);
    list_->clear();
  }
  hide();
  closing_ = false;
}

void CDlgFxEditor::closeEvent(QCloseEvent* event) {
  OnDone();
  event->accept();
}

// Escape arrives here and not at closeEvent; the base version would only hide the dialog and leave
// the chain bound.
void CDlgFxEditor::reject() { OnDone(); }

// ---------------------------------------------------------------------------------------
// Edit Parameters

CDlgFxParams::CDlgFxParams(CFxFunctionList* chain, FXFUNCTION* function, CConfigFile* settings,
                           FxChangeNotifier notifier, QWidget* parent)
    : QDialog(parent), chain_(chain), function_(function), settings_(settings), notify_(std::move(notifier)) {
  setWindowTitle(QStringLiteral("Edit Parameters"));
  auto* box = new QVBoxLayout(this);
  params_ = new QTreeWidget(this);
  params_->setObjectName(QStringLiteral("Parameters"));
  params_->setHeaderLabels({QStringLiteral("Parameters")});
  params_->setRootIsDecorated(false);
  box->addWidget(params_);
  label_ = new QLabel(this);
  box->addWidget(label_);
  auto* row = new QHBoxLayout;
  slider_ = new QSlider(Qt::Horizontal, this);
  slider_->setRange(0, kSliderRange);
  slider_->setSingleStep(1);
  slider_->setPageStep(kPageStep);
  slider_->setValue(0);
  row->addWidget(slider_, 1);
  bool_ = new QCheckBox(this);
  bool_->setObjectName(QStringLiteral("bool"));
  bool_->hide();
  row->addWidget(bool_, 1);
  value_ = new QLineEdit(this);
  value_->setObjectName(QStringLiteral("value"));
  row->addWidget(value_);
  box->addLayout(row);
  continuous_ = new QCheckBox(QStringLiteral("Continuous Update (may be slow)"), this);
  box->addWidget(continuous_);
  auto* done = new QPushButton(QStringLiteral("Done"), this);
  done->setObjectName(QStringLiteral("Done"));
  done->setDefault(true);
  box->addWidget(done, 0, Qt::AlignRight);
  resize(340, 300);
  FitColumn(params_);

  if (function_) {
    for (size_t i = 0; i < function_->params.size(); ++i) {
      auto* item = new QTreeWidgetItem(params_, {QString::fromUtf8(function_->params[i].label.c_str())});
      item->setData(0, kRecordRole, static_cast<int>(i));
    }
  }
  // Stays 0, meaning no continuous update, without settings or without their lock.
  uint32_t always = 0;
  if (settings_) {
    CMutexGuard lock(settings_->Mutex());
    if (lock) settings_->GetGroupDword(kSettings, kFxUpdateAlways, &always);
  }
  continuous_->setChecked(always != 0);

  connect(done, &QPushButton::clicked, this, [this] { OnDone(); });
  connect(params_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    if (item) ShowParam(item->data(0, kRecordRole).toInt());
  });
  connect(value_, &QLineEdit::textEdited, this, [this](const QString& t) { OnValueEdited(t); });
  connect(slider_, &QSlider::valueChanged, this, [this](int p) { OnSliderMoved(p); });
  // With continuous update off, a drag stores each movement but recomposes only here, once, when
  // the slider is let go.
  connect(slider_, &QSlider::sliderReleased, this, [this] { Recompose(); });
  connect(bool_, &QCheckBox::toggled, this, [this](bool c) { OnBoolToggled(c); });
  // Done after the connections, because it is the currentItemChanged signal that calls ShowParam
  // for the first row.
  if (params_->topLevelItemCount() > 0) {
    params_->setCurrentItem(params_->topLevelItem(0));
    params_->scrollToItem(params_->topLevelItem(0));
  }
}

// Scales to 0..1000 and drops the fraction. With minimum 0 and span 256, the value 64 gives 250,
// while 300 works out at about 1171 and stops at 1000.
int CDlgFxParams::SliderPosition(double value, double minimum, double span) {
  // A typed value is kept as typed, however far outside the range (or any number's) it
  // lies: the slider stops at its ends, clamped before the conversion to its steps.
  const double position = (value - minimum) * kSliderRange / span;
  if (!(position > 0)) return 0;  // NaN too
  if (position >= kSliderRange) return kSliderRange;
  return static_cast<int>(position);
}

// The numeric limit stands unless its text begins with "%"; the rest of the text is then looked up
// as a variable, so "%width" asks for "width". This lets a limit follow the size of the source.
double CDlgFxParams::ParamMinimum(const CFxFunctionList& list, const FXPARAM& p) {
  double v = p.minimum;
  if (!p.minimumText.empty() && p.minimumText[0] == '%') list.GetVariable(p.minimumText.substr(1), &v);
  return v;
}

double CDlgFxParams::ParamMaximum(const CFxFunctionList& list, const FXPARAM& p) {
  double v = p.maximum;
  if (!p.maximumText.empty() && p.maximumText[0] == '%') list.GetVariable(p.maximumText.substr(1), &v);
  return v;
}

// Setting the slider or the check box sends the same signals as the user does, so showing_ is
// raised around the updates. Without it, merely showing a parameter would store the slider's
// rounded position: 0.12345 in a range of 0 to 1 sits at step 123 and would become 0.123.
void CDlgFxParams::ShowParam(int index) {
  if (!function_ || index < 0 || static_cast<size_t>(index) >= function_->params.size()) return;
  current_ = index;
  const FXPARAM& p = function_->params[index];
  const double v = chain_->GetParam(function_, static_cast<uint32_t>(index));
  const double minimum = ParamMinimum(*chain_, p);
  const double span = ParamMaximum(*chain_, p) - minimum;
  showing_ = true;
  label_->setText(QString::fromUtf8(p.label.c_str()));
  if (p.type == kFxBool) {
    slider_->hide();
    value_->setEnabled(false);
    value_->setText(v != 0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
    bool_->setText(QString::fromUtf8(p.label.c_str()));
    bool_->setChecked(v != 0);
    bool_->show();
  } else {
    value_->setEnabled(true);
    value_->setText(QString::fromUtf8(FormatG(v).c_str()));
    bool_->hide();
    // Without a range there is no meaningful slider position.
    slider_->setVisible(span != 0);
    if (span != 0) slider_->setValue(SliderPosition(v, minimum, span));
  }
  showing_ = false;
}

// A change that cannot get the lock in time is dropped. The slider and text handlers therefore
// read the parameter back instead of reusing the number they passed, which also picks up any
// conversion to the parameter's type.
void CDlgFxParams::Store(double value) {
  CMutexGuard lock(chain_->Mutex(), chain_->LockTimeoutMs());
  if (lock) chain_->SetParam(function_, static_cast<uint32_t>(current_), value);
}

void CDlgFxParams::Recompose() {
  if (notify_) notify_(1);
}

// Runs at each keystroke. Text that does not start with a number stores 0, so an emptied field
// counts as 0, and "12abc" stores 12. The field itself is not rewritten, which would disturb the
// typing; only the slider follows, under showing_ so that its step does not replace the typed
// value.
void CDlgFxParams::OnValueEdited(const QString& text) {
  if (showing_ || current_ < 0) return;
  const FXPARAM& p = function_->params[current_];
  Store(std::strtod(text.toUtf8().constData(), nullptr));  // the type converts; no range limit
  const double minimum = ParamMinimum(*chain_, p);
  const double span = ParamMaximum(*chain_, p) - minimum;
  if (span != 0) {
    const double v = chain_->GetParam(function_, static_cast<uint32_t>(current_));
    showing_ = true;
    slider_->setValue(SliderPosition(v, minimum, span));
    showing_ = false;
  }
  Recompose();
}

void CDlgFxParams::OnSliderMoved(int position) {
  if (showing_ || current_ < 0) return;
  const FXPARAM& p = function_->params[current_];
  const double minimum = ParamMinimum(*chain_, p);
  const double span = ParamMaximum(*chain_, p) - minimum;
  // The factor is 1 / kSliderRange and must change with it. With minimum 50 and span 200, position
  // 250 stores 100.
  Store(minimum + position * span * 0.001);
  ShowValue();
  // A drag ends with the release; every key or click step is a movement of its own.
  if (continuous_->isChecked() || !slider_->isSliderDown()) Recompose();
}

void CDlgFxParams::ShowValue() {
  const double v = chain_->GetParam(function_, static_cast<uint32_t>(current_));
  showing_ = true;
  value_->setText(QString::fromUtf8(FormatG(v).c_str()));
  showing_ = false;
}

// Stored as 1 or 0, to match ShowParam, which takes a value other than 0 as TRUE.
void CDlgFxParams::OnBoolToggled(bool checked) {
  if (showing_ || current_ < 0) return;
  Store(checked ? 1 : 0);
  showing_ = true;
  value_->setText(checked ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
  showing_ = false;
  Recompose();
}

// The parameter values are already in the chain, so only the check box is left to save. The dialog
// closes even when there are no settings or their lock is not obtained.
void CDlgFxParams::OnDone() {
  if (settings_) {
    CMutexGuard lock(settings_->Mutex());
    if (lock) settings_->SetDword(settings_->FindOrAddGroup(kSettings), kFxUpdateAlways, continuous_->isChecked() ? 1 : 0);
  }
  accept();
}
