#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "foundation/event_log.h"
#include "platform/files.h"
#include "platform/spawn.h"
#include "platform/ticks.h"
#include "webserver/http_connection.h"

namespace {

constexpr size_t kPieceBytes = 65536;
constexpr size_t kStderrKept = 512;

std::string ProgramFolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

bool CHttpConnection::RunCgi(HTTPREQUEST& request, const std::string& exe, const std::string& params,
                             platform::UniqueFd file) {
  const std::string program = platform::NativePath(exe);
  struct stat st {};
  if (program.empty() || stat(program.c_str(), &st) != 0) {
    LogMessage("Web Server", ("The CGI program \"" + program + "\" does not exist").c_str(), nullptr, kLogError);
    return false;
  }

  // The program, the requested file and the extra arguments, each an argument of its
  // own: no shell ever sees the request. The file is the one the server opened and
  // checked, handed over open and named through its descriptor: its name could be made
  // to point elsewhere by the time the program opened it.
  std::vector<std::string> argv = {program, "/dev/fd/" + std::to_string(platform::kPassedFd)};
  for (auto& a : platform::SplitArguments(params)) argv.push_back(std::move(a));

  platform::SpawnedChild child;
  const int err = platform::SpawnWithPipes(argv, {}, ProgramFolderOf(program), child, file.Get());
  file.Reset();
  if (err != 0) {
    SendStatus(500);
    LogRequest(500, request);
    SendErrorPage("Error 500 : CGI Error : " + std::to_string(err));
    return false;
  }

  const uint64_t deadline = platform::TickCount() + ctx_.cgiTimeoutMs;
  uint64_t sent = 0;
  bool outOpen = true, errOpen = true, ended = false, clientGone = false;
  int status = 0;
  std::string errText;
  char piece[kPieceBytes];
  while (!ended) {
    const uint64_t now = platform::TickCount();
    if (now >= deadline) break;
    if (!outOpen && !errOpen) {
      // Output has ended: wait for the program itself, within the limit.
      if (platform::TryReap(child.pid, status)) {
        ended = true;
        break;
      }
      if (stop_ && stop_->Wait(10)) break;
      continue;
    }
    pollfd fds[3];
    nfds_t n = 0;
    int outIndex = -1, errIndex = -1;
    if (outOpen) {
      outIndex = static_cast<int>(n);
      fds[n++] = {child.stdoutFd, POLLIN, 0};
    }
    if (errOpen) {
      errIndex = static_cast<int>(n);
      fds[n++] = {child.stderrFd, POLLIN, 0};
    }
    const int stopIndex = static_cast<int>(n);
    fds[n++] = {stop_ ? stop_->Fd() : -1, POLLIN, 0};
    const int remaining = static_cast<int>(deadline - now);
    const int r = poll(fds, n, remaining);
    if (r < 0 && errno != EINTR) break;
    if (r <= 0) continue;
    if (fds[stopIndex].revents) break;
    if (outIndex >= 0 && fds[outIndex].revents) {
      const ssize_t got = read(child.stdoutFd, piece, sizeof piece);
      if (got > 0) {
        // The program writes the whole reply itself; it goes out as it comes.
        if (!clientGone && !Send(std::string_view(piece, static_cast<size_t>(got)))) clientGone = true;
        if (out_) out_->Flush();
        sent += static_cast<uint64_t>(got);
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        outOpen = false;
      }
    }
    if (errIndex >= 0 && fds[errIndex].revents) {
      const ssize_t got = read(child.stderrFd, piece, sizeof piece);
      if (got > 0) {
        if (errText.size() < kStderrKept) errText.append(piece, std::min<size_t>(static_cast<size_t>(got), kStderrKept - errText.size()));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        errOpen = false;
      }
    }
  }
  close(child.stdoutFd);
  close(child.stderrFd);
  if (!ended) {
    platform::EndChildTree(child.pid);
    platform::Reap(child.pid, status);
  }
  if (!errText.empty()) {
    LogMessage("Web Server", ("CGI program \"" + program + "\" wrote to its error output: " + errText).c_str(), nullptr,
               kLogWarning);
  }
  request.bytesSent = sent;
  if (ended && sent > 0) {
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
      LogMessage("Web Server", ("CGI program \"" + program + "\" ended with exit code " +
                                std::to_string(WEXITSTATUS(status))).c_str(), nullptr, kLogWarning);
    }
    return true;
  }
  if (sent > 0) {
    // Part of the program's reply is already out; a status line now would only
    // corrupt it, so the reply ends here and the failure goes to the logs.
    LogRequest(500, request);
    LogMessage("Web Server", ("CGI program \"" + program + "\" timed out and was terminated").c_str(), nullptr,
               kLogWarning);
    return false;
  }
  SendStatus(500);
  LogRequest(500, request);
  SendErrorPage(ended ? "Error 500 : CGI Failed to produce any data" : "Error 500 : CGI Timed out");
  return false;
}
