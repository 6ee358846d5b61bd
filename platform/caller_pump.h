#pragma once
#include <functional>

namespace platform {

// While the user-interface thread waits for a worker (a thread stop), it must keep
// serving the calls that workers queue for it, or a worker blocked in such a call
// could never see its stop request. The interface installs its pump here; until
// then, and on every other thread, pumping does nothing.
void SetCallerPump(std::function<void()> pump);
void PumpCallerEvents();

}  // namespace platform
