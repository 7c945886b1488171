#pragma once

#include "client/models/HandsPermission.h"
#include "client/networking/RavlinAPIEndpointRecords.h"
#include "desktop/connection/HandsPermissionChecking.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace pelorin {

// This computer's screen-control permissions as its own gateway reports them: one check at a
// time (optionally restarting screen control first), its outcome, and one accessibility delivery
// per outcome for the card. Main thread only; changed() follows every change of the state or the
// setup message.
class HandsPermissionStatusModel : public QObject {
    Q_OBJECT
public:
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    struct Checking {
        bool restarting = false;
        bool operator==(const Checking&) const = default;
    };
    struct Unavailable {
        QString text;
        bool operator==(const Unavailable&) const = default;
    };
    using State = std::variant<Idle, Checking, HandsPermissionReport, Unavailable>;

    struct Announce {
        QString text;
        bool operator==(const Announce&) const = default;
    };
    struct FocusStatus {
        bool operator==(const FocusStatus&) const = default;
    };
    using Delivery = std::variant<Announce, FocusStatus>;

    // Yields this computer's gateway client, or none while there is none; asked at every check.
    using Checker = std::function<std::shared_ptr<HandsPermissionChecking>()>;

    explicit HandsPermissionStatusModel(Checker checker, QObject* parent = nullptr);

    const State& state() const { return state_; }
    bool isChecking() const { return std::holds_alternative<Checking>(state_); }

    // The sentence of the last setup attempt; only the card writes it.
    const std::optional<QString>& setupMessage() const { return setupMessage_; }
    void setSetupMessage(std::optional<QString> message);

    // Set by the card: the next delivery is made even when its text is the last one's.
    bool requested() const { return requested_; }
    void setRequested(bool requested) { requested_ = requested; }
    // Set by the card: the next delivery moves focus to the status instead of speaking.
    bool focusAfterCheck() const { return focusAfterCheck_; }
    void setFocusAfterCheck(bool focus) { focusAfterCheck_ = focus; }

    // Runs one check; does nothing while one runs. Never fails: the outcome is the state.
    QCoro::Task<> check(bool restart);

    bool showsRestart() const;
    std::optional<Delivery> takeDelivery();

    static QString failure(const HandsPermissionsFailure& error, bool restarting);
    static QString notConnectedMessage();

signals:
    void changed();

private:
    void setState(State state);

    Checker checker_;
    State state_ = Idle{};
    std::optional<QString> setupMessage_;
    bool requested_ = false;
    std::optional<QString> lastSpoken_;
    bool focusAfterCheck_ = false;
};

} // namespace pelorin
