#pragma once

#include "helper/ActivityTracker.h"
#include "helper/CaptureEngine.h"
#include "helper/Desktop.h"
#include "helper/HelperBundle.h"
#include "helper/HelperPlatform.h"
#include "helper/InputController.h"
#include "helper/RequestService.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pelorin {

// The long-lived parts of the helper and how the later ones are made.
struct HandsServices {
    std::unique_ptr<ActivityTracker> tracker;
    std::unique_ptr<Desktop> desktop;
    std::unique_ptr<HelperPlatform> platform;
    std::function<std::unique_ptr<CaptureEngine>(ActivityTracker&)> makeCaptureEngine;
    std::function<std::unique_ptr<InputController>(Desktop&, ActivityTracker&)> makeInputController;
    std::function<double()> uptime;  // seconds on a clock that only moves forward
    HelperBundle bundle{std::nullopt};
};

// The one request handler of the service: answers the sixteen operations of the protocol.
class HandsHelper final : public RequestHandler {
public:
    explicit HandsHelper(HandsServices services);

    HandsResult<nlohmann::json> handle(const std::string& operation, const nlohmann::json& args) override;
    // Stops the capture stream once no capture was asked for in more than 15 seconds.
    void reapIdleStream() override;

    double lastCaptureRequest() const { return lastCaptureRequest_; }
    const std::string& captureSession() const { return captureSession_; }

private:
    nlohmann::json diagnostics();
    HandsResult<nlohmann::json> activity(bool idleOnly);
    HandsResult<nlohmann::json> capture(const Arguments& args, bool video);
    HandsResult<nlohmann::json> stopCapture(const Arguments& args);
    HandsResult<nlohmann::json> readClipboard();
    CaptureEngine& captureEngine();
    InputController& inputController();

    HandsServices services_;
    std::unique_ptr<CaptureEngine> capture_;
    std::unique_ptr<InputController> input_;
    std::optional<nlohmann::json> sourceIdentity_;
    std::string captureSession_;
    double lastCaptureRequest_ = 0;
};

} // namespace pelorin
