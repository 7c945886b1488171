#pragma once

#include "client/core/Codec.h"
#include "client/models/GatewayFailure.h"
#include "client/models/Project.h"

#include <QString>

namespace pelorin {

// The reply to registering a project folder. `created` is false when the folder already was a
// registered project.
struct ProjectRegistrationResult {
    Project project;
    bool created = false;

    bool operator==(const ProjectRegistrationResult&) const = default;
    static auto fields()
    {
        return std::tuple{field::required("project", &ProjectRegistrationResult::project),
                          field::required("created", &ProjectRegistrationResult::created)};
    }
};

namespace ProjectRegistrationFailure {

// The most characters (UTF-16 units) of a gateway's own message the owner is shown; a longer one
// is cut and ends in "…".
inline constexpr qsizetype messageLimit = 300;

// The sentence for a registration that failed. A computer that refused with a JSON body carrying a
// non-empty "message" is quoted, whatever the status; everything else gets one fixed sentence.
// The quoted words are the gateway's, not ours: control and direction-override characters are
// removed (tabs and line breaks become spaces) and the length is capped, and views show the result
// as plain text, never as markup.
QString message(const GatewayFailure& failure);

} // namespace ProjectRegistrationFailure
} // namespace pelorin
