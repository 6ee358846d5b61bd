/*
 * Asks the user for answers, files, folders, colours and fonts through Qt dialogs, and gives a
 * fixed reply where no one can see a dialog. Prompter chooses the implementation at each call: one
 * installed with SetPrompter comes first, then the flag set by SetBoxesCanBeAnswered decides
 * between the Qt dialogs and the unseen version. Both built-in versions share UnansweredReply, so
 * a box without an answer means the same in each. Texts cross between UTF-8 strings and QString
 * through the two small converters at the top.
 */
#include "controls/prompter.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QFont>
#include <QFontDialog>
#include <QGuiApplication>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>
#include <QStringList>

#include <cstdio>
#include <cstring>

#include "controls/window_functions.h"
#include "foundation/event_log.h"

namespace ui {
namespace {

QString QPromptText(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string S(const QString& s) { return s.toUtf8().toStdString(); }

// "Pictures (*.jpg;*.png)|*.jpg;*.png|All files (*.*)|*.*|" becomes Qt's
// "Pictures (*.jpg *.png);;All files (*)".
QString QtFilter(const std::string& filter) {
  QStringList parts = QPromptText(filter).split('|');
  QStringList out;
  // Parts come in pairs of description and patterns. The closing '|' leaves a single empty part at
  // the end, which the i + 1 test skips.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString description = parts[i];
    QString patterns = parts[i + 1];
    patterns.replace(';', ' ');
    // In Qt's filters "*.*" matches only names containing a dot, while "*" also matches names
    // without one.
    patterns.replace("*.*", "*");
    const qsizetype open = description.indexOf('(');
    // The patterns are appended again below, so the ones already in the description are cut:
    // "Pictures (*.jpg;*.png)" becomes "Pictures".
    if (open >= 0) description = description.left(open).trimmed();
    // The two-argument form fills both places in one pass, so a "%2" inside a description is not
    // replaced by the patterns.
    out << QStringLiteral("%1 (%2)").arg(description, patterns);
  }
  return out.join(";;");
}

QFont FontFrom(const LOGFONT& lf) {
  // The length is bounded by the array, so a face name that fills it without a terminator is not
  // read past its end.
  QFont font(QString::fromUtf8(lf.lfFaceName, static_cast<qsizetype>(strnlen(lf.lfFaceName, sizeof lf.lfFaceName))));
  // Both signs are taken as a pixel size, so -16 and 16 each give 16. Zero leaves Qt's default
  // size, as a weight of zero leaves the default weight.
  if (lf.lfHeight != 0) font.setPixelSize(lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight);
  if (lf.lfWeight > 0) font.setWeight(static_cast<QFont::Weight>(std::clamp(static_cast<int>(lf.lfWeight), 1, 1000)));
  font.setItalic(lf.lfItalic != 0);
  font.setUnderline(lf.lfUnderline != 0);
  font.setStrikeOut(lf.lfStrikeOut != 0);
  return font;
}

void FontTo(const QFont& font, LOGFONT* lf) {
  const std::string face = S(font.family());
  std::memset(lf->lfFaceName, 0, sizeof lf->lfFaceName);
  // Copies at most one byte less than the array holds, so the zeroing above leaves a terminator
  // after a long name.
  std::memcpy(lf->lfFaceName, face.data(), std::min(face.size(), sizeof lf->lfFaceName - 1));
  int pixels = font.pixelSize();
  // Qt reports no pixel size for a font set in points, so it is computed at 96 dots per inch: 12
  // points give 16 pixels, 10 points give 13. The negative height written below is read back by
  // FontFrom as the same pixel size.
  if (pixels <= 0) pixels = static_cast<int>(font.pointSizeF() * 96.0 / 72.0 + 0.5);
  lf->lfHeight = -pixels;
  lf->lfWeight = font.weight();
  lf->lfItalic = font.italic() ? 1 : 0;
  lf->lfUnderline = font.underline() ? 1 : 0;
  lf->lfStrikeOut = font.strikeOut() ? 1 : 0;
}

}  // namespace

// Reads the window title, so the title has to be set before this call. A box whose layout is not a
// grid is left as it is.
void KeepCaptionWhole(QMessageBox& box) {
  // The box sizes itself to its text when it shows, over any least width set on it; a
  // spacer across its grid holds it wide enough for the caption.
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (!grid) return;
  // The spacer goes in a new row below the existing ones and spans every column; the grid owns it
  // from here on.
  grid->addItem(new QSpacerItem(TitleBarWidthFor(box.windowTitle()), 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                grid->rowCount(), 0, 1, grid->columnCount());
}

namespace {

class CQtPrompter : public IPrompter {
 public:
  int MessageBox(QWidget* parent, const std::string& text, const std::string& caption,
                 unsigned type) override {
    QMessageBox box(parent);
    // Modal: above every window of the program, the event log popping up with it included.
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box.setWindowTitle(QPromptText(caption));
    box.setText(QPromptText(text));
    // The type packs several choices: these four bits select the icon, the lowest four the set of
    // buttons, and a higher bit the default button.
    switch (type & 0xF0) {
      case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
      case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
      case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
      case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
      default: break;
    }
    struct Choice { QMessageBox::StandardButton button; int answer; };
    // Pairs each Qt button with the answer the caller expects. The order matters, because the
    // default button is chosen by its index.
    std::vector<Choice> choices;
    switch (type & 0xF) {
      case MB_OKCANCEL: choices = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}}; break;
      case MB_ABORTRETRYIGNORE:
        choices = {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
        break;
      case MB_YESNOCANCEL:
        choices = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
        break;
      case MB_YESNO: choices = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}}; break;
      case MB_RETRYCANCEL: choices = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}}; break;
      default: choices = {{QMessageBox::Ok, IDOK}}; break;
    }
    QMessageBox::StandardButtons buttons;
    for (const Choice& c : choices) buttons |= c.button;
    box.setStandardButtons(buttons);
    // MB_YESNO with MB_DEFBUTTON2 makes No the default. A box with a single button keeps index 0,
    // whatever the flag says.
    const size_t def = (type & MB_DEFBUTTON2) && choices.size() > 1 ? 1 : 0;
    box.setDefaultButton(choices[def].button);
    KeepCaptionWhole(box);
    const int clicked = box.exec();
    for (const Choice& c : choices)
      if (clicked == c.button) return c.answer;
    // Reached when the result matches none of the offered buttons; the caller still gets an answer
    // that fits the type.
    return UnansweredReply(type);
  }

  // The list is emptied first, so after a cancelled dialog it is empty and the result is false,
  // whatever it held before.
  bool OpenFile(QWidget* parent, const FileQuestion& q, std::vector<std::string>* paths) override {
    paths->clear();
    if (q.multiple) {
      for (const QString& f : QFileDialog::getOpenFileNames(parent, QPromptText(q.title), QPromptText(q.initialPath), QtFilter(q.filter)))
        paths->push_back(S(f));
    } else {
      const QString f = QFileDialog::getOpenFileName(parent, QPromptText(q.title), QPromptText(q.initialPath), QtFilter(q.filter));
      if (!f.isEmpty()) paths->push_back(S(f));
    }
    return !paths->empty();
  }

  bool SaveFile(QWidget* parent, const FileQuestion& q, std::string* path) override {
    // A dialog object rather than the static helper, because the default suffix can only be set on
    // an object. Qt adds that suffix to a typed name that has none. On cancel the path keeps its
    // old value.
    QFileDialog dialog(parent, QPromptText(q.title), QPromptText(q.initialPath), QtFilter(q.filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    if (!q.defaultSuffix.empty()) dialog.setDefaultSuffix(QPromptText(q.defaultSuffix));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    *path = S(dialog.selectedFiles().front());
    return true;
  }

  // The folder is both the starting directory and the result, and it stays unchanged on cancel.
  bool BrowseForFolder(QWidget* parent, const std::string& title, std::string* folder) override {
    const QString f = QFileDialog::getExistingDirectory(parent, QPromptText(title), QPromptText(*folder));
    if (f.isEmpty()) return false;
    *folder = S(f);
    return true;
  }

  bool ChooseColor(QWidget* parent, COLORREF* color) override {
    const QColor initial(GetRValue(*color), GetGValue(*color), GetBValue(*color));
    const QColor chosen = QColorDialog::getColor(initial, parent);
    // Qt signals a cancelled colour dialog with an invalid colour; the caller's colour is then
    // left alone.
    if (!chosen.isValid()) return false;
    *color = RGB(chosen.red(), chosen.green(), chosen.blue());
    return true;
  }

  // The colour argument is neither read nor written. On cancel getFont still returns a font, so ok
  // is what tells the cases apart, and the caller's LOGFONT is changed only when it is true.
  bool ChooseFont(QWidget* parent, LOGFONT* font, COLORREF*) override {
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, FontFrom(*font), parent);
    if (!ok) return false;
    FontTo(chosen, font);
    return true;
  }
};

// Where nobody can see a box: what it says is put where it is read (a box waiting for
// an answer nobody can give would hold the program for ever).
class CUnseenPrompter : public IPrompter {
 public:
  int MessageBox(QWidget*, const std::string& text, const std::string& caption, unsigned type) override {
    std::fprintf(stderr, "peltrane: %s: %s\n", caption.c_str(), text.c_str());
    // The icon bits double as the kind of log entry; a box without an icon is logged as
    // information.
    const unsigned icon = type & 0xF0;
    LogMessage(caption, text, {}, icon ? icon : kLogInformation);
    return UnansweredReply(type);
  }
  bool OpenFile(QWidget*, const FileQuestion& q, std::vector<std::string>* paths) override {
    paths->clear();
    return Unchosen(q.title);
  }
  bool SaveFile(QWidget*, const FileQuestion& q, std::string*) override { return Unchosen(q.title); }
  bool BrowseForFolder(QWidget*, const std::string& title, std::string*) override { return Unchosen(title); }
  bool ChooseColor(QWidget*, COLORREF*) override { return Unchosen("Color"); }
  bool ChooseFont(QWidget*, LOGFONT*, COLORREF*) override { return Unchosen("Font"); }

 private:
  // Reports the question on stderr and answers as a cancelled dialog would, so callers need no
  // separate path for running without a screen.
  static bool Unchosen(const std::string& title) {
    std::fprintf(stderr, "peltrane: %s: nothing can be chosen without a screen\n", title.c_str());
    return false;
  }
};

// Not owned: the object passed to SetPrompter must live until it is replaced or set back to null,
// which restores the built-in choice.
IPrompter* g_prompter = nullptr;
bool g_boxesAnswered = true;

}  // namespace

bool BoxesCanBeAnswered() { return g_boxesAnswered; }
void SetBoxesCanBeAnswered(bool answered) { g_boxesAnswered = answered; }

// Recognizes Qt's two platforms that show nothing. The name is known once the QGuiApplication
// exists. The result does not change the flag behind BoxesCanBeAnswered; the caller has to pass it
// on.
bool PlatformHasScreen() {
  const QString platform = QGuiApplication::platformName();
  return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

// Picks the reply that declines: Cancel where the box offers it, otherwise No or Abort. A box with
// only OK gets IDOK, since there is nothing to decline.
int UnansweredReply(unsigned type) {
  switch (type & 0xF) {
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
    case MB_RETRYCANCEL: return IDCANCEL;
    case MB_YESNO: return IDNO;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    default: return IDOK;
  }
}

// Both objects are created at the first call and not deleted, so the reference stays usable up to
// program exit. Ask again for each question: a kept reference does not follow later changes of the
// prompter or the flag.
IPrompter& Prompter() {
  static CQtPrompter* qt = new CQtPrompter;
  static CUnseenPrompter* unseen = new CUnseenPrompter;
  if (g_prompter) return *g_prompter;
  return BoxesCanBeAnswered() ? static_cast<IPrompter&>(*qt) : *unseen;
}

void SetPrompter(IPrompter* prompter) { g_prompter = prompter; }

}  // namespace ui
