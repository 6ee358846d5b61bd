/*
 * Turns plain text into HTML within a byte limit, optionally making links of web and mail
 * addresses. HtmlFromText walks the text once and at each position appends either a whole anchor
 * or the form of one character, stopping at the first piece that does not fit, so no tag or entity
 * is cut. InsertText, in contrast, cuts its text at the exact byte.
 */
#include <cctype>
#include <cstring>

#include "webserver/http_connection.h"
#include "webserver/path_map.h"

namespace {

// Characters a link may run over: '!' to '}', except those that would end an
// attribute or start markup.
bool IsLinkChar(unsigned char c) { return c >= '!' && c <= '}' && c != '"' && c != '\'' && c != '<' && c != '>'; }
bool IsLinkEnd(unsigned char c) { return std::isalnum(c) || c == '_' || c == '/'; }
bool IsWordStart(unsigned char c) { return std::isalnum(c) || c == '_'; }

bool LinkStartsNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// The link run at the start of text, less trailing characters a link does not end with.
size_t LinkLength(std::string_view text) {
  size_t n = 0;
  while (n < text.size() && IsLinkChar(static_cast<unsigned char>(text[n]))) ++n;
  while (n > 0 && !IsLinkEnd(static_cast<unsigned char>(text[n - 1]))) --n;
  return n;
}

// Appends a piece only when it fits whole.
bool Append(std::string& out, size_t capacity, std::string_view piece) {
  if (out.size() + piece.size() > capacity) return false;
  out.append(piece);
  return true;
}

}  // namespace

size_t InsertText(std::string& output, size_t capacity, std::string_view text) {
  // Leaving here when the output is already full also keeps the unsigned subtraction below from
  // wrapping round.
  if (output.size() >= capacity || text.empty()) return output.size();
  const size_t room = capacity - output.size();
  output.append(text.substr(0, room));
  return output.size();
}

size_t HtmlFromText(std::string& output, size_t capacity, std::string_view text, bool withLinks) {
  const size_t before = output.size();
  static const char* const kLinkPrefixes[] = {"https://", "http://", "ftp://", "mailto:", "www.", "ftp."};
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (withLinks) {
      const std::string_view rest = text.substr(i);
      const char* prefix = nullptr;
      for (const char* p : kLinkPrefixes) {
        if (LinkStartsNoCase(rest, p)) {
          prefix = p;
          break;
        }
      }
      const bool wordStart = i == 0 || !IsWordStart(static_cast<unsigned char>(text[i - 1]));
      if (prefix) {
        const size_t n = LinkLength(rest);
        if (n > std::strlen(prefix)) {
          const std::string_view link = rest.substr(0, n);
          std::string href;
          // Without a scheme the browser would take the address as relative to the current page.
          // The visible text stays as typed.
          if (LinkStartsNoCase(link, "www.")) href = "http://";
          else if (LinkStartsNoCase(link, "ftp.")) href = "ftp://";
          href += link;
          std::string anchor = "<a href=\"" + HtmlEscape(href) + "\" target=\"_Launch\">";
          // Needs no limit, since Append checks the finished anchor as a whole. Links are off, so
          // the call does not nest further.
          HtmlFromText(anchor, SIZE_MAX, link, false);
          anchor += "</a>";
          if (!Append(output, capacity, anchor)) break;
          i += n;
          continue;
        }
      } else if (wordStart && IsWordStart(c)) {
        const size_t n = LinkLength(rest);
        const std::string_view word = rest.substr(0, n);
        const size_t at = word.find('@');
        if (at != std::string_view::npos && at > 0 && at + 1 < word.size()) {
          std::string anchor = "<a href=\"mailto:" + HtmlEscape(word) + "\" target=\"_Launch\">";
          HtmlFromText(anchor, SIZE_MAX, word, false);
          anchor += "</a>";
          if (!Append(output, capacity, anchor)) break;
          i += n;
          continue;
        }
      }
    }
    // Two blanks become a blank and "&nbsp;", as HTML would merge them. Control characters are
    // dropped with ok still true, so in "\r\n" only the '\n' yields a break.
    bool ok = true;
    if (c == '<') ok = Append(output, capacity, "&lt;");
    else if (c == '>') ok = Append(output, capacity, "&gt;");
    else if (c == '"') ok = Append(output, capacity, "&quot;");
    else if (c == ' ' && i > 0 && text[i - 1] == ' ') ok = Append(output, capacity, "&nbsp;");
    else if (c == '\n') ok = Append(output, capacity, "<br>\r\n");
    else if (c < 32 || c == 127) ok = true;
    else ok = Append(output, capacity, std::string_view(&text[i], 1));
    if (!ok) break;
    ++i;
  }
  return output.size() - before;
}

