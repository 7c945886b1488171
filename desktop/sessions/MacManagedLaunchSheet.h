#pragma once

#include "client/core/async/Clock.h"
#include "client/core/async/TaskScope.h"
#include "client/models/DriverRuntimeRecords.h"
#include "client/models/Host.h"
#include "client/models/RuntimeSession.h"
#include "client/networking/ManagedRuntimeServing.h"
#include "client/store/RuntimeStore.h"
#include "desktop/sessions/MacManagedLaunchStore.h"
#include "desktop/coordinator/DeskManagedLaunchSite.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QLatin1StringView>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pelorin {

class Announcer;
class DriverRuntimeStore;

// What the sheet that starts a managed Zorevu session does behind its controls: which computer
// and launcher it works with, the choice it remembers per computer in the runtime's drafts, the
// load, the start and its announcement, and the Zorevu-login check through the automation
// driver. The widgets are the view's; it calls these and redraws on changed().
// UI thread only.
class MacManagedLaunchSheet : public QObject {
    Q_OBJECT

public:
    using OnCreated = std::function<void(const Host&, const RuntimeIdentity&)>;
    using MakeAPI = std::function<std::shared_ptr<ManagedRuntimeServing>(const Host&)>;

    // What the sheet reads and calls of the desk. `of` gives the app's, from its coordinator.
    struct Desk {
        std::function<std::vector<Host>()> pairedHosts;
        std::shared_ptr<RuntimeStore> runtime;
        std::function<qint64()> connectionRevision;
        // The computer's stored access token as the host store last knew it; only compared.
        std::function<std::optional<QString>(const QUuid&)> token;
        // The computer's automation store, when its automation state was read.
        std::function<DriverRuntimeStore*(const QUuid&)> driver;
        // The gateway reader of a computer, its transport from the hub.
        MakeAPI reader;
        std::function<QCoro::Task<>(QUuid)> screenAppeared;
        std::function<void(const QUuid&)> screenDisappeared;
        WallClock* wall = nullptr;

        // The app's: `runtime` is the coordinator's runtime store.
        static Desk of(DeskManagedLaunchSite& coordinator, std::shared_ptr<RuntimeStore> runtime);
    };

    static constexpr QLatin1StringView scopePrefix{"mac-managed-create|"};
    static constexpr QLatin1StringView created{"Zorevu session created."};
    static constexpr QLatin1StringView notConfirmed{
        "Creation is not yet confirmed for this computer. Check the original request before starting another "
        "session."};
    // The login-check control re-evaluates this often, so it enables itself once a check may go.
    static constexpr double verifyInterval = 5;

    // `api` replaces the desk's reader when given. `announcer` must outlive the sheet.
    MacManagedLaunchSheet(Desk desk, OnCreated onCreated, MakeAPI api, std::optional<QUuid> hostID,
                          Announcer& announcer, QObject* parent = nullptr);
    ~MacManagedLaunchSheet() override;

    MacManagedLaunchStore& store() const { return *store_; }
    const Desk& desk() const { return desk_; }
    const std::optional<QUuid>& hostID() const { return hostID_; }
    bool verifying() const { return verifying_; }
    const QUuid& screen() const { return screen_; }

    // ---- derived, read afresh each time ------------------------------------------------------
    std::optional<Host> host() const;
    // The computer's one launcher offering "session.start"; none with none or several.
    std::optional<RuntimeSession> launcher() const;
    // "mac-managed-create|" + host id (upper-case UUID) + "|" + base URL as saved.
    static QString scope(const Host& host);
    // scope(host) | account | project; empty without all three.
    QString draftScope() const;
    QString prompt() const;
    void setPrompt(const QString& text);
    // The options of the computer's automation store, when read.
    std::optional<DriverRuntimeOptions> driverOptions() const;

    // ---- actions ------------------------------------------------------------------------------
    MacManagedLaunchStore::IsCurrent currentCheck(const Host& host) const;
    std::shared_ptr<ManagedRuntimeServing> makeAPI(const Host& host) const;
    QCoro::Task<> load();
    void persistSelection();
    void rebind();
    void rebindUnlessBusy();
    QCoro::Task<> check(RuntimeSession launcher);
    QCoro::Task<> launch(RuntimeSession launcher);
    QCoro::Task<> verify(DriverAccountCapability account, QPointer<DriverRuntimeStore> driver);
    // "Open created session": hands the created session to the presenter; false when there is none.
    bool openCreated();

    // The "Verify now" button at `now`.
    struct VerifyControl {
        bool enabled = false;
        bool progress = false;  // "Verifying Zorevu login"
        bool operator==(const VerifyControl&) const = default;
    };
    VerifyControl verifyControl(const DriverRuntimeStore& driver, const QDateTime& now) const;

    // ---- lifecycle (the view calls these; each starts its own tasks) --------------------------
    void appear();
    void disappear();
    void chooseHost(std::optional<QUuid> hostID);
    void connectionChanged();
    // The pickers: the store's field, then persistSelection(). An account clears the model.
    void pickAccount(std::optional<QString> account);
    void pickProject(std::optional<QString> project);
    void pickModel(std::optional<QString> model);
    void startCheck();
    void startLaunch();
    void startVerify(DriverAccountCapability account, DriverRuntimeStore& driver);

signals:
    void changed();
    // Assistive focus belongs on the login-check sentence now.
    void verificationFocusRequested();

private:
    QCoro::Task<> appearScreen();
    QDateTime now() const;

    Desk desk_;
    OnCreated onCreated_;
    MakeAPI api_;
    Announcer& announcer_;
    std::unique_ptr<MacManagedLaunchStore> store_;
    std::optional<QUuid> hostID_;
    bool verifying_ = false;
    const QUuid screen_ = QUuid::createUuid();
    bool shown_ = false;
    TaskScope<MacManagedLaunchSheet> tasks_{this};
};

} // namespace pelorin
