/*
 * Builds Qt controls over one property's value cell and writes what the user enters or picks into
 * that property. Open closes any earlier editor, sizes a frame and has CreateControls make the
 * controls for the item's editor kind; their signal handlers update the value and then call
 * Changed to tell the owner, except for typed text, which is stored silently at each edit. The
 * item, its kind, the window and the current folder are shared by these handlers. Closing has two
 * stages: EndDialog hides the window and reports it, while DestroyWindow tears the editor down
 * under a guard against re-entry.
 */
#include "controls/prop_edit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QValidator>
#include <QAbstractItemView>

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <vector>

#include "controls/canvas_widget.h"
#include "controls/color_box.h"
#include "controls/icon_button.h"
#include "controls/prompter.h"
#include "foundation/path_utils.h"
#include "imaging/image_wrapper.h"
#include "imaging/offscreen_canvas.h"
#include "platform/dir_walk.h"

namespace {

// Shown in the list only: the pick handler compares against it and stores an empty text instead.
constexpr const char* kNoFile = "< none >";
// The pictures a file editor lists (those GetImageType knows), and the browser's filter.
constexpr const char* kPictureFilter =
    "Pictures (*.jpg;*.jpeg;*.png;*.gif;*.bmp;*.dib;*.ico;*.wmf;*.emf)|*.jpg;*.jpeg;*.png;*.gif;*.bmp;*.dib;*.ico;*.wmf;*.emf|";
// In bytes, without the terminator. StoreText sizes its buffer from this and TextCapacity limits
// typing by it, so the two stay in step.
constexpr size_t kMaxEditText = 1023;

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }
QString Q(const char* s) { return QString::fromUtf8(s); }
std::string S(const QString& s) { return s.toUtf8().toStdString(); }

// The bytes a text item's buffer holds (its terminator aside); for other types, what
// StoreText passes on.
size_t TextCapacity(const PROPITEM* item) {
  switch (item->type) {
    case PVT_TEXT:
    case PVT_PATH:
    case PVT_FILE:
    case PVT_HTML_COLOR:
      // One byte is kept for the terminator: a 260-byte buffer takes 259 bytes, and a 4096-byte
      // one is still held to 1023. A size of 0 gives 0, which also keeps the subtraction from
      // wrapping round.
      return item->dataSize ? std::min<size_t>(item->dataSize - 1, kMaxEditText) : 0;
    default:
      return kMaxEditText;
  }
}

// Refuses an edit that would make the text longer (in UTF-8 bytes) than the value can
// hold, so the field stops taking characters where the value ends instead of keeping
// more than is stored.
class Utf8LengthValidator : public QValidator {
 public:
  Utf8LengthValidator(size_t limit, QObject* parent) : QValidator(parent), limit_(limit) {}
  // The limit counts bytes, not characters: with a limit of 5, "éé" (4 bytes) is accepted and
  // "ééé" (6 bytes) is refused.
  State validate(QString& input, int&) const override {
    return static_cast<size_t>(input.toUtf8().size()) <= limit_ ? Acceptable : Invalid;
  }

 private:
  size_t limit_;
};

std::string Formatted(const PROPITEM* item) {
  std::string text;
  PropFormatItem(item, &text);
  return text;
}

// The editor's three button icons: a colour chooser (156), a folder browser (134) and a
// font chooser (209), drawn once.
enum class EditorIcon { kColour, kBrowse, kFont };

// Fills a 16 by 16 canvas with the key colour, paints the icon over it, then derives the mask from
// the pixels that still have that colour. The mask loop reads the canvas again, so it relies on
// painting through the image reaching the canvas's own pixels. Returns null when either canvas
// can't be created.
std::unique_ptr<CIcon> DrawEditorIcon(EditorIcon which) {
  COffscreenCanvas canvas;
  if (!canvas.Create(nullptr, 0, 0, 16, 16)) return nullptr;
  constexpr COLORREF kKey = RGB(255, 0, 255);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) canvas.SetPixel(x, y, kKey);
  QImage image = ui::CanvasImageForPainting(canvas);
  {
    // The inner block ends the painter before the canvas pixels are read for the mask.
    QPainter p(&image);
    p.setPen(Qt::black);
    switch (which) {
      case EditorIcon::kColour:
        p.fillRect(1, 1, 7, 7, QColor(220, 0, 0));
        p.fillRect(8, 1, 7, 7, QColor(0, 160, 0));
        p.fillRect(1, 8, 7, 7, QColor(0, 0, 220));
        p.fillRect(8, 8, 7, 7, QColor(240, 200, 0));
        p.drawRect(1, 1, 13, 13);
        break;
      case EditorIcon::kBrowse:
        p.fillRect(1, 4, 14, 10, QColor(230, 190, 60));
        p.fillRect(1, 2, 6, 2, QColor(230, 190, 60));
        p.drawRect(1, 4, 13, 9);
        break;
      case EditorIcon::kFont: {
        QFont f = p.font();
        f.setPixelSize(14);
        f.setBold(true);
        // Hard edges: an anti-aliased glyph blends into the key colour, which the mask keeps.
        f.setStyleStrategy(QFont::NoAntialias);
        p.setFont(f);
        p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("A"));
        break;
      }
    }
  }
  // The mask is white where the icon lets the button show through.
  COffscreenCanvas mask;
  if (!mask.Create(nullptr, 0, 0, 16, 16)) return nullptr;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) mask.SetPixel(x, y, canvas.GetPixel(x, y) == kKey ? RGB(255, 255, 255) : 0);
  return canvas.MakeIcon(16, 16, kKey, nullptr, &mask);
}

// The array keeps ownership, so callers must not free the icon. A failed drawing leaves the slot
// empty, returns null and is tried again at the next call. The enum value is the index: a fourth
// icon needs a larger array.
const CIcon* EditorIconOf(EditorIcon which) {
  static std::unique_ptr<CIcon> icons[3];
  auto& icon = icons[static_cast<int>(which)];
  if (!icon) icon = DrawEditorIcon(which);
  return icon.get();
}

// True for types whose combo entries carry the value as item data rather than as their text.
// Showing a value and storing a pick both ask this, so they agree on where the value lives. The
// first test depends on the numeric order of the PVT_ constants.
bool StoresItemData(uint32_t type) {
  return type <= PVT_SIGNED || type == PVT_COLOR || type == PVT_BIT;
}

}  // namespace

// The editor's own widget: borderless unless asked, it ends on Enter and Escape from any
// of its controls and reports its destruction, whoever destroys it.
class CDlgPropEdit::CEditorWindow : public QFrame {
 public:
  CEditorWindow(CDlgPropEdit* editor, QWidget* parent) : QFrame(parent), editor_(editor) {
    setAutoFillBackground(true);
  }
  // Reached with the editor still attached when Qt deletes the window itself, for instance along
  // with its parent. After Detach the editor has already had its report, and this stays silent.
  ~CEditorWindow() override {
    if (editor_) editor_->OnWindowDestroyed();
  }
  void Detach() { editor_ = nullptr; }
  // A one-pixel frame drawn around a control that has none of its own.
  void FrameAround(const QRect& r) { frame_ = r.adjusted(-1, -1, 1, 1); }
  void Watch(QWidget* control) { control->installEventFilter(this); }

 protected:
  // Takes Enter and Escape before the focused control sees them. Both keys end the editor alike:
  // Escape doesn't roll back what has already been stored.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && EndsDialog(static_cast<QKeyEvent*>(event))) {
      End();
      return true;
    }
    return QFrame::eventFilter(watched, event);
  }
  void paintEvent(QPaintEvent* event) override {
    QFrame::paintEvent(event);
    if (frame_.isEmpty()) return;
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    // A one-pixel pen draws one pixel beyond the rectangle's width and height, so a 10-pixel frame
    // is passed as 9 to stay inside its bounds.
    p.drawRect(frame_.adjusted(0, 0, -1, -1));
  }
  void keyPressEvent(QKeyEvent* event) override {
    if (EndsDialog(event)) End();
    else QFrame::keyPressEvent(event);
  }
  // A click on a passive part (a label, the frame, the gap between controls) stays here:
  // passed on, it would reach the list under the editor, which closes it or opens the
  // editor of the row below.
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
  void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
  void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }

 private:
  static bool EndsDialog(const QKeyEvent* e) {
    return e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape;
  }
  void End() {
    if (editor_) editor_->EndDialog();
  }
  CDlgPropEdit* editor_;
  QRect frame_;
};

CDlgPropEdit::CDlgPropEdit() = default;

// The owner is cleared first, so that the closing notices DestroyWindow sends go nowhere: the
// owner may itself be in the middle of its destruction.
CDlgPropEdit::~CDlgPropEdit() {
  owner_ = nullptr;
  ownerWindow_ = nullptr;
  DestroyWindow();
}

void CDlgPropEdit::SetOwner(QWidget* ownerWindow, IPropEditOwner* owner) {
  ownerWindow_ = ownerWindow;
  owner_ = owner;
}

QWidget* CDlgPropEdit::Window() const { return window_; }

QWidget* CDlgPropEdit::Control(int id) const {
  if (id == kMainId) return controls_[0];
  if (id == kCompanionId) return controls_[1];
  return nullptr;
}

// The owner's widget is held by a QPointer, so notices also stop once that widget is gone. The
// result is then 0.
intptr_t CDlgPropEdit::SendChanged(uint32_t notifyCode, PROPITEM* item) {
  if (!OwnerExists()) return 0;
  return owner_->EditorChanged(notifyCode, item);
}

// The owner may close or rebuild the editor from inside this notice, so the signal handlers call
// it as their last step and touch nothing afterwards.
void CDlgPropEdit::Changed() {
  if (item_) SendChanged(item_->notifyCode, item_);
}

void CDlgPropEdit::StoreNumber(double value) {
  if (item_) PropSetNumber(item_, value);
}

// Goes through a bounded buffer, so at most 1023 bytes reach the item whatever the length of the
// text.
void CDlgPropEdit::StoreText(const std::string& text) {
  if (!item_) return;
  char buf[kMaxEditText + 1];
  PropCopyText(buf, sizeof buf, text.c_str());
  PropSetText(item_, buf);
}

int CDlgPropEdit::Open(QWidget* ownerWindow, const RECT* rect, PROPITEM* item) {
  // While an editor is being torn down, an owner that reacts to a closing notice by opening
  // another gets 0.
  if (!ownerWindow || !rect || !item || destroying_) return 0;
  // Must come before the new item and kind are set, because closing resets both.
  DestroyWindow();
  ownerWindow_ = ownerWindow;
  item_ = item;
  kind_ = item->editorKind;
  RECT r = *rect;
  const bool combo = kind_ == PEK_COMBO || kind_ == PEK_LIST || kind_ == PEK_FILE;
  // A short row grows evenly up and down: a 20-pixel row at top 100 becomes 94 to 126, which is 32
  // high.
  if (combo && r.Height() < kMinComboHeight) {
    r.top -= (kMinComboHeight - r.Height()) / 2;
    r.bottom = r.top + kMinComboHeight;
  }
  window_ = new CEditorWindow(this, ownerWindow);
  if (combo) {
    window_->setFrameStyle(QFrame::Box | QFrame::Plain);
    window_->setLineWidth(1);
  }
  window_->setGeometry(ui::ToQRect(r));
  // Read after the frame style and geometry are set, since both change it. QRect's right and
  // bottom are the last pixel inside while RECT's lie one past it, hence the + 1. A frameless
  // window 100 wide gives a cell from 2 to 98.
  const QRect inner = window_->contentsRect();
  cell_ = RECT{inner.left() + 2, inner.top(), inner.right() + 1 - 2, inner.bottom() + 1};
  CreateControls();
  window_->show();
  // Without a control the window takes the focus itself, so that Enter and Escape still end the
  // editor.
  if (controls_[0]) controls_[0]->setFocus();
  else window_->setFocus();
  return 1;
}

void CDlgPropEdit::CreateControls() {
  PROPITEM* item = item_;
  const RECT c = cell_;
  const QRect full = ui::ToQRect(c);
  auto watch = [this](QWidget* w) {
    window_->Watch(w);
    w->show();
    return w;
  };
  switch (kind_) {
    case PEK_BUTTON: {
      auto* b = new QPushButton(window_);
      b->setGeometry(full);
      b->setText(Q(PropGetNumber(item) != 0 ? item->trueText : item->falseText));
      QObject::connect(b, &QPushButton::clicked, b, [this, b] {
        // Any non-zero value counts as on and becomes 0; 0 becomes 1. The caption is then read
        // back from the item, so it shows what was really stored.
        const double flipped = PropGetNumber(item_) == 0 ? 1 : 0;
        StoreNumber(flipped);
        b->setText(Q(PropGetNumber(item_) != 0 ? item_->trueText : item_->falseText));
        Changed();
      });
      controls_[0] = watch(b);
      break;
    }
    case PEK_SLIDER: {
      auto* s = new QSlider(Qt::Horizontal, window_);
      auto* label = new QLabel(window_);
      // The number beside the thumb is as wide as the widest value of the range, so the
      // last digit of 10000 is never cut off.
      const QFontMetrics fm = label->fontMetrics();
      const int number = 2 + std::max({30, fm.horizontalAdvance(QString::number(item->minimum)),
                                       fm.horizontalAdvance(QString::number(item->maximum)),
                                       fm.horizontalAdvance(Q(Formatted(item)))});
      // The slider gets what the number leaves: in a cell from 2 to 202 with a number width of 40
      // it is 158 wide, and the label starts at 161. Very narrow cells end at a width of 0, not
      // below.
      s->setGeometry(c.left, c.top, std::max(0, c.Width() - number - 2), c.Height());
      s->setRange(item->minimum, item->maximum);
      s->setSingleStep(1);
      // A tenth of the range, but at least 1: a range of 0 to 5 would otherwise give a step of 0.
      s->setPageStep(std::max(1, (item->maximum - item->minimum) / 10));
      // Set before the signals are connected, so opening the editor stores nothing. A value
      // outside the range puts the thumb at the nearest end, while the label still shows the
      // item's own value.
      s->setValue(static_cast<int>(PropGetNumber(item)));
      label->setGeometry(s->geometry().right() + 2, c.top, std::max(0, c.right - (s->geometry().right() + 2)), c.Height());
      label->setText(Q(Formatted(item)));
      // The number follows the thumb; the value is stored once the move ends: at the
      // release of a drag, or at once for a key or page step.
      QObject::connect(s, &QSlider::valueChanged, s, [this, s, label](int value) {
        label->setText(QString::number(value));
        if (!s->isSliderDown()) {
          StoreNumber(value);
          Changed();
        }
      });
      // Also fires when the thumb is pressed and let go without moving, so the owner can hear of a
      // change that left the value as it was.
      QObject::connect(s, &QSlider::sliderReleased, s, [this, s] {
        StoreNumber(s->value());
        Changed();
      });
      controls_[0] = watch(s);
      controls_[1] = watch(label);
      break;
    }
    case PEK_CHECK: {
      auto* b = new QCheckBox(window_);
      b->setGeometry(full);
      b->setChecked(PropGetNumber(item) != 0);
      b->setText(Q(b->isChecked() ? item->trueText : item->falseText));
      QObject::connect(b, &QCheckBox::clicked, b, [this, b](bool checked) {
        StoreNumber(checked ? 1 : 0);
        b->setText(Q(PropGetNumber(item_) != 0 ? item_->trueText : item_->falseText));
        Changed();
      });
      controls_[0] = watch(b);
      break;
    }
    case PEK_COMBO:
    case PEK_LIST:
    case PEK_FILE: {
      auto* box = new QComboBox(window_);
      box->setEditable(kind_ == PEK_COMBO);
      box->setMaxVisibleItems(9);
      // A file editor gives up 26 pixels on the right for its square browse button.
      const int width = kind_ == PEK_FILE ? std::max(0, c.Width() - 26) : c.Width();
      const int h = std::min(c.Height(), box->sizeHint().height());
      box->setGeometry(c.left, c.top + (c.Height() - h) / 2, width, h);
      controls_[0] = watch(box);
      if (kind_ == PEK_FILE) {
        auto* browse = new CIconButton(window_);
        const int side = std::max(0, c.right - (c.left + width));
        browse->setGeometry(c.left + width, c.top + (c.Height() - side) / 2, side, side);
        browse->SetIcons(EditorIconOf(EditorIcon::kBrowse), nullptr);
        controls_[1] = watch(browse);
        const std::string value = Formatted(item);
        folder_ = GetDirectoryPart(value);
        // A missing or relative folder is taken from the file folder: "pics/a.jpg" under "/home/x"
        // lists "/home/x/pics". An absolute folder stays as it is, and so does a relative one when
        // no file folder is set.
        if (folder_.empty() || (folder_[0] != '/' && !fileFolder_.empty())) folder_ = BuildPath(fileFolder_, folder_, '/');
        FillFileList();
        // The activated signal comes from the user's picks alone, so selecting an entry in
        // FillFileList doesn't write the value back.
        QObject::connect(box, &QComboBox::activated, box, [this, box](int index) {
          if (index < 0) return;
          const std::string name = S(box->itemText(index));
          StoreText(name.empty() || name == kNoFile ? std::string() : BuildPath(folder_, name, '/'));
          Changed();
        });
        QObject::connect(browse, &QPushButton::clicked, browse, [this] {
          ui::FileQuestion q;
          q.title = "New File";
          q.filter = kPictureFilter;
          const std::string file = GetFileNamePart(Formatted(item_));
          q.initialPath = file.empty() || folder_.empty() ? folder_ : BuildPath(folder_, file, '/');
          std::vector<std::string> paths;
          // The chooser is modal and runs its own event loop, so the editor may have been closed
          // meanwhile; the item is checked again before anything is stored.
          if (!ui::Prompter().OpenFile(window_, q, &paths) || paths.empty() || !item_) return;
          // The folder and the value are both updated before the refill, which lists the one and
          // selects the file named by the other.
          folder_ = GetDirectoryPart(paths[0]);
          StoreText(paths[0]);
          FillFileList();
          Changed();
        });
        break;
      }
      // The owner's entries must be in place before the next two calls, which measure them and
      // look for the current value among them.
      if (OwnerExists()) owner_->EditorFillCombo(item->listKind, box);
      WidenDropDown(box);
      ShowComboValue(box);
      QObject::connect(box, &QComboBox::activated, box, [this, box](int index) {
        if (index < 0 || !item_) return;
        if (StoresItemData(item_->type)) {
          StoreNumber(static_cast<double>(box->itemData(index).toLongLong()));
        } else if (item_->type == PVT_LIST) {
          // For this type the editor stores nothing itself: the owner gets the pick and decides
          // what it means. The pick lives on the stack and is valid only during the call. If the
          // owner closes the editor there, the item is null and the Changed that follows does
          // nothing.
          PROPPICK pick;
          pick.listKind = item_->listKind;
          pick.index = index;
          pick.itemData = static_cast<intptr_t>(box->itemData(index).toLongLong());
          pick.combo = box;
          pick.item = item_;
          if (OwnerExists()) owner_->EditorListPick(item_->listKind, &pick);
        } else {
          StoreText(S(box->itemText(index)));
        }
        Changed();
      });
      // Text typed into the field is the value as well; like an edit box, the owner hears
      // of it when the editor closes.
      if (box->lineEdit()) {
        // Custom-list items are left out because their typed text isn't stored.
        if (item->type != PVT_LIST) box->lineEdit()->setValidator(new Utf8LengthValidator(TextCapacity(item), box));
        QObject::connect(box->lineEdit(), &QLineEdit::textEdited, box, [this](const QString& text) {
          if (item_ && item_->type != PVT_LIST) StoreText(S(text));
        });
      }
      break;
    }
    case PEK_EDIT: {
      auto* e = new QLineEdit(window_);
      e->setGeometry(full);
      e->setText(Q(Formatted(item)));
      e->setValidator(new Utf8LengthValidator(TextCapacity(item), e));
      // Only the user's edits are stored: showing the value must not write it back.
      QObject::connect(e, &QLineEdit::textEdited, e, [this](const QString& text) { StoreText(S(text)); });
      controls_[0] = watch(e);
      break;
    }
    case PEK_COLOR: {
      auto* button = new CIconButton(window_);
      button->setGeometry(c.right - 28, c.top, 28, c.Height());
      button->SetIcons(EditorIconOf(EditorIcon::kColour), nullptr);
      auto* box = new CColorBox(window_);
      // Leaves a pixel on each side for the frame. With a cell from 2 to 98 the box covers 4 to
      // 68, its frame 3 to 69, and the button starts at 70.
      box->setGeometry(c.left + 1 + 1, c.top + 1, std::max(0, (c.right - 28 - 1) - (c.left + 1) - 2),
                       std::max(0, c.Height() - 2));
      box->SetColor(static_cast<COLORREF>(PropGetNumber(item)));
      window_->FrameAround(box->geometry());
      QObject::connect(button, &QPushButton::clicked, button, [this, box] {
        if (!item_) return;
        // The chooser works on a copy, so cancelling leaves the item untouched.
        COLORREF colour = static_cast<COLORREF>(PropGetNumber(item_));
        if (!ui::Prompter().ChooseColor(window_, &colour)) return;
        box->SetColor(colour);
        StoreNumber(colour);
        Changed();
      });
      controls_[0] = watch(button);
      controls_[1] = watch(box);
      break;
    }
    case PEK_FONT: {
      auto* label = new QLabel(window_);
      label->setGeometry(c.left, c.top + 2, std::max(0, c.Width() - 28), std::max(0, c.Height() - 2));
      label->setText(Q(Formatted(item)));
      auto* button = new CIconButton(window_);
      button->setGeometry(c.right - 28 + 1, c.top + 1, 28 - 2, std::max(0, c.Height() - 2));
      button->SetIcons(EditorIconOf(EditorIcon::kFont), nullptr);
      QObject::connect(button, &QPushButton::clicked, button, [this, label] {
        if (!item_ || !item_->data) return;
        // The chooser edits the LOGFONT in the item's own data, so no store step follows. The null
        // means that no text colour is offered.
        if (!ui::Prompter().ChooseFont(window_, static_cast<LOGFONT*>(item_->data), nullptr)) return;
        label->setText(Q(Formatted(item_)));
        Changed();
      });
      // Here the label is the main control and the button the companion, the reverse of the colour
      // editor.
      controls_[0] = watch(label);
      controls_[1] = watch(button);
      break;
    }
    default:
      break;  // no control: an empty editor that still reports its closing
  }
}

void CDlgPropEdit::ShowComboValue(QComboBox* box) {
  if (StoresItemData(item_->type)) {
    const qlonglong value = static_cast<qlonglong>(PropGetNumber(item_));
    // When no entry carries the value, findData gives -1 and the box shows no selection.
    box->setCurrentIndex(box->findData(value));
    return;
  }
  const QString text = Q(Formatted(item_));
  if (box->isEditable()) box->setEditText(text);
  // The first entry that begins with the value wins, ignoring case: "small" selects "Small" even
  // if "Smaller" follows. An empty value matches the first entry.
  for (int i = 0; i < box->count(); ++i)
    if (box->itemText(i).startsWith(text, Qt::CaseInsensitive)) {
      box->setCurrentIndex(i);
      return;
    }
  // A box that can't be edited selects its first entry by itself when filled; without this it
  // would show a value the item doesn't have.
  if (!box->isEditable()) box->setCurrentIndex(-1);
}

// Makes the drop-down list wide enough for its longest entry, counting at most three times the
// present width. For a 100-pixel box, a 140-pixel text, a frame of 1 and a scroll bar of 16, the
// list needs 140 + 2 + 16 + 4 = 162. The loop stops once the limit is met. Since the list's
// earlier minimum counts as its present width, a refill doesn't narrow it.
void CDlgPropEdit::WidenDropDown(QComboBox* box) {
  QAbstractItemView* view = box->view();
  const int dropped = std::max(box->width(), view->minimumWidth());
  const int limit = 3 * dropped;
  const QFontMetrics metrics(box->font());
  int widest = 0;
  for (int i = 0; i < box->count() && widest < limit; ++i)
    widest = std::min(limit, std::max(widest, metrics.horizontalAdvance(box->itemText(i))));
  const int edge = box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, box);
  const int scroll = box->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, box);
  const int needed = widest + 2 * edge + scroll + 4;
  if (needed > dropped) view->setMinimumWidth(needed);
}

void CDlgPropEdit::FillFileList() {
  auto* box = qobject_cast<QComboBox*>(controls_[0].data());
  if (!box) return;
  box->clear();
  // Stays at index 0 and is selected by default, so it is what shows when the value is empty, its
  // file isn't in the folder or the folder can't be listed.
  box->addItem(Q(kNoFile));
  if (!folder_.empty()) {
    std::vector<platform::DirEntry> entries;
    std::vector<std::string> names;
    if (platform::ListFolder(folder_, entries))
      for (const platform::DirEntry& e : entries)
        if (e.kind == platform::DirEntry::kFile && GetImageType(e.name.c_str()) != -1) names.push_back(e.name);
    // Sorted by byte value, so "Zoo.png" comes before "apple.png".
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) box->addItem(Q(n));
    const std::string file = GetFileNamePart(Formatted(item_));
    const QString prefix = Q(file);
    for (int i = 0; i < box->count(); ++i)
      if (box->itemText(i).startsWith(prefix, Qt::CaseInsensitive)) {
        box->setCurrentIndex(i);
        break;
      }
  }
  WidenDropDown(box);
}

// Controls may be going while one of their own signals runs (an owner that rebuilds its
// list from a change notice), so they are silenced and hidden now and freed later.
void CDlgPropEdit::DestroyControls() {
  for (QPointer<QWidget>& c : controls_) {
    if (QWidget* w = c.data()) {
      w->blockSignals(true);
      // Inner parts such as a combo's line edit send signals of their own, which blocking the
      // control alone wouldn't stop.
      for (QObject* child : w->findChildren<QObject*>()) child->blockSignals(true);
      w->hide();
      w->deleteLater();
    }
    c = nullptr;
  }
}

// Called by the window's destructor, or by DestroyWindow in its place. DestroyWindow has already
// released the controls by then, so the second release finds only null pointers.
void CDlgPropEdit::OnWindowDestroyed() {
  // The window's destroy handler: runs however the window goes.
  SendChanged(1, nullptr);
  DestroyControls();
  window_ = nullptr;
}

void CDlgPropEdit::DestroyWindow() {
  if (!window_ || destroying_) return;
  // Stays set until the last notice has returned, so an owner that calls DestroyWindow or Open
  // from any of the three changes nothing.
  destroying_ = true;
  CEditorWindow* w = window_;
  w->hide();
  SendChanged(1, nullptr);
  DestroyControls();
  folder_.clear();
  // The window is freed later, perhaps when a new editor is already open; detached, it can't
  // report its end to that one or clear its window pointer.
  w->Detach();
  OnWindowDestroyed();  // what the window's destruction reports: (1, null) once more
  // Deferred because the close may come from one of the window's own event handlers, for instance
  // when the owner answers EndDialog's notice by closing.
  w->deleteLater();
  item_ = nullptr;
  kind_ = PEK_NONE;
  // By now IsOpen is false and Item is null, whereas during the two earlier notices both still
  // described the closing editor.
  SendChanged(0, nullptr);
  destroying_ = false;
}

void CDlgPropEdit::EndDialog() {
  // A hidden window has already ended, so a repeated Enter or Escape isn't reported twice.
  if (!window_ || !window_->isVisible()) return;
  // Only hides: the window and item remain, and IsOpen stays true until DestroyWindow runs. Hiding
  // comes before the notice because the owner may call DestroyWindow from it.
  window_->hide();
  SendChanged(0, nullptr);
}
