#pragma once

#include "helper/Arguments.h"
#include "helper/HandsFailure.h"

#include <nlohmann/json.hpp>

#include <string>

namespace pelorin {

// Runs one input operation through its guards against a verified target.
class InputController {
public:
    virtual ~InputController() = default;
    virtual HandsResult<nlohmann::json> run(const std::string& operation, const Arguments& args) = 0;
};

} // namespace pelorin
