#include "platform/secret_box.h"

#include <dirent.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/files.h"
#include "platform/late_library.h"
#include "platform/program_folder.h"

namespace platform {

namespace {

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

// libsodium, loaded at the first use of a secret rather than with the program.
struct SodiumLibrary : LateTable {
  decltype(&::sodium_init) init = nullptr;
  decltype(&::randombytes_buf) randombytes_buf = nullptr;
  decltype(&::sodium_memcmp) memcmp = nullptr;
  decltype(&::crypto_generichash) generichash = nullptr;
  decltype(&::sodium_bin2hex) bin2hex = nullptr;
  decltype(&::crypto_secretbox_easy) secretbox_easy = nullptr;
  decltype(&::crypto_secretbox_open_easy) secretbox_open_easy = nullptr;
  decltype(&::sodium_base64_encoded_len) base64_encoded_len = nullptr;
  decltype(&::sodium_bin2base64) bin2base64 = nullptr;
  decltype(&::sodium_base642bin) base642bin = nullptr;
};

const SodiumLibrary& Sodium() {
  static const SodiumLibrary library = [] {
    SodiumLibrary l = LoadLateTable<SodiumLibrary>("libsodium.so.23", [](LateLibrary& lib, SodiumLibrary& t) {
      lib.Find("sodium_init", t.init)
          .Find("randombytes_buf", t.randombytes_buf)
          .Find("sodium_memcmp", t.memcmp)
          .Find("crypto_generichash", t.generichash)
          .Find("sodium_bin2hex", t.bin2hex)
          .Find("crypto_secretbox_easy", t.secretbox_easy)
          .Find("crypto_secretbox_open_easy", t.secretbox_open_easy)
          .Find("sodium_base64_encoded_len", t.base64_encoded_len)
          .Find("sodium_bin2base64", t.bin2base64)
          .Find("sodium_base642bin", t.base642bin);
    });
    if (!l.usable) {
      l.why = "The cryptography library cannot be used: " + l.why;
    } else if (l.init() < 0) {
      l.usable = false;
      l.why = "The cryptography library cannot start";
    }
    return l;
  }();
  return library;
}

// Loads libsodium at the first call; false (with the reason) when it cannot be had.
bool SodiumReady(std::string* why = nullptr) { return Sodium().Ready(why); }

// Wiped so that the compiler cannot drop the stores; needs no library.
void Wipe(void* data, size_t size) { explicit_bzero(data, size); }

// Serialises the creation of the key file within the process; between processes the
// link in CreateKey decides.
std::mutex gKeyMutex;

constexpr const char* kKeyName = "secret.key";
// Keys of program folders adopted beside a key of their own: "earlier-<hash>.key".
constexpr const char* kEarlierPrefix = "earlier-";
constexpr const char* kEarlierSuffix = ".key";

std::string ConfigFolder() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') return std::string(xdg) + "/peltrane";
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.config/peltrane";
  return {};
}

// Reads an existing key file; 1 read, 0 missing, -1 refused or broken.
int ReadKey(const std::string& path, Key& key, std::string& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return 0;
    error = "The key file " + path + " cannot be opened: " + ErrnoText(errno);
    return -1;
  }
  struct stat st {};
  int result = -1;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "The key file " + path + " is not a regular file";
  } else if (st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    error = "The key file " + path + " may be read by others; it must belong to this user with mode 0600";
  } else if (st.st_size != static_cast<off_t>(key.size()) || ReadFull(fd, key.data(), key.size()) !=
                                                                   static_cast<long long>(key.size())) {
    error = "The key file " + path + " is damaged";
  } else {
    result = 1;
  }
  close(fd);
  return result;
}

// Writes a key file; the key appears whole or not at all (link of a finished temporary
// file). 1 written, 0 a file of that name exists already (left as it is), -1 failed.
int WriteKeyFile(const std::string& folder, const std::string& path, const Key& key, std::string& error) {
  if (!MakeFolders(folder, 0700)) {
    error = "The folder " + folder + " cannot be created: " + ErrnoText(errno);
    return -1;
  }
  std::string temp = folder + "/.secret.keyXXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) {
    error = "The key file cannot be created in " + folder + ": " + ErrnoText(errno);
    return -1;
  }
  bool ok = fchmod(fd, 0600) == 0 && WriteAll(fd, key.data(), key.size()) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  int result = -1;
  if (!ok) {
    error = "The key file cannot be written: " + ErrnoText(errno);
  } else if (link(temp.c_str(), path.c_str()) == 0) {
    result = SyncParentFolder(path) ? 1 : -1;
    if (result < 0) error = "The key file " + path + " cannot be flushed: " + ErrnoText(errno);
  } else if (errno == EEXIST) {
    result = 0;
  } else {
    error = "The key file " + path + " cannot be created: " + ErrnoText(errno);
  }
  unlink(temp.c_str());
  return result;
}

// Creates the key file; a key made at the same moment by another process wins.
int CreateKey(const std::string& folder, const std::string& path, Key& key, std::string& error) {
  Key fresh;
  Sodium().randombytes_buf(fresh.data(), fresh.size());
  int result = WriteKeyFile(folder, path, fresh, error);
  if (result == 1) key = fresh;
  else if (result == 0) result = ReadKey(path, key, error);
  Wipe(fresh.data(), fresh.size());
  return result;
}

// The keys of program folders adopted beside the user's own key.
std::vector<Key> EarlierKeys(const std::string& folder) {
  std::vector<Key> keys;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return keys;
  const size_t prefix = std::strlen(kEarlierPrefix), suffix = std::strlen(kEarlierSuffix);
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name.size() <= prefix + suffix || name.compare(0, prefix, kEarlierPrefix) != 0 ||
        name.compare(name.size() - suffix, suffix, kEarlierSuffix) != 0)
      continue;
    Key key;
    std::string ignored;  // a damaged or exposed earlier key is no key
    if (ReadKey(folder + "/" + name, key, ignored) == 1) keys.push_back(key);
  }
  closedir(dir);
  return keys;
}

bool GetKey(Key& key, std::string& error) {
  if (!SodiumReady(&error)) return false;
  const std::string folder = ConfigFolder();
  if (folder.empty()) {
    error = "No folder for the key file (HOME is not set)";
    return false;
  }
  const std::string path = folder + "/" + kKeyName;
  // Read afresh every time (passwords are read rarely), so a key file whose permissions
  // were widened or that was replaced is noticed at once.
  std::lock_guard<std::mutex> lock(gKeyMutex);
  int got = ReadKey(path, key, error);
  if (got == 0) got = CreateKey(folder, path, key, error);
  return got == 1;
}

}  // namespace

std::string SecretKeyFolder() { return ConfigFolder(); }

std::string SecretKeyPath() {
  const std::string folder = ConfigFolder();
  return folder.empty() ? std::string() : folder + "/" + kKeyName;
}

int AdoptOldSecretKey(const std::string& programFolder, std::string* message) {
  std::string why;
  const auto fail = [&](const std::string& text) {
    if (message) *message = text;
    return -1;
  };
  const std::string old = NativePath(programFolder) + "/" + kKeyName;
  const std::string folder = ConfigFolder();
  if (folder.empty()) return 0;
  const std::string path = folder + "/" + kKeyName;
  if (programFolder.empty() || old == path) return 0;
  std::lock_guard<std::mutex> lock(gKeyMutex);
  Key oldKey, current;
  const int found = ReadKey(old, oldKey, why);
  if (found == 0) return 0;
  if (found < 0 || !SodiumReady(&why)) return fail(why + "; it stays where it is");
  int have = ReadKey(path, current, why);
  if (have == 0) {
    have = WriteKeyFile(folder, path, oldKey, why);
    if (have == 0) have = ReadKey(path, current, why);  // made meanwhile by another process
    else if (have == 1) current = oldKey;
  }
  bool kept = have == 1;
  if (kept && Sodium().memcmp(current.data(), oldKey.data(), oldKey.size()) != 0) {
    // The user has a key already: the folder's passwords were sealed under the other one,
    // which is kept beside it, named after its hash so that it is kept once.
    unsigned char hash[8];
    Sodium().generichash(hash, sizeof hash, oldKey.data(), oldKey.size(), nullptr, 0);
    char hex[2 * sizeof hash + 1];
    Sodium().bin2hex(hex, sizeof hex, hash, sizeof hash);
    kept = WriteKeyFile(folder, folder + "/" + kEarlierPrefix + hex + kEarlierSuffix, oldKey, why) >= 0;
  }
  Wipe(oldKey.data(), oldKey.size());
  Wipe(current.data(), current.size());
  if (!kept) return fail(why + "; the key file " + old + " stays where it is");
  if (unlink(old.c_str()) != 0) {
    return fail("The key file " + old + " was copied to " + folder + " but cannot be removed: " + ErrnoText(errno));
  }
  SyncParentFolder(old);
  if (message) *message = "The key file of " + NativePath(programFolder) + " was moved to " + folder;
  return 1;
}

bool SealSecret(std::string_view plain, std::string& sealed, std::string* error) {
  sealed.clear();
  std::string why;
  Key key;
  if (!GetKey(key, why)) {
    if (error) *error = why;
    return false;
  }
  std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
  unsigned char* nonce = box.data();
  Sodium().randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  Sodium().secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.data()),
                        plain.size(), nonce, key.data());
  Wipe(key.data(), key.size());
  const size_t textSize = Sodium().base64_encoded_len(box.size(), sodium_base64_VARIANT_ORIGINAL);
  sealed.resize(textSize);
  Sodium().bin2base64(sealed.data(), textSize, box.data(), box.size(), sodium_base64_VARIANT_ORIGINAL);
  sealed.resize(textSize - 1);  // without the terminator
  return true;
}

bool OpenSecret(std::string_view sealed, std::string& plain, std::string* error) {
  plain.clear();
  std::vector<unsigned char> box(sealed.size() / 4 * 3 + 3);
  size_t boxSize = 0;
  if (std::string why; !SodiumReady(&why)) {
    if (error) *error = why;
    return false;
  }
  if (Sodium().base642bin(box.data(), box.size(), sealed.data(), sealed.size(), nullptr, &boxSize, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      boxSize < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
    if (error) *error = "The protected value is malformed";
    return false;
  }
  std::string why;
  Key key;
  if (!GetKey(key, why)) {
    if (error) *error = why;
    return false;
  }
  const size_t cipherSize = boxSize - crypto_secretbox_NONCEBYTES;
  std::string out(cipherSize - crypto_secretbox_MACBYTES, '\0');
  const auto tryKey = [&](const Key& k) {
    return Sodium().secretbox_open_easy(reinterpret_cast<unsigned char*>(out.data()),
                                      box.data() + crypto_secretbox_NONCEBYTES, cipherSize, box.data(), k.data());
  };
  int rc = tryKey(key);
  Wipe(key.data(), key.size());
  if (rc != 0) {
    // Sealed in a program folder whose key was adopted beside this user's own.
    std::vector<Key> earlier;
    {
      std::lock_guard<std::mutex> lock(gKeyMutex);
      earlier = EarlierKeys(ConfigFolder());
    }
    for (Key& k : earlier) {
      if (rc != 0) rc = tryKey(k);
      Wipe(k.data(), k.size());
    }
  }
  if (rc != 0) {
    WipeSecret(out);
    if (error) {
      *error = "it was sealed with another key than the key file " + SecretKeyPath() +
               " (that file was lost or replaced, or the settings come from another user or machine)";
    }
    return false;
  }
  plain = std::move(out);
  return true;
}

bool SecretsEqual(std::string_view a, std::string_view b) {
  if (!SodiumReady()) return false;
  // Hash both to a fixed size first, so the comparison time tells nothing of the lengths
  // or of where the texts differ.
  unsigned char ha[crypto_generichash_BYTES], hb[crypto_generichash_BYTES];
  Sodium().generichash(ha, sizeof ha, reinterpret_cast<const unsigned char*>(a.data()), a.size(), nullptr, 0);
  Sodium().generichash(hb, sizeof hb, reinterpret_cast<const unsigned char*>(b.data()), b.size(), nullptr, 0);
  return Sodium().memcmp(ha, hb, sizeof ha) == 0;
}

void WipeSecret(std::string& secret) {
  if (!secret.empty()) Wipe(secret.data(), secret.size());
  secret.clear();
}

}  // namespace platform
