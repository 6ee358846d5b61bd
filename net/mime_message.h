#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/date_time.h"
#include "foundation/variable_list.h"

// Part flags.
enum : uint32_t {
  kMimeAttachment = 1,  // written with a Content-Disposition and counted as an attachment
  kMimeEncode = 2,      // the data is encoded while rendering
  kMimeCounted = 4,     // counted as an attachment without being one
};
enum : uint32_t { kMimeBase64 = 1 };

// One part of a message: its headers in the order they were set, and its data.
struct MIMEPART {
  CVariableList headers;
  uint32_t flags = 0;
  uint32_t encoding = 0;
  std::string contentType;
  std::string fileName;
  std::string boundary;  // the root part only
  std::string data;      // raw; encoded while rendering when flagged
};

// One e-mail message in memory: a "multipart/mixed" root with the address, date and
// MIME headers and a fixed preamble, a 7-bit text part and base64 attachments. Used by
// one thread at a time. A subject or display name outside ASCII goes as RFC 2047
// encoded words of UTF-8.
//
// Header values given by callers (subject, added headers, attachment names) that hold
// CR or LF are refused, so that no caller text can add headers or recipients.
class CMimeMessage {
 public:
  // The value of "X-MIME-Encoder".
  static constexpr const char* kEncoder = "Peltrane MIME Encoder 1.02";
  static constexpr const char* kPreamble =
      "This message is in MIME format. Since your mail\r\nreader does not understand this format, some or\r\nall of "
      "this message may not be legible.";

  CMimeMessage() = default;
  virtual ~CMimeMessage() = default;

  void Clear();
  // Starts a message (dropping any earlier one); null when the subject holds a line break.
  MIMEPART* Create(const char* to, const char* from, const char* subject);
  bool AddHeader(const char* name, const char* value);
  // A length of 0 means up to the NUL. ASCII text goes as it stands (7bit); a text with
  // bytes of 0x80 and above is UTF-8 and goes quoted-printable with charset "utf-8".
  MIMEPART* AddText(const char* text, uint32_t length);
  MIMEPART* AddAttachment(const char* fileName, const void* data, uint32_t length, uint32_t flags);

  // With a null buffer the size needed (with the terminating NUL; may exceed the rendered
  // size). Otherwise the count written including the NUL, or what fitted (no NUL).
  // 0 before Create.
  uint32_t Render(char* buffer, uint32_t size) const;
  std::string Render() const;
  // Replaces the file with the rendered message (written whole or not at all).
  bool SaveToFile(const char* path) const;

  MIMEPART* Root() const { return parts_.empty() ? nullptr : parts_.front().get(); }
  size_t PartCount() const { return parts_.size(); }
  const MIMEPART* Part(size_t i) const { return i < parts_.size() ? parts_[i].get() : nullptr; }
  uint32_t AttachmentCount() const { return attachments_; }
  uint32_t CountedCount() const { return counted_; }

  uint32_t m_priority = 3;

  // The "Date" value for a local time and its offset east of UTC in seconds.
  static std::string FormatDate(const SYSTEMTIME& local, long offsetSeconds);
  static std::string MakeBoundary();

 private:
  MIMEPART* AddPart(std::unique_ptr<MIMEPART> part);
  std::vector<std::unique_ptr<MIMEPART>> parts_;
  uint32_t attachments_ = 0;
  uint32_t counted_ = 0;
};

// The content type for a file name's extension (the text after the last '.', or the
// whole name), by prefix in table order; "application/octet-stream" and false when none.
bool GetMimeType(const char* fileName, std::string* contentType);

// True (and logged under "E-mail") when an address field's value ("To", "Cc", "Bcc",
// "From") holds a line break, which would add a header or another recipient.
bool RefuseAddressLineBreak(const char* field, const char* value);

// What is wrong with an address list as typed into a field (`field` names it: "To"), or
// empty when every entry is an address: a line break (pasted with the text), or an entry
// that is no address. Entries are separated by commas, semicolons or blanks. An empty list
// is no concern of this check.
std::string AddressListProblem(const char* field, const std::string& list);

// Finds the next address in a list: an optional quoted display name and local@domain
// over [A-Za-z0-9-._]. next receives the position after the domain.
bool FindAddress(const char* text, std::string* name, std::string* local, std::string* domain, size_t* next);
// "\"name\" <l@d>" or "<l@d>".
std::string FormatAddress(const std::string& name, const std::string& local, const std::string& domain);
// Every address of a list in its formatted form, joined by the separator.
std::string FormatAddressList(const char* list, const char* separator);
// The next address from position, as open + local@domain + close; returns the position
// after it, or 0 when there is none.
size_t ExtractAddress(const char* list, size_t position, const char* open, const char* close, std::string* out);
