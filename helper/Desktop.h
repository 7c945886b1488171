#pragma once

#include "helper/Arguments.h"
#include "helper/HandsFailure.h"
#include "helper/SourceRecord.h"
#include "helper/WindowRow.h"

#include <nlohmann/json.hpp>

namespace pelorin {

// The helper's one model of displays, applications and windows, as the request layer uses it.
class Desktop {
public:
    virtual ~Desktop() = default;
    virtual bool unlocked() = 0;
    virtual HandsResult<Done> requireUnlocked() = 0;
    virtual HandsResult<nlohmann::json> catalogue() = 0;
    // The record a capture request names by "window" or "display", after a refresh.
    virtual HandsResult<SourceRecord> selected(const Arguments& args) = 0;
    // The client's source checked again against a refreshed catalogue.
    virtual HandsResult<SourceRecord> verified(const Source& source) = 0;
    // These read the refresh that `verified` has just made for the same request.
    // The application behind the record, still the same process instance.
    virtual HandsResult<RunningApplication> app(const SourceRecord& record) = 0;
    // The application that owns what lies at the point, which must be the captured window.
    virtual HandsResult<RunningApplication> targetAt(double x, double y, const SourceRecord& record) = 0;
    // The application is frontmost and the captured window has the keyboard focus.
    virtual HandsResult<Done> requireForeground(const SourceRecord& record) = 0;
};

} // namespace pelorin
