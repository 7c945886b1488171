#pragma once

#include "helper/Arguments.h"
#include "helper/HandsFailure.h"
#include "helper/SourceRecord.h"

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
};

} // namespace pelorin
