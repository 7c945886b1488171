#include "helper/X11Clipboard.h"

#include "helper/XcbReply.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace pelorin {

namespace {

xcb_window_t makeWindow(xcb_connection_t* connection, std::uint32_t eventMask)
{
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
        XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &eventMask);
    return window;
}

} // namespace

X11Clipboard::X11Clipboard(std::string display) : display_(std::move(display))
{
    connection_ = xcb_connect(display_.empty() ? nullptr : display_.c_str(), nullptr);
    wake_ = eventfd(0, EFD_CLOEXEC);
    if (xcb_connection_has_error(connection_) != 0 || wake_ < 0)
        return;
    window_ = makeWindow(connection_, XCB_EVENT_MASK_PROPERTY_CHANGE);
    clipboard_ = atom(connection_, "CLIPBOARD");
    targets_ = atom(connection_, "TARGETS");
    utf8_ = atom(connection_, "UTF8_STRING");
    text_ = atom(connection_, "TEXT");
    xcb_flush(connection_);
    thread_ = std::thread([this] { serve(); });
}

X11Clipboard::~X11Clipboard()
{
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake_, &one, sizeof one);
        thread_.join();
    }
    if (wake_ >= 0)
        close(wake_);
    xcb_disconnect(connection_);
}

xcb_atom_t X11Clipboard::atom(xcb_connection_t* connection, const char* name)
{
    auto reply = owned(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

bool X11Clipboard::write(const std::string& text)
{
    if (!thread_.joinable() || xcb_connection_has_error(connection_) != 0)
        return false;
    {
        const std::lock_guard guard(lock_);
        owned_ = text;
    }
    xcb_set_selection_owner(connection_, window_, clipboard_, XCB_CURRENT_TIME);
    auto owner = owned(
        xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, clipboard_), nullptr));
    return owner && owner->owner == window_;
}

std::optional<std::string> X11Clipboard::read()
{
    std::optional<std::string> mine;
    {
        const std::lock_guard guard(lock_);
        mine = owned_;
    }
    if (mine) {
        // Another program may have taken the selection before its notice reached the thread.
        auto owner = owned(
            xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, clipboard_), nullptr));
        if (owner && owner->owner == window_)
            return mine;
    }
    // A connection of the read's own, so the serving thread never sees its events.
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
        xcb_connect(display_.empty() ? nullptr : display_.c_str(), nullptr), &xcb_disconnect);
    if (xcb_connection_has_error(connection.get()) != 0)
        return std::nullopt;
    xcb_connection_t* c = connection.get();
    const xcb_window_t window = makeWindow(c, 0);
    const xcb_atom_t clipboard = atom(c, "CLIPBOARD");
    const xcb_atom_t utf8 = atom(c, "UTF8_STRING");
    const xcb_atom_t property = atom(c, "QUORREL_CLIPBOARD");
    xcb_convert_selection(c, window, clipboard, utf8, property, XCB_CURRENT_TIME);
    xcb_flush(c);

    const auto deadline = std::chrono::steady_clock::now() + readLimit;
    bool answered = false;
    bool converted = false;
    while (!answered) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            if ((event->response_type & 0x7f) == XCB_SELECTION_NOTIFY) {
                const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event);
                answered = true;
                converted = notify->property != XCB_ATOM_NONE;
            }
            std::free(event);
        }
        if (answered || xcb_connection_has_error(c) != 0)
            break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left.count()));
    }
    if (!converted)
        return std::nullopt;
    // Up to 1 MiB in one piece; an owner that hands out more in increments offers too much text
    // for a reply anyway, so its announced size stands for it.
    auto reply = owned(xcb_get_property_reply(
        c, xcb_get_property(c, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 18), nullptr));
    if (!reply)
        return std::nullopt;
    const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
    const auto length = static_cast<std::size_t>(xcb_get_property_value_length(reply.get()));
    if (reply->type == atom(c, "INCR")) {
        std::uint32_t announced = 0;
        if (length >= sizeof announced)
            std::memcpy(&announced, bytes, sizeof announced);
        return std::string(std::max<std::size_t>(announced, 1 << 20), ' ');
    }
    return std::string(bytes, length);
}

void X11Clipboard::serve()
{
    pollfd fds[2] = {{xcb_get_file_descriptor(connection_), POLLIN, 0}, {wake_, POLLIN, 0}};
    while (xcb_connection_has_error(connection_) == 0) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            const auto type = event->response_type & 0x7f;
            if (type == XCB_SELECTION_REQUEST) {
                answer(*reinterpret_cast<const xcb_selection_request_event_t*>(event));
            } else if (type == XCB_SELECTION_CLEAR) {
                const std::lock_guard guard(lock_);
                owned_.reset();
            }
            std::free(event);
        }
        xcb_flush(connection_);
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        if ((fds[1].revents & POLLIN) != 0)
            return;
    }
}

void X11Clipboard::answer(const xcb_selection_request_event_t& request)
{
    std::optional<std::string> text;
    {
        const std::lock_guard guard(lock_);
        text = owned_;
    }
    // Old clients name no property: the target stands for it.
    const xcb_atom_t property = request.property != XCB_ATOM_NONE ? request.property : request.target;
    bool given = false;
    if (text && request.selection == clipboard_) {
        if (request.target == targets_) {
            const xcb_atom_t offered[] = {targets_, utf8_, XCB_ATOM_STRING, text_};
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                4, offered);
            given = true;
        } else if (request.target == utf8_ || request.target == XCB_ATOM_STRING || request.target == text_) {
            const xcb_atom_t type = request.target == text_ ? utf8_ : request.target;
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property, type, 8,
                static_cast<std::uint32_t>(text->size()), text->data());
            given = true;
        }
    }
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = given ? property : xcb_atom_t{XCB_ATOM_NONE};
    xcb_send_event(connection_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
}

} // namespace pelorin
