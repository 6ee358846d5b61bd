#pragma once
#include <string>

// Runs a shell command line built by the test itself (fixed tools, temporary paths)
// and returns its standard output; exitCode receives the exit status.
std::string RunTool(const std::string& commandLine, int* exitCode = nullptr);
// Whether a program is on PATH.
bool HaveTool(const char* name);
