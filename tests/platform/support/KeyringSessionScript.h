#pragma once

namespace pelorin::test {

// Run by `sh -c` inside a private D-Bus session: the keyring starts unlocked with
// $PELORIN_KEYRING_PASSWORD and owns its bus name before the address is handed out (an earlier
// request would start a second, locked daemon through D-Bus activation); prints "bus <address>"
// and holds everything up until its standard input closes. How long the keyring takes to own its
// name is no guess of the script's: its caller's wait for the line ends a hang, and says how busy
// the computer was. Then it ends whichever keyring owns the
// name by then and waits for it to go: left to notice the bus gone, a keyring outlived its session
// by a second and could still write in its folders as they were removed. It holds no single
// quote, so a caller may quote it whole.
inline constexpr const char* keyringSessionScript = R"SH(
printf "%s" "$PELORIN_KEYRING_PASSWORD" | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 1
until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; do
    sleep 0.025
done
echo "bus $DBUS_SESSION_BUS_ADDRESS"
cat >/dev/null
pid=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets 2>/dev/null |
    sed -n "s/^ *uint32 //p")
if [ -n "$pid" ] && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = gnome-keyring-d ] && kill "$pid" 2>/dev/null; then
    tries=0
    while kill -0 "$pid" 2>/dev/null && ! grep -qs "^State:[[:space:]]*Z" "/proc/$pid/status" && [ $tries -lt 400 ]; do
        tries=$((tries + 1))
        sleep 0.025
    done
fi
)SH";

} // namespace pelorin::test
