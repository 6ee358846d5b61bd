#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Path, folder and file functions shared by the whole system.
//
// Callers build paths with '\' (BuildPath(..., '\\'), "web\admin.htm"); every function
// here that touches the file system maps separators through platform::NativePath, so a
// '\' path and a '/' path name the same file. File names are case-sensitive on Linux;
// FindFileNoCase gives the "ignoring case" lookups their meaning. All functions are
// thread-safe and never log.

// --- Paths -------------------------------------------------------------------------

// The part after the last separator: '\' always, '/' only when not part of a "//" pair
// (so "http://host" comes back whole). With stripExtension the text from the last '.'
// of that part on is cut off.
std::string GetFileNamePart(std::string_view path, bool stripExtension = false);
// The part before the last '\' or '/'; false (and out empty) when there is none.
bool GetDirectoryPart(std::string_view path, std::string& out);
std::string GetDirectoryPart(std::string_view path);

// Joins two parts: leading separators of `second` are skipped, one `separator` goes
// between them, trailing separators are removed and every '\' and '/' becomes
// `separator`. A lone root stays a root: BuildPath("/", "") is the separator itself.
std::string BuildPath(std::string_view first, std::string_view second, char separator = '\\');
// BuildPath with '/'.
std::string BuildUrlPath(std::string_view first, std::string_view second);

// The text after the last '.' of the last path component; empty when there is none.
std::string_view GetFileExtension(std::string_view path);
// Compares the first `count` characters of the path's extension with `extension`,
// case-sensitive, stopping early when both end. An empty or null extension matches only
// a path without an extension.
bool IsFileExtension(std::string_view path, const char* extension, size_t count);

// The text before the (n+1)-th separator ('\' or '/'); false when the path has fewer.
bool GetPathHead(uint32_t n, std::string_view path, std::string& out);
// The text after the (n+1)-th separator, further separators right after it skipped;
// false when the path has fewer.
bool GetPathTail(uint32_t n, std::string_view path, std::string& out);

// quote + text + quote; with escape every `quote` inside is preceded by '\'.
std::string QuoteString(std::string_view text, char quote, bool escape);
// Removes every `quote`; when `escape` is not 0, `escape` followed by `quote` gives a
// literal quote.
std::string UnquoteString(std::string_view text, char quote, char escape);

// Makes a name safe for a file name, in place: '\', '/', '*', ':' and ';' become '-';
// control characters, '?' and 127 become '_'; '"' becomes '\''; '<' '[', '>' ']', '|' '!'.
// Valid UTF-8 sequences are kept (Linux file names hold them); any other byte of 128 and
// above becomes '_'.
void CleanFileName(std::string& text);

// --- URLs --------------------------------------------------------------------------

// Scheme numbers as the URL transfer code compares them.
enum : int {
  INTERNET_SCHEME_UNKNOWN = -1,
  INTERNET_SCHEME_FTP = 1,
  INTERNET_SCHEME_GOPHER = 2,
  INTERNET_SCHEME_HTTP = 3,
  INTERNET_SCHEME_HTTPS = 4,
  INTERNET_SCHEME_FILE = 5,
  INTERNET_SCHEME_NEWS = 6,
  INTERNET_SCHEME_MAILTO = 7,
  INTERNET_SCHEME_SOCKS = 8,
  INTERNET_SCHEME_JAVASCRIPT = 9,
  INTERNET_SCHEME_VBSCRIPT = 10,
  INTERNET_SCHEME_RES = 11,
};

// What CrackUrl finds in a URL. Text fields are bounded: scheme, host, user and password
// 259 bytes, path and extra 1039 bytes.
struct URLPARTS {
  std::string scheme;  // lower case, without ':'
  int schemeNumber = INTERNET_SCHEME_UNKNOWN;
  std::string host;  // without the brackets of an IPv6 address
  uint16_t port = 0;  // the scheme's default when the URL names none (http 80, https 443, ftp 21)
  std::string user;
  std::string password;
  std::string path;   // from the '/' after the host up to '?' or '#'
  std::string extra;  // from '?' or '#' on
};

// Splits a URL of a known scheme ("scheme://user:password@host:port/path?query#fragment").
// The URL is split first and then, with decode, each part is percent-decoded on its own,
// so an escaped '@', '/', '?' or '&' never moves a boundary. False for an unknown scheme,
// a bad port, a part beyond its bound, or a part that decodes to a NUL byte.
// Outside input that is split further (a query into parameters) should be cracked
// without decode and each piece decoded with UrlDecode.
bool CrackUrl(std::string_view url, URLPARTS& parts, bool decode = true);
// "%XX" with two hexadecimal digits becomes that byte; anything else stays as it is.
std::string UrlDecode(std::string_view text);
// One path segment as a URL carries it: every byte but the unreserved ones (letters, digits,
// "-._~") escaped as "%XX", so a '#', '?', ';', '%' or '/' in a name is that character on the
// server, not a fragment, a query, a parameter, an escape or a separator.
std::string UrlEncodeSegment(std::string_view segment);
// A path of '/'-separated segments, each encoded as UrlEncodeSegment does; the '/' stay.
std::string UrlEncodePath(std::string_view path);

// --- Files and folders -------------------------------------------------------------

// The program folder (platform::ProgramFolder: $PELTRANE_HOME, a portable program folder,
// else the per-user data folder), else the current folder, else "".
std::string GetProgramDirectory();

// True when something exists at the path; a last component with '*' or '?' is a pattern
// (matched as the Windows shell did: no case, "*.*" every name).
bool PathExists(std::string_view path);
// True when the path exists and is not a folder.
bool IsFile(std::string_view path);
// The path of an existing file: the exact path when it exists, else the entry of its
// folder whose name matches the last component without regard to case; empty when none.
std::string FindFileNoCase(std::string_view path);

// Creates every folder along the path; an existing folder is accepted.
bool CreateDirectoryTree(std::string_view path);
// Deletes the files of a folder unless keepFiles, and with recursive its sub-folders the
// same way (each removed when it ends up empty). A symbolic link is removed as an entry,
// never followed, so nothing outside the tree is touched. With keepFolder, true when the
// folder could be listed; otherwise true when the folder itself was removed (it must end
// up empty). Refuses "", the root and the home folder.
bool DeleteDirectoryTree(std::string_view folder, bool keepFiles, bool recursive, bool keepFolder);
// False when `from` does not exist or `to` cannot be created; copies every file of
// `from` into `to` (replacing files of the same name) and with recursive every sub-folder.
// Symbolic links are skipped.
bool CopyDirectoryTree(std::string_view from, std::string_view to, bool recursive);
// 0 when the path does not exist; 1 for a file; for a folder the number of its files (not
// folders) matching `pattern` (empty: every file).
uint32_t CountFiles(std::string_view path, std::string_view pattern = "*.*");

// Creates an empty file "~KV..." in the temporary folder ($TMPDIR, else /tmp; created when
// missing) and returns its path.
bool MakeTempFileName(std::string& out);

// A file name made from the MD5 of the first 1023 bytes of `text`: the 16 digest bytes in
// base64 (24 characters ending "==") made safe with CleanFileName ('/' becomes '-'),
// placed in `folder` with BuildPath and '\' when a folder is given, and followed by '.'
// and the text's extension when it has one. The same text gives the same name on every
// run and machine.
std::string MakeHashedFileName(std::string_view text, std::string_view folder);

// Files that ship with the program (platform::FindResourceFile) stand in for embedded
// resources. LoadResourceData reads one whole; false when missing.
bool LoadResourceData(std::string_view name, std::string& out);
// Writes the resource's bytes to fileName when that file does not exist, or when force;
// true when written.
bool WriteResourceToFile(std::string_view fileName, std::string_view name, bool force);

// "Error Code: %lu\r\n%s" (or `format`, whose first "%lu" takes the code and first "%s"
// the system's text for it) for an errno value.
std::string FormatErrorText(uint32_t code, const char* format = nullptr);
