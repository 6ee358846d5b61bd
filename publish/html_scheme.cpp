/*
 * Turns an HTML scheme, a key tree of variables, their types, files and settings, into a folder of
 * finished pages. LoadSchemeWithUserValues reads the scheme file and lays the user's stored values
 * over it, BuildHtmlVarItems describes the variables for an editor, and SaveSchemeUserValues
 * writes the user's values back to the store. PublishScheme empties the output folder, merges the
 * variables into one list, copies the pictures and then expands or copies the scheme's files. File
 * names given by a scheme are checked before use, because they may point anywhere on the disk. The
 * address functions at the end offer picture URLs that image variables can take.
 */
#include "publish/html_scheme.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

#include "foundation/config_file.h"
#include "foundation/event_log.h"
#include "foundation/key_tree.h"
#include "foundation/html_escape.h"
#include "foundation/path_utils.h"
#include "foundation/reg_value_list.h"
#include "imaging/image_wrapper.h"
#include "platform/dir_walk.h"
#include "platform/files.h"
#include "platform/socket.h"
#include "publish/pub_info.h"
#include "publish/pub_names.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kSchemeLogTitle = "HTML Publisher";
// The kind counts as a token too, so a "combo" can offer at most 31 choices.
constexpr size_t kMaxTypeTokens = 32;

void LogRefusal(const std::string& what) { LogMessage(kSchemeLogTitle, what.c_str(), nullptr, kLogError); }

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Only the letters A to Z are folded, whatever the locale; the bytes of other UTF-8 characters
    // must match exactly.
    const char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    const char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 32) : b[i];
    if (x != y) return false;
  }
  return true;
}

// The real path of an existing file or folder, "" when it cannot be resolved.
std::string RealPath(const std::string& path) {
  // Given a null buffer, realpath allocates the result itself, so it has to be freed once copied.
  char* resolved = realpath(path.c_str(), nullptr);
  if (!resolved) return {};
  std::string out(resolved);
  free(resolved);
  return out;
}

// Whether `path` is `root` or lies below it (both real paths).
bool IsUnder(const std::string& path, const std::string& root) {
  if (root.empty() || path.empty()) return false;
  if (root == "/") return true;
  // Without the test for '/', "/srv/site2" would pass as lying below "/srv/site".
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

// A relative "files" name with '/' separators, or "" when it would leave its folder
// (absolute, a drive letter, or a ".." component).
std::string SafeRelativeName(std::string_view name) {
  const std::string native = platform::NativePath(name);
  if (native.empty() || native.front() == '/' || native.find(':') != std::string::npos) return {};
  std::string out;
  size_t start = 0;
  // Empty and "." parts are dropped, so "img//./a.htm" becomes "img/a.htm". A ".." refuses the
  // whole name even if it would lead back inside, as in "img/../a.htm". For "a/b" the start goes
  // 0, 2, 4, and 4 is past the length of 3, which ends the loop.
  while (start <= native.size()) {
    size_t end = native.find('/', start);
    if (end == std::string::npos) end = native.size();
    const std::string part = native.substr(start, end - start);
    if (part == "..") return {};
    if (!part.empty() && part != ".") {
      if (!out.empty()) out += '/';
      out += part;
    }
    start = end + 1;
  }
  return out;
}

bool IsPictureExtension(std::string_view path) {
  const std::string_view ext = GetFileExtension(path);
  for (const char* known : {"jpg", "jpeg", "jpe", "gif", "png", "bmp", "ico"}) {
    if (EqualNoCase(ext, known)) return true;
  }
  return false;
}

// A value of a "diskimg" variable is copied out only when it names a regular, readable
// picture: a scheme's default may not hand any other local file to the web.
std::string CheckedPicture(const std::string& value, const std::string& schemeFolder) {
  std::string path = platform::NativePath(value);
  if (path.empty()) return {};
  // A relative name is looked up in the scheme's folder without regard to case. An absolute one is
  // taken as it is, with the search that ignores case used when no such file exists. The result
  // may still be a link, so the caller resolves it before judging where it lies.
  if (path.front() != '/') {
    const std::string relative = SafeRelativeName(value);
    if (relative.empty()) return {};
    path = platform::ResolvePathNoCase(schemeFolder, relative);
    if (path.empty()) return {};
  } else if (!IsFile(path)) {
    path = FindFileNoCase(path);
  }
  // The test for a regular file comes before the load, as opening a pipe or a device could block.
  struct stat st {};
  if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !IsPictureExtension(path)) return {};
  // Loading checks the content as well: a text file renamed to .jpg passes the extension test but
  // not this one.
  CImageWrapper picture;
  if (!picture.Load(path.c_str())) return {};
  return path;
}

const char* NodeText(CRegValueList* list, const REGVALUE* value) { return list->GetNodeText(value, ""); }

// A value's bytes: a text without the padding of the scheme's value buffers.
std::string ValueBytes(CRegValueList* list, const REGVALUE* value) {
  if (value->type == kRegText) return list->GetNodeText(value, "");
  return std::string(value->data.data(), value->Size());
}

}  // namespace

std::string HtmlTemplatesFolder(CConfigFile& mainSettings) {
  std::string folder;
  if (const CFGGROUP* group = mainSettings.FindGroup("Settings")) mainSettings.GetString(group, "HTMLTemplatesDir", folder);
  if (folder.empty()) folder = BuildPath(GetProgramDirectory(), "HTML Templates");
  return platform::NativePath(folder);
}

std::string HtmlPreviewFolder() { return platform::NativePath(BuildPath(GetProgramDirectory(), "Sample")); }

const std::string& HtmlVarType::Kind() const {
  // Kind returns a reference, so the case without tokens needs a string that outlives the call.
  static const std::string empty;
  return tokens.empty() ? empty : tokens.front();
}

// The tokens and numbers lists keep the same length, so one index serves both. "slider, 10, 200"
// gives the numbers 0, 10 and 200, since strtol makes 0 of a word. A null or empty text gives no
// tokens, and Kind is then "".
HtmlVarType ParseHtmlVarType(const char* typeText) {
  HtmlVarType out;
  if (!typeText || !*typeText) return out;
  const size_t length = strlen(typeText);
  size_t position = 0;
  while (out.tokens.size() < kMaxTypeTokens) {
    out.tokens.push_back(ReadQuotedToken(typeText, length, position, ','));
    out.numbers.push_back(std::strtol(out.tokens.back().c_str(), nullptr, 10));
    if (position >= length || typeText[position] != ',') break;
    ++position;
    while (position < length && typeText[position] == ' ') ++position;
  }
  return out;
}

std::vector<HtmlVarItem> BuildHtmlVarItems(CKeyTree& scheme) {
  std::vector<HtmlVarItem> items;
  CRegValueList* types = scheme.GetKey("type");
  for (const char* section : {"vars", "lvars", "dvars"}) {
    CRegValueList* list = scheme.GetKey(section);
    if (!list) continue;
    for (REGVALUE* value = list->FirstItem(); value; value = CRegValueList::NextItem(value)) {
      HtmlVarItem item{};
      item.name = value->name;
      item.caption = value->name;
      item.section = section;
      // Points at the list's own entry, not at a copy: the items must not be used after the scheme
      // is gone.
      item.value = value;
      // These two values stay for a kind that none of the branches below knows, and for a variable
      // without a type.
      item.valueType = 6;
      item.editorKind = 6;
      const HtmlVarType type = ParseHtmlVarType(types ? types->GetText(value->name.c_str(), "") : "");
      const std::string& kind = type.Kind();
      if (!value->name.empty() && value->name.front() == '*') {
        // A name beginning with '*' yields a caption without a value: "*Colours" is shown as
        // "Colours". Code that walks the items must therefore expect a null value.
        item.caption = value->name.substr(1);
        item.value = nullptr;
        item.valueType = 0xFFFF;
        item.editorKind = 0;
      } else if (kind == "image") {
        item.valueType = 7, item.editorKind = 4, item.listKind = 1;
      } else if (kind == "diskimg") {
        item.valueType = 7, item.editorKind = 9;
      } else if (kind == "rgb" || (kind.empty() && NodeText(list, value)[0] == '#')) {
        // A variable without a declared type still counts as a colour when its text begins with
        // '#', as "#FF8000" does; a declared type takes precedence over the look of the text.
        item.valueType = 11, item.editorKind = 8;
      } else if (kind == "slider") {
        item.editorKind = 2;
        item.hasRange = true;
        // Missing limits fall back to 0 and 100, so "slider,10" ranges from 10 to 100.
        item.rangeMin = type.tokens.size() > 1 ? type.numbers[1] : 0;
        item.rangeMax = type.tokens.size() > 2 ? type.numbers[2] : 100;
      } else if (kind == "combo") {
        item.editorKind = 5, item.listKind = 2;
        // The first token is the kind itself: "combo,left,right" offers "left" and "right". Since
        // the kind matched, there is at least one token to skip.
        item.choices.assign(type.tokens.begin() + 1, type.tokens.end());
      }
      items.push_back(std::move(item));
    }
  }
  return items;
}

// The key takes the file name without its folder: "/a/blue.reg" gives "lvars\blue.reg". Local
// values thus follow a scheme that is moved to another folder.
std::string LocalVarsKey(const std::string& schemePath) { return "lvars\\" + GetFileNamePart(schemePath); }

bool LoadSchemeWithUserValues(const std::string& schemePath, CKeyTree& scheme, CKeyTree& htmlVars,
                              bool useDefaults, const std::vector<std::string>& servedImages,
                              std::set<std::string>* userValues) {
  // Values are held in padded buffers, which is why texts are read through GetNodeText elsewhere
  // instead of by their stored size.
  scheme.SetMinValueSize(kSchemeValueSize);
  if (userValues) userValues->clear();
  if (!scheme.LoadRegFile(schemePath.c_str())) return false;
  CRegValueList* userShared = htmlVars.GetKey("vars");
  // useDefaults leaves out the user's local values only; the shared ones in "vars" are still
  // applied.
  CRegValueList* userLocal = useDefaults ? nullptr : htmlVars.GetKey(LocalVarsKey(schemePath).c_str());
  for (const auto& [section, user] : {std::pair<const char*, CRegValueList*>{"vars", userShared}, {"lvars", userLocal}}) {
    CRegValueList* list = scheme.GetKey(section);
    if (!list || !user) continue;
    list->UpdateFrom(user);
    if (!userValues) continue;
    // The set gets names such as "vars\title" for variables of the scheme that the user's store
    // holds too; a stored name that the scheme lacks is not reported.
    for (const REGVALUE* v = list->FirstItem(); v; v = CRegValueList::NextItem(v))
      if (user->FindValue(v->name.c_str())) userValues->insert(std::string(section) + "\\" + v->name);
  }
  if (servedImages.empty()) return true;
  size_t next = 0;
  for (const HtmlVarItem& item : BuildHtmlVarItems(scheme)) {
    if (item.listKind != 1 || !item.value || item.value->type != kRegText) continue;
    const bool shared = strcmp(item.section, "vars") == 0;
    if (!shared && strcmp(item.section, "lvars") != 0) continue;  // "dvars" are the scheme's fixed values
    // Addresses are dealt out in turn and start again at the end: with two addresses, the third
    // picture gets the first one. A variable with a user's value uses up its turn before it is
    // skipped, so setting one picture does not shift the addresses of the others.
    const std::string& address = servedImages[next++ % servedImages.size()];
    CRegValueList* user = shared ? userShared : userLocal;
    if (user && user->FindValue(item.name.c_str())) continue;
    scheme.GetKey(item.section)->SetString(item.name.c_str(), address);
  }
  return true;
}

// Texts go over without the padding of the scheme's value buffers.
static void CopyValues(CRegValueList* from, CRegValueList* to) {
  for (const REGVALUE* v = from->FirstItem(); v; v = CRegValueList::NextItem(v)) {
    if (v->type == kRegText) {
      to->SetString(v->name.c_str(), from->GetNodeText(v, ""));
    } else {
      to->SetValue(v->type, v->name.c_str(), v->data.data(), v->Size());
    }
  }
}

// Without a filter each value counts as the user's and is stored. The two sections differ: "vars"
// is shared between schemes, so just the names this scheme declares are touched, while the "lvars"
// key belongs to this scheme's file name and is written anew.
void SaveSchemeUserValues(const std::string& schemePath, CKeyTree& scheme, CKeyTree& htmlVars,
                          const SchemeValueFilter& isUsers) {
  // Merged, not replaced: the shared values of schemes that do not declare a variable
  // would otherwise be lost whenever another scheme is edited.
  if (CRegValueList* vars = scheme.GetKey("vars")) {
    CRegValueList* stored = htmlVars.GetOrAddKey("vars");
    for (const REGVALUE* v = vars->FirstItem(); v; v = CRegValueList::NextItem(v)) {
      if (!isUsers || isUsers("vars", vars, v)) {
        const std::string bytes = ValueBytes(vars, v);
        if (v->type == kRegText) stored->SetString(v->name.c_str(), bytes);
        else stored->SetValue(v->type, v->name.c_str(), bytes.data(), static_cast<uint32_t>(bytes.size()));
      } else {
        stored->RemoveValue(v->name.c_str());  // back at its default: no longer the user's
      }
    }
  }
  if (CRegValueList* lvars = scheme.GetKey("lvars")) {
    const std::string key = LocalVarsKey(schemePath);
    CRegValueList* stored = htmlVars.GetKey(key.c_str());
    // Emptied first, so that values back at their default, or no longer declared by the scheme,
    // drop out.
    if (stored) stored->Clear();
    for (const REGVALUE* v = lvars->FirstItem(); v; v = CRegValueList::NextItem(v)) {
      if (isUsers && !isUsers("lvars", lvars, v)) continue;
      // The key is made at the first value to store, so a scheme left at its defaults adds no
      // empty key.
      if (!stored) stored = htmlVars.GetOrAddKey(key.c_str());
      const std::string bytes = ValueBytes(lvars, v);
      if (v->type == kRegText) stored->SetString(v->name.c_str(), bytes);
      else stored->SetValue(v->type, v->name.c_str(), bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
  }
}

std::string SchemeValueBytes(CRegValueList* list, const REGVALUE* value) { return ValueBytes(list, value); }

// Meant to be asked before a folder is emptied. It refuses a target that is, or holds, the program
// folder, the home folder or extraGuard. With the home folder "/home/u", the targets "/home" and
// "/home/u" are refused, while "/home/u/out" passes unless another guarded folder lies in it.
bool IsSafeOutputFolder(const std::string& folder, const std::string& extraGuard) {
  const std::string native = platform::NativePath(folder);
  if (native.empty()) {
    LogRefusal("No output folder given");
    return false;
  }
  std::error_code error;
  // The target need not exist yet: links are resolved as far as the path exists, so a link to the
  // home folder is recognised as that folder.
  const std::string target = fs::weakly_canonical(fs::absolute(native, error), error).string();
  std::vector<std::string> guarded = {GetProgramDirectory()};
  if (const char* home = std::getenv("HOME"); home && *home) guarded.push_back(home);
  if (!extraGuard.empty()) guarded.push_back(extraGuard);
  bool safe = !error && !target.empty() && target != "/";
  for (const std::string& keep : guarded) {
    if (!safe) break;
    std::string real = RealPath(platform::NativePath(keep));
    if (real.empty()) real = fs::weakly_canonical(fs::absolute(platform::NativePath(keep), error), error).string();
    // A folder holding one that must survive would be wiped with it.
    if (IsUnder(real, target)) safe = false;
  }
  if (!safe) LogRefusal("Refused to empty the output folder " + native);
  return safe;
}

bool PublishScheme(const char* schemePath, const char* outputFolder, CKeyTree* scheme) {
  if (!schemePath || !*schemePath || !outputFolder || !*outputFolder || !scheme) return false;
  const std::string schemeFolder = RealPath(platform::NativePath(GetDirectoryPart(schemePath)));
  const std::string output = platform::NativePath(outputFolder);
  // The scheme's own folder is guarded as well, because emptying it would delete the files about
  // to be published. This check has to stay ahead of the deletion.
  if (schemeFolder.empty() || !IsSafeOutputFolder(output, schemeFolder)) return false;
  DeleteDirectoryTree(output, false, true, false);
  if (!CreateDirectoryTree(output)) {
    LogRefusal("Cannot create the output folder " + output);
    return false;
  }
  // RealPath needs an existing folder, so this comes after the creation. Each target folder is
  // measured against it below.
  const std::string outputReal = RealPath(output);

  CRegValueList merged;
  // The order decides when a name occurs in more than one section: "dvars" replaces "lvars", which
  // replaces "vars".
  for (const char* section : {"vars", "lvars", "dvars"}) {
    if (CRegValueList* list = scheme->GetKey(section)) CopyValues(list, &merged);
  }

  CRegValueList* types = scheme->GetKey("type");
  // The scheme file's own values: a picture it names by itself must lie in its folder,
  // so a scheme cannot hand a local picture to the web; any other value is the user's.
  CRegValueList ownValues;
  if (types) {
    CKeyTree own;
    // Read again from the file, because the tree passed in may already carry the user's values and
    // no longer shows which ones are the scheme's.
    if (own.LoadRegFile(schemePath)) {
      for (const char* section : {"vars", "lvars", "dvars"}) {
        if (CRegValueList* list = own.GetKey(section)) CopyValues(list, &ownValues);
      }
    }
  }
  for (REGVALUE* value = merged.FirstItem(); value && types; value = CRegValueList::NextItem(value)) {
    const HtmlVarType type = ParseHtmlVarType(types->GetText(value->name.c_str(), ""));
    // A picture's address goes into an attribute: escaped there, so that a quote or an
    // ampersand of an address typed by the user stays part of it.
    if (type.Kind() == "image" && value->type == kRegText) {
      merged.SetString(value->name.c_str(), HtmlEscape(merged.GetNodeText(value, "")));
      continue;
    }
    if (!EqualNoCase(type.Kind(), "diskimg")) continue;
    const std::string named = merged.GetNodeText(value, "");
    if (named.empty()) continue;
    std::string picture = CheckedPicture(named, schemeFolder);
    const std::string bare = GetFileNamePart(named);
    const REGVALUE* own = ownValues.FindValue(value->name.c_str());
    // A value equal to the one in the scheme file is taken as the scheme's choice, and its picture
    // must lie in the scheme's folder once links are resolved. A differing value was set by the
    // user and may name a picture elsewhere.
    if (!picture.empty() && own && named == ownValues.GetNodeText(own, "") && !IsUnder(RealPath(picture), schemeFolder)) {
      LogRefusal("A scheme's own picture outside its folder, not published: " + named);
      picture.clear();
    } else if (picture.empty() || bare.empty() || bare == "..") {
      LogRefusal("Not a picture file, not published: " + named);
    }
    if (picture.empty() || bare.empty() || bare == "..") {
      // The variable is emptied, so the page does not show a local path that leads nowhere on the
      // web.
      merged.SetString(value->name.c_str(), "");
      continue;
    }
    // The copy goes directly into the output folder under its bare name: "pics/my cam.jpg" is
    // stored as "my cam.jpg", and the page names it "my%20cam.jpg".
    platform::CopyOneFile(picture, BuildPath(output, bare, '/'));
    // The pages name the copy by its address beside them.
    merged.SetString(value->name.c_str(), HtmlEscape(UrlEncodePath(bare)));
  }

  // Comes after the loop over the variables, because the templates are expanded with the picture
  // addresses set there.
  if (CRegValueList* files = scheme->GetKey("files")) {
    for (const REGVALUE* file = files->FirstItem(); file; file = CRegValueList::NextItem(file)) {
      const std::string relative = SafeRelativeName(file->name);
      if (relative.empty()) {
        LogRefusal("Refused a scheme file outside its folder: " + file->name);
        continue;
      }
      const std::string found = platform::ResolvePathNoCase(schemeFolder, relative);
      // The name was checked as text already; resolving it also catches a link inside the scheme's
      // folder that leads out of it.
      const std::string source = found.empty() ? std::string() : RealPath(found);
      if (source.empty()) continue;  // missing files are skipped quietly
      struct stat st {};
      if (!IsUnder(source, schemeFolder) || stat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        LogRefusal("Refused a scheme file outside its folder: " + file->name);
        continue;
      }
      const std::string target = output + "/" + relative;
      const std::string targetFolder = GetDirectoryPart(target);
      // The folder has to exist before its real path can be compared with the output folder's.
      if (!CreateDirectoryTree(targetFolder) || !IsUnder(RealPath(targetFolder), outputReal)) {
        LogRefusal("Refused a scheme file outside its folder: " + file->name);
        continue;
      }
      if (IsFileExtension(relative, "htm", 3)) {
        merged.ExpandTemplateFile(source.c_str(), target.c_str());
      } else {
        platform::CopyOneFile(source, target);
      }
    }
  }
  // True means that the output folder was prepared and the lists were worked through. Single files
  // that were refused or missing do not change the result; refusals are found in the log.
  return true;
}

// Looks for the page named by "main" in the given folder. A missing setting or page gives ""
// quietly, while a name that leads out of the folder is logged too.
std::string SchemeMainPage(CKeyTree& scheme, const std::string& folder) {
  CRegValueList* settings = scheme.GetKey("settings");
  const std::string main = settings ? settings->GetText("main", "") : "";
  if (main.empty()) return {};
  const std::string relative = SafeRelativeName(main);
  const std::string root = RealPath(platform::NativePath(folder));
  if (relative.empty() || root.empty()) {
    if (relative.empty()) LogRefusal("Refused a main page outside the scheme's folder: " + main);
    return {};
  }
  const std::string found = platform::ResolvePathNoCase(root, relative);
  const std::string page = found.empty() ? std::string() : RealPath(found);
  struct stat st {};
  if (page.empty() || stat(page.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  if (!IsUnder(page, root)) {
    LogRefusal("Refused a main page outside the scheme's folder: " + main);
    return {};
  }
  // The path as found is returned; its resolved form served for the checks alone.
  return found;
}

std::string GuessHostAddress() {
  std::string address = platform::FirstNonLoopbackIpv4();
  // The loopback fallback reaches the web server from this same machine only.
  return address.empty() ? std::string("127.0.0.1") : address;
}

std::vector<std::string> WebServerImageAddresses(const ImageAddressSources& sources) {
  std::vector<std::string> out;
  std::string base = "http://" + (sources.hostAddress.empty() ? std::string("127.0.0.1") : sources.hostAddress);
  // Port 80 is the default for http and is left out; another port, say 8080, is added as ":8080".
  if (sources.webServerPort != 80) base += ":" + std::to_string(sources.webServerPort);
  base += "/";
  // Names are the program's own ("Cam'ü'[&]%'.jpg" from the Map Image dialog): an address
  // names them percent-encoded, as the server decodes them.
  for (const std::string& name : sources.imageMapNames) out.push_back(BuildUrlPath(base, UrlEncodePath(name)));
  return out;
}

// The order is fixed: full web server addresses, then the bare names, then the addresses of the
// tasks. Without tasks or a clock the list ends after the names.
std::vector<std::string> SchemeImageAddresses(const ImageAddressSources& sources) {
  std::vector<std::string> out = WebServerImageAddresses(sources);
  for (const std::string& name : sources.imageMapNames) {
    if (!name.empty()) out.push_back(UrlEncodePath(name));
  }
  if (!sources.tasks || !sources.clock) return out;
  // PinAll hands the tasks out pinned, so each must reach the Unpin at the end of the loop body,
  // also those of other types. A `continue` or an early return in between would leave a task
  // pinned.
  for (PUBINFO* task : sources.tasks->PinAll()) {
    if (task->type == 1 || task->type == 3) {
      std::string fileName;
      PUBINFO copy;
      // The file name is built from a private copy, so the shared task is not altered by it.
      copy.CopyValues(*task);
      BuildPubFilenames(copy, *sources.clock, true, &fileName, nullptr);
      if (task->type == 3) {
        out.push_back(UrlEncodePath(BuildPath(task->path, fileName, '/')));
      } else if (sources.ftpServers) {
        std::string httpPath;
        if (const CFGGROUP* server = sources.ftpServers->FindGroup(task->str.c_str())) {
          sources.ftpServers->GetString(server, "HttpPath", httpPath);
        }
        // An FTP task has a web address only through its server's "HttpPath"; without one it adds
        // nothing to the list.
        if (!httpPath.empty()) out.push_back(BuildUrlPath(httpPath, UrlEncodePath(fileName)));
      }
    }
    sources.tasks->Unpin(task);
  }
  return out;
}
