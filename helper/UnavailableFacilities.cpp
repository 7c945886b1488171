#include "helper/UnavailableFacilities.h"

#include "helper/DesktopCatalogue.h"
#include "helper/FailureTexts.h"
#include "helper/X11DesktopPlatform.h"
#include "helper/X11Permissions.h"

#include <chrono>

namespace pelorin {

namespace {

class UnavailableTracker final : public ActivityTracker {
public:
    void startIfPermitted() override {}
    bool isAvailable() const override { return false; }
    Activity snapshot() override { return {}; }
};

class UnavailablePlatform final : public HelperPlatform {
public:
    explicit UnavailablePlatform(xcb_connection_t* connection) : connection_(connection) {}
    bool screenCaptureAllowed() override { return X11Permissions::check(connection_).screenRecording; }
    bool accessibilityAllowed() override { return X11Permissions::check(connection_).accessibility; }
    bool inputMonitoringAllowed() override { return X11Permissions::check(connection_).inputMonitoring; }
    std::optional<std::string> clipboardText() override { return std::nullopt; }

private:
    xcb_connection_t* connection_;
};

class UnavailableCapture final : public CaptureEngine {
public:
    HandsResult<CapturedFrame> capture(const Source&, const std::string&, std::optional<std::uint32_t>,
        std::optional<std::uint32_t>, std::int64_t, bool) override
    {
        return failed("capture_stopped", failure_texts::captureStopped);
    }
    void stop() override {}
};

class UnavailableInput final : public InputController {
public:
    HandsResult<nlohmann::json> run(const std::string&, const Arguments&) override
    {
        return failed("accessibility_denied", failure_texts::accessibilityDenied);
    }
};

double monotonicSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

HandsServices unavailableServices(xcb_connection_t* connection)
{
    HandsServices services;
    services.tracker = std::make_unique<UnavailableTracker>();
    services.desktop = std::make_unique<DesktopCatalogue>(X11DesktopPlatform::forSession(connection));
    services.platform = std::make_unique<UnavailablePlatform>(connection);
    services.makeCaptureEngine = [](ActivityTracker&) { return std::make_unique<UnavailableCapture>(); };
    services.makeInputController = [](Desktop&, ActivityTracker&) { return std::make_unique<UnavailableInput>(); };
    services.uptime = monotonicSeconds;
    services.bundle = HelperBundle::ofRunningProgram();
    return services;
}

} // namespace pelorin
