#pragma once

#include "client/models/DriverRuntimeRecords.h"
#include "client/models/Host.h"
#include "client/models/ManagedLaunchOptions.h"
#include "client/models/RuntimeIdentity.h"
#include "client/models/SavedRuntimeOperation.h"
#include "client/networking/ManagedRuntimeServing.h"
#include "client/store/RuntimeStore.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QLatin1StringView>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace pelorin {

// The state behind the sheet that starts a managed Zorevu session on one computer: the
// computer's launch options, the owner's account, project and model, and the one "session.start"
// operation that belongs to that choice. A start reaches the computer at most once: its id is
// recorded under the choice before it is sent, bound again after a restart or a reopened sheet,
// blocks a second start while its outcome is open, and is only ever read back by its id.
// UI thread only; emits changed() after every change it makes.
class MacManagedLaunchStore : public QObject {
    Q_OBJECT

public:
    // A ticket for one load, check or launch: current while it holds the store's generation.
    struct Admission {
        QUuid generation;
        bool operator==(const Admission&) const = default;
    };
    // Whether the computer, its connection and its token are still those the action began with.
    using IsCurrent = std::function<bool()>;

    static constexpr QLatin1StringView operationScopePrefix{"mac-managed-launch-operation|"};
    static constexpr QLatin1StringView launcherProvider{"managed-zorevu-launcher"};
    static constexpr QLatin1StringView startAction{"session.start"};

    static constexpr QLatin1StringView loadFailure{
        "Zorevu launch options could not be loaded for this computer. Check the connection and refresh."};
    static constexpr QLatin1StringView invalidChoice{
        "The session could not be started. Choose a current account, registered project and available model, "
        "then try again."};
    static constexpr QLatin1StringView submitFailure{
        "The session could not be created. Choose a current account, registered project and available model, "
        "then try again."};

    // Refusal reasons meaning the computer has not verified the Zorevu login recently enough.
    static const std::set<QString>& unverifiedLoginReasons();

    explicit MacManagedLaunchStore(QObject* parent = nullptr);

    // ---- published ----------------------------------------------------------------------------
    const std::optional<ManagedLaunchOptions>& options() const { return options_; }
    bool loading() const { return loading_; }
    bool busy() const { return busy_; }
    const std::optional<QString>& error() const { return error_; }
    const std::optional<QString>& account() const { return account_; }
    const std::optional<QString>& project() const { return project_; }
    // None: the account's default model.
    const std::optional<QString>& model() const { return model_; }
    const std::optional<RuntimeIdentity>& createdTarget() const { return createdTarget_; }
    const std::optional<SavedRuntimeOperation>& boundOperation() const { return boundOperation_; }
    // The bound operation while its receipt names no created session.
    const std::optional<SavedRuntimeOperation>& pendingOperation() const { return pendingOperation_; }
    // The launcher's "session.start" operations whose outcome is open.
    const std::vector<SavedRuntimeOperation>& blockingOperations() const { return blockingOperations_; }
    // The sentence of the last login check; the sheet writes it.
    const std::optional<QString>& verification() const { return verification_; }

    // The sheet's pickers and its load write these directly.
    void setAccount(std::optional<QString> account);
    void setProject(std::optional<QString> project);
    void setModel(std::optional<QString> model);
    void setLoading(bool loading);
    void setVerification(std::optional<QString> verification);

    // ---- generations --------------------------------------------------------------------------
    const QUuid& generation() const { return generation_; }
    Admission admission() const { return {generation_}; }
    bool admits(const Admission& admission) const { return admission.generation == generation_; }

    // ---- derived ------------------------------------------------------------------------------
    std::vector<QString> availableModels() const;
    // The "model" the bound operation asked for; none for the account's default.
    std::optional<QString> requestedModel() const;

    // ---- actions ------------------------------------------------------------------------------
    // Makes running work stale and clears what belongs to the computer; the choice stays.
    void invalidate();
    // As invalidate(), and forgets the choice: another computer was picked.
    void resetSelection();

    QCoro::Task<> load(Admission admission, std::shared_ptr<ManagedRuntimeServing> api, QString restoreAccount,
                       QString restoreProject, IsCurrent isCurrent);
    // Lists the open starts of the launcher and binds the remembered start of this choice, if any.
    void recover(const RuntimeStore& runtime, const Host& host, const RuntimeIdentity& launcher,
                 std::optional<QString> selectionAccount, std::optional<QString> selectionProject,
                 const QString& selectionPrompt, std::optional<QString> selectionModel);
    // Reads back the receipts of the open starts and of the bound one; never sends.
    QCoro::Task<> checkOperations(Admission admission, Host host, RuntimeIdentity launcher,
                                  std::shared_ptr<RuntimeStore> runtime, IsCurrent isCurrent);
    // The created session when the start's receipt already names it.
    QCoro::Task<std::optional<RuntimeIdentity>> launch(Admission admission, Host host, RuntimeIdentity launcher,
                                                       QString prompt, QString draftScope,
                                                       std::shared_ptr<RuntimeStore> runtime, IsCurrent isCurrent);

    // "mac-managed-launch-operation|" + host id (upper-case UUID) | base URL | account | project.
    static QString operationScope(const Host& host, const QString& account, const QString& project);

    // ---- wording ---------------------------------------------------------------------------------
    // Why the computer rejected the pending start; none unless it did.
    std::optional<QString> refusal(const std::optional<DriverRuntimeOptions>& driver, const QDateTime& now) const;
    // The driver's Zorevu login to re-check when the pending start was refused for an unverified login.
    std::optional<DriverAccountCapability> refusedLoginAccount(const std::optional<DriverRuntimeOptions>& driver) const;

signals:
    void changed();

private:
    bool holds(const Admission& admission, const IsCurrent& isCurrent) const;
    void clearComputer();
    void applyOperation(const SavedRuntimeOperation& operation, const RuntimeIdentity& launcher);
    static std::vector<SavedRuntimeOperation> starts(const RuntimeStore& runtime, const Host& host,
                                                     const RuntimeIdentity& launcher);

    std::optional<ManagedLaunchOptions> options_;
    bool loading_ = false;
    bool busy_ = false;
    std::optional<QString> error_;
    std::optional<QString> account_;
    std::optional<QString> project_;
    std::optional<QString> model_;
    std::optional<RuntimeIdentity> createdTarget_;
    std::optional<SavedRuntimeOperation> boundOperation_;
    std::optional<SavedRuntimeOperation> pendingOperation_;
    std::vector<SavedRuntimeOperation> blockingOperations_;
    std::optional<QString> verification_;

    QUuid generation_ = QUuid::createUuid();
    std::optional<QString> boundSelectionAccount_;
    std::optional<QString> boundSelectionProject_;
    QString boundSelectionPrompt_;
    std::optional<QString> boundSelectionModel_;
};

} // namespace pelorin
