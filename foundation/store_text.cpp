/*
 * Parses numbers, compares and hashes text without regard to ASCII case, and loads and saves whole
 * settings files. Without a password both file functions hand over to the platform layer; with one
 * they go through CDiskFile, and saving then does its own temporary file, rename and folder sync.
 */
#include "foundation/store_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "foundation/disk_file.h"
#include "platform/files.h"

uint32_t ParseUlong32(std::string_view text, int base, size_t* consumed) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // The prefix is skipped only when a hex digit follows, so "0xg" parses as the number 0 with one
  // character consumed.
  if (base == 16 && i + 2 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
      HexDigitValue(text[i + 2]) >= 0) {
    i += 2;
  }
  uint64_t value = 0;
  bool overflow = false;
  const size_t start = i;
  for (; i < n; ++i) {
    const int d = HexDigitValue(text[i]);
    if (d < 0 || d >= base) break;
    value = value * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    if (value > 0xFFFFFFFFu) {
      overflow = true;
      // Clamping keeps the next multiplication within 64 bits, while the loop still consumes the
      // remaining digits.
      value = 0xFFFFFFFFu;
    }
  }
  if (i == start) {
    if (consumed) *consumed = 0;
    return 0;
  }
  if (consumed) *consumed = i;
  // Overflow is tested before the sign, so "-4294967296" gives 0xFFFFFFFF, as "-1" does by
  // negation.
  if (overflow) return 0xFFFFFFFFu;
  const uint32_t v = static_cast<uint32_t>(value);
  return negative ? static_cast<uint32_t>(0u - v) : v;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

size_t HashNoCase(std::string_view text) {
  uint64_t h = 14695981039346656037ull;  // FNV-1a
  for (char c : text) {
    // Folding must match EqualNoCase, or equal names would hash differently.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  }
  return static_cast<size_t>(h);
}

bool ReadStoreFile(const std::string& path, const char* password, std::string& out) {
  out.clear();
  if (!password || !*password) return platform::ReadWholeFile(path, out) && !out.empty();
  CDiskFile file;
  file.SetPassword(password);
  if (!file.OpenExisting(path, CDiskFile::GENERIC_READ)) return false;
  const uint64_t size = file.GetSize();
  if (size == 0 || size > 0x7FFFFFFF) return false;
  out.resize(size);
  uint32_t got = 0;
  // A short read counts as a failure, and the buffer is emptied so that no partial content gets
  // out.
  if (!file.Read(out.data(), static_cast<uint32_t>(size), &got) || got != size) {
    out.clear();
    return false;
  }
  return true;
}

bool WriteStoreFile(const std::string& path, const char* password, std::string_view bytes) {
  if (!password || !*password) return platform::AtomicReplaceFile(path, bytes, platform::FileAccess::kPrivate);
  const std::string target = platform::NativePath(path);
  std::string temp = platform::TempFilePattern(target);
  // mkostemp creates the file under a unique name; its descriptor is closed at once because
  // CDiskFile opens the file again by name.
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  CDiskFile file;
  file.SetPassword(password);
  bool ok = file.OpenNew(temp, CDiskFile::GENERIC_WRITE) &&
            (bytes.empty() || file.Write(bytes.data(), static_cast<uint32_t>(bytes.size())));
  int err = ok ? 0 : file.LastError();
  // Close runs even after a failed write, but its error is taken only if nothing failed earlier,
  // so the first cause is kept.
  if (!file.Close() && ok) {
    ok = false;
    err = file.LastError();
  }
  if (ok && rename(temp.c_str(), target.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (ok && !platform::SyncParentFolder(target)) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    unlink(temp.c_str());
    // The saved code is put back because unlink may change errno.
    errno = err ? err : EIO;
  }
  return ok;
}
