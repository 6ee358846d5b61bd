#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "foundation/event_log.h"
#include "platform/ticks.h"
#include "web_test_util.h"

namespace {

// Scripts run through an interpreter wrapper of their own folder, as a handler of "CGI.cfg".
struct CgiFixture : WebServerFixture {
  TempDir tools;
  explicit CgiFixture(uint32_t timeoutMs = 30000) : WebServerFixture(true, {}, timeoutMs) {
    const std::string run = tools.Write("run.sh", "#!/bin/sh\nexec /bin/sh \"$@\"\n");
    chmod(run.c_str(), 0755);
    host.cgi = {{"txt", "/nonexistent", ""}, {"cgi", run, ""}};
  }
  void Script(const std::string& name, const std::string& body) { docs.Write(name, body); }
};

// A time limit that a script's start never reaches on a machine however busy, so that
// only the script's own stall runs into it.
constexpr uint32_t kCgiLimitMs = 10000;

// An extra argument that makes a sleep of a script known in the system's /proc (GNU
// sleep adds its arguments up): a pid that a script tells is one of its own process
// space, not the system's.
std::string SleepToken(int n) { return "0.000" + std::to_string(getpid()) + std::to_string(n); }

bool RunsWith(pid_t pid, const std::string& token) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string arg;
  while (std::getline(in, arg, '\0')) {
    if (arg == token) return true;
  }
  return false;  // gone, or ended and not yet reaped
}

std::vector<pid_t> ProcessesWith(const std::string& token) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    if (RunsWith(pid, token)) found.push_back(pid);
  }
  return found;
}

// Ends what a failing test left running (only processes that carry the token).
void EndLeftovers(const std::string& token) {
  for (pid_t pid : ProcessesWith(token)) kill(pid, SIGKILL);
}

bool NoChildrenLeft() {
  int status = 0;
  return waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

TEST(Cgi, ProgramWritesTheWholeReply) {
  CgiFixture f;
  f.Script("hello.cgi", "printf 'HTTP/1.0 200 OK\\r\\nContent-type: text/plain\\r\\n\\r\\n'\n"
                        "head -c 3000 /dev/zero | tr '\\0' z\n");
  f.Script("big.cgi", "printf 'HTTP/1.0 200 OK\\r\\n\\r\\n'\nhead -c 3145728 /dev/zero | tr '\\0' b\n");
  f.Script("stdin.cgi", "cat\nprintf 'HTTP/1.0 200 OK\\r\\n\\r\\nread'\n");
  f.Script("stderr.cgi", "head -c 102400 /dev/zero | tr '\\0' e >&2\nprintf 'HTTP/1.0 200 OK\\r\\n\\r\\nfine'\n");
  f.Script("fds.cgi", "printf 'HTTP/1.0 200 OK\\r\\n\\r\\n'\nfor d in /proc/$$/fd/*; do readlink $d; done\n");
  f.Script("three.cgi", "printf 'HTTP/1.0 200 OK\\r\\n\\r\\nsorry'\nexit 3\n");
  ASSERT_TRUE(f.Start());

  const std::string hello = f.Get("/hello.cgi");
  EXPECT_EQ(hello, "HTTP/1.0 200 OK\r\nContent-type: text/plain\r\n\r\n" + std::string(3000, 'z'));
  EXPECT_EQ(Body(RunCommand("curl --http0.9 -s -i " + f.Url("/big.cgi"))), std::string(3145728, 'b'));
  EXPECT_EQ(Body(f.Get("/stdin.cgi")), "read");
  EXPECT_EQ(Body(f.Get("/stderr.cgi")), "fine");
  const std::string fds = Body(f.Get("/fds.cgi"));
  EXPECT_EQ(fds.find("socket:"), std::string::npos) << fds;
  // Standard input, output and error, the mapped file handed over open, and the
  // interpreter's own open of it: nothing else.
  EXPECT_EQ(std::count(fds.begin(), fds.end(), '\n'), 5) << fds;
  // The program's own exit status comes through.
  GetMsgList().RemoveAll();
  EXPECT_EQ(Body(f.Get("/three.cgi")), "sorry");
  bool exitCode = false;
  for (const auto& e : GetMsgList().Entries()) exitCode = exitCode || e.message.find("ended with exit code 3") != std::string::npos;
  EXPECT_TRUE(exitCode);
  EXPECT_TRUE(NoChildrenLeft());
}

TEST(Cgi, ArgumentsAreAVectorNeverAShellLine) {
  CgiFixture f;
  f.host.cgi[1].params = "-x \"two words\"";
  const std::string name = "a b;$(touch pwn)`touch pwn2`.cgi";
  f.Script(name, "printf 'HTTP/1.0 200 OK\\r\\n\\r\\n%s|%s|%s|%s' "
                 "\"$(readlink -f \"$0\")\" \"$1\" \"$2\" \"$(pwd)\"\n");
  ASSERT_TRUE(f.Start());
  const std::string body = Body(f.Get("/a%20b%3B%24(touch%20pwn)%60touch%20pwn2%60.cgi"));
  EXPECT_EQ(body, f.docs.File(name) + "|-x|two words|" + f.tools.path());
  struct stat st {};
  EXPECT_NE(stat(f.tools.File("pwn").c_str(), &st), 0);
  EXPECT_NE(stat(f.docs.File("pwn").c_str(), &st), 0);
  EXPECT_NE(stat(f.tools.File("pwn2").c_str(), &st), 0);
}

TEST(Cgi, FailuresAnswerWithTheirPages) {
  CgiFixture f;
  f.Script("quiet.cgi", "exit 0\n");
  f.docs.Write("notes.txt", "x");
  const std::string plain = f.tools.Write("plain", "#!/bin/sh\necho hi\n");
  f.host.cgi.push_back({"noexec", plain, ""});
  f.docs.Write("thing.noexec", "x");
  ASSERT_TRUE(f.Start());
  const std::string quiet = f.Get("/quiet.cgi");
  EXPECT_EQ(StatusLine(quiet), "HTTP/1.0 500 Server Error");
  EXPECT_NE(quiet.find("Error 500 : CGI Failed to produce any data"), std::string::npos);
  const std::string noexec = f.Get("/thing.noexec");
  EXPECT_NE(noexec.find("Error 500 : CGI Error : 13"), std::string::npos) << noexec;
  GetMsgList().RemoveAll();
  EXPECT_EQ(f.Get("/notes.txt"), "");  // a handler whose program is missing answers nothing
  bool logged = false;
  for (const auto& e : GetMsgList().Entries()) logged = logged || e.message.find("/nonexistent") != std::string::npos;
  EXPECT_TRUE(logged);
  EXPECT_TRUE(NoChildrenLeft());
}

TEST(Cgi, TimeLimitKillsTheWholeGroup) {
  CgiFixture f(kCgiLimitMs);
  const std::string token = SleepToken(0);
  f.Script("slow.cgi", "printf 'HTTP/1.0 200 OK\\r\\n\\r\\npartial'\nsleep 60 " + token + " &\necho ran > '" +
                          f.docs.File("slow.cgi.ran") + "'\nsleep 60\n");
  f.Script("silent.cgi", "sleep 60\n");
  ASSERT_TRUE(f.Start());
  // Part of the reply was out: it ends there, with nothing appended to it.
  EXPECT_EQ(f.Get("/slow.cgi"), "HTTP/1.0 200 OK\r\n\r\npartial");
  const std::string silent = f.Get("/silent.cgi");
  EXPECT_NE(silent.find("Error 500 : CGI Timed out"), std::string::npos) << silent;
  ASSERT_FALSE(TempDir::Read(f.docs.File("slow.cgi.ran")).empty()) << "the script never ran to its sleep";
  EXPECT_TRUE(WaitUntil([&] { return ProcessesWith(token).empty(); })) << "the script's child outlived the limit";
  EndLeftovers(token);
  EXPECT_TRUE(NoChildrenLeft());
  f.server->Stop();
  const std::string weblog = TempDir::Read(f.program.File("Weblog.txt"));
  EXPECT_NE(weblog.find("\"/slow.cgi\" 500 26 "), std::string::npos) << weblog;
}

// A script that leaves a child behind in a session of its own, holding the script's
// output open: the reply ends with the script, and the child ends with it; at the time
// limit, the same.
TEST(Cgi, DescendantsEndWithTheScriptOrAtTheLimit) {
  struct Case {
    const char* name;
    uint32_t limitMs;
    const char* tail;  // after the reply is written
    bool timesOut;
  } cases[] = {{"leaves.cgi", 20000, "exit 0\n", false}, {"stays.cgi", kCgiLimitMs, "sleep 300\n", true}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CgiFixture f(c.limitMs);
    const std::string pidFile = f.docs.File(std::string(c.name) + ".pid");
    const std::string token = SleepToken(++n);
    f.Script(c.name, "setsid sh -c 'echo $$ > \"" + pidFile + "\"; exec sleep 300 " + token + "' &\n"
                     "while [ ! -s '" + pidFile + "' ]; do sleep 0.01; done\n"
                     "printf 'HTTP/1.0 200 OK\\r\\n\\r\\ndone'\n" + c.tail);
    ASSERT_TRUE(f.Start());
    GetMsgList().RemoveAll();
    EXPECT_EQ(f.Get(std::string("/") + c.name), "HTTP/1.0 200 OK\r\n\r\ndone");
    bool timedOut = false;
    for (const auto& e : GetMsgList().Entries())
      timedOut = timedOut || e.message.find("timed out") != std::string::npos;
    EXPECT_EQ(timedOut, c.timesOut);
    EXPECT_TRUE(WaitUntil([&] { return ProcessesWith(token).empty(); }));
    EndLeftovers(token);
    EXPECT_TRUE(NoChildrenLeft());
  }
}

// A script that starts a sleep in a session of its own and then kills its parent: the
// sleep still ends with the script, or at the limit.
TEST(Cgi, NothingAScriptStartsOutlivesItsKeeperBeingKilled) {
  struct Case {
    const char* name;
    bool staysToTheLimit;  // after the reply is written
  } cases[] = {{"ends.cgi", false}, {"stays.cgi", true}};
  int n = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CgiFixture f(kCgiLimitMs);
    const std::string token = SleepToken(++n);
    const std::string go = f.docs.File(std::string(c.name) + ".go");
    f.Script(c.name, "setsid sleep 317 " + token + " &\n"
                     "while [ ! -e '" + go + "' ]; do sleep 0.01; done\n"
                     "kill -9 $PPID\n"
                     "printf 'HTTP/1.0 200 OK\\r\\n\\r\\ndone'\n" +
                     (c.staysToTheLimit ? "sleep 300 " + token + "\n" : std::string("exit 0\n")));
    ASSERT_TRUE(f.Start());
    std::string reply;
    std::thread get([&] { reply = f.Get(std::string("/") + c.name); });
    pid_t sleeper = -1;
    const bool started = WaitUntil([&] {
      const std::vector<pid_t> found = ProcessesWith(token);
      if (found.size() == 1) sleeper = found[0];
      return found.size() == 1;
    });
    f.docs.Write(std::string(c.name) + ".go", "");
    get.join();
    ASSERT_TRUE(started) << "the sleep never started";
    EXPECT_EQ(reply, "HTTP/1.0 200 OK\r\n\r\ndone");
    EXPECT_TRUE(WaitUntil([&] { return !RunsWith(sleeper, token); })) << "the sleep outlived the script";
    EndLeftovers(token);
    EXPECT_TRUE(NoChildrenLeft());
  }
}

}  // namespace
