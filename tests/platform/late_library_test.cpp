/*
 * Checks run-time loading and symbol lookup against an absent library, then zlib, where one failed
 * lookup spoils a library that was usable.
 */
#include "platform/late_library.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// What the feature that needs a library says when it cannot be had: which library, and why.
TEST(LateLibrary, AMissingLibraryOrFunctionLeavesItUnusableWithTheReason) {
  int (*version)() = nullptr;
  const char* (*zlibVersion)() = nullptr;

  platform::LateLibrary absent("libpeltrane-absent.so.0");
  absent.Find("zlibVersion", zlibVersion);
  EXPECT_FALSE(absent.Usable());
  EXPECT_EQ(zlibVersion, nullptr);
  // Searching back from position 0 matches only a prefix, so the text after the colon may vary.
  EXPECT_EQ(absent.Why().rfind("libpeltrane-absent.so.0 cannot be loaded: ", 0), 0u) << absent.Why();

  platform::LateLibrary zlib("libz.so.1");
  zlib.Find("zlibVersion", zlibVersion);
  ASSERT_TRUE(zlib.Usable()) << zlib.Why();
  ASSERT_NE(zlibVersion, nullptr);
  EXPECT_EQ(std::string(zlibVersion()).substr(0, 2), "1.");
  EXPECT_TRUE(zlib.Why().empty());

  // The second name exists in zlib, yet finding it does not clear the earlier failure.
  zlib.Find("peltrane_no_such_function", version).Find("zlibCompileFlags", version);
  EXPECT_FALSE(zlib.Usable());
  EXPECT_EQ(zlib.Why(), "the libz.so.1 found lacks peltrane_no_such_function");
}

}  // namespace
