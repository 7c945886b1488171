#include "helper/X11DesktopPlatform.h"

#include "helper/ActivationDiagnostic.h"

#include <xcb/randr.h>
#include <xcb/res.h>
#include <xcb/screensaver.h>
#include <xcb/xproto.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

namespace pelorin {

namespace {

template <class T>
struct FreeDesktopXReply {
    void operator()(T* reply) const { std::free(reply); }
};
template <class T>
using DesktopXReply = std::unique_ptr<T, FreeDesktopXReply<T>>;

constexpr std::uint32_t opaque = 0xffffffffU;

bool isSessionIdText(std::string_view text)
{
    if (text.empty() || text.size() > 64)
        return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    }
    return true;
}

bool rectContains(const Rect& rect, double x, double y)
{
    return x >= rect.x && x < rect.maxX() && y >= rect.y && y < rect.maxY();
}

} // namespace

X11DesktopPlatform::X11DesktopPlatform(
    xcb_connection_t* connection, std::filesystem::path sessionsFolder, std::optional<std::string> sessionId)
    : connection_(connection), sessionsFolder_(std::move(sessionsFolder)), sessionId_(std::move(sessionId))
{
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    static constexpr const char* names[atomCount] = {"_NET_CLIENT_LIST", "_NET_CLIENT_LIST_STACKING",
        "_NET_ACTIVE_WINDOW", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG",
        "_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_WINDOW_TYPE_DOCK", "_NET_WM_WINDOW_OPACITY", "_GTK_APPLICATION_ID",
        "_KDE_NET_WM_DESKTOP_FILE", "_NET_WM_NAME", "UTF8_STRING"};
    xcb_intern_atom_cookie_t cookies[atomCount];
    for (std::size_t i = 0; i < atomCount; ++i)
        cookies[i] = xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(names[i])), names[i]);
    for (std::size_t i = 0; i < atomCount; ++i) {
        const DesktopXReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection_, cookies[i], nullptr));
        atoms_[i] = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }
}

std::unique_ptr<X11DesktopPlatform> X11DesktopPlatform::forSession(xcb_connection_t* connection)
{
    std::optional<std::string> session;
    if (std::ifstream file("/proc/self/cgroup"); file) {
        std::stringstream text;
        text << file.rdbuf();
        session = sessionOfCgroup(text.str());
    }
    if (const char* id = std::getenv("XDG_SESSION_ID"); !session && id != nullptr)
        session = id;
    return std::make_unique<X11DesktopPlatform>(connection, "/run/systemd/sessions", session);
}

std::optional<std::string> X11DesktopPlatform::sessionOfCgroup(std::string_view cgroup)
{
    static constexpr std::string_view prefix = "/session-";
    static constexpr std::string_view suffix = ".scope";
    const auto start = cgroup.find(prefix);
    if (start == std::string_view::npos)
        return std::nullopt;
    const std::string_view rest = cgroup.substr(start + prefix.size());
    const auto end = rest.find(suffix);
    if (end == std::string_view::npos || !isSessionIdText(rest.substr(0, end)))
        return std::nullopt;
    return std::string(rest.substr(0, end));
}

std::optional<bool> X11DesktopPlatform::sessionRecordUnlocked(std::string_view record)
{
    const auto truthy = [](std::string_view value) { return value == "1" || value == "yes" || value == "true"; };
    std::optional<bool> active;
    bool locked = false;
    std::istringstream lines{std::string(record)};
    for (std::string line; std::getline(lines, line);) {
        const std::string_view text(line);
        if (text.starts_with("ACTIVE="))
            active = truthy(text.substr(7));
        else if (text.starts_with("LOCKED_HINT="))
            locked = truthy(text.substr(12));
    }
    if (!active)
        return std::nullopt;
    return *active && !locked;
}

bool X11DesktopPlatform::unlocked()
{
    if (xcb_connection_has_error(connection_) != 0)
        return false;
    // A logind session speaks for itself; only without one does the screen saver decide.
    if (sessionId_ && isSessionIdText(*sessionId_)) {
        std::ifstream file(sessionsFolder_ / *sessionId_);
        if (file) {
            std::stringstream text;
            text << file.rdbuf();
            if (const auto state = sessionRecordUnlocked(text.str()))
                return *state;
        }
    }
    const DesktopXReply<xcb_screensaver_query_info_reply_t> info(
        xcb_screensaver_query_info_reply(connection_, xcb_screensaver_query_info(connection_, root_), nullptr));
    if (!info)
        return true;  // a server without the extension has no saver to lock it
    return info->state != XCB_SCREENSAVER_STATE_ON && info->state != XCB_SCREENSAVER_STATE_CYCLE;
}

std::optional<DesktopPlatform::Displays> X11DesktopPlatform::displays()
{
    const DesktopXReply<xcb_randr_get_monitors_reply_t> reply(
        xcb_randr_get_monitors_reply(connection_, xcb_randr_get_monitors(connection_, root_, 1), nullptr));
    if (!reply)
        return std::nullopt;
    Displays out;
    std::vector<xcb_get_atom_name_cookie_t> names;
    bool primaryFound = false;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0;
         xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t& monitor = *it.data;
        DisplayInfo display;
        display.id = monitor.name;
        display.bounds = Rect{static_cast<double>(monitor.x), static_cast<double>(monitor.y),
            static_cast<double>(monitor.width), static_cast<double>(monitor.height)};
        display.pixelWidth = monitor.width;
        display.pixelHeight = monitor.height;
        if (monitor.primary != 0 && !primaryFound) {
            out.main = monitor.name;
            primaryFound = true;
        }
        out.active.push_back(display);
        names.push_back(xcb_get_atom_name(connection_, monitor.name));
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        const DesktopXReply<xcb_get_atom_name_reply_t> name(xcb_get_atom_name_reply(connection_, names[i], nullptr));
        if (name && xcb_get_atom_name_name_length(name.get()) > 0)
            out.active[i].name = std::string(xcb_get_atom_name_name(name.get()),
                static_cast<std::size_t>(xcb_get_atom_name_name_length(name.get())));
    }
    if (!primaryFound) {
        // Without a primary monitor the one at the origin leads, as the main display does.
        for (const DisplayInfo& display : out.active) {
            if (display.bounds.x == 0 && display.bounds.y == 0) {
                out.main = display.id;
                primaryFound = true;
                break;
            }
        }
        if (!primaryFound && !out.active.empty())
            out.main = out.active.front().id;
    }
    return out;
}

std::optional<std::vector<std::uint32_t>> X11DesktopPlatform::readList(
    xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    if (property == XCB_ATOM_NONE)
        return std::nullopt;
    const DesktopXReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, property, type, 0, 65536), nullptr));
    if (!reply || reply->type != type || reply->format != 32)
        return std::nullopt;
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    const auto count = static_cast<std::size_t>(xcb_get_property_value_length(reply.get())) / 4;
    return std::vector<std::uint32_t>(values, values + count);
}

std::optional<std::string> X11DesktopPlatform::readText(xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    if (property == XCB_ATOM_NONE)
        return std::nullopt;
    const DesktopXReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, property, type, 0, 4096), nullptr));
    if (!reply || reply->type != type || reply->format != 8)
        return std::nullopt;
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
        static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

std::vector<std::uint32_t> X11DesktopPlatform::windowList(Atom property)
{
    return readList(root_, atoms_[property], XCB_ATOM_WINDOW).value_or(std::vector<std::uint32_t>{});
}

std::optional<std::uint32_t> X11DesktopPlatform::activeClient()
{
    const auto active = readList(root_, atoms_[activeWindow], XCB_ATOM_WINDOW);
    if (!active || active->empty() || active->front() == XCB_WINDOW_NONE)
        return std::nullopt;
    return active->front();
}

std::optional<pid_t> X11DesktopPlatform::windowPid(xcb_window_t window)
{
    xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    const DesktopXReply<xcb_res_query_client_ids_reply_t> reply(
        xcb_res_query_client_ids_reply(connection_, xcb_res_query_client_ids(connection_, 1, &spec), nullptr));
    if (!reply)
        return std::nullopt;
    for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem > 0; xcb_res_client_id_value_next(&it)) {
        if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) != 0 && it.data->length == 4) {
            const auto pid = static_cast<pid_t>(*xcb_res_client_id_value_value(it.data));
            if (pid > 0)
                return pid;
        }
    }
    return std::nullopt;
}

std::optional<Rect> X11DesktopPlatform::windowBounds(xcb_window_t window)
{
    const auto geometryCookie = xcb_get_geometry(connection_, window);
    const auto placeCookie = xcb_translate_coordinates(connection_, window, root_, 0, 0);
    const DesktopXReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection_, geometryCookie, nullptr));
    const DesktopXReply<xcb_translate_coordinates_reply_t> place(
        xcb_translate_coordinates_reply(connection_, placeCookie, nullptr));
    if (!geometry || !place)
        return std::nullopt;
    return Rect{static_cast<double>(place->dst_x), static_cast<double>(place->dst_y),
        static_cast<double>(geometry->width), static_cast<double>(geometry->height)};
}

std::optional<xcb_window_t> X11DesktopPlatform::topLevelOf(xcb_window_t window)
{
    // A reparenting window manager puts each client in a frame whose parent is the root.
    for (int depth = 0; depth < 16; ++depth) {
        const DesktopXReply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr));
        if (!tree)
            return std::nullopt;
        if (tree->parent == root_ || tree->parent == XCB_WINDOW_NONE)
            return window;
        window = tree->parent;
    }
    return std::nullopt;
}

std::map<xcb_window_t, std::vector<xcb_window_t>> X11DesktopPlatform::framesOfClients()
{
    std::map<xcb_window_t, std::vector<xcb_window_t>> frames;
    for (const std::uint32_t client : windowList(clientListStacking)) {
        if (const auto frame = topLevelOf(client))
            frames[*frame].push_back(client);
    }
    return frames;
}

std::optional<std::int64_t> X11DesktopPlatform::clientLayer(xcb_window_t window)
{
    const auto types = readList(window, atoms_[windowType], XCB_ATOM_ATOM);
    if (!types || types->empty())
        return 0;  // no type is a normal window, or a dialog when transient
    for (const std::uint32_t type : *types) {
        if (type == atoms_[typeNormal] || type == atoms_[typeDialog])
            return 0;
        if (type == atoms_[typeDesktop])
            return std::nullopt;  // the desktop itself is never listed
        if (type == atoms_[typeDock])
            return dockLayer;
    }
    return floatingLayer;
}

std::optional<WindowRow> X11DesktopPlatform::rowOf(xcb_window_t window, std::int64_t layer)
{
    const auto bounds = windowBounds(window);
    const auto pid = windowPid(window);
    if (!bounds || !pid)
        return std::nullopt;
    WindowRow row;
    row.id = window;
    row.pid = *pid;
    row.bounds = *bounds;
    row.layer = layer;
    row.title = readText(window, atoms_[wmName], atoms_[utf8String])
                    .value_or(readText(window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING).value_or(""));
    if (const auto opacity = readList(window, atoms_[windowOpacity], XCB_ATOM_CARDINAL); opacity && !opacity->empty())
        row.alpha = static_cast<double>(opacity->front()) / opaque;
    return row;
}

std::optional<std::vector<WindowRow>> X11DesktopPlatform::windows()
{
    const DesktopXReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr));
    if (!tree)
        return std::nullopt;
    const auto frames = framesOfClients();
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    std::vector<xcb_get_window_attributes_cookie_t> cookies;
    for (int i = 0; i < count; ++i)
        cookies.push_back(xcb_get_window_attributes(connection_, children[i]));
    std::vector<DesktopXReply<xcb_get_window_attributes_reply_t>> attributes;
    for (const auto cookie : cookies)
        attributes.emplace_back(xcb_get_window_attributes_reply(connection_, cookie, nullptr));

    std::vector<WindowRow> rows;
    // The root's children run bottom to top; the list runs front to back.
    for (int i = count - 1; i >= 0; --i) {
        const auto& attrs = attributes[static_cast<std::size_t>(i)];
        if (!attrs || attrs->map_state != XCB_MAP_STATE_VIEWABLE || attrs->_class == XCB_WINDOW_CLASS_INPUT_ONLY)
            continue;
        if (const auto frame = frames.find(children[i]); frame != frames.end()) {
            for (auto client = frame->second.rbegin(); client != frame->second.rend(); ++client) {
                const auto layer = clientLayer(*client);
                if (!layer)
                    continue;
                if (auto row = rowOf(*client, *layer))
                    rows.push_back(std::move(*row));
            }
        } else if (attrs->override_redirect != 0) {
            if (auto row = rowOf(children[i], popUpLayer))
                rows.push_back(std::move(*row));
        }
    }
    return rows;
}

std::vector<RunningApplication> X11DesktopPlatform::applications()
{
    const auto active = activeClient();
    const std::optional<pid_t> activePid = active ? windowPid(*active) : std::nullopt;
    std::vector<RunningApplication> apps;
    for (const std::uint32_t client : windowList(clientList)) {
        const auto pid = windowPid(client);
        if (!pid)
            continue;
        RunningApplication* app = nullptr;
        for (RunningApplication& known : apps) {
            if (known.pid == *pid)
                app = &known;
        }
        if (app == nullptr) {
            apps.push_back(RunningApplication{*pid, std::nullopt, std::nullopt, true, activePid == *pid});
            app = &apps.back();
        }
        if (app->bundleId && app->name)
            continue;
        // WM_CLASS holds the instance and the class name, each ended by a zero byte.
        std::optional<std::string> className;
        if (const auto wmClass = readText(client, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING)) {
            const auto split = wmClass->find('\0');
            if (split != std::string::npos) {
                std::string rest = wmClass->substr(split + 1);
                if (const auto end = rest.find('\0'); end != std::string::npos)
                    rest.resize(end);
                if (!rest.empty())
                    className = rest;
            }
        }
        if (!app->bundleId) {
            auto identifier = readText(client, atoms_[gtkApplicationId], atoms_[utf8String]);
            if (!identifier || identifier->empty())
                identifier = readText(client, atoms_[kdeDesktopFile], atoms_[utf8String]);
            if (!identifier || identifier->empty())
                identifier = className;
            app->bundleId = identifier;
        }
        if (!app->name)
            app->name = className;
    }
    return apps;
}

bool X11DesktopPlatform::isTerminated(pid_t pid)
{
    return pid <= 0 || (::kill(pid, 0) != 0 && errno == ESRCH);
}

bool X11DesktopPlatform::accessibilityTrusted()
{
    return xcb_connection_has_error(connection_) == 0;
}

std::optional<std::vector<AccessibilityElement>> X11DesktopPlatform::applicationWindows(pid_t pid)
{
    const auto clients = readList(root_, atoms_[clientList], XCB_ATOM_WINDOW);
    if (!clients)
        return std::nullopt;
    std::vector<AccessibilityElement> out;
    for (const std::uint32_t client : *clients) {
        if (windowPid(client) == pid)
            out.push_back(client);
    }
    return out;
}

std::optional<AccessibilityElement> X11DesktopPlatform::focusedWindow(pid_t pid)
{
    const auto active = activeClient();
    if (!active || windowPid(*active) != pid)
        return std::nullopt;
    return *active;
}

std::optional<pid_t> X11DesktopPlatform::focusedApplication()
{
    const auto active = activeClient();
    return active ? windowPid(*active) : std::nullopt;
}

std::optional<pid_t> X11DesktopPlatform::elementPid(AccessibilityElement element)
{
    return windowPid(element);
}

std::optional<Rect> X11DesktopPlatform::elementFrame(AccessibilityElement element)
{
    return windowBounds(element);
}

std::optional<AccessibilityElement> X11DesktopPlatform::elementAtPoint(float x, float y)
{
    const DesktopXReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr));
    if (!tree)
        return std::nullopt;
    const auto frames = framesOfClients();
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = xcb_query_tree_children_length(tree.get()) - 1; i >= 0; --i) {
        const DesktopXReply<xcb_get_window_attributes_reply_t> attrs(xcb_get_window_attributes_reply(
            connection_, xcb_get_window_attributes(connection_, children[i]), nullptr));
        if (!attrs || attrs->map_state != XCB_MAP_STATE_VIEWABLE || attrs->_class == XCB_WINDOW_CLASS_INPUT_ONLY)
            continue;
        const auto frameBounds = windowBounds(children[i]);
        if (!frameBounds || !rectContains(*frameBounds, x, y))
            continue;
        const auto frame = frames.find(children[i]);
        if (frame == frames.end())
            return children[i];
        // The topmost client of the frame under the point; its decoration counts as the first.
        for (auto client = frame->second.rbegin(); client != frame->second.rend(); ++client) {
            if (const auto bounds = windowBounds(*client); bounds && rectContains(*bounds, x, y))
                return *client;
        }
        return frame->second.back();
    }
    return std::nullopt;
}

std::optional<AccessibilityElement> X11DesktopPlatform::elementWindow(AccessibilityElement element)
{
    const auto clients = readList(root_, atoms_[clientList], XCB_ATOM_WINDOW);
    if (!clients)
        return std::nullopt;
    for (const std::uint32_t client : *clients) {
        if (client == element)
            return element;
    }
    return std::nullopt;
}

std::optional<std::string> X11DesktopPlatform::elementRole(AccessibilityElement element)
{
    const auto transient = readList(element, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW);
    const auto types = readList(element, atoms_[windowType], XCB_ATOM_ATOM);
    bool dialog = transient && !transient->empty() && (!types || types->empty());
    if (types) {
        for (const std::uint32_t type : *types)
            dialog = dialog || (type == atoms_[typeDialog] && transient && !transient->empty());
    }
    // A transient dialog is the sheet of the window it belongs to.
    return std::string(dialog ? "AXSheet" : "AXWindow");
}

std::optional<AccessibilityElement> X11DesktopPlatform::elementParent(AccessibilityElement)
{
    // A client window is a whole element: nothing inside it has a parent chain to walk.
    return std::nullopt;
}

bool X11DesktopPlatform::activate(pid_t, AccessibilityElement window)
{
    // _NET_ACTIVE_WINDOW from a pager-like source (2), which window managers honour at once.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atoms_[activeWindow];
    message.data.data32[0] = 2;
    message.data.data32[1] = XCB_CURRENT_TIME;
    message.data.data32[2] = activeClient().value_or(XCB_WINDOW_NONE);
    const auto cookie = xcb_send_event_checked(connection_, 0, root_,
        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char*>(&message));
    const DesktopXReply<xcb_generic_error_t> error(xcb_request_check(connection_, cookie));
    return !error && atoms_[activeWindow] != XCB_ATOM_NONE;
}

std::int32_t X11DesktopPlatform::raise(AccessibilityElement window)
{
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    const auto cookie = xcb_configure_window_checked(connection_, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    const DesktopXReply<xcb_generic_error_t> error(xcb_request_check(connection_, cookie));
    if (error)
        return accessibilityError(error->error_code);
    if (xcb_connection_has_error(connection_) != 0)
        return ActivationDiagnostic::cannotComplete;
    return ActivationDiagnostic::success;
}

DesktopPlatform::ActionNames X11DesktopPlatform::actionNames(AccessibilityElement window)
{
    xcb_generic_error_t* raw = nullptr;
    const DesktopXReply<xcb_get_window_attributes_reply_t> attrs(
        xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), &raw));
    const DesktopXReply<xcb_generic_error_t> error(raw);
    if (error)
        return ActionNames{accessibilityError(error->error_code), std::nullopt};
    if (!attrs)
        return ActionNames{ActivationDiagnostic::cannotComplete, std::nullopt};
    // Any window can be restacked; one that is not shown has nothing to raise.
    if (attrs->map_state != XCB_MAP_STATE_VIEWABLE)
        return ActionNames{std::nullopt, std::vector<std::string>{}};
    return ActionNames{std::nullopt, std::vector<std::string>{"AXRaise"}};
}

std::int32_t X11DesktopPlatform::accessibilityError(std::uint8_t xErrorCode)
{
    switch (xErrorCode) {
    case XCB_WINDOW:
    case XCB_DRAWABLE:
        return ActivationDiagnostic::invalidUIElement;
    case XCB_VALUE:
    case XCB_MATCH:
        return ActivationDiagnostic::illegalArgument;
    case XCB_ACCESS:
        return ActivationDiagnostic::apiDisabled;
    case XCB_IMPLEMENTATION:
        return ActivationDiagnostic::cannotComplete;
    default:
        return ActivationDiagnostic::failure;
    }
}

} // namespace pelorin
