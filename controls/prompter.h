#pragma once
#include <string>
#include <vector>

#include "imaging/gdi_types.h"

class QMessageBox;
class QWidget;

namespace ui {

// Message box types and answers, with the values stored settings and callers already use.
enum : unsigned {
  MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_ABORTRETRYIGNORE = 0x2, MB_YESNOCANCEL = 0x3, MB_YESNO = 0x4,
  MB_RETRYCANCEL = 0x5, MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20, MB_ICONWARNING = 0x30,
  MB_ICONINFORMATION = 0x40, MB_DEFBUTTON2 = 0x100,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

// A file chooser's question. The filter is the usual "Text (*.txt)|*.txt|All files (*.*)|*.*|"
// list of description and pattern pairs.
struct FileQuestion {
  std::string title;
  std::string filter;
  std::string initialPath;    // a folder, or a file name to start from
  std::string defaultSuffix;  // added to a saved name that has none ("jpg")
  bool multiple = false;      // open: more than one file may be chosen
};

// Every modal box and chooser of the program goes through the prompter, so a test can
// answer it with a script and nothing can wait on a box nobody sees. Interface thread only.
class IPrompter {
 public:
  virtual ~IPrompter() = default;
  // A message box: returns IDOK, IDYES, ... as the type's buttons allow.
  virtual int MessageBox(QWidget* parent, const std::string& text, const std::string& caption,
                         unsigned type) = 0;
  // File choosers: true with the chosen paths, false when cancelled.
  virtual bool OpenFile(QWidget* parent, const FileQuestion& question,
                        std::vector<std::string>* paths) = 0;
  virtual bool SaveFile(QWidget* parent, const FileQuestion& question, std::string* path) = 0;
  virtual bool BrowseForFolder(QWidget* parent, const std::string& title, std::string* folder) = 0;
  // The colour is in and out; the font chooser also edits the text colour when given.
  virtual bool ChooseColor(QWidget* parent, COLORREF* color) = 0;
  virtual bool ChooseFont(QWidget* parent, LOGFONT* font, COLORREF* color) = 0;
};

// Whether anyone can see and answer a box: the program says no on the platforms without
// a screen ("offscreen", "minimal"); yes until it is said.
bool BoxesCanBeAnswered();
void SetBoxesCanBeAnswered(bool answered);
// Whether the platform the application runs on has a screen that someone may look at.
bool PlatformHasScreen();
// The answer of a box closed without a button: its cancel answer, or its only one.
int UnansweredReply(unsigned type);

// Widens a message box so that its caption shows whole ("Unable to save image", not
// "Unable… image"). The Qt prompter does this to every box.
void KeepCaptionWhole(QMessageBox& box);

// The prompter in use: the Qt dialogs unless a test set another. SetPrompter(nullptr)
// goes back to the Qt dialogs; the caller keeps ownership. Where no box can be answered,
// a box's text goes to standard error and the event log and it has its unanswered reply;
// a chooser is cancelled.
IPrompter& Prompter();
void SetPrompter(IPrompter* prompter);

}  // namespace ui
