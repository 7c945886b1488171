// The agent's code asks the user's service manager on whatever bus the environment names, and
// these tests run that code inside the test program: none of them may reach the owner's own bus,
// so the program starts with a bus nobody answers on. A test that wants a manager names its
// private one (ServiceManagerStage) and gives this back after.

#include <cstdlib>

namespace {

[[maybe_unused]] const bool noUserBus = ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1) == 0;

} // namespace
