#pragma once
#include <string>

#include "webserver/connection_pool.h"
#include "webserver/guess_throttle.h"
#include "webserver/http_connection.h"
#include "webserver/server_log.h"

// The web server as its owner (the main window) holds it: the connection thread,
// which runs for the owner's life, and the listener, which runs between Start and
// Stop. Called from the owner's thread only.
class CWebServer {
 public:
  // The host and the log outlive the server.
  CWebServer(IWebHost* host, CServerLog* log, const CConnectionPool::Limits& limits = {});
  ~CWebServer();

  // Clears the log, adds "Server Started" and appends the access lines that follow to
  // "Weblog.txt"; false (logged) when the port cannot be had.
  bool Start(int port, int backlog);
  // Stops listening, adds "Server Shutdown normally", writes the last lines of "Weblog.txt"
  // and logs the wrong passwords not yet reported.
  void Stop();
  bool IsRunning() const { return listener_.IsListening(); }
  int Port() const { return listener_.Port(); }

  CConnectionPool& Pool() { return pool_; }
  WebServerContext& Context() { return context_; }

 private:
  std::string WeblogPath() const;

  CGuessThrottle guesses_;
  WebServerContext context_;
  CConnectionPool pool_;
  CHttpListener listener_;
};
