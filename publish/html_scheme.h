#pragma once
// HTML schemes: a ".htp" registry-export file that lists a small web site's files and
// its variables, kept in the folder of the site's pages. Publishing copies the files
// into an output folder and expands the pages' "<!--$$$name-->" markers.
//
// Schemes come from third parties, so nothing a scheme names may reach outside its
// folders: "files" names are resolved under the scheme folder and written under the
// output folder only, and a "diskimg" value is copied only when it is a readable picture.
//
// Plain functions over the caller's key trees; callers keep one thread per tree.
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class CConfigFile;
class CKeyTree;
class CPubList;
class CRegValueList;
class IPublishClock;
struct REGVALUE;

// Room given to every scheme value, so that an editor can change a text in place.
constexpr uint32_t kSchemeValueSize = 1024;

// "Settings"/"HTMLTemplatesDir", else the program folder's "HTML Templates".
std::string HtmlTemplatesFolder(CConfigFile& mainSettings);
// The program folder's "Sample", where the builder previews.
std::string HtmlPreviewFolder();

// The tokens of a type text (at most 32, comma separated, quotes allowed) and each
// token read as a base-10 number (0 when it is none).
struct HtmlVarType {
  std::vector<std::string> tokens;
  std::vector<long> numbers;
  const std::string& Kind() const;  // the first token, "" when none
};
HtmlVarType ParseHtmlVarType(const char* typeText);

// One row of the variables list: what the list's AddItem needs, pointing into the
// scheme tree's value buffer.
struct HtmlVarItem {
  std::string caption;     // the name, without the '*' of a group caption
  std::string name;        // the variable's name as the scheme spells it
  const char* section;     // "vars", "lvars" or "dvars"
  REGVALUE* value;         // null for a group caption
  uint32_t valueType;      // 0xFFFF group, 6 text/number, 7 file, 11 colour
  uint32_t editorKind;     // 0 none, 2 trackbar, 4 image combo, 5 choice, 6 text, 8 colour, 9 disk picture
  uint32_t listKind;       // 0 none, 1 image addresses, 2 choices
  bool hasRange;
  long rangeMin, rangeMax;
  std::vector<std::string> choices;  // the tokens after "combo"
};
// The rows of a scheme: "vars", then "lvars", then "dvars", each in its list order.
std::vector<HtmlVarItem> BuildHtmlVarItems(CKeyTree& scheme);

// Reads a scheme file into `scheme` (values given kSchemeValueSize bytes each) and brings
// in the user's values from "HtmlVars.cfg": "vars" always, "lvars\<scheme file name>"
// unless useDefaults. False when the scheme cannot be read.
// The "image" variables of "vars" and "lvars" that keep the scheme's own value (no user
// value came in for them) name the pictures of servedImages instead, the n-th image
// variable the n-th picture, starting over when the scheme has more image variables than
// there are pictures: a scheme's own addresses cannot know this program's server, so they
// would show broken pictures. Without served pictures the scheme's values stay.
// userValues, when given, receives "vars\name" and "lvars\name" of every value that came
// in from "HtmlVars.cfg" (the user's own).
bool LoadSchemeWithUserValues(const std::string& schemePath, CKeyTree& scheme, CKeyTree& htmlVars,
                              bool useDefaults, const std::vector<std::string>& servedImages = {},
                              std::set<std::string>* userValues = nullptr);
// The "HtmlVars.cfg" key of a scheme's local values: "lvars\" + the scheme file's name.
std::string LocalVarsKey(const std::string& schemePath);
// Whether a value of a scheme's "vars" or "lvars" is the user's own.
using SchemeValueFilter = std::function<bool(const char* section, CRegValueList* list, const REGVALUE* value)>;
// Keeps the scheme's values in "HtmlVars.cfg": its shared values are merged into "vars"
// (values of other schemes stay), its local values replace "lvars\<name>". With isUsers,
// only the user's own values are kept (a shared one that is not is taken out of "vars").
void SaveSchemeUserValues(const std::string& schemePath, CKeyTree& scheme, CKeyTree& htmlVars,
                          const SchemeValueFilter& isUsers = {});
// A value's bytes (a text without its buffer's padding).
std::string SchemeValueBytes(CRegValueList* list, const REGVALUE* value);

// Copies the scheme's files into the output folder (emptied first; refused when it is the
// root, the home or program folder, the scheme's own folder or a folder above one of
// them), expanding pages whose extension begins "htm" with the merged variables
// (vars <- lvars <- dvars). Unsafe "files" names and "diskimg" values are refused and
// logged (a "diskimg" value must be a readable picture, and one that the scheme file
// itself names must lie in the scheme's folder); missing files are skipped. False for missing arguments or a refused output.
bool PublishScheme(const char* schemePath, const char* outputFolder, CKeyTree* scheme);

// The scheme's main page ("settings"/"main") in a folder it was published into: the path
// of the existing file, found as written and else without regard to case; "" when the
// page is missing or its name would lead outside the folder (refused and logged).
std::string SchemeMainPage(CKeyTree& scheme, const std::string& folder);

// Whether a folder may be emptied and filled by publishing (see PublishScheme); logs why
// not. extraGuard, when given, is one more folder that must survive (the scheme folder).
bool IsSafeOutputFolder(const std::string& folder, const std::string& extraGuard = {});

// The image addresses an "image" variable offers:
// 1. "http://" + host + (":" port unless 80) + "/" joined with every mapped image name;
// 2. every mapped image name alone (non-empty ones);
// 3. every FTP task's server "HttpPath" joined with its current file name, every disk
//    task's folder joined with its current file name.
struct ImageAddressSources {
  std::string hostAddress;  // this computer's address, "127.0.0.1" when unknown
  uint32_t webServerPort = 80;
  std::vector<std::string> imageMapNames;  // "Webserver.cfg" key "ImageMap", in order
  CPubList* tasks = nullptr;
  CConfigFile* ftpServers = nullptr;  // "Ftp.cfg"
  IPublishClock* clock = nullptr;
};
std::vector<std::string> SchemeImageAddresses(const ImageAddressSources& sources);
// The first of those: the web server's address of every mapped image name.
std::vector<std::string> WebServerImageAddresses(const ImageAddressSources& sources);
// This computer's first IPv4 address that is not a loopback one, else "127.0.0.1".
std::string GuessHostAddress();
