#pragma once

#include "helper/Desktop.h"
#include "helper/DesktopPlatform.h"
#include "helper/SourceGenerationDiagnostic.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pelorin {

// The desktop model over a platform: every refresh rebuilds the displays, applications, windows
// and one source record per display and usable window, each stamped with a generation that
// changes whenever an earlier frame of that source could mislead.
class DesktopCatalogue final : public Desktop {
public:
    // `makeUuid` gives a fresh random UUID text on every call (the session and window epochs).
    DesktopCatalogue(DesktopPlatform& platform, std::function<std::string()> makeUuid);
    explicit DesktopCatalogue(DesktopPlatform& platform);
    // Keeps the platform for as long as the model lives.
    explicit DesktopCatalogue(std::unique_ptr<DesktopPlatform> platform);

    DesktopPlatform& platform() { return platform_; }

    bool unlocked() override;
    HandsResult<Done> requireUnlocked() override;
    HandsResult<nlohmann::json> catalogue() override;
    HandsResult<SourceRecord> selected(const Arguments& args) override;
    HandsResult<SourceRecord> verified(const Source& source) override;
    HandsResult<RunningApplication> app(const SourceRecord& record) override;
    HandsResult<RunningApplication> targetAt(double x, double y, const SourceRecord& record) override;
    HandsResult<Done> requireForeground(const SourceRecord& record) override;

    HandsResult<Done> refresh(std::optional<std::uint32_t> accessibilityWindow, bool resolveForeground);

    const std::string& session() const { return session_; }
    const std::vector<WindowRow>& windows() const { return windows_; }
    const std::vector<RunningApplication>& applications() const { return applications_; }
    const std::vector<std::uint32_t>& displays() const { return displays_; }
    const std::map<std::string, SourceRecord>& records() const { return records_; }

    // The text forms the generations are made of.
    static std::string decimal(double value);
    static std::string geometry(const Rect& rect);

private:
    std::optional<AccessibilityElement> findAXWindow(const WindowRow& row);
    void recordDiagnosticBaseline(const SourceRecord& record);
    const RunningApplication* application(pid_t pid) const;
    const RunningApplication* frontmost() const;

    std::unique_ptr<DesktopPlatform> owned_;
    DesktopPlatform& platform_;
    std::function<std::string()> makeUuid_;
    std::string session_;
    std::map<std::string, SourceRecord> records_;
    std::map<std::uint32_t, std::pair<std::string, std::string>> windowEpochs_;
    std::map<std::string, SourceGenerationDiagnostic::ComponentHashes> componentHashes_;
    SourceGenerationDiagnostic sourceGenerationDiagnostic_;
    std::vector<WindowRow> windows_;
    std::vector<RunningApplication> applications_;
    std::vector<std::uint32_t> displays_;
    std::vector<DisplayInfo> displayInfo_;  // in `displays_` order
    std::uint32_t mainDisplay_ = 0;
};

// A fresh random UUID in its standard text form.
std::string randomUuid();

} // namespace pelorin
