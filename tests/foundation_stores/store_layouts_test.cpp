#include "tests/foundation_stores/store_layouts.h"

#include <gtest/gtest.h>

// Qt's keywords are plain macros ("slots" expands to nothing): a parameter of that name
// silently loses its name, and a size computed from it becomes 0, in every file of the
// interface. Such a file then lays out a store differently from the library that made it.
TEST(StoreLayouts, AreTheSameWhereQtsKeywordsAreDefined) { EXPECT_EQ(StoreLayoutsUnderQtKeywords(), StoreLayoutsHere()); }
