#include "helper/X11ActivityTracker.h"

#include "helper/DesktopCatalogue.h"
#include "helper/XcbReply.h"

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <thread>
#include <vector>

namespace pelorin {

namespace {

std::int64_t drawMarker()
{
    std::uint64_t bits = 0;
    while (true) {
        if (getrandom(&bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits))
            continue;
        const auto value = static_cast<std::int64_t>(bits & static_cast<std::uint64_t>(
            std::numeric_limits<std::int64_t>::max()));
        if (value != 0)
            return value;
    }
}

double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}


} // namespace

// One listener: its connection, the thread that reads it, and what it knows of the devices.
class X11ActivityTracker::Tap {
public:
    Tap(X11ActivityTracker& tracker, xcb_connection_t* connection, std::uint8_t opcode)
        : tracker_(tracker), connection_(connection), opcode_(opcode), wake_(eventfd(0, EFD_CLOEXEC))
    {
    }
    ~Tap()
    {
        stop();
        if (wake_ >= 0)
            close(wake_);
        xcb_disconnect(connection_);
    }
    Tap(const Tap&) = delete;
    Tap& operator=(const Tap&) = delete;

    static std::shared_ptr<Tap> open(X11ActivityTracker& tracker)
    {
        const std::string& display = tracker.options_.display;
        xcb_connection_t* connection = xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
        if (xcb_connection_has_error(connection) != 0) {
            xcb_disconnect(connection);
            return nullptr;
        }
        const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_input_id);
        auto version = owned(xcb_input_xi_query_version_reply(
            connection, xcb_input_xi_query_version(connection, 2, 2), nullptr));
        if (extension == nullptr || extension->present == 0 || !version
            || (version->major_version == 2 && version->minor_version < 2) || version->major_version < 2) {
            xcb_disconnect(connection);
            return nullptr;
        }
        auto tap = std::make_shared<Tap>(tracker, connection, extension->major_opcode);
        if (tap->wake_ < 0 || !tap->listen())
            return nullptr;
        // Running from here on, so a check right after the start never finds it stopped.
        tap->running_ = true;
        tap->thread_ = std::thread([raw = tap.get()] { raw->run(); });
        return tap;
    }

    bool healthy() const { return running_.load() && xcb_connection_has_error(connection_) == 0; }

    bool modifiersHeld() const
    {
        const std::lock_guard guard(heldLock_);
        return !held_.empty();
    }

    void stop()
    {
        if (!thread_.joinable())
            return;
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(wake_, &one, sizeof one);
        thread_.join();
    }

private:
    bool listen()
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        struct {
            xcb_input_event_mask_t head;
            std::uint32_t bits;
        } raw{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
            XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE
                | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE
                | XCB_INPUT_XI_EVENT_MASK_RAW_MOTION};
        xcb_input_xi_select_events(connection_, root, 1, &raw.head);

        // Shift, control, Mod1 (alt) and Mod4 (super); caps lock and num lock do not hold input.
        auto mapping = owned(
            xcb_get_modifier_mapping_reply(connection_, xcb_get_modifier_mapping(connection_), nullptr));
        if (mapping) {
            const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mapping.get());
            const int perModifier = mapping->keycodes_per_modifier;
            for (const int row : {0, 2, 3, 6}) {
                for (int i = 0; i < perModifier; ++i) {
                    if (codes[row * perModifier + i] != 0)
                        modifierKeys_.insert(codes[row * perModifier + i]);
                }
            }
        }
        readHeldModifiers();
        return xcb_connection_has_error(connection_) == 0;
    }

    // A modifier already down when the listener starts sent its press before anyone listened:
    // each keyboard's own key state says what is held now. Events selected before this read keep
    // it current from here on.
    void readHeldModifiers()
    {
        std::vector<xcb_input_device_id_t> keyboards;
        if (auto devices = owned(xcb_input_xi_query_device_reply(
                connection_, xcb_input_xi_query_device(connection_, XCB_INPUT_DEVICE_ALL), nullptr))) {
            for (auto it = xcb_input_xi_query_device_infos_iterator(devices.get()); it.rem > 0;
                 xcb_input_xi_device_info_next(&it)) {
                if (it.data->type == XCB_INPUT_DEVICE_TYPE_SLAVE_KEYBOARD)
                    keyboards.push_back(it.data->deviceid);
            }
        }
        std::set<std::uint32_t> held;
        for (const xcb_input_device_id_t keyboard : keyboards) {
            auto state = owned(xcb_input_query_device_state_reply(
                connection_, xcb_input_query_device_state(connection_, static_cast<std::uint8_t>(keyboard)), nullptr));
            if (!state)
                continue;
            for (auto it = xcb_input_query_device_state_classes_iterator(state.get()); it.rem > 0;
                 xcb_input_input_state_next(&it)) {
                if (it.data->class_id != XCB_INPUT_INPUT_CLASS_KEY)
                    continue;
                const auto* keys = reinterpret_cast<const xcb_input_key_state_t*>(it.data);
                for (const xcb_keycode_t code : modifierKeys_) {
                    if (((keys->keys[code / 8] >> (code % 8)) & 1) != 0)
                        held.insert(code);
                }
            }
        }
        const std::lock_guard guard(heldLock_);
        held_ = std::move(held);
    }

    void run()
    {
        pollfd fds[2] = {{xcb_get_file_descriptor(connection_), POLLIN, 0}, {wake_, POLLIN, 0}};
        while (xcb_connection_has_error(connection_) == 0) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                handle(event);
                std::free(event);
            }
            if (xcb_connection_has_error(connection_) != 0)
                break;
            if (poll(fds, 2, -1) < 0 && errno != EINTR)
                break;
            if ((fds[1].revents & POLLIN) != 0) {
                running_ = false;
                return;
            }
        }
        running_ = false;
        // The server went away or broke the connection: the tracker can no longer see input.
        tracker_.tapLost(this);
    }

    void handle(const xcb_generic_event_t* event)
    {
        if ((event->response_type & 0x7f) != XCB_GE_GENERIC)
            return;
        const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
        if (generic->extension != opcode_)
            return;
        if (generic->event_type < XCB_INPUT_RAW_KEY_PRESS || generic->event_type > XCB_INPUT_RAW_MOTION)
            return;
        const auto* raw = reinterpret_cast<const xcb_input_raw_key_press_event_t*>(event);
        // One that the helper posted is passed over; nothing about its device decides it.
        const auto& posted = tracker_.options_.posted;
        if (posted && posted->takeBack({generic->event_type, raw->detail}))
            return;
        if (modifierKeys_.contains(static_cast<xcb_keycode_t>(raw->detail))) {
            const std::lock_guard guard(heldLock_);
            if (generic->event_type == XCB_INPUT_RAW_KEY_PRESS)
                held_.insert(raw->detail);
            else if (generic->event_type == XCB_INPUT_RAW_KEY_RELEASE)
                held_.erase(raw->detail);
        }
        tracker_.counted();
    }

    X11ActivityTracker& tracker_;
    xcb_connection_t* connection_;
    std::uint8_t opcode_;
    int wake_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::set<xcb_keycode_t> modifierKeys_;
    mutable std::mutex heldLock_;
    std::set<std::uint32_t> held_;
};

X11ActivityTracker::X11ActivityTracker(Options options) : marker_(drawMarker()), options_(std::move(options))
{
    if (!options_.uptime)
        options_.uptime = steadySeconds;
    if (!options_.makeUuid)
        options_.makeUuid = randomUuid;
    generation_ = options_.makeUuid();
    lastActivity_ = options_.uptime();
}

X11ActivityTracker::~X11ActivityTracker()
{
    std::shared_ptr<Tap> tap;
    {
        const std::lock_guard guard(lock_);
        tap = std::move(tap_);
    }
    if (tap)
        tap->stop();
}

void X11ActivityTracker::startIfPermitted()
{
    std::shared_ptr<Tap> current;
    bool available = false;
    {
        const std::lock_guard guard(lock_);
        current = tap_;
        available = available_;
    }
    if (current) {
        if (available && current->healthy())
            return;
        current->stop();
        const std::lock_guard guard(lock_);
        tap_.reset();
        available_ = false;
        generation_ = options_.makeUuid();
        ++sequence_;
    }
    current.reset();

    // What was posted before this listener selected its events never reaches it.
    if (options_.posted)
        options_.posted->forgetAll();
    auto tap = Tap::open(*this);
    if (!tap)
        return;
    const std::lock_guard guard(lock_);
    tap_ = std::move(tap);
    available_ = true;
    generation_ = options_.makeUuid();
    lastActivity_ = options_.uptime();
}

bool X11ActivityTracker::isAvailable() const
{
    std::shared_ptr<Tap> tap;
    {
        const std::lock_guard guard(lock_);
        if (!available_ || !tap_)
            return false;
        tap = tap_;
    }
    return tap->healthy();
}

Activity X11ActivityTracker::snapshot()
{
    const std::lock_guard guard(lock_);
    const double idle = options_.uptime() - lastActivity_;
    return Activity{std::isnan(idle) || idle < 0 ? 0 : idle, sequence_, generation_};
}

bool X11ActivityTracker::modifiersHeld()
{
    std::shared_ptr<Tap> tap;
    {
        const std::lock_guard guard(lock_);
        tap = tap_;
    }
    return tap && tap->modifiersHeld();
}

void X11ActivityTracker::counted()
{
    const std::lock_guard guard(lock_);
    ++sequence_;
    lastActivity_ = options_.uptime();
}

void X11ActivityTracker::tapLost(const Tap* tap)
{
    const std::lock_guard guard(lock_);
    if (tap_.get() != tap || !available_)
        return;
    available_ = false;
    generation_ = options_.makeUuid();
    ++sequence_;
}

} // namespace pelorin
