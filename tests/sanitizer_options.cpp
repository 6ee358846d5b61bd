// Options every test executable gives the sanitizers it is built with, so that ctest, a
// debugger and a direct run all behave alike; an option in the environment still wins.
// A report of undefined behaviour or of a race ends the test with a failure.

extern "C" {

const char* __asan_default_options() { return "detect_leaks=1"; }

const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

// The suppressions name only libraries this build cannot instrument, each with its reason.
const char* __tsan_default_options() {
  return "halt_on_error=1:second_deadlock_stack=1:suppressions=" PELTRANE_SOURCE_DIR "/tests/tsan.supp";
}

}  // extern "C"
