#pragma once

#include "client/models/JSONValue.h"
#include "client/models/RuntimeIdentity.h"
#include "desktop/conversation/MainOffer.h"

#include <QString>

#include <optional>
#include <variant>

namespace pelorin {

// The exact start operation to send to a launcher.
struct MainStartRequest {
    QString action;
    RuntimeIdentity target;  // the offer's launcher
    JSONValue payload;  // an object of strings
    QString operationID;
    std::optional<QString> confirmation;  // what the owner accepts before it is sent
    std::optional<QString> hostScope;  // the offer's, for "velka.start" only

    bool operator==(const MainStartRequest&) const = default;
};

struct MainStartPlan {
    struct Ready {
        MainStartRequest request;
        bool operator==(const Ready&) const = default;
    };
    struct Confirm {
        MainStartRequest request;
        bool operator==(const Confirm&) const = default;
    };
    struct Refused {
        QString sentence;  // says that nothing was started
        bool operator==(const Refused&) const = default;
    };

    std::variant<Ready, Confirm, Refused> value;

    bool operator==(const MainStartPlan&) const = default;
};

// Checks the owner's selection against what the computer offers before anything is sent, and
// either refuses with a sentence or gives the operation to send now or after confirmation. Every
// plan that is not refused carries a new operation identifier.
namespace MainStartPlanner {

QString idleReason(const MainOffer& offer);
MainStartPlan leadStart(const MainOffer& offer, const MainChoice& choice, bool confirmed, bool running);
MainStartPlan velkaStart(const MainOffer& offer, const MainChoice& choice, const QString& prompt, bool confirmed,
                         bool running);
MainStartPlan otherStart(const MainOffer& offer, const MainChoice& choice, const QString& action,
                         const QString& prompt, bool confirmed, bool running);
// Whether submitting keeps the planned identifier: "lead.start" and "ondrel.start" take only a
// lower-case UUID; other actions a UUID in either case.
bool submitPreserves(const MainStartRequest& request);

} // namespace MainStartPlanner
} // namespace pelorin
