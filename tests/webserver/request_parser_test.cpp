/*
 * Checks how the bytes of an HTTP request become an HTTPREQUEST, and when enough bytes have
 * arrived to parse them. Parse hands a whole text to ParseRequest and returns the filled
 * structure, whose method, path, version, headers and parameters the tests compare.
 * RequestComplete is tested on its own with texts broken off at different points.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "webserver/http_request.h"

namespace {

// Callers that pass no ok look only at the fields; the result of ParseRequest is then dropped.
HTTPREQUEST Parse(const std::string& text, bool* ok = nullptr) {
  HTTPREQUEST r;
  const bool parsed = ParseRequest(text.c_str(), text.size(), r);
  if (ok) *ok = parsed;
  return r;
}

TEST(ParseRequest, MethodsPathVersionAndHeaders) {
  struct Case {
    const char* text;
    uint32_t method;
    const char* path;
    uint32_t version;
  } cases[] = {
      {"GET /index.htm HTTP/1.0\r\n\r\n", kHttpGet, "/index.htm", 0x10000},
      {"get / HTTP/1.1\r\n\r\n", kHttpGet, "/", 0x10001},
      {"HEAD /a.jpg HTTP/1.0\r\n\r\n", kHttpHead, "/a.jpg", 0x10000},
      {"post /x HTTP/1.0\r\n\r\n", kHttpPost, "/x", 0x10000},
      {"PUT /x HTTP/1.0\r\n\r\n", 0, "/x", 0x10000},
      {"GET /\r\n", kHttpGet, "/", 0},
      {"GET http://example.com/cam/1.jpg HTTP/1.0\r\n\r\n", kHttpGet, "/cam/1.jpg", 0x10000},
      {"GET http://example.com HTTP/1.0\r\n\r\n", kHttpGet, "/", 0x10000},
      {"GET /a%20b%2Fc HTTP/1.0\r\n\r\n", kHttpGet, "/a b/c", 0x10000},
      {"GET /100%%25 HTTP/1.0\r\n\r\n", kHttpGet, "/100%25", 0x10000},
      {"GET /\"a%20b\" HTTP/1.0\r\n\r\n", kHttpGet, "/a%20b", 0x10000},
  };
  for (const auto& c : cases) {
    bool ok = false;
    HTTPREQUEST r = Parse(c.text, &ok);
    SCOPED_TRACE(c.text);
    EXPECT_TRUE(ok);
    EXPECT_EQ(r.method, c.method);
    EXPECT_EQ(r.path, c.path);
    EXPECT_EQ(r.version, c.version);
    // The decoded path is also stored among the headers, under "Doc".
    EXPECT_EQ(r.headers.Get("Doc"), c.path);
    EXPECT_FALSE(r.badPath);
  }
  bool ok = true;
  Parse("GET", &ok);
  EXPECT_FALSE(ok);
  Parse("GETX", &ok);
  EXPECT_FALSE(ok);  // no blank after the method

  HTTPREQUEST r = Parse("GET / HTTP/1.0\r\nUser-Agent: curl/8\r\nReferer:  http://x/\r\nX-Fold: a\r\n  b\r\n\r\n");
  EXPECT_EQ(r.headers.Get("user-agent"), "curl/8");
  EXPECT_EQ(r.headers.Get("REFERER"), "http://x/");
  // Joining a folded line drops the line break but keeps the blanks that begin the next line.
  EXPECT_EQ(r.headers.Get("X-Fold"), "a  b");
  HTTPREQUEST lf = Parse("GET / HTTP/1.0\nHost: h\n\n");
  EXPECT_EQ(lf.headers.Get("Host"), "h");
}

// Parsing goes on, but the path is left empty so that no half-decoded name can be used. A decoded
// NUL would end a C string early: "/x.txt%00.jpg" would look like a .jpg and open x.txt.
TEST(ParseRequest, MalformedEscapesAndNulMarkThePathBad) {
  for (const char* text : {"GET /x.txt%00.jpg HTTP/1.0\r\n\r\n", "GET /%zz HTTP/1.0\r\n\r\n", "GET /a% HTTP/1.0\r\n\r\n",
                           "GET /a%4 HTTP/1.0\r\n\r\n"}) {
    HTTPREQUEST r = Parse(text);
    SCOPED_TRACE(text);
    EXPECT_TRUE(r.badPath);
    EXPECT_TRUE(r.path.empty());
    EXPECT_EQ(r.method, kHttpGet);
  }
}

TEST(ParseRequest, QueryIsSplitBeforeDecoding) {
  HTTPREQUEST r = Parse("GET /chat.htm?chatmsg=a%26b%3Dc+d&chatname=Jo%20&flag&x=%zz HTTP/1.0\r\n\r\n");
  EXPECT_EQ(r.path, "/chat.htm");
  // "%26" and "%3D" are data here; decoding before the split would have cut the value at '&'.
  EXPECT_EQ(r.params.Get("chatmsg"), "a&b=c d");
  EXPECT_EQ(r.params.Get("chatname"), "Jo ");
  EXPECT_TRUE(r.params.Has("flag"));
  // Unlike in the path, a malformed escape in a parameter is kept as it stands.
  EXPECT_EQ(r.params.Get("x"), "%zz");
  EXPECT_EQ(r.params.Count(), 4u);
  // An encoded '?' belongs to the path, not to a query.
  HTTPREQUEST q = Parse("GET /a%3Fb=c HTTP/1.0\r\n\r\n");
  EXPECT_EQ(q.path, "/a?b=c");
  EXPECT_EQ(q.params.Count(), 0u);
}

TEST(ParseRequest, PostBodyWithinTheBuffer) {
  HTTPREQUEST r = Parse(
      "POST /login.act HTTP/1.0\r\nContent-Length: 24\r\n\r\npassword=p%26ss+w&x=1\r\n");
  EXPECT_EQ(r.method, kHttpPost);
  EXPECT_EQ(r.params.Get("password"), "p&ss w");
  // The line break after the body is not part of the last value.
  EXPECT_EQ(r.params.Get("x"), "1");
  // Without a Content-Length the body is still read for parameters.
  HTTPREQUEST empty = Parse("POST /login.act HTTP/1.0\r\n\r\npassword=");
  EXPECT_TRUE(empty.params.Has("password"));
  EXPECT_EQ(empty.params.Get("password"), "");
}

TEST(ParseRequest, LongTargetIsCutAt4095) {
  const std::string target = "/" + std::string(5000, 'a');
  HTTPREQUEST r = Parse("GET " + target + " HTTP/1.0\r\n\r\n");
  EXPECT_EQ(r.path.size(), HTTPREQUEST::kMaxPath);
}

// A request line without a version is complete at its line end, while one with a version needs the
// blank line too. With "Content-length: 5", two body bytes are not enough and five are.
TEST(RequestComplete, WaitsForTheEndOfTheHeadersAndTheBody) {
  struct Case {
    const char* text;
    bool complete;
  } cases[] = {
      {"GET /ind", false},
      {"GET /index.htm HTTP/1.0\r\n", false},
      {"GET /index.htm HTTP/1.0\r\nHost: x\r\n", false},
      {"GET /index.htm HTTP/1.0\r\n\r\n", true},
      {"GET / HTTP/1.0\n\n", true},
      {"GET /\r\n", true},
      {"POST /a HTTP/1.0\r\nContent-length: 5\r\n\r\nab", false},
      {"POST /a HTTP/1.0\r\nContent-length: 5\r\n\r\nabcde", true},
      {"POST /a HTTP/1.0\r\n\r\n", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RequestComplete(c.text, strlen(c.text)), c.complete) << c.text;
  }
  // At kMaxRequestBytes a request counts as complete even without a line end, so nothing waits for
  // more.
  const std::string full(kMaxRequestBytes, 'a');
  EXPECT_TRUE(RequestComplete(full.data(), full.size()));
}

}  // namespace
