#include "helper/DesktopCatalogue.h"

#include "base/DecimalText.h"
#include "helper/FailureTexts.h"
#include "helper/GeometryMatching.h"
#include "helper/HelperJson.h"
#include "helper/ProcessIdentity.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <set>
#include <string_view>

namespace pelorin {

namespace {

constexpr std::size_t maxDisplays = 32;
constexpr std::size_t maxAccessibilityWindows = 255;
constexpr double hitAlphaThreshold = 0.01;
constexpr const char* shortcutsError = "Shortcuts are not enumerated by the private native desktop helper";

std::string joined(const std::vector<std::string>& parts, std::string_view separator)
{
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += separator;
        out += parts[i];
    }
    return out;
}

// CGRectContainsPoint's rule: the minimum edges inside, the maximum edges outside.
bool containsPoint(const Rect& rect, double x, double y)
{
    return rect.width > 0 && rect.height > 0 && x >= rect.x && x < rect.maxX() && y >= rect.y && y < rect.maxY();
}

Unexpected<HandsFailure> staleApplication()
{
    return failed("stale_source", "Target application restarted or exited");
}

} // namespace

std::string randomUuid()
{
    std::array<unsigned char, 16> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got > 0)
            filled += static_cast<std::size_t>(got);
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        out += hex[bytes[i] >> 4];
        out += hex[bytes[i] & 15];
    }
    return out;
}

DesktopCatalogue::DesktopCatalogue(DesktopPlatform& platform, std::function<std::string()> makeUuid)
    : platform_(platform), makeUuid_(std::move(makeUuid)), session_(makeUuid_())
{
}

DesktopCatalogue::DesktopCatalogue(DesktopPlatform& platform) : DesktopCatalogue(platform, randomUuid) {}

DesktopCatalogue::DesktopCatalogue(std::unique_ptr<DesktopPlatform> platform)
    : owned_(std::move(platform)), platform_(*owned_), makeUuid_(randomUuid), session_(makeUuid_())
{
}

std::string DesktopCatalogue::decimal(double value)
{
    std::array<char, 64> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    std::string text(buffer.data(), error == std::errc{} ? end : buffer.data());
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos)
        text += ".0";
    return text;
}

std::string DesktopCatalogue::geometry(const Rect& rect)
{
    const double minX = std::min(rect.x, rect.maxX());
    const double minY = std::min(rect.y, rect.maxY());
    return decimal(minX) + "," + decimal(minY) + "," + decimal(std::abs(rect.width)) + ","
        + decimal(std::abs(rect.height));
}

bool DesktopCatalogue::unlocked()
{
    return platform_.unlocked();
}

HandsResult<Done> DesktopCatalogue::requireUnlocked()
{
    if (!unlocked())
        return failed("desktop_locked", failure_texts::desktopLocked);
    return Done{};
}

const RunningApplication* DesktopCatalogue::application(pid_t pid) const
{
    for (const RunningApplication& app : applications_) {
        if (app.pid == pid)
            return &app;
    }
    return nullptr;
}

const RunningApplication* DesktopCatalogue::frontmost() const
{
    for (const RunningApplication& app : applications_) {
        if (app.active)
            return &app;
    }
    return nullptr;
}

HandsResult<Done> DesktopCatalogue::refresh(std::optional<std::uint32_t> accessibilityWindow, bool resolveForeground)
{
    if (auto ok = requireUnlocked(); !ok)
        return ok;

    auto listed = platform_.displays();
    if (!listed)
        return failed("display_unavailable", "Display enumeration failed");
    if (listed->active.empty() || listed->active.size() > maxDisplays)
        return failed("display_unavailable", "No active display is available");
    const std::uint32_t main = listed->main;
    std::stable_sort(listed->active.begin(), listed->active.end(), [main](const DisplayInfo& a, const DisplayInfo& b) {
        if ((a.id == main) != (b.id == main))
            return a.id == main;
        return a.id < b.id;
    });
    displayInfo_ = listed->active;
    mainDisplay_ = main;
    displays_.clear();
    for (const DisplayInfo& display : displayInfo_)
        displays_.push_back(display.id);

    applications_.clear();
    for (RunningApplication& app : platform_.applications()) {
        if (app.regular && !platform_.isTerminated(app.pid))
            applications_.push_back(std::move(app));
    }

    auto rows = platform_.windows();
    if (!rows)
        return failed("catalogue_unavailable", "Window catalogue is unavailable");
    windows_ = std::move(*rows);

    // One read of each owner's start per refresh, so every string of it agrees.
    std::map<pid_t, std::optional<std::string>> births;
    const auto birthOf = [&births](pid_t pid) -> const std::optional<std::string>& {
        auto found = births.find(pid);
        if (found == births.end())
            found = births.emplace(pid, ProcessIdentity::kernelBirth(pid)).first;
        return found->second;
    };
    const auto birthText = [&birthOf](pid_t pid) { return birthOf(pid).value_or("unverifiable"); };

    std::vector<std::string> parts;
    for (const DisplayInfo& display : displayInfo_) {
        parts.push_back(std::to_string(display.id) + ":" + geometry(display.bounds) + ":"
            + std::to_string(display.pixelWidth) + ":" + std::to_string(display.pixelHeight));
    }
    const std::string topology = joined(parts, "|");

    const RunningApplication* front = frontmost();
    const std::optional<pid_t> frontPid = front != nullptr ? std::optional<pid_t>(front->pid) : std::nullopt;
    const std::string foreground = frontPid ? std::to_string(*frontPid) + ":" + birthText(*frontPid) : "none";

    parts.clear();
    for (const WindowRow& row : windows_) {
        parts.push_back(std::to_string(row.id) + ":" + std::to_string(row.pid) + ":" + geometry(row.bounds) + ":"
            + std::to_string(row.layer) + ":" + decimal(row.alpha));
    }
    const std::string layout = joined(parts, "|");

    parts.clear();
    for (const RunningApplication& app : applications_)
        parts.push_back(std::to_string(app.pid) + ":" + birthText(app.pid));
    std::sort(parts.begin(), parts.end());
    const std::string appIdentity = joined(parts, "|");

    const std::string base = joined({session_, topology, foreground, layout, appIdentity}, "|");
    SourceGenerationDiagnostic::ComponentHashes shared;
    shared.session = digest(session_);
    shared.topology = digest(topology);
    shared.foreground = digest(foreground);
    shared.layout = digest(layout);
    shared.appIdentity = digest(appIdentity);

    const WindowRow* foregroundWindow = nullptr;
    if (frontPid) {
        for (const WindowRow& row : windows_) {
            if (row.pid == *frontPid && row.layer == 0) {
                foregroundWindow = &row;
                break;
            }
        }
    }

    std::optional<std::uint32_t> target = accessibilityWindow;
    if (!target && resolveForeground && foregroundWindow != nullptr)
        target = foregroundWindow->id;

    std::set<std::uint32_t> listedNumbers;
    for (const WindowRow& row : windows_)
        listedNumbers.insert(row.id);
    std::erase_if(windowEpochs_, [&listedNumbers](const auto& entry) { return !listedNumbers.contains(entry.first); });

    std::map<std::string, SourceRecord> records;
    std::map<std::string, SourceGenerationDiagnostic::ComponentHashes> hashes;
    for (const WindowRow& row : windows_) {
        const RunningApplication* owner = application(row.pid);
        if (row.layer != 0 || !(row.alpha > 0) || !(row.bounds.width > 0) || !(row.bounds.height > 0)
            || owner == nullptr || !owner->regular)
            continue;
        const std::string id = "window:" + std::to_string(row.id);
        const std::string identityKey = std::to_string(row.pid) + "|" + birthText(row.pid) + "|" + geometry(row.bounds);
        const auto previous = records_.find(id);
        const std::optional<AccessibilityElement> previousElement =
            previous != records_.end() ? previous->second.axWindow : std::nullopt;
        const auto epoch = windowEpochs_.find(row.id);
        const bool sameIdentity = epoch != windowEpochs_.end() && epoch->second.first == identityKey;
        std::optional<AccessibilityElement> element = sameIdentity ? previousElement : std::nullopt;
        if (target && *target == row.id)
            element = platform_.accessibilityTrusted() ? findAXWindow(row) : std::nullopt;
        if (!sameIdentity || element != previousElement)
            windowEpochs_[row.id] = {identityKey, makeUuid_()};
        const std::string& currentEpoch = windowEpochs_[row.id].second;

        SourceRecord record;
        record.source = Source(id, digest(base + "|" + id + "|" + currentEpoch), row.bounds);
        record.captureGeneration = digest(session_ + "|" + topology + "|" + id + "|" + currentEpoch);
        record.windowNumber = row.id;
        record.pid = row.pid;
        record.appStart = birthOf(row.pid);
        record.axWindow = element;
        records[id] = std::move(record);
        auto componentHashes = shared;
        componentHashes.targetEpoch = digest(currentEpoch);
        hashes[id] = std::move(componentHashes);
    }

    for (const DisplayInfo& display : displayInfo_) {
        const std::string id = "display:" + std::to_string(display.id);
        SourceRecord record;
        record.source = Source(id, digest(base + "|" + id), display.bounds);
        record.captureGeneration = digest(session_ + "|" + topology + "|" + id);
        record.displayId = display.id;
        record.pid = frontPid;
        if (frontPid)
            record.appStart = birthOf(*frontPid);
        if (foregroundWindow != nullptr) {
            if (const auto found = records.find("window:" + std::to_string(foregroundWindow->id));
                found != records.end())
                record.axWindow = found->second.axWindow;
        }
        records[id] = std::move(record);
        auto componentHashes = shared;
        componentHashes.targetEpoch = digest(id);
        hashes[id] = std::move(componentHashes);
    }

    records_ = std::move(records);
    componentHashes_ = std::move(hashes);
    return Done{};
}

std::optional<AccessibilityElement> DesktopCatalogue::findAXWindow(const WindowRow& row)
{
    std::vector<AccessibilityElement> candidates;
    if (auto listed = platform_.applicationWindows(row.pid)) {
        if (listed->size() > maxAccessibilityWindows)
            return std::nullopt;
        candidates = std::move(*listed);
    }
    if (const auto focused = platform_.focusedWindow(row.pid))
        candidates.push_back(*focused);
    return GeometryMatching::resolveUniqueCandidate(
        candidates,
        [this, &row](AccessibilityElement e) {
            const auto pid = platform_.elementPid(e);
            return pid && *pid == row.pid;
        },
        [](AccessibilityElement a, AccessibilityElement b) { return a == b; },
        [this](AccessibilityElement e) { return platform_.elementFrame(e); }, row.bounds);
}

HandsResult<nlohmann::json> DesktopCatalogue::catalogue()
{
    if (auto ok = refresh(std::nullopt, false); !ok)
        return Unexpected{ok.error()};

    nlohmann::json apps = nlohmann::json::array();
    for (const RunningApplication& app : applications_) {
        if (!app.bundleId || !app.name)
            continue;
        apps.push_back({{"bundleId", *app.bundleId}, {"name", *app.name}, {"pid", app.pid}, {"running", true},
            {"frontmost", app.active}});
    }

    nlohmann::json sources = nlohmann::json::array();
    for (std::size_t i = 0; i < displayInfo_.size(); ++i) {
        const DisplayInfo& display = displayInfo_[i];
        const auto record = records_.find("display:" + std::to_string(display.id));
        if (record == records_.end())
            continue;
        auto source = jsonObject(record->second.source);
        if (!source)
            return Unexpected{source.error()};
        sources.push_back({{"display", i + 1},
            {"name", display.name.value_or("Display " + std::to_string(i + 1))},
            {"primary", display.id == mainDisplay_},
            {"source", std::move(*source)}});
    }

    nlohmann::json windows = nlohmann::json::array();
    for (const WindowRow& row : windows_) {
        const auto record = records_.find("window:" + std::to_string(row.id));
        const RunningApplication* owner = application(row.pid);
        if (record == records_.end() || owner == nullptr || !owner->bundleId)
            continue;
        auto source = jsonObject(record->second.source);
        if (!source)
            return Unexpected{source.error()};
        windows.push_back({{"window", row.id}, {"pid", row.pid}, {"bundleId", *owner->bundleId},
            {"name", owner->name.value_or(*owner->bundleId)}, {"title", row.title}, {"frontmost", owner->active},
            {"source", std::move(*source)}});
    }

    return nlohmann::json{{"platform", "linux"}, {"apps", std::move(apps)}, {"sources", std::move(sources)},
        {"windows", std::move(windows)}, {"shortcuts", nlohmann::json::array()}, {"shortcutsError", shortcutsError}};
}

HandsResult<SourceRecord> DesktopCatalogue::selected(const Arguments& args)
{
    std::optional<std::uint32_t> window;
    if (args.has("window")) {
        const auto number = args.integer("window", std::nullopt, {1, 4294967295});
        if (!number)
            return Unexpected{number.error()};
        window = static_cast<std::uint32_t>(*number);
    }
    if (auto ok = refresh(window, !window); !ok)
        return Unexpected{ok.error()};
    if (args.has("region"))
        return failed("unsupported_source",
            "Native capture supports a display or a window; choose one from the catalogue");
    if (window && args.has("display"))
        return failed("invalid_request", "Choose one display or window");

    const SourceRecord* record = nullptr;
    if (window) {
        const auto found = records_.find("window:" + std::to_string(*window));
        if (found == records_.end())
            return failed("stale_source", "Window is no longer available");
        record = &found->second;
    } else {
        const auto position = args.integer("display", 1, {1, static_cast<std::int64_t>(maxDisplays)});
        if (!position)
            return Unexpected{position.error()};
        const auto index = static_cast<std::size_t>(*position - 1);
        if (index >= displays_.size())
            return failed("stale_source", "Display is no longer available");
        const auto found = records_.find("display:" + std::to_string(displays_[index]));
        if (found == records_.end())
            return failed("stale_source", "Display is no longer available");
        record = &found->second;
    }
    recordDiagnosticBaseline(*record);
    return *record;
}

void DesktopCatalogue::recordDiagnosticBaseline(const SourceRecord& record)
{
    const auto hashes = componentHashes_.find(record.source.id);
    if (hashes != componentHashes_.end())
        sourceGenerationDiagnostic_.record(record.source.id, record.source.generation, hashes->second);
}

HandsResult<SourceRecord> DesktopCatalogue::verified(const Source& source)
{
    std::optional<std::uint32_t> window;
    if (std::string_view(source.id).starts_with("window:")) {
        if (const auto number = parseDecimal(std::string_view(source.id).substr(7), UINT32_MAX))
            window = static_cast<std::uint32_t>(*number);
    }
    if (auto ok = refresh(window, !window); !ok)
        return Unexpected{ok.error()};
    const auto found = records_.find(source.id);
    if (found != records_.end() && found->second.source == source)
        return found->second;
    const auto hashes = componentHashes_.find(source.id);
    const auto classification = sourceGenerationDiagnostic_.classify(source.id, source.generation,
        found != records_.end(),
        hashes != componentHashes_.end() ? std::optional(hashes->second) : std::nullopt);
    return failed("stale_source", "Source, foreground, process or geometry changed; capture a fresh frame ("
            + SourceGenerationDiagnostic::explanation(classification) + ")");
}

HandsResult<RunningApplication> DesktopCatalogue::app(const SourceRecord& record)
{
    if (!record.pid)
        return staleApplication();
    const RunningApplication* found = application(*record.pid);
    if (found == nullptr)
        return staleApplication();
    if (!ProcessIdentity::matches(record.appStart, ProcessIdentity::kernelBirth(*record.pid)))
        return staleApplication();
    if (platform_.isTerminated(*record.pid))
        return staleApplication();
    return *found;
}

HandsResult<RunningApplication> DesktopCatalogue::targetAt(double x, double y, const SourceRecord& record)
{
    static constexpr const char* outside = "Point is outside the captured source or has no accessible target";
    if (!record.source.contains(x, y))
        return failed("outside_source", outside);
    // There is no system dock surface to look through on X11: desktop windows are never listed.
    const WindowRow* hit = nullptr;
    for (const WindowRow& row : windows_) {
        if (row.alpha > hitAlphaThreshold && containsPoint(row.bounds, x, y)) {
            hit = &row;
            break;
        }
    }
    if (hit == nullptr)
        return failed("outside_source", outside);
    if (hit->layer != 0 || !record.pid || *record.pid != hit->pid
        || (record.windowNumber && *record.windowNumber != hit->id))
        return failed(
            "occluded_target", "Target is covered or belongs to a different app; select and activate its window first");
    if (!record.axWindow)
        return failed("target_unverifiable", "Target window cannot be uniquely verified through Accessibility");
    const auto element = platform_.elementAtPoint(static_cast<float>(x), static_cast<float>(y));
    if (!element)
        return failed("target_unverifiable", "Accessibility hit testing failed");
    const auto pid = platform_.elementPid(*element);
    if (!pid || *pid != *record.pid)
        return failed("occluded_target", "Accessibility target changed");
    const AccessibilityElement target = *record.axWindow;
    bool belongs = *element == target;
    if (!belongs) {
        const auto window = platform_.elementWindow(*element);
        belongs = window && *window == target;
    }
    if (!belongs) {
        belongs = GeometryMatching::selectedSheetAncestorMatches(
            *element, target, *pid, [this](AccessibilityElement e) { return platform_.elementRole(e); },
            [this](AccessibilityElement e) { return platform_.elementPid(e); },
            [this](AccessibilityElement e) { return platform_.elementParent(e); },
            [](AccessibilityElement a, AccessibilityElement b) { return a == b; }, GeometryMatching::maxAncestorDepth);
    }
    if (!belongs)
        return failed("occluded_target", "Point no longer belongs to the captured window");
    return app(record);
}

HandsResult<Done> DesktopCatalogue::requireForeground(const SourceRecord& record)
{
    const auto application = app(record);
    if (!application)
        return Unexpected{application.error()};
    const auto front = platform_.focusedApplication();
    if (!front || *front != application->pid || !record.axWindow)
        return failed("foreground_changed", "Activate the captured application and refresh its frame before typing");
    const auto focused = platform_.focusedWindow(application->pid);
    if (!focused || *focused != *record.axWindow)
        return failed("foreground_changed", "Focused window changed; capture a fresh frame");
    return Done{};
}

} // namespace pelorin
