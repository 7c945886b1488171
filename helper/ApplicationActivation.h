#pragma once

#include "helper/Arguments.h"
#include "helper/Desktop.h"
#include "helper/DesktopPlatform.h"
#include "helper/HandsFailure.h"

#include <nlohmann/json.hpp>

namespace pelorin {

// The guards every input operation runs, as activation asks for them again at its own moments.
class ActivationGuards {
public:
    virtual ~ActivationGuards() = default;
    // The whole guard pipeline without a point or the keyboard focus; yields the verified record.
    virtual HandsResult<SourceRecord> checked(const Arguments& args) = 0;
    // The application policy for this application and record.
    virtual HandsResult<Done> allowed(
        const RunningApplication& app, const SourceRecord& record, const Arguments& args) = 0;
    // The local-input guard on a fresh activity snapshot and the modifiers held now.
    virtual HandsResult<Done> takeover(const Arguments& args) = 0;
};

// Brings the application of a captured window to the front and raises the window, proving on
// the way that it is still the window the caller saw. Never waits for the window manager: the
// answer says whether focus already moved ("applied") or not yet ("requested").
HandsResult<nlohmann::json> activateApplication(
    const Arguments& args, Desktop& desktop, DesktopPlatform& platform, ActivationGuards& guards);

} // namespace pelorin
