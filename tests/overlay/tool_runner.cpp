/*
 * Runs shell command lines for tests and collects their standard output, read to its end before
 * pclose waits for the shell.
 */
#include "tool_runner.h"

#include <sys/wait.h>

#include <cstdio>

#include "support/peer_process.h"

std::string RunTool(const std::string& commandLine, int* exitCode) {
  std::string out;
  FILE* p = popen(("timeout 30 " + commandLine).c_str(), "r");
  if (!p) {
    if (exitCode) *exitCode = -1;
    return out;
  }
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = pclose(p);
  // A shell that did not exit normally gives -1.
  if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

bool HaveTool(const char* name) { return OnPath(name); }
