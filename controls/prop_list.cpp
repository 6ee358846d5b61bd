/*
 * Shows PROPITEM records as rows of a two-column grid and edits their values in place. Each item
 * row carries its item's pointer as row data: FormatRow fills the value cell from the item, and a
 * press finds the item to edit through the same pointer. Notices from the editor come back through
 * EditorChanged, which refreshes the cells before the derived list hears of the change. Rows and
 * editor only borrow the items, so both must let go of an item before it is deleted.
 */
#include "controls/prop_list.h"

#include <cstring>

#include "controls/sys_colors.h"
#include "foundation/path_utils.h"
#include "imaging/gdi_functions.h"

namespace {

// A null text leaves the field as it was, which for a fresh PROPITEM is empty. Longer text is cut
// to leave room for the terminator: 300 bytes into a 256-byte field keep 255.
void CopyField(char* field, size_t size, const char* text) {
  if (!text) return;
  const size_t n = strnlen(text, size - 1);
  memcpy(field, text, n);
  field[n] = '\0';
}

bool IsColourType(uint32_t type) { return type == PVT_COLOR || type == PVT_HTML_COLOR; }

}  // namespace

CPropList::CPropList(QWidget* parent) : CGridWnd(parent) {
  Header().fitToWidth = true;
  Rows().multiSelect = false;
  Rows().defaultRowHeight = kRowHeight;
  // The hook also catches items that their owner removes through Items(), so no row keeps a
  // pointer to a deleted item.
  items_.onDelete = [this](PROPITEM* item) { ForgetItem(item); };
  SetUpHeader();
}

CPropList::~CPropList() {
  // The list is going: the editor closes without notices, then the items go.
  editor_.SetOwner(nullptr, nullptr);
  editor_.DestroyWindow();
  // With the hook emptied, Clear deletes the items without calling back into ForgetItem for each
  // one.
  items_.onDelete = nullptr;
  items_.Clear();
}

void CPropList::SetUpHeader() {
  headerSetUp_ = true;
  // Clearing first keeps a repeated call at two columns instead of adding two more.
  Header().RemoveAll();
  for (const char* caption : {"Name", "Value"})
    Header().AddColumn(kColumnWidth, caption, GCF_GRADIENT, nullptr, GetSysColor(COLOR_CAPTIONTEXT),
                       GetSysColor(COLOR_ACTIVECAPTION));
}

// No row is made here: the item shows once Fill has run. Only the address in data is kept, so
// later edits write straight into the caller's variable.
PROPITEM* CPropList::AddItem(uint32_t valueType, uint32_t editorKind, uint32_t listKind, const char* name,
                             void* data, uint32_t dataSize, int32_t minimum, int32_t maximum, uint32_t bitMask,
                             const char* trueText, const char* falseText, uint32_t notifyCode) {
  PROPITEM item;
  item.type = valueType;
  item.editorKind = editorKind;
  item.listKind = listKind;
  CopyField(item.name, sizeof item.name, name);
  item.data = data;
  item.dataSize = dataSize;
  item.minimum = minimum;
  item.maximum = maximum;
  item.bitMask = bitMask;
  CopyField(item.trueText, sizeof item.trueText, trueText);
  CopyField(item.falseText, sizeof item.falseText, falseText);
  item.notifyCode = notifyCode;
  return items_.AddItem(&item, 0, item.name);
}

void CPropList::FormatRow(int row, PROPITEM* item) {
  std::string text;
  // An item with a list kind is offered to the derived list first. A zero answer falls back to the
  // default text, which clears whatever the override had written.
  if (!(item->listKind != 0 && FormatValue(item, &text))) FormatItem(item, &text);
  // Only the cell is shortened to the file name; the item's buffer keeps the full path.
  if (item->type == PVT_PATH || item->type == PVT_FILE) text = GetFileNamePart(text);
  CGridRows& rows = Rows();
  const GRIDROW* r = rows.Row(row);
  if (!r) return;
  // A font cell shows its font upright: a rotated element's text would turn out of the row.
  LOGFONT upright;
  const LOGFONT* font = nullptr;
  if (item->type == PVT_FONT && item->data) {
    upright = *static_cast<const LOGFONT*>(item->data);
    upright.lfEscapement = upright.lfOrientation = 0;
    font = &upright;
  }
  COLORREF bk = kNoColor, fg = kNoColor;
  if (IsColourType(item->type)) {
    // For an HTML colour the number comes from parsing the buffer's text, so both colour types end
    // up as one COLORREF here. The text then turns black or white to stay readable on it.
    bk = static_cast<COLORREF>(GetItemNumber(item));
    fg = IsLightColor(bk) ? RGB(0, 0, 0) : RGB(255, 255, 255);
  }
  // Fill calls this when the row has just its name cell, so the value cell is added; on a refresh
  // the cell exists and is changed in place.
  if (r->cells.size() < 2) {
    rows.AddCell(row, text.c_str(), nullptr, GCK_TEXT, 0, fg, bk, font);
  } else {
    rows.SetCellText(row, 1, text.c_str());
    rows.SetCellTextColour(row, 1, fg);
    rows.SetCellBkColour(row, 1, bk);
    rows.SetCellFont(row, 1, font);
  }
}

void CPropList::Fill() {
  CGridRows& rows = Rows();
  const uint32_t scroll = rows.GetScrollRow();
  rows.RemoveAll();
  for (PROPITEM* item = items_.FirstItem(); item; item = CPropItemList::NextItem(item)) {
    // A group row gets one cell and no item pointer, so refreshes and presses find nothing to
    // format or edit there.
    if (item->type == PVT_GROUP) {
      const int r = rows.AddRow(GRF_GROUP);
      rows.AddCell(r, item->name, nullptr, GCK_TEXT, 0, kNoColor, kNoColor, nullptr);
      continue;
    }
    const int r = rows.AddRow(0);
    if (r < 0) break;
    rows.AddCell(r, item->name, nullptr, GCK_TEXT, 0, kNoColor, kNoColor, nullptr);
    rows.SetRowData(r, item);
    FormatRow(r, item);
  }
  rows.SetScrollRow(scroll);
  Relayout();
}

void CPropList::RefreshValues() {
  CGridRows& rows = Rows();
  if (rows.RowCount() == 0) return;
  // Rows without an item are passed over, among them those whose item ForgetItem has cleared.
  for (uint32_t i = 0; i < rows.RowCount(); ++i)
    if (auto* item = static_cast<PROPITEM*>(rows.GetRowData(static_cast<int>(i)))) FormatRow(static_cast<int>(i), item);
  update();
}

void CPropList::RemoveAllItems() {
  // The editor closes while its item still exists, and the rows go before the items, so the
  // ForgetItem call for each deleted item finds no row left to clear.
  editor_.DestroyWindow();
  Rows().RemoveAll();
  items_.Clear();
  update();
}

// The row itself stays, with its last text, until the next Fill; without its pointer it is no
// longer refreshed and a press on it opens no editor.
void CPropList::ForgetItem(PROPITEM* item) {
  // Rows first, so the editor's closing notices no longer reach the item.
  CGridRows& rows = Rows();
  for (uint32_t i = 0; i < rows.RowCount(); ++i)
    if (rows.GetRowData(static_cast<int>(i)) == item) rows.SetRowData(static_cast<int>(i), nullptr);
  if (editor_.Item() == item) editor_.DestroyWindow();
}

int CPropList::FormatValue(PROPITEM*, std::string*) { return 0; }
int CPropList::FillCombo(uint32_t, QComboBox*) { return 0; }
intptr_t CPropList::OnListSelect(uint32_t, const PROPPICK*) { return 0; }
intptr_t CPropList::OnValueChanged(uint32_t, PROPITEM*) { return 0; }

void CPropList::EditorFillCombo(uint32_t listKind, QComboBox* combo) { FillCombo(listKind, combo); }

intptr_t CPropList::EditorChanged(uint32_t notifyCode, PROPITEM* item) {
  // Every value is formatted again, not just the edited one, because several items may point at
  // the same variable, such as two bit items sharing one word.
  RefreshValues();
  return OnValueChanged(notifyCode, item);
}

intptr_t CPropList::EditorListPick(uint32_t listKind, const PROPPICK* pick) { return OnListSelect(listKind, pick); }

void CPropList::OnLButtonDown(uint32_t keyFlags, POINT point) {
  // The grid's own repaint of the press is the one skipped while the editor opens; Qt
  // merges it with the repaint below, so the skip is cleared again before that one.
  Rows().paintSkip = 1;
  // An editor that Enter or Escape ended has gone from view, yet its row stays selected: the
  // press's toggle would take the selection away and open nothing. Its row counts as not
  // selected, so the press opens its editor again.
  if (editor_.IsOpen() && !editor_.Window()->isVisible()) {
    const int ended = Rows().GetFirstSelected();
    if (ended >= 0 && Rows().HitTestRow(point, PaintRect()) == ended) Rows().Row(ended)->flags &= ~GRF_SELECTED;
  }
  CGridWnd::OnLButtonDown(keyFlags, point);
  // The old editor closes only after the grid has handled the press, and the selection is read
  // after that, so the row found is the newly pressed one.
  editor_.DestroyWindow();
  const int row = Rows().GetFirstSelected();
  auto* item = static_cast<PROPITEM*>(Rows().GetRowData(row));
  RECT rect = PaintRect();
  // The column widths are fitted to the current client width before they are used to place the
  // editor.
  Header().ApplyFitToWidth(rect.Width(), Rows().TreeWidth());
  if (item && Rows().GetRowRect(row, &rect) == kRowOnScreen) {
    // The row's rectangle is narrowed to its value cell. With the row starting at 0 and both
    // columns 120 wide, the editor runs from 120 to 238.
    rect.top += 1;
    rect.left += Header().GetColumnWidth(0);
    rect.right = rect.left + Header().GetColumnWidth(1) - 2;
    editor_.SetOwner(this, this);
    editor_.Open(this, &rect, item);
  }
  Rows().paintSkip = 0;
  update();
}

void CPropList::OnVScroll(int position) {
  // The editor sits at the rectangle worked out at the press, so it must close before the rows
  // move beneath it.
  editor_.DestroyWindow();
  CGridWnd::OnVScroll(position);
}

void CPropList::OnSize() {
  // A new size can change the fitted column widths, which would leave an open editor off its cell.
  editor_.DestroyWindow();
  CGridWnd::OnSize();
}
