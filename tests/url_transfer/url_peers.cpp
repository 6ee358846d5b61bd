/*
 * Provides local servers for the transfer tests, each on a loopback port that the system chooses.
 * The HTTP and FTP ones are Python children that report their port on stdout; the constructor
 * reads it, so requests can follow once port() is not 0. The stalling one is a bare listening
 * socket in the test process itself.
 */
#include "url_peers.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>


HttpPeer::HttpPeer(const std::string& folder) {
  if (!process_.Start({"/usr/bin/python3", "-u", "-m", "http.server", "--bind", "127.0.0.1", "--directory", folder, "0"}, true))
    return;
  std::string line;
  // "Serving HTTP on 127.0.0.1 port 40123 (http://127.0.0.1:40123/) ..."
  while (process_.ReadLine(line, kPatienceMs)) {
    // Lines without " port " are passed over, and each read gets the whole patience again.
    const auto at = line.find(" port ");
    if (at != std::string::npos) {
      port_ = std::atoi(line.c_str() + at + 6);
      return;
    }
  }
}

std::string HttpPeer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/" + path;
}

FtpPeer::FtpPeer(const std::string& folder) {
  static const char* kScript =
      "import sys, logging\n"
      "from pyftpdlib.authorizers import DummyAuthorizer\n"
      "from pyftpdlib.handlers import FTPHandler\n"
      "from pyftpdlib.servers import FTPServer\n"
      "logging.disable(logging.CRITICAL)\n"
      "a = DummyAuthorizer()\n"
      "a.add_user('u', 'p', sys.argv[1], perm='elradfmw')\n"
      "import warnings\n"
      "warnings.simplefilter('ignore')\n"
      "a.add_anonymous(sys.argv[1], perm='elradfmw')\n"
      "h = FTPHandler\n"
      "h.authorizer = a\n"
      "h.auth_failed_timeout = 0.1\n"
      "s = FTPServer(('127.0.0.1', 0), h)\n"
      "print(s.socket.getsockname()[1], flush=True)\n"
      "s.serve_forever()\n";
  if (!process_.Start({"/usr/bin/python3", "-u", "-c", kScript, folder}, true)) return;
  std::string line;
  // The port number is the only thing the script prints; without a line port_ stays 0.
  if (process_.ReadLine(line, kPatienceMs)) port_ = std::atoi(line.c_str());
}

StallingPeer::StallingPeer() {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A failure here leaves port_ at 0, which the tests check, and the destructor still closes the
  // socket. Connections wait in the backlog of 8, as accept is never called.
  if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 8) != 0) return;
  socklen_t len = sizeof a;
  getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
}

StallingPeer::~StallingPeer() {
  if (fd_ >= 0) close(fd_);
}
