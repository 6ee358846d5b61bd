#pragma once
// Whether this build runs under ThreadSanitizer, for the few places that must know (a check
// of a rate the machine must reach, which the sanitizer's instrumentation slows down).
#include "foundation/mutex_lock.h"  // decides PELTRANE_THREAD_SANITIZER for the timed locks

#ifdef PELTRANE_THREAD_SANITIZER
inline constexpr bool kThreadSanitizer = true;
#else
inline constexpr bool kThreadSanitizer = false;
#endif
