#include "helper/HandsHelper.h"

#include "helper/FailureTexts.h"
#include "helper/HelperJson.h"

#include <array>
#include <string_view>

namespace pelorin {

namespace {

constexpr double idleStreamSeconds = 15.0;
constexpr std::size_t clipboardLimit = 8192;

bool isInputOperation(std::string_view operation)
{
    static constexpr std::array<std::string_view, 8> names{
        "activate", "click", "move", "drag", "scroll", "type", "key", "clipboard.write"};
    for (const auto name : names) {
        if (operation == name)
            return true;
    }
    return false;
}

std::string base64(std::string_view bytes)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const auto n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16
            | static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8
            | static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[n >> 18 & 63];
        out += alphabet[n >> 12 & 63];
        out += alphabet[n >> 6 & 63];
        out += alphabet[n & 63];
    }
    if (const std::size_t rest = bytes.size() - i; rest > 0) {
        auto n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (rest == 2)
            n |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        out += alphabet[n >> 18 & 63];
        out += alphabet[n >> 12 & 63];
        out += rest == 2 ? alphabet[n >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

} // namespace

HandsHelper::HandsHelper(HandsServices services) : services_(std::move(services))
{
    lastCaptureRequest_ = services_.uptime();
}

HandsResult<nlohmann::json> HandsHelper::handle(const std::string& operation, const nlohmann::json& rawArgs)
{
    services_.tracker->startIfPermitted();
    const Arguments args(rawArgs);
    if (operation == "diagnostics")
        return diagnostics();
    if (operation == "activity" || operation == "idle")
        return activity(operation == "idle");
    if (operation == "catalogue")
        return services_.desktop->catalogue();
    if (operation == "capture" || operation == "video.capture")
        return capture(args, operation == "video.capture");
    if (operation == "capture.stop")
        return stopCapture(args);
    if (operation == "clipboard.read")
        return readClipboard();
    if (isInputOperation(operation))
        return inputController().run(operation, args);
    return failed("unsupported_operation", "Unsupported native operation");
}

nlohmann::json HandsHelper::diagnostics()
{
    if (!sourceIdentity_)
        sourceIdentity_ = services_.bundle.sourceIdentity();
    HelperPlatform& platform = *services_.platform;
    return nlohmann::json{{"platform", "linux"},
        {"protocolVersion", 1},
        {"sourceIdentity", *sourceIdentity_},
        {"bundleId", services_.bundle.identifier()},
        {"buildId", services_.bundle.buildId()},
        {"screenRecording", platform.screenCaptureAllowed()},
        {"accessibility", platform.accessibilityAllowed()},
        {"inputMonitoring", platform.inputMonitoringAllowed()},
        {"activityTracker", services_.tracker->isAvailable()},
        {"unlocked", services_.desktop->unlocked()},
        {"instructions", failure_texts::diagnosticsInstructions}};
}

HandsResult<nlohmann::json> HandsHelper::activity(bool idleOnly)
{
    if (const auto unlocked = services_.desktop->requireUnlocked(); !unlocked)
        return Unexpected{unlocked.error()};
    if (!services_.tracker->isAvailable())
        return failed("input_monitoring_denied", failure_texts::inputMonitoringUnavailable);
    const Activity snapshot = services_.tracker->snapshot();
    if (idleOnly)
        return nlohmann::json(snapshot.idleSeconds);
    return jsonObject(snapshot);
}

HandsResult<nlohmann::json> HandsHelper::capture(const Arguments& args, bool video)
{
    if (!services_.platform->screenCaptureAllowed())
        return failed("screen_recording_denied", failure_texts::screenCaptureDenied);
    if (args.boolean("retain") == true)
        return failed("archive_disabled", "Native frames are memory-only; retaining screenshots is disabled");
    if (const auto format = args.text("format"); format && *format != "jpeg")
        return failed("unsupported_format", "Native capture returns bounded JPEG frames");
    auto record = services_.desktop->selected(args);
    if (!record)
        return Unexpected{record.error()};
    // A request that got this far counts for the idle check and names the session, whatever
    // happens to it next.
    lastCaptureRequest_ = services_.uptime();
    captureSession_ = args.text("captureSession").value_or("local");
    const auto maxWidth = args.integer("maxWidth", 1440, {1, 2560});
    if (!maxWidth)
        return Unexpected{maxWidth.error()};
    auto frame = captureEngine().capture(record->source, record->captureGeneration, record->windowNumber,
        record->displayId, *maxWidth, video);
    if (!frame)
        return Unexpected{frame.error()};
    // The frame is only good if the source is still what was selected once it is taken.
    if (const auto verified = services_.desktop->verified(record->source); !verified)
        return Unexpected{verified.error()};
    const auto source = jsonObject(record->source);
    if (!source)
        return Unexpected{source.error()};
    const auto activity = jsonObject(frame->activity);
    if (!activity)
        return Unexpected{activity.error()};
    return nlohmann::json{{"imageBase64", base64(frame->data)},
        {"codec", video ? "h264" : "jpeg"},
        {"keyframe", true},
        {"mimeType", video ? "video/h264" : "image/jpeg"},
        {"pixelWidth", frame->width},
        {"pixelHeight", frame->height},
        {"scale", static_cast<double>(frame->width) / record->source.width},
        {"scaleY", static_cast<double>(frame->height) / record->source.height},
        {"archived", nullptr},
        {"source", *source},
        {"localActivity", *activity},
        {"capturedAt", frame->capturedAt}};
}

HandsResult<nlohmann::json> HandsHelper::stopCapture(const Arguments& args)
{
    if (args.text("captureSession").value_or("local") != captureSession_)
        return nlohmann::json{{"stopped", false}};
    captureEngine().stop();
    return nlohmann::json{{"stopped", true}};
}

HandsResult<nlohmann::json> HandsHelper::readClipboard()
{
    if (const auto unlocked = services_.desktop->requireUnlocked(); !unlocked)
        return Unexpected{unlocked.error()};
    std::string text = services_.platform->clipboardText().value_or("");
    if (text.size() > clipboardLimit)
        return failed("clipboard_too_large", "Clipboard text exceeds the 8 KiB limit");
    return nlohmann::json{{"text", std::move(text)}};
}

void HandsHelper::reapIdleStream()
{
    if (services_.uptime() - lastCaptureRequest_ > idleStreamSeconds)
        captureEngine().stop();
}

CaptureEngine& HandsHelper::captureEngine()
{
    if (!capture_)
        capture_ = services_.makeCaptureEngine(*services_.tracker);
    return *capture_;
}

InputController& HandsHelper::inputController()
{
    if (!input_)
        input_ = services_.makeInputController(*services_.desktop, *services_.tracker);
    return *input_;
}

} // namespace pelorin
