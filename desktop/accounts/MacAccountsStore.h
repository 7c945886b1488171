#pragma once

#include "client/core/async/Cancellation.h"
#include "client/core/async/Clock.h"
#include "desktop/accounts/MacAccountsServing.h"
#include "desktop/accounts/MacAccountsSnapshot.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace pelorin {

// The accounts reading of the one computer the accounts screen shows. A load proves the
// connection's identity (access receipt and runtime status, read before and after the feeds and
// required to agree), reads the four feeds side by side, checks what each holds and only then
// publishes one snapshot. An unreachable computer keeps its last reading of the same computer,
// marked stale; an identity that cannot be verified withdraws it. Allowance is never assumed
// from a missing or unusable usage reading.
//
// Confined to the UI thread. It starts no tasks of its own: the caller runs each load in one and
// may cancel it through the token. Only the load holding the current generation changes what is
// published; `beginRefresh()` and `invalidate()` make every earlier load stale.
class MacAccountsStore : public QObject {
    Q_OBJECT

public:
    // Admits one load; a load whose generation is no longer the store's changes nothing.
    struct Admission {
        QUuid generation;
        bool operator==(const Admission&) const = default;
    };

    // Asked on the UI thread before every read and before publishing; true while the read is
    // still wanted for the screen's computer, connection and token. Not kept after the load.
    using IsCurrent = std::function<bool()>;

    // `wall` supplies `observedAt` and `disconnectedAt`.
    explicit MacAccountsStore(const WallClock& wall, QObject* parent = nullptr);
    ~MacAccountsStore() override;

    bool loading() const { return loading_; }
    const std::optional<MacAccountsSnapshot>& snapshot() const { return snapshot_; }
    const std::optional<QString>& message() const { return message_; }

    // A new generation for a refresh that keeps the reading on screen; clears the message.
    Admission beginRefresh();
    // The current generation, changing nothing.
    Admission currentAdmission() const;
    // A new generation, and nothing published any more.
    void invalidate();

    // Reads `host` through `api`. Never fails: the outcome is published (or, for a stale
    // admission, dropped).
    QCoro::Task<> load(Admission admission, Host host, std::shared_ptr<const MacAccountsServing> api,
                       IsCurrent isCurrent, CancellationToken cancel = {});

signals:
    // Any of loading, snapshot or message changed.
    void changed();

private:
    // What a successful run read, before it is published.
    struct Reading {
        QString runtimeHostID;
        QString access;
        std::optional<ProviderCatalogResponse> providers;
        std::optional<std::vector<CodexAccount>> codex;
        std::optional<std::vector<ManagedLaunchOptions::Account>> zorevu;
        std::optional<FuelSnapshot> fuel;
        std::optional<QString> fuelNote;
    };

    // The failure that stops a run now, if any: cancellation first, then a load that is no longer
    // wanted (a newer generation, the caller's check, the sample computer).
    static std::optional<MacAccountsFailure> guard(const QPointer<MacAccountsStore>& self, const QUuid& generation,
                                                   const IsCurrent& isCurrent, const Host& host,
                                                   const CancellationToken& cancel);
    // Steps from the first identity read to the last check.
    QCoro::Task<Expected<Reading, MacAccountsFailure>> run(QUuid generation, Host host,
                                                           std::shared_ptr<const MacAccountsServing> api,
                                                           IsCurrent isCurrent, CancellationToken cancel);
    QDateTime now() const;

    const WallClock& wall_;
    bool loading_ = false;
    std::optional<MacAccountsSnapshot> snapshot_;
    std::optional<QString> message_;
    QUuid generation_;
};

} // namespace pelorin
