#pragma once

#include "client/core/Codec.h"
#include "client/models/JSONValue.h"

#include <QString>

#include <optional>

namespace pelorin {

// The whole input of a tool call the main agent waits to have approved, read from the computer
// (GET lead/approval-input) so the owner can review what the approval's preview cut short.
// Unlike the history pages this record is strict: a reply missing its identity or flag, or with
// either of the wrong type, is not used at all.
struct MainApprovalInput {
    QString approvalId;  // used only when it is the approval that was asked for
    std::optional<JSONValue> input;  // a JSON null reads as none: the computer sent no input
    bool inputTruncated = false;  // the computer removed secrets or cut large parts

    bool operator==(const MainApprovalInput&) const = default;
    static auto fields()
    {
        using M = MainApprovalInput;
        return std::tuple{field::required("approvalId", &M::approvalId),
                          field::optional("input", &M::input),
                          field::required("inputTruncated", &M::inputTruncated)};
    }
};

} // namespace pelorin
