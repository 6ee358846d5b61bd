#pragma once

// How long a test waits for an event that must come: only a hang reaches it, however
// busy the machine, and reaching it fails the test.
inline constexpr int kPatienceMs = 120000;
