#pragma once

#include "helper/DesktopPlatform.h"

#include <xcb/xcb.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelorin {

// The desktop as an X11 display shows it: RandR monitors, the window manager's stacking list
// and override-redirect windows, owners by X-Resource client ids, the session lock from logind
// or the screen saver. The connection must outlive this object.
class X11DesktopPlatform final : public DesktopPlatform {
public:
    // `sessionsFolder` holds logind's session records; `sessionId` names this process's own.
    X11DesktopPlatform(xcb_connection_t* connection, std::filesystem::path sessionsFolder,
        std::optional<std::string> sessionId);
    // logind's records under /run, for the session of this process's control group, else the one
    // the environment names.
    static std::unique_ptr<X11DesktopPlatform> forSession(xcb_connection_t* connection);

    bool unlocked() override;
    std::optional<Displays> displays() override;
    std::vector<RunningApplication> applications() override;
    std::optional<std::vector<WindowRow>> windows() override;
    bool isTerminated(pid_t pid) override;

    bool accessibilityTrusted() override;
    std::optional<std::vector<AccessibilityElement>> applicationWindows(pid_t pid) override;
    std::optional<AccessibilityElement> focusedWindow(pid_t pid) override;
    std::optional<pid_t> focusedApplication() override;
    std::optional<pid_t> elementPid(AccessibilityElement element) override;
    std::optional<Rect> elementFrame(AccessibilityElement element) override;
    std::optional<AccessibilityElement> elementAtPoint(float x, float y) override;
    std::optional<AccessibilityElement> elementWindow(AccessibilityElement element) override;
    std::optional<std::string> elementRole(AccessibilityElement element) override;
    std::optional<AccessibilityElement> elementParent(AccessibilityElement element) override;

    bool activate(pid_t pid, AccessibilityElement window) override;
    std::int32_t raise(AccessibilityElement window) override;
    ActionNames actionNames(AccessibilityElement window) override;

    // An X error code in the accessibility error numbering.
    static std::int32_t accessibilityError(std::uint8_t xErrorCode);
    // Whether a logind session record says the session is usable: active and not locked.
    // Nothing when the record does not say whether it is active.
    static std::optional<bool> sessionRecordUnlocked(std::string_view record);
    // The logind session a /proc/<pid>/cgroup text places its process in ("session-<id>.scope").
    static std::optional<std::string> sessionOfCgroup(std::string_view cgroup);
    // Layers of the window list by window type: 0 for normal and dialog windows.
    static constexpr std::int64_t floatingLayer = 3;
    static constexpr std::int64_t dockLayer = 20;
    static constexpr std::int64_t popUpLayer = 101;

private:
    enum Atom : std::size_t {
        clientList,
        clientListStacking,
        activeWindow,
        windowType,
        typeNormal,
        typeDialog,
        typeDesktop,
        typeDock,
        windowOpacity,
        gtkApplicationId,
        kdeDesktopFile,
        wmName,
        utf8String,
        atomCount
    };

    std::vector<std::uint32_t> windowList(Atom property);
    std::optional<std::vector<std::uint32_t>> readList(xcb_window_t window, xcb_atom_t property, xcb_atom_t type);
    std::optional<std::string> readText(xcb_window_t window, xcb_atom_t property, xcb_atom_t type);
    std::optional<std::uint32_t> activeClient();
    std::optional<pid_t> windowPid(xcb_window_t window);
    std::optional<Rect> windowBounds(xcb_window_t window);
    std::optional<xcb_window_t> topLevelOf(xcb_window_t window);
    // The client windows each top-level frame holds, bottom to top.
    std::map<xcb_window_t, std::vector<xcb_window_t>> framesOfClients();
    std::optional<WindowRow> rowOf(xcb_window_t window, std::int64_t layer);
    std::optional<std::int64_t> clientLayer(xcb_window_t window);

    xcb_connection_t* connection_;
    xcb_window_t root_;
    std::filesystem::path sessionsFolder_;
    std::optional<std::string> sessionId_;
    xcb_atom_t atoms_[atomCount]{};
};

} // namespace pelorin
