#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Named text values of one request (its headers, or its query and form fields),
// found ignoring case. Used by one thread at a time.
class RequestVariables {
 public:
  static constexpr size_t kMaxName = 255;

  struct Variable {
    std::string name;
    std::string value;
  };

  // Replaces the value of a variable of that name, or adds one at the end.
  void Set(std::string_view name, std::string_view value);
  const Variable* Find(std::string_view name) const;
  bool Has(std::string_view name) const { return Find(name) != nullptr; }
  // The value, or empty when missing.
  std::string Get(std::string_view name) const;
  void Clear() { vars_.clear(); }
  size_t Count() const { return vars_.size(); }
  const std::vector<Variable>& All() const { return vars_; }

 private:
  std::vector<Variable> vars_;
};

// Method bits.
enum : uint32_t {
  kHttpGet = 1,
  kHttpPost = 2,
  kHttpHead = 4,
};

// One parsed request.
struct HTTPREQUEST {
  static constexpr size_t kMaxPath = 4095;

  uint32_t method = 0;
  std::string path;      // the decoded target without its query
  std::string filePath;  // the disk file the path maps to
  uint32_t http = 0;     // 1 when "HTTP" follows the target
  uint32_t version = 0;  // (major << 16) + minor
  uint64_t bytesSent = 0;
  uint32_t clientAddress = 0;  // IPv4, network byte order
  uint32_t clientPort = 0;
  RequestVariables params;
  RequestVariables headers;
  // The target held a malformed escape or a decoded NUL: it names no file.
  bool badPath = false;
};

// Requests are read into a buffer of this size, terminated after the bytes received.
constexpr size_t kRequestBufferSize = 4096;
constexpr size_t kMaxRequestBytes = kRequestBufferSize - 1;

// Whether the bytes received so far hold a whole request: the end of the headers
// (a blank line, CR LF or LF alone), and for POST the body that its Content-length
// announces, as far as it fits into the buffer. A full buffer counts as whole.
bool RequestComplete(const char* text, size_t count);

// Parses the request text. False for a text of 3 bytes or fewer or one without a
// blank after the method; true otherwise, also when no method was recognised.
bool ParseRequest(const char* text, size_t count, HTTPREQUEST& request);

// Decodes a request target: "%XX" becomes the byte, "%%" a '%', text between double
// quotes is taken literally without the quotes. False for a malformed escape or a
// decoded NUL.
bool DecodeTarget(std::string_view text, std::string& out);

// Splits application/x-www-form-urlencoded text on '&', then on the first '=', and
// decodes each name and value ('+' is a blank, "%XX" the byte) into the list.
void ParseFormPairs(std::string_view text, RequestVariables& vars);
