/*
 * Plays the user's part at message boxes and choosers: each prompt goes through Take, which logs
 * the question and hands out the front answer of the script if its kind matches. The overrides
 * turn that answer into the return value and output arguments a real dialog would give. Order
 * matters, since only the front of the script is looked at. ScopedPrompter puts a script in place
 * for one scope and restores the prompter it found.
 */
#include "support_ui/scripted_prompter.h"

#include <gtest/gtest.h>

namespace {
const char* KindName(CScriptedPrompter::Answer::Kind kind) {
  // Indexed by the Kind value, so the order has to follow the enum: kFolder is 3 and gives "folder
  // chooser".
  static const char* const names[] = {"message box", "open-file chooser", "save-file chooser",
                                      "folder chooser", "colour chooser", "font chooser"};
  return names[kind];
}
}  // namespace

bool CScriptedPrompter::Take(Answer::Kind kind, Answer* out, const Asked& asked) {
  asked_.push_back(asked);
  // A prompt of the wrong kind leaves the script as it is, so the front answer still waits for a
  // later prompt of its own kind.
  if (script_.empty() || script_.front().kind != kind) {
    ADD_FAILURE() << "unexpected " << KindName(kind) << ": \"" << asked.text << "\" / \""
                  << asked.caption << "\"";
    return false;
  }
  *out = script_.front();
  script_.pop_front();
  return true;
}

int CScriptedPrompter::MessageBox(QWidget*, const std::string& text, const std::string& caption,
                                  unsigned type) {
  Answer a{};
  if (!Take(Answer::kMessage, &a, {Answer::kMessage, text, caption, type, {}})) return ui::IDCANCEL;
  return a.button;
}

bool CScriptedPrompter::OpenFile(QWidget*, const ui::FileQuestion& q, std::vector<std::string>* paths) {
  Answer a{};
  if (!Take(Answer::kOpen, &a, {Answer::kOpen, q.title, q.filter, 0, q.initialPath}) || !a.accept) return false;
  *paths = a.paths;
  return true;
}

bool CScriptedPrompter::SaveFile(QWidget*, const ui::FileQuestion& q, std::string* path) {
  Answer a{};
  if (!Take(Answer::kSave, &a, {Answer::kSave, q.title, q.filter, 0, q.initialPath}) || !a.accept) return false;
  *path = a.paths.front();
  return true;
}

bool CScriptedPrompter::BrowseForFolder(QWidget*, const std::string& title, std::string* folder) {
  Answer a{};
  if (!Take(Answer::kFolder, &a, {Answer::kFolder, title, {}, 0, folder ? *folder : std::string()}) || !a.accept) return false;
  *folder = a.paths.front();
  return true;
}

bool CScriptedPrompter::ChooseColor(QWidget*, COLORREF* color) {
  Answer a{};
  if (!Take(Answer::kColor, &a, {Answer::kColor, {}, {}, 0, {}}) || !a.accept) return false;
  *color = a.color;
  return true;
}

bool CScriptedPrompter::ChooseFont(QWidget*, LOGFONT* font, COLORREF* color) {
  Answer a{};
  if (!Take(Answer::kFont, &a, {Answer::kFont, {}, {}, 0, {}}) || !a.accept) return false;
  *font = a.font;
  // Colour 0 counts as no choice and keeps the caller's colour; ExpectFont scripts 0.
  if (color && a.color) *color = a.color;
  return true;
}

ScopedPrompter::ScopedPrompter() : previous_(&ui::Prompter()) { ui::SetPrompter(&prompter_); }

ScopedPrompter::~ScopedPrompter() {
  ui::SetPrompter(previous_);
  EXPECT_TRUE(prompter_.Finished()) << "scripted answers left unasked";
}
