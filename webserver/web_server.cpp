#include "webserver/web_server.h"

#include <cerrno>

#include "foundation/event_log.h"
#include "platform/files.h"
#include "platform/process_setup.h"
#include "webserver/web_host.h"

CWebServer::CWebServer(IWebHost* host, CServerLog* log, const CConnectionPool::Limits& limits) : listener_(&pool_) {
  // Before the connection thread starts: it sizes itself by the descriptor limit.
  platform::PrepareProcess();
  pool_.SetLimits(limits);
  context_.host = host;
  context_.log = log;
  context_.guesses = &guesses_;
  pool_.Install([this] { return CreateHttpConnection(context_); }, DeleteHttpConnection);
  pool_.Start();
}

CWebServer::~CWebServer() {
  listener_.Disconnect();
  pool_.Stop();
}

bool CWebServer::Start(int port, int backlog) {
  // No client that goes away mid-reply may end the process (sendfile raises SIGPIPE).
  platform::PrepareProcess();
  if (!pool_.IsRunning()) pool_.Start();
  // Before the first request can come: a run's lines follow those of the runs before, and
  // a kill loses a second's lines at most.
  if (context_.log && context_.host && !context_.log->OpenFile(WeblogPath())) {
    const int error = errno;
    LogMessage("Web Server", "The access log " + WeblogPath() + " cannot be written: " + platform::ErrnoText(error), {},
               kLogWarning);
  }
  if (!listener_.Listen(port, backlog)) {
    if (context_.log) context_.log->CloseFile();
    return false;
  }
  if (context_.log) {
    context_.log->Clear();
    context_.log->AddEntry(kLogServerEvent, "Server Started");
  }
  return true;
}

void CWebServer::Stop() {
  listener_.Disconnect();
  if (context_.guesses) context_.guesses->ReportAll();
  if (context_.log) {
    context_.log->AddEntry(kLogServerEvent, "Server Shutdown normally");
    // Also where the server never ran (its port refused): the file is there, empty at first.
    if (context_.host) context_.log->OpenFile(WeblogPath());
    context_.log->CloseFile();
  }
}

std::string CWebServer::WeblogPath() const {
  return platform::NativePath(context_.host->ProgramFolder() + "\\Weblog.txt");
}
