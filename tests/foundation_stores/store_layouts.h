#pragma once
// The sizes of the settings stores' classes, as one file sees them.
#include <cstddef>
#include <vector>

#include "foundation/config_file.h"
#include "foundation/key_tree.h"
#include "foundation/name_index.h"
#include "foundation/reg_value_list.h"

// Of internal linkage, so that each file that calls it gets the sizes as it sees them.
static std::vector<size_t> StoreLayoutsHere() {
  return {sizeof(CNameIndex), sizeof(TNameIndex<CFGVALUE>),
          sizeof(CHashedList), sizeof(CRegValueList),  sizeof(REGVALUE),
          sizeof(KEYNODE),     sizeof(CKeyTree),       sizeof(CFGGROUP),
          sizeof(CFGVALUE),    sizeof(CConfigFile)};
}

// The same sizes from a file compiled with Qt's keywords defined.
std::vector<size_t> StoreLayoutsUnderQtKeywords();
