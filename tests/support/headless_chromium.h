#pragma once
// Headless Chromium as the tests' browser: pages checked as a browser builds them.
#include <string>

// Its path, or null when it is not installed (the test then skips what needs it).
const char* ChromiumPath();
// The DOM of `url` (file:// or http:// on 127.0.0.1) as headless Chromium builds it, scripts
// run, with a profile of its own; its messages on stderr (D-Bus chatter) are dropped. At
// most a minute; empty when it could not run.
std::string ChromiumDumpDom(const std::string& url);
