#pragma once
#include <cstdint>
#include <string>

// The text a special-text element shows: kind 0 the title of the active top-level
// window, kind 1 the processor load "%2.0f%%"; empty for any other kind.
std::string SpecialTextValue(uint32_t kind);

// Processor load in percent since the previous call, from /proc/stat (0 on the first
// call and on any failure). The renderer keeps its own previous sample; any thread.
double SpecialTextCpuLoad();
