#include "helper/X11InputController.h"

#include "helper/FailureTexts.h"
#include "helper/KeyCombo.h"
#include "helper/LocalInputGuard.h"

#include <xcb/xtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>

namespace pelorin {

namespace {

constexpr std::uint32_t shiftKeysym = 0xffe1;
constexpr std::uint32_t controlKeysym = 0xffe3;
constexpr std::uint32_t altKeysym = 0xffe9;
constexpr std::uint32_t superKeysym = 0xffeb;
constexpr std::size_t typedChunk = 12;

Unexpected<HandsFailure> mouseFailure()
{
    return failed("input_failed", "Could not construct a mouse event");
}

Unexpected<HandsFailure> keyboardFailure()
{
    return failed("input_failed", "Could not construct a keyboard event");
}

nlohmann::json ok()
{
    return nlohmann::json{{"status", "ok"}};
}

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
        [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

// The text's Unicode scalars; the request layer hands over valid UTF-8.
std::vector<char32_t> scalars(const std::string& text)
{
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
        char32_t value = length == 1 ? lead : length == 2 ? lead & 0x1f : length == 3 ? lead & 0x0f : lead & 0x07;
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
            value = (value << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
        out.push_back(value);
        i += length;
    }
    return out;
}

std::uint32_t keysymOf(char32_t scalar)
{
    if (scalar == '\n' || scalar == '\r')
        return 0xff0d;
    if (scalar == '\t')
        return 0xff09;
    if ((scalar >= 0x20 && scalar <= 0x7e) || (scalar >= 0xa0 && scalar <= 0xff))
        return scalar;
    return 0x01000000U | scalar;
}

std::int16_t coordinate(double value)
{
    return static_cast<std::int16_t>(std::clamp(std::floor(value), -32768.0, 32767.0));
}

} // namespace

X11InputController::X11InputController(xcb_connection_t* connection, Desktop& desktop, ActivityTracker& tracker,
    DesktopPlatform& platform, X11Clipboard& clipboard, std::shared_ptr<X11PostedInput> posted, Sleep sleep)
    : connection_(connection)
    , posted_(std::move(posted))
    , desktop_(desktop)
    , tracker_(tracker)
    , platform_(platform)
    , clipboard_(clipboard)
    , sleep_(sleep ? std::move(sleep) : Sleep([](std::chrono::duration<double> d) { std::this_thread::sleep_for(d); }))
    , root_(xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root)
    , minKeycode_(xcb_get_setup(connection)->min_keycode)
{
}

X11InputController::~X11InputController()
{
    releaseSpares();
}

HandsResult<nlohmann::json> X11InputController::run(const std::string& operation, const Arguments& args)
{
    // Characters lent a spare key by the last typing keep it until now, so their receiver could
    // read them; the keymap is whole again before anything else is posted.
    releaseSpares();
    if (operation == "move")
        return move(args);
    if (operation == "click")
        return click(args);
    if (operation == "scroll")
        return scroll(args);
    if (operation == "drag")
        return drag(args);
    if (operation == "type")
        return type(args);
    if (operation == "key")
        return key(args);
    if (operation == "clipboard.write")
        return writeClipboard(args);
    if (operation == "activate")
        return activateApplication(args, desktop_, platform_, *this);
    return failed("unsupported_operation", "Unsupported native input operation");
}

HandsResult<SourceRecord> X11InputController::checked(const Arguments& args)
{
    return checked(args, std::nullopt, false);
}

HandsResult<SourceRecord> X11InputController::checked(
    const Arguments& args, std::optional<Point> point, bool foreground)
{
    if (!platform_.accessibilityTrusted())
        return failed("accessibility_denied", failure_texts::accessibilityDenied);
    if (!tracker_.isAvailable())
        return failed("input_monitoring_denied", failure_texts::inputMonitoringDenied);
    const auto source = args.source();
    if (!source)
        return Unexpected{source.error()};
    auto record = desktop_.verified(*source);
    if (!record)
        return Unexpected{record.error()};

    if (const nlohmann::json* value = args.find("window")) {
        std::optional<std::uint32_t> window;
        if (value->is_number()) {
            const double number = value->get<double>();
            if (number >= 0 && number <= 4294967295.0 && std::floor(number) == number)
                window = static_cast<std::uint32_t>(number);
        }
        if (window != record->windowNumber)
            return failed("stale_source", "Window selector does not match captured source");
    }

    const auto application = point ? desktop_.targetAt(point->x, point->y, *record) : desktop_.app(*record);
    if (!application)
        return Unexpected{application.error()};
    if (auto policy = allowed(*application, *record, args); !policy)
        return Unexpected{policy.error()};
    if (foreground) {
        if (auto front = desktop_.requireForeground(*record); !front)
            return Unexpected{front.error()};
    }
    if (auto quiet = takeover(args); !quiet)
        return Unexpected{quiet.error()};
    return record;
}

HandsResult<Done> X11InputController::allowed(
    const RunningApplication& app, const SourceRecord& record, const Arguments& args)
{
    if (!app.name || !app.bundleId || !record.appStart)
        return failed("target_unverifiable", "Target app has no verifiable process identity");
    const std::string name = lowered(*app.name);
    const std::string identifier = lowered(*app.bundleId);
    const auto denied = args.strings("deniedApps");
    if (!denied)
        return Unexpected{denied.error()};
    const auto admitted = args.strings("allowedApps");
    if (!admitted)
        return Unexpected{admitted.error()};
    const auto matches = [&](const std::string& entry) {
        const std::string term = lowered(entry);
        return name.find(term) != std::string::npos || identifier.find(term) != std::string::npos;
    };
    if (std::any_of(denied->begin(), denied->end(), matches)
        || (!admitted->empty() && std::none_of(admitted->begin(), admitted->end(), matches)))
        return failed("app_denied", "Target application is denied by the configured Hands policy");
    return Done{};
}

HandsResult<Done> X11InputController::takeover(const Arguments& args)
{
    return validateTakeover(tracker_.snapshot(), args, tracker_.modifiersHeld());
}

HandsResult<X11InputController::Point> X11InputController::checkedPoint(const Arguments& args)
{
    const auto x = args.number("x");
    if (!x)
        return Unexpected{x.error()};
    const auto y = args.number("y");
    if (!y)
        return Unexpected{y.error()};
    const Point at{*x, *y};
    if (auto guard = checked(args, at, false); !guard)
        return Unexpected{guard.error()};
    return at;
}

bool X11InputController::fake(std::uint8_t type, std::uint8_t detail, Point at)
{
    // Written down before it leaves: the tracker may see it come back before the answer does.
    const X11PostedInput::Event event = X11PostedInput::ofPosted(type, detail);
    posted_->posting(event);
    const xcb_void_cookie_t cookie = xcb_test_fake_input_checked(
        connection_, type, detail, XCB_CURRENT_TIME, root_, coordinate(at.x), coordinate(at.y), 0);
    xcb_generic_error_t* error = xcb_request_check(connection_, cookie);
    std::free(error);
    if (error != nullptr)
        posted_->notPosted(event);
    return error == nullptr;
}

HandsResult<nlohmann::json> X11InputController::move(const Arguments& args)
{
    const auto point = checkedPoint(args);
    if (!point)
        return Unexpected{point.error()};
    const Point at = *point;
    if (!fake(XCB_MOTION_NOTIFY, 0, at))
        return mouseFailure();
    return ok();
}

HandsResult<nlohmann::json> X11InputController::click(const Arguments& args)
{
    const auto point = checkedPoint(args);
    if (!point)
        return Unexpected{point.error()};
    const Point at = *point;
    const auto button = args.string("button", "left", 10);
    if (!button)
        return Unexpected{button.error()};
    if (*button != "left" && *button != "right")
        return failed("invalid_request", "Unsupported mouse button");
    const int clicks = args.boolean("double") == true ? 2 : 1;
    const std::uint8_t number = *button == "right" ? 3 : 1;
    for (int k = 1; k <= clicks; ++k) {
        if (auto guard = checked(args, at, false); !guard)
            return Unexpected{guard.error()};
        // X presses where the pointer is: the pair goes to the point first.
        if (!fake(XCB_MOTION_NOTIFY, 0, at) || !fake(XCB_BUTTON_PRESS, number, at)
            || !fake(XCB_BUTTON_RELEASE, number, at))
            return mouseFailure();
        if (k < clicks)
            sleep_(std::chrono::duration<double>(0.07));
    }
    return ok();
}

HandsResult<nlohmann::json> X11InputController::scroll(const Arguments& args)
{
    const auto point = checkedPoint(args);
    if (!point)
        return Unexpected{point.error()};
    const Point at = *point;
    const auto deltaY = args.number("deltaY", std::nullopt, {-10000, 10000});
    if (!deltaY)
        return Unexpected{deltaY.error()};
    const auto deltaX = args.number("deltaX", 0.0, {-10000, 10000});
    if (!deltaX)
        return Unexpected{deltaX.error()};
    // Positive deltas scroll up and left, as the wheel's 4 and 6.
    const auto clicks = [](double delta) {
        const auto pixels = std::abs(static_cast<std::int32_t>(std::trunc(delta)));
        return static_cast<int>(std::ceil(pixels / pixelsPerWheelClick));
    };
    const std::int32_t vertical = static_cast<std::int32_t>(std::trunc(*deltaY));
    const std::int32_t horizontal = static_cast<std::int32_t>(std::trunc(*deltaX));
    if (auto guard = checked(args, at, false); !guard)
        return Unexpected{guard.error()};
    if (!fake(XCB_MOTION_NOTIFY, 0, at))
        return failed("input_failed", "Could not construct a scroll event");
    const struct {
        int count;
        std::uint8_t button;
    } wheels[] = {{clicks(*deltaY), static_cast<std::uint8_t>(vertical > 0 ? 4 : 5)},
        {clicks(*deltaX), static_cast<std::uint8_t>(horizontal > 0 ? 6 : 7)}};
    for (const auto& wheel : wheels) {
        for (int i = 0; i < wheel.count; ++i) {
            if (!fake(XCB_BUTTON_PRESS, wheel.button, at) || !fake(XCB_BUTTON_RELEASE, wheel.button, at))
                return failed("input_failed", "Could not construct a scroll event");
        }
    }
    return ok();
}

HandsResult<nlohmann::json> X11InputController::drag(const Arguments& args)
{
    double values[4] = {};
    const char* names[4] = {"fromX", "fromY", "toX", "toY"};
    for (int i = 0; i < 4; ++i) {
        const auto value = args.number(names[i]);
        if (!value)
            return Unexpected{value.error()};
        values[i] = *value;
    }
    const Point from{values[0], values[1]};
    const Point to{values[2], values[3]};
    if (auto guard = checked(args, from, false); !guard)
        return Unexpected{guard.error()};
    if (auto guard = checked(args, to, false); !guard)
        return Unexpected{guard.error()};
    if (auto guard = checked(args, from, false); !guard)
        return Unexpected{guard.error()};
    if (!fake(XCB_MOTION_NOTIFY, 0, from) || !fake(XCB_BUTTON_PRESS, 1, from))
        return mouseFailure();

    // From here on the button is down: whatever ends the drag lets it go where it last was.
    Point last = from;
    HandsResult<nlohmann::json> result = ok();
    for (int i = 1; i <= 12; ++i) {
        const Point step{from.x + (to.x - from.x) * i / 12, from.y + (to.y - from.y) * i / 12};
        if (auto guard = checked(args, step, false); !guard) {
            result = Unexpected{guard.error()};
            break;
        }
        if (!fake(XCB_MOTION_NOTIFY, 0, step)) {
            result = mouseFailure();
            break;
        }
        sleep_(std::chrono::duration<double>(0.01));
        last = step;
    }
    // The pointer is still where the last step put it.
    fake(XCB_BUTTON_RELEASE, 1, last);
    return result;
}

void X11InputController::readKeyboard()
{
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> reply(
        xcb_get_keyboard_mapping_reply(
            connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, count), nullptr),
        &std::free);
    keymap_.clear();
    perKeycode_ = 0;
    if (!reply)
        return;
    perKeycode_ = reply->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
    keymap_.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(reply.get()));
}

std::optional<X11InputController::KeyStroke> X11InputController::keyFor(std::uint32_t keysym)
{
    if (perKeycode_ == 0)
        return std::nullopt;
    const std::size_t keys = keymap_.size() / perKeycode_;
    for (const bool shifted : {false, true}) {
        const std::size_t column = shifted ? 1 : 0;
        if (column >= perKeycode_)
            break;
        for (std::size_t k = 0; k < keys; ++k) {
            if (keymap_[k * perKeycode_ + column] == keysym)
                return KeyStroke{static_cast<xcb_keycode_t>(minKeycode_ + k), shifted};
        }
    }
    // Outside the keymap: a key that types nothing is lent the character for the moment.
    for (std::size_t k = 0; k < keys; ++k) {
        const auto first = keymap_.begin() + static_cast<std::ptrdiff_t>(k * perKeycode_);
        if (!std::all_of(first, first + perKeycode_, [](xcb_keysym_t s) { return s == 0; }))
            continue;
        const auto code = static_cast<xcb_keycode_t>(minKeycode_ + k);
        std::vector<xcb_keysym_t> lent(perKeycode_, 0);
        lent[0] = keysym;
        if (perKeycode_ > 1)
            lent[1] = keysym;
        xcb_generic_error_t* error = xcb_request_check(
            connection_, xcb_change_keyboard_mapping_checked(connection_, 1, code, perKeycode_, lent.data()));
        std::free(error);
        if (error != nullptr)
            return std::nullopt;
        std::copy(lent.begin(), lent.end(), first);
        remapped_.push_back(code);
        return KeyStroke{code, false};
    }
    return std::nullopt;
}

void X11InputController::releaseSpares()
{
    if (remapped_.empty() || perKeycode_ == 0)
        return;
    const std::vector<xcb_keysym_t> nothing(perKeycode_, 0);
    for (const xcb_keycode_t code : remapped_)
        xcb_change_keyboard_mapping(connection_, 1, code, perKeycode_, nothing.data());
    xcb_flush(connection_);
    remapped_.clear();
}

bool X11InputController::stroke(const std::vector<std::uint32_t>& modifiers, std::uint32_t keysym)
{
    const auto key = keyFor(keysym);
    if (!key)
        return false;
    std::vector<xcb_keycode_t> held;
    for (const std::uint32_t modifier : modifiers) {
        const auto code = keyFor(modifier);
        if (!code)
            return false;
        held.push_back(code->code);
    }
    if (key->shifted && std::find(modifiers.begin(), modifiers.end(), shiftKeysym) == modifiers.end()) {
        const auto shift = keyFor(shiftKeysym);
        if (!shift)
            return false;
        held.push_back(shift->code);
    }
    bool posted = true;
    std::size_t pressed = 0;
    for (; pressed < held.size() && posted; ++pressed)
        posted = fake(XCB_KEY_PRESS, held[pressed], Point{});
    if (posted)
        posted = fake(XCB_KEY_PRESS, key->code, Point{}) && fake(XCB_KEY_RELEASE, key->code, Point{});
    // Modifiers never stay down, whatever failed.
    while (pressed > 0)
        posted = fake(XCB_KEY_RELEASE, held[--pressed], Point{}) && posted;
    return posted;
}

HandsResult<nlohmann::json> X11InputController::type(const Arguments& args)
{
    const auto text = args.string("text");
    if (!text)
        return Unexpected{text.error()};
    if (auto guard = checked(args, std::nullopt, true); !guard)
        return Unexpected{guard.error()};
    readKeyboard();
    const std::vector<char32_t> all = scalars(*text);
    for (std::size_t start = 0; start < all.size(); start += typedChunk) {
        if (auto guard = checked(args, std::nullopt, true); !guard)
            return Unexpected{guard.error()};
        for (std::size_t i = start; i < std::min(all.size(), start + typedChunk); ++i) {
            if (!stroke({}, keysymOf(all[i])))
                return keyboardFailure();
        }
    }
    return ok();
}

HandsResult<nlohmann::json> X11InputController::key(const Arguments& args)
{
    const auto text = args.string("combo", std::nullopt, 100);
    if (!text)
        return Unexpected{text.error()};
    const auto combo = parseCombo(*text);
    if (!combo)
        return Unexpected{combo.error()};
    std::vector<std::uint32_t> modifiers;
    const struct {
        std::uint32_t flag;
        std::uint32_t keysym;
    } order[] = {{key_modifier::command, superKeysym}, {key_modifier::control, controlKeysym},
        {key_modifier::option, altKeysym}, {key_modifier::shift, shiftKeysym}};
    for (const auto& modifier : order) {
        if ((combo->modifiers & modifier.flag) != 0)
            modifiers.push_back(modifier.keysym);
    }
    if (auto guard = checked(args, std::nullopt, true); !guard)
        return Unexpected{guard.error()};
    readKeyboard();
    if (!stroke(modifiers, combo->keysym))
        return keyboardFailure();
    return ok();
}

HandsResult<nlohmann::json> X11InputController::writeClipboard(const Arguments& args)
{
    const auto text = args.string("text");
    if (!text)
        return Unexpected{text.error()};
    if (auto guard = checked(args, std::nullopt, true); !guard)
        return Unexpected{guard.error()};
    if (!clipboard_.write(*text))
        return failed("clipboard_failed", "Could not write text to the clipboard");
    return ok();
}

} // namespace pelorin
