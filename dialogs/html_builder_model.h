#pragma once
// What the HTML builder decides without a window: the scheme tree found under the
// templates folder, the splitter position and the layout of the dialog's controls, and one
// loaded scheme with its preview published into the program's "Sample" folder.
// Interface thread only.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "foundation/key_tree.h"
#include "imaging/gdi_types.h"

// One item of the scheme tree: a folder or a scheme file (extension "htp", case-sensitive).
struct HtmlSchemeEntry {
  std::string name;
  bool folder = false;
  std::vector<HtmlSchemeEntry> children;
};
// The folders and scheme files under the templates folder, recursively, by name. Links to
// folders are not entered, so a loop of links ends.
std::vector<HtmlSchemeEntry> ScanHtmlSchemes(const std::string& templatesFolder);

// "HtmlSplit" in thousandths of the client width: 100..900, anything else 400.
constexpr int kDefaultHtmlSplit = 400;
int CheckedHtmlSplit(int64_t stored);
// The split from the mouse's x while dragging: x * 1000 / width, rounded down to even.
int HtmlSplitFromX(int x, int clientWidth);
// The x of the split line, and whether x is within 2 pixels of it (the sizing cursor).
int HtmlSplitLineX(int clientWidth, int split);
bool IsOnHtmlSplit(int x, int clientWidth, int split);

struct HtmlBuilderLayout {
  RECT tree, vars, cancel, defaults, publish, title, browser;
};
HtmlBuilderLayout LayOutHtmlBuilder(int clientWidth, int clientHeight, int split);

// One scheme as the builder holds it: read with the user's values, published into the
// preview folder, and its user values kept in "HtmlVars.cfg".
class CHtmlSchemeSession {
 public:
  explicit CHtmlSchemeSession(CKeyTree& htmlVars) : htmlVars_(htmlVars) {}

  // Reads the scheme with the user's values (the local ones left at the scheme's own with
  // useDefaults); image variables without a user value start at servedImages (see
  // LoadSchemeWithUserValues). False when the file cannot be read: nothing is loaded then.
  bool Load(const std::string& schemePath, bool useDefaults, const std::vector<std::string>& servedImages = {});
  // Publishes the loaded scheme into the preview folder; false without a scheme or on failure.
  bool Publish();
  // The main page in the preview folder, "" while it does not exist.
  std::string MainPage();
  // Keeps the user's own values of the scheme in "HtmlVars.cfg" (written with the other
  // settings): those that came from there, and those changed since the scheme was loaded.
  // A value the user never changed (a scheme's own, a served picture's address) is not
  // theirs, so a later default still reaches it.
  void SaveUserValues();

  bool Loaded() const { return loaded_; }
  CKeyTree& Scheme() { return scheme_; }
  const std::string& SchemePath() const { return schemePath_; }
  const std::string& PreviewFolder() const { return previewFolder_; }

 private:
  CKeyTree& htmlVars_;
  CKeyTree scheme_;
  std::set<std::string> userValues_;                // "vars\name", "lvars\name": from HtmlVars.cfg
  std::map<std::string, std::string> startValues_;  // the same keys: the values as loaded
  std::string schemePath_;
  std::string previewFolder_;
  bool loaded_ = false;
};
