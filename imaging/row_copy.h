#pragma once
// Copies of picture rows that do not hang on the C library's choice of method. glibc's
// memcpy moves blocks of a picture row's size (a few KB) with "rep movsb", whose speed
// depends on how source and destination lie relative to each other in memory: the same
// 720p copy ran 7 times slower in one layout than in another. These loops move vectors.
// Any thread may call.
#include <cstddef>
#include <cstdint>

namespace imaging {

// n bytes from s to d; the two ranges do not overlap.
void CopyRow(const uint8_t* s, uint8_t* d, size_t n);

// The loops themselves, for tests that hold each build to the plain copy.
void CopyRowVector16(const uint8_t* s, uint8_t* d, size_t n);
void CopyRowVector32(const uint8_t* s, uint8_t* d, size_t n);  // needs AVX2
bool CpuCopiesWithAvx2();

}  // namespace imaging
