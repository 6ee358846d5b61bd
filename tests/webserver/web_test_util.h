#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "fake_host.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "webserver/server_log.h"
#include "webserver/web_server.h"

// Connects to the server on 127.0.0.1; -1 on failure.
inline int ConnectLoopback(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Reads until the server closes (`closed` then says so) or timeoutMs passes without data.
inline std::string ReadAll(int fd, int timeoutMs = kPatienceMs, bool* closed = nullptr) {
  std::string out;
  char buf[65536];
  if (closed) *closed = false;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) break;
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      if (closed) *closed = true;
      break;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// Sends the bytes (then half-closes when asked) and reads the whole reply.
inline std::string RawRequest(int port, const std::string& bytes, int timeoutMs = kPatienceMs, bool halfClose = false) {
  const int fd = ConnectLoopback(port);
  if (fd < 0) return "<connect failed>";
  send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  if (halfClose) shutdown(fd, SHUT_WR);
  std::string reply = ReadAll(fd, timeoutMs);
  close(fd);
  return reply;
}

// Runs a shell command line of the test and returns its standard output.
inline std::string RunCommand(const std::string& command, int* exitCode = nullptr) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = pclose(p);
  if (exitCode) *exitCode = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

inline std::string Body(const std::string& reply) {
  const size_t end = reply.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : reply.substr(end + 4);
}

// A small pattern match: '#' is a digit, '@' a letter, '*' any run of bytes; the rest
// stands for itself. (std::regex trips the compiler's warnings under the sanitizers.)
inline bool Like(std::string_view text, std::string_view pattern) {
  if (pattern.empty()) return text.empty();
  const char p = pattern[0];
  if (p == '*') {
    for (size_t i = 0; i <= text.size(); ++i) {
      if (Like(text.substr(i), pattern.substr(1))) return true;
    }
    return false;
  }
  if (text.empty()) return false;
  const unsigned char c = static_cast<unsigned char>(text[0]);
  const bool ok = p == '#' ? (c >= '0' && c <= '9') : p == '@' ? ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') : c == p;
  return ok && Like(text.substr(1), pattern.substr(1));
}

inline std::string StatusLine(const std::string& reply) { return reply.substr(0, reply.find("\r\n")); }

// A running server on an ephemeral port, with a fake host, a program folder and a
// document folder mapped as the root.
struct WebServerFixture {
  TempDir program;
  TempDir docs;
  FakeWebHost host;
  CServerLog log;
  std::unique_ptr<CWebServer> server;
  int port = 0;

  explicit WebServerFixture(bool mapRoot = true, const CConnectionPool::Limits& limits = {},
                            uint32_t cgiTimeoutMs = 30000) {
    host.programFolder = program.path();
    if (mapRoot) host.folderMap.emplace_back("", docs.path());
    server = std::make_unique<CWebServer>(&host, &log, limits);
    server->Context().cgiTimeoutMs = cgiTimeoutMs;
  }
  bool Start() {
    if (!server->Start(0, 16)) return false;
    port = server->Port();
    return port > 0;
  }
  std::string Get(const std::string& target, const std::string& extra = "") {
    return RawRequest(port, "GET " + target + " HTTP/1.0\r\n" + extra + "\r\n");
  }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
};
