// Request parser, path mapper and chat text conversion on arbitrary bytes.
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "webserver/http_connection.h"
#include "webserver/http_request.h"
#include "webserver/path_map.h"

namespace {

// Feeds arbitrary bytes to the request parser, the path mapper, the text-to-HTML conversion and
// the access-line formatter, and aborts when a checked result breaks a rule. A temporary directory
// tree, built once and shared by later inputs, gives the mapper real files plus a symlink that
// leads out of the mapped folder. Input that does not parse ends the run early; otherwise the
// parsed request drives the later steps.
struct Tree {
  std::string root, docs, outside;
  Tree() {
    char pattern[] = "/tmp/fuzz-http-XXXXXX";
    root = mkdtemp(pattern);
    docs = root + "/docs";
    outside = root + "/outside";
    mkdir(docs.c_str(), 0700);
    mkdir((docs + "/sub").c_str(), 0700);
    mkdir(outside.c_str(), 0700);
    for (const char* f : {"/index.htm", "/a.txt", "/sub/index.htm", "/sub/b.jpg", "/Default.mfp"}) {
      if (FILE* fp = fopen((docs + f).c_str(), "w")) fclose(fp);
    }
    if (FILE* fp = fopen((outside + "/secret").c_str(), "w")) fclose(fp);
    if (symlink((outside + "/secret").c_str(), (docs + "/link").c_str()) != 0) abort();
    char real[PATH_MAX];
    // The prefix test on mapped files compares resolved paths, so docs must be resolved too: if
    // /tmp were itself a symlink, nothing would match.
    if (!realpath(docs.c_str(), real)) abort();
    docs = real;
  }
  ~Tree() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Tree tree;
  const size_t n = size < kMaxRequestBytes ? size : kMaxRequestBytes;
  std::string text(reinterpret_cast<const char*>(data), n);
  RequestComplete(text.c_str(), text.size());
  HTTPREQUEST request;
  if (!ParseRequest(text.c_str(), text.size(), request)) return 0;
  if (request.path.size() > HTTPREQUEST::kMaxPath) abort();

  const FolderMapList map = {{"cameras", tree.docs + "/sub"}, {"", tree.docs}};
  std::string file;
  if (!request.badPath && MapFile(request.path, map, tree.root + "/program", file)) {
    char real[PATH_MAX];
    if (!realpath(file.c_str(), real)) abort();
    const std::string r = real;
    // The slash in the prefix keeps a sibling such as docs2 from passing as docs.
    if (r.compare(0, tree.docs.size() + 1, tree.docs + "/") != 0) abort();  // escaped the mapped folder
    if (FileExtension(r) == "mfp") abort();
  }

  // Ranges from 64 to 575, so that the limit cuts the output at varied places: 600 input bytes
  // give 64 + 88 = 152.
  const size_t capacity = 64 + (size % 512);
  std::string html;
  HtmlFromText(html, capacity, request.params.Get("chatmsg").empty() ? text : request.params.Get("chatmsg"), true);
  if (html.size() > capacity) abort();
  // Inside every href the value is closed by our own quote only.
  for (size_t p = html.find("href=\""); p != std::string::npos; p = html.find("href=\"", p + 1)) {
    const size_t end = html.find('"', p + 6);
    if (end == std::string::npos) abort();
    if (html.find_first_of("<>'", p + 6) < end) abort();
  }
  FormatAccessLine(200, request, 0);
  return 0;
}
