#pragma once

#include "client/core/async/Cancellation.h"
#include "client/core/async/TaskScope.h"
#include "client/models/Host.h"
#include "client/networking/GatewayDataTransport.h"
#include "desktop/accounts/CodexIdentityServing.h"
#include "desktop/accounts/CodexIdentityStore.h"
#include "desktop/accounts/MacAccountSetupServing.h"
#include "desktop/accounts/MacAccountSetupStore.h"
#include "desktop/accounts/MacAccountsServing.h"
#include "desktop/accounts/MacAccountsStore.h"
#include "desktop/coordinator/DeskAccountsSite.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace pelorin {

class RuntimeStore;

// What the accounts screen reads of the selected computer, and when. It owns the screen's three
// stores (accounts, account setup, Codex identity) and starts every read: one refresh decides
// whether the reading on screen still belongs to the selected computer and connection, keeps or
// empties the stores accordingly, and starts one read task. That task loads the accounts store,
// then, for a live owner reading, binds the identity store and, when asked, binds and loads the
// setup store; it never waits for either.
//
// Two guards keep late results off the screen: each read carries a ticket and an origin, so a
// read that ends after a newer one started changes nothing of the newer one's state; and a
// currency check over the computer, its connection revision and its token, handed to all three
// stores, drops what was read for a connection that has since changed.
//
// Main thread only. Cancelled tasks end on their own; nothing here outlives the object.
class MacAccountsScreenRead : public QObject {
    Q_OBJECT

public:
    // What one read was started for: equal when the computer's id, name and address and the
    // connection revision are all equal.
    struct Origin {
        Host host;
        qint64 revision = 0;
        bool operator==(const Origin&) const = default;
    };

    // What the read takes from the desk, asked at the moment it is needed. deskOf() answers the
    // coordinator's; tests give their own.
    struct Desk {
        // The desk runs on the offline fixture: nothing is read without an injected client.
        bool fixture = false;
        // The selected computer; none once the desk is gone.
        std::function<std::optional<Host>()> selectedHost;
        std::function<qint64()> connectionRevision;
        // The token stored for the computer now; none when there is none.
        std::function<std::optional<QString>(const Host&)> token;
        // The computer's request function, resolved by the transport hub when asked.
        std::function<GatewayDataTransport(const Host&)> transport;
        // The desk's runtime store, through which an account refresh is submitted; may be none.
        std::function<std::shared_ptr<RuntimeStore>()> runtime;
    };
    // The desk's, held weakly: once the desk is gone nothing is selected.
    static Desk deskOf(DeskAccountsSite& coordinator);

    // Client factories a test injects in place of the gateway clients built from the host, the
    // token and the read's transport.
    using MakeAccountsAPI = std::function<std::shared_ptr<const MacAccountsServing>(const Host&, const QString&)>;
    using MakeSetupAPI = std::function<std::shared_ptr<MacAccountSetupServing>(const Host&, const QString&)>;
    using MakeIdentityAPI = std::function<std::shared_ptr<CodexIdentityServing>(const Host&, const QString&)>;
    struct Clients {
        MakeAccountsAPI accounts;
        MakeSetupAPI setup;
        MakeIdentityAPI identity;
    };

    // Takes the accounts and setup stores over; the identity store is always a new one. Reads
    // nothing until refresh() or shown().
    MacAccountsScreenRead(Desk desk, std::unique_ptr<MacAccountsStore> accounts,
                          std::unique_ptr<MacAccountSetupStore> setup, Clients clients = {},
                          QObject* parent = nullptr);
    ~MacAccountsScreenRead() override;

    MacAccountsStore& accounts() const { return *accounts_; }
    MacAccountSetupStore& setup() const { return *setup_; }
    CodexIdentityStore& identity() const { return *identity_; }

    bool fixture() const { return desk_.fixture; }
    // Whether the screen shows the Codex identity section: a live owner reading, and not the
    // fixture without an injected identity client.
    bool showsIdentitySection() const;

    // The screen came on screen: the setup store's accounts-changed callback refreshes without
    // setup from now on, then a refresh with setup starts.
    void shown();
    // The screen went: every task cancelled, the read state cleared, all three stores emptied
    // (the setup store's usage memory too).
    void hidden();
    // Starts a read of the selected computer, unless one for the same origin runs. Returns at once.
    void refresh(bool includeSetup);

    // ---- read state, for the screen and its tests ----
    bool reading() const { return readCancel_.has_value(); }
    const std::optional<Origin>& readOrigin() const { return readOrigin_; }
    const std::optional<QUuid>& readTicket() const { return readTicket_; }
    bool setupReading() const { return setupCancel_.has_value(); }
    const std::optional<QUuid>& setupTicket() const { return setupTicket_; }
    // The origin of the last read that left a live reading of the same computer.
    const std::optional<Origin>& acceptedOrigin() const { return acceptedOrigin_; }
    // Identity bindings started so far; tests tell a new binding from none.
    int identitySteps() const { return identitySteps_; }

private:
    // The three gateway clients of one read, sharing one transport.
    struct ReadClients {
        std::shared_ptr<const MacAccountsServing> accounts;
        std::shared_ptr<MacAccountSetupServing> setup;
        std::shared_ptr<CodexIdentityServing> identity;
    };
    using IsCurrent = std::function<bool()>;

    IsCurrent currencyCheck(Host host, qint64 revision, QString token) const;
    QString tokenFor(const Host& host) const;
    QCoro::Task<> readTask(MacAccountsStore::Admission admission, Host host, IsCurrent isCurrent, QUuid ticket,
                           Origin origin, QString token, ReadClients clients, bool includeSetup,
                           CancellationToken cancel);
    void identityStep(Host host, QString token, QString runtimeHostID, IsCurrent isCurrent,
                      std::shared_ptr<CodexIdentityServing> readIdentity);
    void setupStep(Host host, QString token, QString runtimeHostID, IsCurrent isCurrent,
                   std::shared_ptr<MacAccountSetupServing> readSetup);
    QCoro::Task<> setupLoadTask(MacAccountSetupStore::Admission admission, QUuid ticket);
    QCoro::Task<> identityTask(std::shared_ptr<CodexIdentityServing> api, QString hostID, IsCurrent isCurrent,
                               CodexIdentityStore::RefreshAccount refreshAccount, CancellationToken cancel);

    Desk desk_;
    Clients clients_;
    std::unique_ptr<MacAccountsStore> accounts_;
    std::unique_ptr<MacAccountSetupStore> setup_;
    std::unique_ptr<CodexIdentityStore> identity_;

    std::optional<CancellationSource> readCancel_;
    std::optional<Origin> readOrigin_;
    std::optional<QUuid> readTicket_;
    std::optional<CancellationSource> setupCancel_;
    std::optional<QUuid> setupTicket_;
    std::optional<Origin> acceptedOrigin_;
    std::optional<CancellationSource> identityCancel_;
    int identitySteps_ = 0;
    TaskScope<MacAccountsScreenRead> scope_{this};
};

} // namespace pelorin
