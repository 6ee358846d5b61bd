#pragma once
// The loopback peers of the network benchmarks (pyftpdlib, aiosmtpd, vsftpd, nginx) are the
// tests' own peer processes (tests/support/peer_process.h); here only nginx's set-up for a
// benchmark and curl's runs.
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/peer_process.h"

namespace netbench {

// nginx with one worker serving `root` on the loopback port, its scratch files in `dir`.
// `events` and `http` are the benchmark's own lines for those blocks, `listen` the
// listen directive's extra parameters.
inline bool StartNginx(const std::string& dir, int port, const std::string& root, const std::string& events,
                       const std::string& http, const std::string& listen, PeerProcess* p) {
  if (access("/usr/sbin/nginx", X_OK) != 0) return false;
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
  return p->StartAndWaitForPort({"/usr/sbin/nginx", "-p", dir, "-c", dir + "/nginx.conf"}, port);
}

// Runs a program (curl) to its end, at most ten minutes; true when it exited with 0.
inline bool Run(const std::vector<std::string>& argv) {
  std::string out;
  return RunCapture(argv, &out, 600000);
}

}  // namespace netbench
