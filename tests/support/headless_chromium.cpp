/*
 * Finds an installed Chromium and runs it through the shell with a throwaway profile, returning
 * the page it prints.
 */
#include "support/headless_chromium.h"

#include <unistd.h>

#include "support/peer_process.h"
#include "support/temp_dir.h"

const char* ChromiumPath() {
  for (const char* p : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
    if (access(p, X_OK) == 0) return p;
  }
  return nullptr;
}

std::string ChromiumDumpDom(const std::string& url) {
  const char* chromium = ChromiumPath();
  if (!chromium) return {};
  TempDir profile;
  std::string out;
  // exec puts Chromium in the shell's place, so RunCapture's kill at the timeout hits the browser
  // and not a waiting shell.
  RunCapture({"/bin/sh", "-c",
              std::string("exec ") + chromium +
                  " --headless --no-sandbox --disable-gpu --disable-background-networking"
                  " --disable-component-update --disable-sync --no-first-run --user-data-dir='" +
                  profile.path() + "' --dump-dom '" + url + "' 2>/dev/null"},
             &out, 60000);
  return out;
}
