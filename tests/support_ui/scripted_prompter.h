#pragma once
#include <deque>
#include <string>
#include <vector>

#include "controls/prompter.h"

// Answers the program's boxes and choosers from a script, so no test waits on a dialog.
// A prompt that the script does not expect fails the running test and is answered with
// "cancel". Install it with ScopedPrompter; every question asked is recorded.
class CScriptedPrompter : public ui::IPrompter {
 public:
  struct Answer {
    enum Kind { kMessage, kOpen, kSave, kFolder, kColor, kFont } kind;
    int button = ui::IDOK;               // kMessage
    bool accept = true;                  // choosers: false = cancelled
    std::vector<std::string> paths;      // kOpen, kSave (first), kFolder (first)
    COLORREF color = 0;                  // kColor, kFont
    LOGFONT font{};                      // kFont
  };
  struct Asked {
    Answer::Kind kind;
    std::string text;     // message text, chooser title
    std::string caption;  // message caption, file filter
    unsigned type = 0;
    std::string initialPath;  // choosers: where they open
  };

  void ExpectMessage(int button) { script_.push_back({Answer::kMessage, button, true, {}, 0, {}}); }
  void ExpectOpen(std::vector<std::string> paths) {
    script_.push_back({Answer::kOpen, ui::IDOK, !paths.empty(), std::move(paths), 0, {}});
  }
  void ExpectSave(std::string path) {
    script_.push_back({Answer::kSave, ui::IDOK, !path.empty(), {std::move(path)}, 0, {}});
  }
  void ExpectFolder(std::string folder) {
    script_.push_back({Answer::kFolder, ui::IDOK, !folder.empty(), {std::move(folder)}, 0, {}});
  }
  void ExpectColor(COLORREF color, bool accept = true) {
    script_.push_back({Answer::kColor, ui::IDOK, accept, {}, color, {}});
  }
  void ExpectFont(const LOGFONT& font, bool accept = true) {
    Answer a{Answer::kFont, ui::IDOK, accept, {}, 0, font};
    script_.push_back(a);
  }

  const std::vector<Asked>& asked() const { return asked_; }
  bool Finished() const { return script_.empty(); }

  int MessageBox(QWidget*, const std::string& text, const std::string& caption, unsigned type) override;
  bool OpenFile(QWidget*, const ui::FileQuestion& q, std::vector<std::string>* paths) override;
  bool SaveFile(QWidget*, const ui::FileQuestion& q, std::string* path) override;
  bool BrowseForFolder(QWidget*, const std::string& title, std::string* folder) override;
  bool ChooseColor(QWidget*, COLORREF* color) override;
  bool ChooseFont(QWidget*, LOGFONT* font, COLORREF* color) override;

 private:
  bool Take(Answer::Kind kind, Answer* out, const Asked& asked);
  std::deque<Answer> script_;
  std::vector<Asked> asked_;
};

// Installs a scripted prompter for one scope; the test fails if answers are left unasked.
class ScopedPrompter {
 public:
  ScopedPrompter();
  ~ScopedPrompter();
  CScriptedPrompter* operator->() { return &prompter_; }
  CScriptedPrompter& get() { return prompter_; }

 private:
  CScriptedPrompter prompter_;
  ui::IPrompter* previous_;
};
