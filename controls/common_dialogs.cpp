/*
 * Turns callers' dialog requests into questions for the shared prompter and hands the answers
 * back. Open and save share FileDialog, which converts the filter with ChooserFilter. The folder,
 * colour and font choosers work on local copies and write to the caller's variables only after a
 * yes. The error box reports errno, and file icons come from a chain of Qt lookups without the
 * prompter.
 */
#include "controls/common_dialogs.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QStyle>
#include <QWidget>

#include <cerrno>

#include "controls/prompter.h"
#include "controls/qt_icons.h"
#include "foundation/path_utils.h"
#include "imaging/offscreen_canvas.h"

namespace {

// The custom colours every colour chooser of one run shares, set up on first use.
void PrepareCustomColors() {
  // The table goes in once per run, so custom colours the user changes in one chooser are not
  // reset when the next one opens.
  static bool done = false;
  if (done) return;
  done = true;
  static const QColor table[16] = {{0, 0, 0},     {255, 255, 255}, {255, 0, 0},   {0, 255, 0},
                                   {0, 0, 255},   {255, 255, 0},   {0, 255, 255}, {255, 0, 255},
                                   {128, 128, 128}, {200, 200, 200}, {128, 0, 0},   {0, 128, 0},
                                   {0, 0, 128},   {128, 128, 0},   {0, 128, 128}, {128, 0, 128}};
  for (int i = 0; i < 16 && i < QColorDialog::customCount(); ++i) QColorDialog::setCustomColor(i, table[i]);
}

int FileDialog(bool save, std::string* file, const char* title, const char* filter, const char* defaultExtension,
               QWidget* owner) {
  // Without a string there is nowhere to put the answer, so nothing is asked.
  if (!file) return 0;
  ui::FileQuestion q;
  q.title = title && *title ? title : (save ? "Save as" : "Open file");
  q.filter = ui::ChooserFilter(filter);
  q.initialPath = *file;
  q.defaultSuffix = defaultExtension ? defaultExtension : "";
  if (save) {
    std::string path;
    if (!ui::Prompter().SaveFile(owner, q, &path) || path.empty()) return 0;
    *file = path;
    return 1;
  }
  // The open question answers with a list; the first path is used, and an empty list or empty
  // first path counts as a cancel.
  std::vector<std::string> paths;
  if (!ui::Prompter().OpenFile(owner, q, &paths) || paths.empty() || paths.front().empty()) return 0;
  *file = paths.front();
  return 1;
}

}  // namespace

namespace ui {

std::string ChooserFilter(const char* filter) {
  if (!filter || !*filter) return "All Files (*.*)|*.*|";
  std::string f(filter);
  // A filter with a bar is already in pairs and only gets its closing bar if that is missing.
  if (f.find('|') != std::string::npos) {
    if (f.back() != '|') f += '|';
    return f;
  }
  // The last parentheses win: "Images (*.bmp;*.jpg)" becomes "Images (*.bmp;*.jpg)|*.bmp;*.jpg|".
  // Without a pair, or with "()" and nothing inside, the pattern is *.*, so "Text" gives
  // "Text|*.*|".
  const size_t open = f.rfind('('), close = f.rfind(')');
  if (open != std::string::npos && close != std::string::npos && close > open + 1)
    return f + "|" + f.substr(open + 1, close - open - 1) + "|";
  return f + "|*.*|";
}

}  // namespace ui

int SaveFileDialog(std::string* file, const char* title, const char* filter, const char* defaultExtension,
                   QWidget* owner, unsigned /*flags*/) {
  return FileDialog(true, file, title, filter, defaultExtension, owner);
}

int OpenFileDialog(std::string* file, const char* title, const char* filter, const char* defaultExtension,
                   QWidget* owner, unsigned /*flags*/) {
  return FileDialog(false, file, title, filter, defaultExtension, owner);
}

int BrowseForFolder(QWidget* owner, const char* title, std::string* path, const char* startFolder) {
  if (!path) return 0;
  // The same string carries the start folder in and the choice out; what *path held before plays
  // no part.
  std::string folder = startFolder ? startFolder : "";
  if (!ui::Prompter().BrowseForFolder(owner, title ? title : "", &folder) || folder.empty()) return 0;
  *path = folder;
  return 1;
}

int ChooseColorDialog(COLORREF* color, QWidget* owner, unsigned /*flags*/) {
  if (!color) return 0;
  PrepareCustomColors();
  // The prompter edits a copy. On OK the top byte is masked off, so 0x01FF8040 comes back as
  // 0xFF8040.
  COLORREF chosen = *color;
  if (!ui::Prompter().ChooseColor(owner, &chosen)) return 0;
  *color = chosen & 0xFFFFFF;
  return 1;
}

bool ChooseFontDialog(QWidget* owner, LOGFONT* font, bool initialise, COLORREF* color) {
  if (!owner || !font) return false;
  LOGFONT working = initialise ? *font : LOGFONT{};
  // With no colour pointer the chooser starts from 0 and the chosen colour is dropped.
  COLORREF c = color ? *color : 0;
  if (!ui::Prompter().ChooseFont(owner, &working, &c)) return false;
  *font = working;
  if (color) *color = c;
  return true;
}

int ShowLastError(const char* caption, const char* extraText, unsigned type) {
  // Read errno before anything else, since the string work and the dialog below can change it.
  const int code = errno;
  std::string text = FormatErrorText(static_cast<uint32_t>(code));
  if (extraText && *extraText) {
    text += "\r\n\r\n";
    text += extraText;
  }
  return ui::Prompter().MessageBox(QApplication::activeWindow(), text, caption ? caption : "", type);
}

std::shared_ptr<CIcon> GetFileIcon(const char* path, bool large) {
  if (!path || !*path || !qApp) return nullptr;
  const int size = large ? 32 : 16;
  QFileIconProvider provider;
  const QString p = QString::fromUtf8(path);
  const QFileInfo info(p);
  // A provider icon that gives no CIcon at this size falls through to the next lookup.
  if (info.exists()) {
    if (auto icon = ui::IconFromQIcon(provider.icon(info), size)) return icon;
  }
  // The icon of the file type, as a file of that extension would get.
  const QString suffix = info.suffix();
  if (!suffix.isEmpty()) {
    // The made-up name need not exist; it only carries the extension, so "a.tar.gz" is looked up
    // as "file.gz".
    if (auto icon = ui::IconFromQIcon(provider.icon(QFileInfo(QStringLiteral("file.") + suffix)), size)) return icon;
  }
  if (auto icon = ui::IconFromQIcon(provider.icon(QFileIconProvider::File), size)) return icon;
  return ui::IconFromQIcon(QApplication::style()->standardIcon(QStyle::SP_FileIcon), size);
}
