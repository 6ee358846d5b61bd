// Compiled alone, with Qt's keywords defined as Qt defines them for every file that does not
// turn them off: the stores' headers must mean the same there, or files of the two kinds
// would lay the same classes out differently.
#define slots
#define signals public
#define emit
#define forever for (;;)

#include "tests/foundation_stores/store_layouts.h"

std::vector<size_t> StoreLayoutsUnderQtKeywords() { return StoreLayoutsHere(); }
