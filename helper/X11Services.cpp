#include "helper/X11Services.h"

#include "helper/DesktopCatalogue.h"
#include "helper/X11ActivityTracker.h"
#include "helper/X11CaptureEngine.h"
#include "helper/X11Clipboard.h"
#include "helper/X11DesktopPlatform.h"
#include "helper/X11InputController.h"
#include "helper/X11Permissions.h"

#include <chrono>

namespace pelorin {

namespace {

class X11Platform final : public HelperPlatform {
public:
    X11Platform(xcb_connection_t* connection, std::shared_ptr<X11Clipboard> clipboard)
        : connection_(connection), clipboard_(std::move(clipboard))
    {
    }
    bool screenCaptureAllowed() override { return X11Permissions::check(connection_).screenRecording; }
    bool accessibilityAllowed() override { return X11Permissions::check(connection_).accessibility; }
    bool inputMonitoringAllowed() override { return X11Permissions::check(connection_).inputMonitoring; }
    std::optional<std::string> clipboardText() override { return clipboard_->read(); }

private:
    xcb_connection_t* connection_;
    std::shared_ptr<X11Clipboard> clipboard_;
};

double monotonicSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

HandsServices x11Services(xcb_connection_t* connection)
{
    HandsServices services;
    // What the controller posts, as the tracker passes over it.
    const auto posted = std::make_shared<X11PostedInput>();
    X11ActivityTracker::Options tracking;
    tracking.posted = posted;
    services.tracker = std::make_unique<X11ActivityTracker>(std::move(tracking));
    // The clipboard and the activation's platform live as long as whoever holds them.
    const auto clipboard = std::make_shared<X11Clipboard>(std::string());
    services.desktop = std::make_unique<DesktopCatalogue>(X11DesktopPlatform::forSession(connection));
    services.platform = std::make_unique<X11Platform>(connection, clipboard);
    services.makeCaptureEngine = [](ActivityTracker& tracker) -> std::unique_ptr<CaptureEngine> {
        return std::make_unique<X11CaptureEngine>(tracker, X11CaptureEngine::Options{});
    };
    services.makeInputController = [connection, clipboard, posted](Desktop& desktop, ActivityTracker& tracker) {
        std::shared_ptr<X11DesktopPlatform> platform = X11DesktopPlatform::forSession(connection);
        struct Owning final : InputController {
            Owning(std::shared_ptr<X11DesktopPlatform> p, std::shared_ptr<X11Clipboard> c,
                std::unique_ptr<X11InputController> i)
                : platform(std::move(p)), clipboard(std::move(c)), input(std::move(i))
            {
            }
            HandsResult<nlohmann::json> run(const std::string& operation, const Arguments& args) override
            {
                return input->run(operation, args);
            }
            std::shared_ptr<X11DesktopPlatform> platform;
            std::shared_ptr<X11Clipboard> clipboard;
            std::unique_ptr<X11InputController> input;
        };
        auto input = std::make_unique<X11InputController>(connection, desktop, tracker, *platform, *clipboard, posted);
        return std::make_unique<Owning>(std::move(platform), clipboard, std::move(input));
    };
    services.uptime = monotonicSeconds;
    services.bundle = HelperBundle::ofRunningProgram();
    return services;
}

} // namespace pelorin
