#pragma once
// The loopback peers of the network benchmarks (pyftpdlib, aiosmtpd, vsftpd, nginx) are the
// tests' own peer processes (tests/support/peer_process.h); here only nginx's set-up for a
// benchmark, and the runs of curl and of ab that drive them.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/peer_process.h"

namespace netbench {

// nginx with one worker serving `root` on a loopback port that it is free to take, its
// scratch files in `dir`. `events` and `http` are the benchmark's own lines for those
// blocks, `listen` the listen directive's extra parameters. The port, or 0 when nginx is
// missing or did not start.
inline int StartNginx(const std::string& dir, const std::string& root, const std::string& events,
                      const std::string& http, const std::string& listen, PeerProcess* p) {
  if (access("/usr/sbin/nginx", X_OK) != 0) return 0;
  const int port = FreeLoopbackPort();
  std::ofstream(dir + "/nginx.conf") << "daemon off; master_process off; worker_processes 1;\n"
                                     << "error_log " << dir << "/error.log crit; pid " << dir << "/nginx.pid;\n"
                                     << "events { " << events << " }\n"
                                     << "http { access_log off; " << http << "\n"
                                     << "  client_body_temp_path " << dir << "/tmp; proxy_temp_path " << dir
                                     << "/tmp;\n"
                                     << "  fastcgi_temp_path " << dir << "/tmp; uwsgi_temp_path " << dir
                                     << "/tmp; scgi_temp_path " << dir << "/tmp;\n"
                                     << "  server { listen 127.0.0.1:" << port << listen << "; root " << root
                                     << "; } }\n";
  return p->StartAndWaitForPort({"/usr/sbin/nginx", "-p", dir, "-c", dir + "/nginx.conf"}, port) ? port : 0;
}

// nginx as the file benchmarks meet it: its default connections, JPEG files.
inline int StartNginxForFiles(const std::string& dir, const std::string& root, PeerProcess* p) {
  return StartNginx(dir, root, "worker_connections 1024;", "types { image/jpeg jpg; }", "", p);
}

// Runs a program (curl) to its end, at most ten minutes; true when it exited with 0.
inline bool Run(const std::vector<std::string>& argv) {
  std::string out;
  return RunCapture(argv, &out, 600000);
}

// What one run of `ab` (HTTP/1.0, one request per connection) reported.
struct AbResult {
  double rps = 0;           // requests per second; 0 when ab gave up
  double complete = 0;      // requests completed (also when ab gave up)
  double failed = -1;       // failed requests, of every kind
  double lengthFailed = 0;  // of those, replies whose length differed from the first
  double non2xx = 0;
  double documentLength = -1;  // the first reply's body length
  bool finished = false;       // ab ran to its end
  std::string output;
};

// ab -n `requests` -c `clients` on `url`; with `timeoutS`, a request that waits that long
// fails the run.
inline AbResult RunAb(const std::string& url, int requests, int clients, int timeoutS = 0) {
  std::string cmd = "ab -q";
  if (timeoutS > 0) cmd += " -s " + std::to_string(timeoutS);
  cmd += " -n " + std::to_string(requests) + " -c " + std::to_string(clients) + " '" + url + "' 2>&1";
  AbResult r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  pclose(p);
  auto number = [&](const char* key) {
    const size_t k = r.output.find(key);
    return k == std::string::npos ? -1.0 : atof(r.output.c_str() + k + strlen(key));
  };
  r.rps = number("Requests per second:");
  r.finished = r.rps > 0;
  if (!r.finished) r.rps = 0;
  // ab that gave up says "Total of N requests completed".
  r.complete = r.finished ? number("Complete requests:") : std::max(0.0, number("Total of "));
  r.failed = number("Failed requests:");
  r.lengthFailed = std::max(0.0, number(", Length: "));
  r.non2xx = std::max(0.0, number("Non-2xx responses:"));
  r.documentLength = number("Document Length:");
  return r;
}

// Processor time of this whole process (every thread), in seconds.
inline double OwnCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Processor time of another process (user and system, every thread), in seconds; 0 when
// it cannot be read.
inline double ProcessCpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += atof(field.c_str());  // utime, stime
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The machine's load average over the last minute.
inline double LoadAverage() {
  double load = 0;
  getloadavg(&load, 1);
  return load;
}

}  // namespace netbench
