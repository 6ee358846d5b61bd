#pragma once
// Small helpers over the item views, combo boxes, trees and scroll bars the dialogs use,
// with the names and answers the dialog code expects. Every one accepts a null widget
// and then answers as for "no window". Interface thread only.
#include <cstdint>
#include <string>
#include <vector>

class QAbstractItemView;
class QComboBox;
class QIcon;
class QString;
class QScrollBar;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

// The width a window needs for its title bar to show the title whole: the title in a bold
// application font, the window icon and the frame's three buttons. A small box whose
// contents are narrower is widened to it, so its caption is not cut with "...".
int TitleBarWidthFor(const QString& title);
// Makes the window at least that wide for its current title.
void KeepTitleWhole(QWidget* window);

// Lists (any flat item view: QListWidget, QTreeWidget used as a list, QTableWidget):
// the first selected row, or -1 (also for no view or no rows).
int ListViewGetSelected(QAbstractItemView* list);
// The first row whose text in the column equals the text ignoring case, or -1.
int ListViewFindText(QAbstractItemView* list, int column, const char* text);
// Selects the row and deselects every other; 0 when the list is empty.
int ListViewSelectOnly(QAbstractItemView* list, int index);

// Combo boxes: item data is a number (QComboBox::addItem(text, value)).
int ComboFindItemData(QComboBox* combo, int64_t value);
// Selects the item with the data; its index, or -1 (nothing changes).
int ComboSelectItemData(QComboBox* combo, int64_t value);

// Trees. Where the new item goes: after an item of the same parent, or one of these.
QTreeWidgetItem* const TVI_FIRST = reinterpret_cast<QTreeWidgetItem*>(~uintptr_t{0} - 0xFFFF);
QTreeWidgetItem* const TVI_LAST = reinterpret_cast<QTreeWidgetItem*>(~uintptr_t{0} - 0xFFFE);
QTreeWidgetItem* const TVI_SORT = reinterpret_cast<QTreeWidgetItem*>(~uintptr_t{0} - 0xFFFD);

// The tree's pictures by index (what TreeViewInsertItem's image selects).
void TreeViewSetImages(QTreeWidget* tree, const std::vector<QIcon>& images);
// Inserts an item with the text, the image (normal and selected) and the item data
// under the parent (null: at the root), expanding the parent when asked. Null for no tree.
QTreeWidgetItem* TreeViewInsertItem(QTreeWidget* tree, QTreeWidgetItem* parent, const char* text, int image,
                                    int64_t itemData, bool expandParent, QTreeWidgetItem* insertAfter);
int64_t TreeViewGetItemData(QTreeWidgetItem* item);
int TreeViewGetItemImage(QTreeWidgetItem* item);
// The item's text; 0 without an out string, a tree or an item.
int TreeViewGetItemText(QTreeWidget* tree, QTreeWidgetItem* item, std::string* out);
// The texts of the item's ancestors and its own joined with '\' (BuildPath); without the
// root's text when asked (a top-level item still gives its own). 0 for no item.
int TreeViewGetItemPath(QTreeWidget* tree, QTreeWidgetItem* item, std::string* out, bool withoutRoot);

// Dialog controls by id: a control is given its id once, and found again by it.
void SetControlId(QWidget* control, int id);
QWidget* FindControl(QWidget* dialog, int id);
void EnableDlgItem(QWidget* dialog, int controlId, bool enable);

// Scroll codes.
enum : int {
  SB_LINEUP = 0, SB_LINELEFT = 0, SB_LINEDOWN = 1, SB_LINERIGHT = 1, SB_PAGEUP = 2, SB_PAGELEFT = 2,
  SB_PAGEDOWN = 3, SB_PAGERIGHT = 3, SB_THUMBPOSITION = 4, SB_THUMBTRACK = 5, SB_TOP = 6, SB_LEFT = 6,
  SB_BOTTOM = 7, SB_RIGHT = 7, SB_ENDSCROLL = 8,
};
// Moves the bar for the scroll code: 10 per line, a page per page, the thumb's position,
// or the ends; returns the bar's new position. Other codes, or no bar, change nothing and
// return INT32_MAX. (Qt repaints the bar as it changes, whatever the redraw flag.)
int ScrollBarStep(QScrollBar* bar, int code, bool redraw);
