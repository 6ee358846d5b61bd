/*
 * Answers simple questions about Qt lists, combo boxes, trees and scroll bars with plain numbers,
 * and makes small changes to them. Lists and combos are searched row by row, with -1 for no match.
 * Tree items carry a number and an image index in two data roles of column 0, while the icons sit
 * in a property of the tree, so TreeViewSetImages has to run before TreeViewInsertItem for icons
 * to appear. Dialog controls are found through an id kept as a property of the widget.
 */
#include "controls/window_functions.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QIcon>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QTreeWidget>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <climits>

#include "foundation/path_utils.h"

namespace {

// Sits next to Qt::UserRole, which holds the caller's item data, so neither overwrites the other.
constexpr int kImageRole = Qt::UserRole + 1;
constexpr char kImagesProperty[] = "treeImages";
constexpr char kControlIdProperty[] = "controlId";

QString QFromUtf8(const char* s) { return QString::fromUtf8(s ? s : ""); }

}  // namespace

int TitleBarWidthFor(const QString& title) {
  QFont font = QApplication::font();
  font.setBold(true);
  // With a 100 pixel title and a metrics height of 16, the result is 100 + 5 * 24 = 220.
  const QFontMetrics metrics(font);
  // The icon, three buttons and the frame's margins, each about a line high.
  return metrics.horizontalAdvance(title) + 5 * (metrics.height() + 8);
}

void KeepTitleWhole(QWidget* window) {
  if (!window) return;
  // Only ever raises the minimum. A longer title set later needs another call.
  window->setMinimumWidth(std::max(window->minimumWidth(), TitleBarWidthFor(window->windowTitle())));
}

int ListViewGetSelected(QAbstractItemView* list) {
  if (!list || !list->model() || !list->selectionModel()) return -1;
  const QModelIndex root = list->rootIndex();
  const int rows = list->model()->rowCount(root);
  const int columns = std::max(1, list->model()->columnCount(root));
  // Looks at every column, so one selected cell is enough to count its row as selected.
  for (int row = 0; row < rows; ++row)
    for (int column = 0; column < columns; ++column)
      if (list->selectionModel()->isSelected(list->model()->index(row, column, root))) return row;
  return -1;
}

int ListViewFindText(QAbstractItemView* list, int column, const char* text) {
  if (!list || !list->model() || !text) return -1;
  const QModelIndex root = list->rootIndex();
  const QString wanted = QFromUtf8(text);
  for (int row = 0; row < list->model()->rowCount(root); ++row) {
    const QModelIndex index = list->model()->index(row, column, root);
    // An invalid index means the model has no such column, so further rows are not tried.
    if (!index.isValid()) return -1;
    if (index.data(Qt::DisplayRole).toString().compare(wanted, Qt::CaseInsensitive) == 0) return row;
  }
  return -1;
}

int ListViewSelectOnly(QAbstractItemView* list, int index) {
  if (!list || !list->model() || !list->selectionModel()) return 0;
  const QModelIndex root = list->rootIndex();
  const int rows = list->model()->rowCount(root);
  if (rows == 0) return 0;
  QItemSelectionModel* sel = list->selectionModel();
  // An index outside the rows, such as -1, means "select nothing" and still counts as success.
  // Only an empty list gives 0.
  if (index < 0 || index >= rows) {
    sel->clearSelection();
    return 1;
  }
  const int lastColumn = std::max(1, list->model()->columnCount(root)) - 1;
  const QItemSelection row(list->model()->index(index, 0, root), list->model()->index(index, lastColumn, root));
  // Replaces the selection in one step. The view's current item is not moved.
  sel->select(row, QItemSelectionModel::ClearAndSelect);
  return 1;
}

int ComboFindItemData(QComboBox* combo, int64_t value) {
  if (!combo) return -1;
  for (int i = 0; i < combo->count(); ++i) {
    bool ok = false;
    const qlonglong data = combo->itemData(i).toLongLong(&ok);
    // The ok flag keeps an item without numeric data from matching a search for 0.
    if (ok && data == value) return i;
  }
  return -1;
}

int ComboSelectItemData(QComboBox* combo, int64_t value) {
  const int index = ComboFindItemData(combo, value);
  if (index >= 0) combo->setCurrentIndex(index);
  return index;
}

void TreeViewSetImages(QTreeWidget* tree, const std::vector<QIcon>& images) {
  if (!tree) return;
  QVariantList list;
  for (const QIcon& icon : images) list.push_back(QVariant::fromValue(icon));
  // Icons are looked up at insertion, so items already in the tree keep the ones they have.
  tree->setProperty(kImagesProperty, list);
}

QTreeWidgetItem* TreeViewInsertItem(QTreeWidget* tree, QTreeWidgetItem* parent, const char* text, int image,
                                    int64_t itemData, bool expandParent, QTreeWidgetItem* insertAfter) {
  if (!tree) return nullptr;
  auto* item = new QTreeWidgetItem(QStringList{QFromUtf8(text)});
  item->setData(0, Qt::UserRole, QVariant::fromValue<qlonglong>(itemData));
  // Stored even when no icon exists for it, so TreeViewGetItemImage returns the number that was
  // asked for.
  item->setData(0, kImageRole, image);
  const QVariantList images = tree->property(kImagesProperty).toList();
  if (image >= 0 && image < images.size()) item->setIcon(0, images[image].value<QIcon>());

  const int count = parent ? parent->childCount() : tree->topLevelItemCount();
  auto childAt = [&](int i) { return parent ? parent->child(i) : tree->topLevelItem(i); };
  // The end is the default: it serves TVI_LAST, null, and an insertAfter that is not a child of
  // this parent.
  int at = count;
  // The TVI_ values are markers, not items, and are only compared, never dereferenced.
  if (insertAfter == TVI_FIRST) {
    at = 0;
  } else if (insertAfter == TVI_SORT) {
    // Stops at the first sibling with a greater text, so the siblings must already be in order.
    // "beta" between "Alpha" and "Gamma" gets position 1, and equal texts go after the existing
    // ones.
    at = 0;
    while (at < count && childAt(at)->text(0).compare(item->text(0), Qt::CaseInsensitive) <= 0) ++at;
  } else if (insertAfter && insertAfter != TVI_LAST) {
    const int after = parent ? parent->indexOfChild(insertAfter) : tree->indexOfTopLevelItem(insertAfter);
    if (after >= 0) at = after + 1;
  }
  if (parent)
    parent->insertChild(at, item);
  else
    tree->insertTopLevelItem(at, item);
  if (expandParent && parent) parent->setExpanded(true);
  return item;
}

int64_t TreeViewGetItemData(QTreeWidgetItem* item) { return item ? item->data(0, Qt::UserRole).toLongLong() : 0; }

int TreeViewGetItemImage(QTreeWidgetItem* item) {
  bool ok = false;
  const int image = item ? item->data(0, kImageRole).toInt(&ok) : -1;
  // An item without a stored image fails the conversion and gives -1, as a null item does.
  return ok ? image : -1;
}

int TreeViewGetItemText(QTreeWidget* tree, QTreeWidgetItem* item, std::string* out) {
  // An item of another tree is refused.
  if (!tree || !item || !out || item->treeWidget() != tree) return 0;
  *out = item->text(0).toUtf8().toStdString();
  return 1;
}

int TreeViewGetItemPath(QTreeWidget* tree, QTreeWidgetItem* item, std::string* out, bool withoutRoot) {
  if (!out) return 0;
  std::string path;
  if (!TreeViewGetItemText(tree, item, &path)) return 0;
  // Climbs from the item and puts each ancestor in front. For C under B under A, the path grows
  // from "C" to "B\C" to "A\B\C"; withoutRoot stops before A. The caller's string is written only
  // on success.
  for (QTreeWidgetItem* up = item->parent(); up; up = up->parent()) {
    if (withoutRoot && !up->parent()) break;
    std::string text;
    if (!TreeViewGetItemText(tree, up, &text)) return 0;
    path = BuildPath(text, path);
  }
  *out = path;
  return 1;
}

void SetControlId(QWidget* control, int id) {
  if (control) control->setProperty(kControlIdProperty, id);
}

QWidget* FindControl(QWidget* dialog, int id) {
  if (!dialog) return nullptr;
  for (QWidget* child : dialog->findChildren<QWidget*>()) {
    const QVariant v = child->property(kControlIdProperty);
    // The validity test keeps controls that were never given an id from matching id 0, since an
    // empty variant converts to 0.
    if (v.isValid() && v.toInt() == id) return child;
  }
  return nullptr;
}

void EnableDlgItem(QWidget* dialog, int controlId, bool enable) {
  if (QWidget* control = FindControl(dialog, controlId)) control->setEnabled(enable);
}

int ScrollBarStep(QScrollBar* bar, int code, bool /*redraw*/) {
  if (!bar) return INT_MAX;
  const int position = bar->value();
  int next;
  switch (code) {
    case SB_LINEUP: next = position - 10; break;
    case SB_LINEDOWN: next = position + 10; break;
    case SB_PAGEUP: next = position - bar->pageStep(); break;
    case SB_PAGEDOWN: next = position + bar->pageStep(); break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: next = bar->sliderPosition(); break;
    case SB_TOP: next = bar->minimum(); break;
    case SB_BOTTOM: next = bar->maximum(); break;
    default: return INT_MAX;
  }
  bar->setValue(next);
  // Read back because setValue clamps to the range: a line down from 95 with a maximum of 100 asks
  // for 105 and returns 100.
  return bar->value();
}
