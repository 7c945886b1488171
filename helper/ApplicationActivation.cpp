#include "helper/ApplicationActivation.h"

#include "helper/ActivationDiagnostic.h"
#include "helper/FailureTexts.h"
#include "helper/ProcessIdentity.h"

namespace pelorin {

HandsResult<nlohmann::json> activateApplication(
    const Arguments& args, Desktop& desktop, DesktopPlatform& platform, ActivationGuards& guards)
{
    auto record = guards.checked(args);
    if (!record)
        return Unexpected{record.error()};
    auto application = desktop.app(*record);
    if (!application)
        return Unexpected{application.error()};

    if (const auto bundleId = args.text("bundleId"); bundleId && application->bundleId != *bundleId)
        return failed("stale_source", "Select the app's window source before activation");
    if (const auto name = args.text("app");
        name && application->name != *name && application->bundleId != *name)
        return failed("stale_source", "App does not match the captured source");
    if (!record->windowNumber || !record->axWindow)
        return failed("target_unverifiable", "Select an accessible application window before activation");

    if (auto again = guards.checked(args); !again)
        return Unexpected{again.error()};

    if (!platform.activate(application->pid, *record->axWindow))
        return failed("activation_failed", failure_texts::activationRefused);

    auto fresh = desktop.selected(Arguments(nlohmann::json{{"window", *record->windowNumber}}));
    if (!fresh)
        return Unexpected{fresh.error()};
    if (fresh->pid != record->pid || !ProcessIdentity::matches(fresh->appStart, record->appStart)
        || fresh->source.rect() != record->source.rect() || fresh->axWindow != record->axWindow)
        return failed("stale_source", "Window changed during activation; refresh its frame");

    if (auto allowed = guards.allowed(*application, *fresh, args); !allowed)
        return Unexpected{allowed.error()};
    if (auto takeover = guards.takeover(args); !takeover)
        return Unexpected{takeover.error()};
    if (platform.isTerminated(application->pid))
        return failed("activation_failed", "The selected window could not be raised; refresh the catalogue");

    const AccessibilityElement window = *record->axWindow;
    if (const std::int32_t error = platform.raise(window); error != ActivationDiagnostic::success) {
        const auto actions = platform.actionNames(window);
        std::optional<bool> supported;
        std::optional<std::int32_t> supportError;
        if (actions.error) {
            supportError = actions.error;
        } else if (actions.names) {
            supported = false;
            for (const std::string& name : *actions.names)
                supported = *supported || name == "AXRaise";
        }
        return failed("activation_failed", ActivationDiagnostic::raiseFailure(error, supported, supportError));
    }

    // Whether focus has already moved; the window manager may still be on its way.
    const auto focusedPid = platform.focusedApplication();
    const bool applicationMatches = focusedPid && *focusedPid == application->pid && desktop.app(*record).has_value();
    bool windowMatches = false;
    if (applicationMatches) {
        const auto focused = platform.focusedWindow(*focusedPid);
        windowMatches = focused && *focused == window;
    }
    return nlohmann::json{
        {"status", std::string(ActivationDiagnostic::status(applicationMatches, windowMatches))},
        {"refreshRequired", true}};
}

} // namespace pelorin
