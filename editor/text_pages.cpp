#include "editor/text_pages.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStandardPaths>

#include <cstdio>
#include <cstring>

#include "capture/overlay.h"
#include "capture/overlay_element.h"
#include "controls/color_box.h"
#include "controls/common_dialogs.h"
#include "editor/page_values.h"
#include "foundation/event_log.h"

namespace {

constexpr size_t kMaxText = OVERLAYELEMENT::kTextSize - 1;

void SetFlag(uint32_t& flags, uint32_t bit, bool on) { flags = on ? (flags | bit) : (flags & ~bit); }

void SetChecked(QAbstractButton* b, bool on) {
  if (!b) return;
  const QSignalBlocker block(b);
  b->setChecked(on);
}

std::string Li(int32_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "%li", static_cast<long>(v));
  return text;
}

// The character map of the desktop, when one is installed.
QString CharacterMapProgram() {
  for (const char* name : {"gucharmap", "kcharselect"}) {
    const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
    if (!path.isEmpty()) return path;
  }
  return {};
}

struct FlagBox {
  int id;
  const char* text;
  uint32_t bit;
};
constexpr FlagBox kFlagBoxes[] = {
    {1235, "Like Edit Control", 0x2000},   {1236, "String Ellipsis", 0x8000},
    {1237, "Path Ellipsis", 0x4000},       {1222, "Expand Tabs", 0x40},
    {1225, "External Leading", 0x200},     {1111, "No Clipping", 0x100},
    {1116, "No Prefix Processing", 0x800}, {1121, "Right to Left Reading", 0x20000},
    {1123, "Single Line", 0x20},           {1242, "Word Break", 0x10},
    {1244, "Multiline Center", 0x100000},  {1246, "Escapement Center", 0x200000},
};
constexpr uint32_t kNoClip = 0x100, kSingleLine = 0x20, kMultilineCenter = 0x100000, kEscapementCenter = 0x200000;

}  // namespace

// ---- "Text" -------------------------------------------------------------------------

void CDlgText::Build(QVBoxLayout* layout) {
  AddLabel(Row(layout), 0, "Text");
  auto* text = new QPlainTextEdit;
  text->setObjectName(pages::IdName(1212));
  text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QObject::connect(text, &QPlainTextEdit::textChanged, text, [this] {
    if (!Loading()) OnText();
  });
  layout->addWidget(text, 1);
  QBoxLayout* row = Row(layout);
  AddButton(row, 1210, "Font", [this] { OnFont(); });
  AddLabel(row, 1214, "");
  row = Row(layout);
  AddButton(row, 1040, "Color", [this] { OnColor(); });
  AddSwatch(row, 1221);
  // Each number field shows the longest value it stores whole: rotation and width are any
  // 32-bit number, the shadow lies within 200 either way. Width and shadow share a row.
  row = Row(layout);
  AddLabel(row, 0, "Rotation (.1 deg)");
  QLineEdit* numbers[] = {AddEdit(row, 1227, [this](const std::string& t) { OnNumber(1227, t); }), nullptr, nullptr};
  row = Row(layout);
  AddLabel(row, 0, "Width");
  numbers[1] = AddEdit(row, 1231, [this](const std::string& t) { OnNumber(1231, t); });
  AddLabel(row, 0, "Shadow");
  numbers[2] = AddEdit(row, 1234, [this](const std::string& t) { OnNumber(1234, t); });
  FitField(numbers[0], "-2147483648");
  FitField(numbers[1], "-2147483648");
  FitField(numbers[2], "-200");
  // Once the typing ends each number shows what was stored ("-5x" stores -5).
  for (QLineEdit* edit : numbers) QObject::connect(edit, &QLineEdit::editingFinished, edit, [this] { Load(); });
  row = Row(layout);
  AddCheck(row, 1020, "Auto Size Selection Box", [this](bool on) {
    if (EditElement([&](OVERLAYELEMENT& e) { SetFlag(e.F1, kF1FixedSize, !on); })) Changed(0);
  });
  QPushButton* charmap = AddButton(row, 1251, "Charmap", [] {
    const QString program = CharacterMapProgram();
    if (program.isEmpty() || !QProcess::startDetached(program, {}))
      LogMessage("Properties", "No character map program (gucharmap or kcharselect) could be started.", nullptr,
                 kLogWarning);
  });
  if (CharacterMapProgram().isEmpty()) {
    charmap->setEnabled(false);
    charmap->setToolTip(QStringLiteral("Install gucharmap or kcharselect for a character map."));
  }
}

void CDlgText::ShowFace() {
  OVERLAYELEMENT* e = Element();
  if (!e) return;
  const std::string face(e->Font.lfFaceName, strnlen(e->Font.lfFaceName, sizeof e->Font.lfFaceName));
  Control<QLabel>(1214)->setText(QString::fromUtf8(("   " + face).c_str()));
}

void CDlgText::Reload() {
  OVERLAYELEMENT* e = Element();
  if (!e) return;
  auto show = [this](int id, int32_t v) {
    auto* edit = Control<QLineEdit>(id);
    // The field being typed in keeps its text while it still means the stored value.
    if (!(IsTyping(edit) && pages::ParseSigned(edit->text().toStdString()) == v)) pages::SetEditText(edit, Li(v));
  };
  show(1227, e->Font.lfEscapement);
  show(1231, e->Font.lfWidth);
  show(1234, e->Shadow);
  auto* text = Control<QPlainTextEdit>(1212);
  const QString data = QString::fromUtf8(e->Data.c_str());
  if (text->toPlainText() != data) text->setPlainText(data);
  text->setEnabled(e->Type == kElementText);
  ShowFace();
  Control<CColorBox>(1221)->SetColor(e->Color);
  SetChecked(Control<QCheckBox>(1020), (e->F1 & kF1FixedSize) == 0);
}

void CDlgText::OnText() {
  const std::string text = pages::CutText(Control<QPlainTextEdit>(1212)->toPlainText().toStdString(), kMaxText);
  if (!EditElement([&](OVERLAYELEMENT& e) {
        if (e.Type != kElementText) return;
        e.Data = text;
        AutoSizeElement(&e);
      }))
    return;
  Changed(0);
}

void CDlgText::OnFont() {
  OVERLAYELEMENT* e = Element();
  if (!e) return;
  LOGFONT font = e->Font;
  COLORREF color = e->Color;
  if (!ChooseFontDialog(Window(), &font, true, &color)) return;
  if (!EditElement([&](OVERLAYELEMENT& el) {
        const int32_t escapement = el.Font.lfEscapement;
        el.Font = font;
        el.Font.lfEscapement = escapement;
        if (color != 0) el.Color = color;  // black leaves the colour as it was
      }))
    return;
  ShowFace();
  Control<CColorBox>(1221)->SetColor(Element()->Color);
  Changed(0);
}

void CDlgText::OnColor() {
  OVERLAYELEMENT* e = Element();
  if (!e) return;
  COLORREF color = e->Color;
  if (PickColor(&color)) EditElement([&](OVERLAYELEMENT& el) { el.Color = color; });
  Control<CColorBox>(1221)->SetColor(Element()->Color);
  Changed(0);
}

void CDlgText::OnNumber(int id, const std::string& text) {
  int32_t v = pages::ParseSigned(text);
  bool cut = false;
  if (id == 1234 && (v > 200 || v < -200)) {
    v = v > 200 ? 200 : -200;
    cut = true;
  }
  if (!EditElement([&](OVERLAYELEMENT& e) {
        if (id == 1227) e.Font.lfEscapement = v;
        else if (id == 1231) e.Font.lfWidth = v;
        else e.Shadow = v;
      }))
    return;
  if (cut) pages::SetEditText(Control<QLineEdit>(id), Li(v));
  Changed(0);
}

// ---- "Flags" ------------------------------------------------------------------------

void CDlgTextFlags::Build(QVBoxLayout* layout) {
  QBoxLayout* row = Row(layout);
  AddLabel(row, 0, "Horizontal Align");
  CPageCombo* h = AddList(row, 1238, [this](int r) { OnAlign(false, r); });
  h->addItem("Left", 0);
  h->addItem("Center", 1);
  h->addItem("Right", 2);
  row = Row(layout);
  AddLabel(row, 0, "Vertical Align");
  CPageCombo* v = AddList(row, 1240, [this](int r) { OnAlign(true, r); });
  v->addItem("Top", 0);
  v->addItem("Center", 4);
  v->addItem("Bottom", 8);
  for (const FlagBox& box : kFlagBoxes) AddCheck(Row(layout), box.id, box.text, [this](bool) { OnCheck(); });
}

void CDlgTextFlags::ApplyRules(uint32_t& flags) {
  const bool multiline = (flags & kMultilineCenter) != 0;
  auto* escapement = Control<QCheckBox>(1246);
  auto* noClip = Control<QCheckBox>(1111);
  auto* vertical = Control(1240);
  if (multiline) {
    escapement->setEnabled(true);
    SetChecked(noClip, true);
    flags |= kNoClip;
    noClip->setEnabled(false);
    vertical->setEnabled(false);
  } else {
    escapement->setEnabled(false);
    SetChecked(escapement, false);
    flags &= ~kEscapementCenter;
    noClip->setEnabled(true);
    vertical->setEnabled((flags & kSingleLine) != 0);
  }
}

void CDlgTextFlags::Reload() {
  OVERLAYELEMENT* e = Element();
  if (!e) return;
  for (const FlagBox& box : kFlagBoxes) SetChecked(Control<QCheckBox>(box.id), (e->Flags & box.bit) != 0);
  auto* h = Control<QComboBox>(1238);
  auto* v = Control<QComboBox>(1240);
  {
    const QSignalBlocker b1(h), b2(v);
    h->setCurrentIndex((e->Flags & 0x1) ? 1 : (e->Flags & 0x2) ? 2 : 0);
    v->setCurrentIndex((e->Flags & 0x4) ? 1 : (e->Flags & 0x8) ? 2 : 0);
  }
  uint32_t flags = e->Flags;
  ApplyRules(flags);
  if (flags != e->Flags) EditElement([&](OVERLAYELEMENT& el) { el.Flags = flags; });
}

void CDlgTextFlags::OnCheck() {
  OVERLAYELEMENT* e = Element();
  if (!e) return;
  uint32_t flags = e->Flags;
  for (const FlagBox& box : kFlagBoxes) SetFlag(flags, box.bit, Control<QCheckBox>(box.id)->isChecked());
  ApplyRules(flags);
  if (!EditElement([&](OVERLAYELEMENT& el) { el.Flags = flags; })) return;
  Changed(0);
  Load();
}

void CDlgTextFlags::OnAlign(bool vertical, int row) {
  auto* list = Control<QComboBox>(vertical ? 1240 : 1238);
  if (row < 0 || row >= list->count()) return;
  const uint32_t bits = static_cast<uint32_t>(list->itemData(row).toInt());
  const uint32_t mask = vertical ? 0xC : 0x3;
  if (EditElement([&](OVERLAYELEMENT& e) { e.Flags = (e.Flags & ~mask) | bits; })) Changed(0);
}

// ---- "Time" -------------------------------------------------------------------------

void CDlgTime::Build(QVBoxLayout* layout) {
  auto* gmt = new QButtonGroup(layout);
  auto* style = new QButtonGroup(layout);
  QBoxLayout* row = Row(layout);
  AddRadio(row, 1031, "Local", [this] { SetBit(kF1Utc, false); }, gmt);
  AddRadio(row, 1033, "GMT", [this] { SetBit(kF1Utc, true); }, gmt);
  row = Row(layout);
  AddRadio(row, 1037, "Digital", [this] { SetBit(kF1AnalogClock, false); }, style);
  AddRadio(row, 1039, "Analog", [this] { SetBit(kF1AnalogClock, true); }, style);
  row = Row(layout);
  AddLabel(row, 0, "Time Format");
  AddEdit(row, 1191, [this](const std::string& text) {
    if (EditElement([&](OVERLAYELEMENT& e) { e.Format = pages::CutText(text, kMaxText); })) Changed(0);
  });
}

void CDlgTime::Reload() {
  OVERLAYELEMENT* e = Element();
  if (!e) return;
  pages::ShowRadio({Control<QRadioButton>(1031), Control<QRadioButton>(1033)},
                   Control<QRadioButton>((e->F1 & kF1Utc) ? 1033 : 1031));
  pages::ShowRadio({Control<QRadioButton>(1037), Control<QRadioButton>(1039)},
                   Control<QRadioButton>((e->F1 & kF1AnalogClock) ? 1039 : 1037));
  EditElement([](OVERLAYELEMENT& el) {
    if (el.Format.empty()) el.Format = (el.F1 & kF1Transparent) ? "%g:%m:%s %A" : "%h:%m:%s %A";
    el.F1 &= ~kF1Transparent;  // the 24-hour choice of older records, applied once
  });
  pages::SetEditText(Control<QLineEdit>(1191), e->Format);
  Control(1191)->setEnabled((e->F1 & kF1AnalogClock) == 0);
}

void CDlgTime::SetBit(uint32_t bit, bool on) {
  if (!EditElement([&](OVERLAYELEMENT& e) { SetFlag(e.F1, bit, on); })) return;
  if (OVERLAYELEMENT* e = Element()) Control(1191)->setEnabled((e->F1 & kF1AnalogClock) == 0);
  Changed(0);
}

// ---- "Date" -------------------------------------------------------------------------

void CDlgDate::Build(QVBoxLayout* layout) {
  QBoxLayout* row = Row(layout);
  AddLabel(row, 0, "Format Type");
  CPageCombo* type = AddList(row, 1026, [this](int r) { OnFormatType(r); });
  type->addItem("< custom >", -1);
  for (int i = 0; i < pages::kDateFormatCount; ++i) type->addItem(pages::kDateFormats[i].name, i);
  row = Row(layout);
  AddLabel(row, 0, "Format String");
  AddEdit(row, 1036, [this](const std::string& t) { OnFormatTyped(t); });
  auto* gmt = new QButtonGroup(layout);
  auto* style = new QButtonGroup(layout);
  row = Row(layout);
  AddRadio(row, 1031, "Local", [this] { SetBit(kF1Utc, false); }, gmt);
  AddRadio(row, 1033, "GMT", [this] { SetBit(kF1Utc, true); }, gmt);
  row = Row(layout);
  AddRadio(row, 1039, "Digital", [this] { SetBit(kF1Calendar, false); }, style);
  AddRadio(row, 1043, "Analog", [this] { SetBit(kF1Calendar, true); }, style);
}

void CDlgDate::Reload() {
  OVERLAYELEMENT* e = Element();
  if (!e) return;
  pages::ShowRadio({Control<QRadioButton>(1031), Control<QRadioButton>(1033)},
                   Control<QRadioButton>((e->F1 & kF1Utc) ? 1033 : 1031));
  pages::ShowRadio({Control<QRadioButton>(1039), Control<QRadioButton>(1043)},
                   Control<QRadioButton>((e->F1 & kF1Calendar) ? 1043 : 1039));
  const int style = pages::DateStyleFromF1(e->F1);
  int entry = style >= 0 ? style : pages::FindDateFormat(e->Format);
  EditElement([&](OVERLAYELEMENT& el) {
    // An older record's style bit becomes its format, so clearing the bit keeps the look.
    if (style >= 0) el.Format = pages::kDateFormats[style].format;
    el.F1 &= ~kF1DatePresets;
  });
  pages::SetEditText(Control<QLineEdit>(1036), e->Format);
  auto* type = Control<QComboBox>(1026);
  const QSignalBlocker block(type);
  type->setCurrentIndex(entry + 1);
}

void CDlgDate::OnFormatType(int row) {
  auto* type = Control<QComboBox>(1026);
  if (row < 0 || row >= type->count()) return;
  const int entry = type->itemData(row).toInt();
  if (!EditElement([&](OVERLAYELEMENT& e) {
        e.F1 &= ~kF1DatePresets;
        if (entry >= 0) e.Format = pages::kDateFormats[entry].format;
      }))
    return;
  if (entry < 0) return;
  pages::SetEditText(Control<QLineEdit>(1036), pages::kDateFormats[entry].format);
  Changed(0);
  if (EditElement([](OVERLAYELEMENT& e) { AutoSizeElement(&e); })) Changed(0);
}

void CDlgDate::OnFormatTyped(const std::string& text) {
  if (!EditElement([&](OVERLAYELEMENT& e) { e.Format = pages::CutText(text, kMaxText); })) return;
  Changed(0);
  EditElement([](OVERLAYELEMENT& e) { AutoSizeElement(&e); });
}

void CDlgDate::SetBit(uint32_t bit, bool on) {
  if (EditElement([&](OVERLAYELEMENT& e) { SetFlag(e.F1, bit, on); })) Changed(0);
}

// ---- "Special Text" -----------------------------------------------------------------

void CDlgSpecialText::Build(QVBoxLayout* layout) {
  QBoxLayout* row = Row(layout);
  AddLabel(row, 0, "Special Text");
  AddList(row, 1212, [this](int r) {
    auto* list = Control<QComboBox>(1212);
    if (r < 0 || r >= list->count()) return;
    const uint32_t kind = static_cast<uint32_t>(list->itemData(r).toInt());
    if (EditElement([&](OVERLAYELEMENT& e) { e.Driver = kind; })) Changed(0);
  });
}

void CDlgSpecialText::InitControls() {
  auto* list = Control<QComboBox>(1212);
  for (uint32_t kind = 0; const char* name = GetSpecialTextName(kind); ++kind)
    pages::InsertSorted(list, QString::fromUtf8(name), static_cast<int>(kind));
}

void CDlgSpecialText::Reload() {
  OVERLAYELEMENT* e = Element();
  if (!e) return;
  auto* list = Control<QComboBox>(1212);
  if (!pages::SelectByData(list, static_cast<int>(e->Driver))) {
    const QSignalBlocker block(list);
    list->setCurrentIndex(-1);
  }
}
