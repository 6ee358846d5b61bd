#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

// Compares two byte strings; a failure says their sizes and where they first differ instead
// of printing the bytes (a picture or an upload is megabytes of them).
inline testing::AssertionResult SameBytes(std::string_view got, std::string_view want) {
  if (got == want) return testing::AssertionSuccess();
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  auto byte = [](std::string_view s, size_t i) -> std::string {
    if (i >= s.size()) return "the end";
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned char>(s[i]));
    return text;
  };
  return testing::AssertionFailure() << got.size() << " bytes where " << want.size()
                                     << " were expected; the first difference is at byte " << at << " ("
                                     << byte(got, at) << " instead of " << byte(want, at) << ")";
}
