#pragma once

#include "client/core/async/Clock.h"
#include "client/models/DriverRuntimeRecords.h"
#include "client/models/Host.h"
#include "client/models/RuntimeIdentity.h"
#include "client/core/async/OncePerTurn.h"
#include "desktop/automation/views/DriverProfileEditor.h"
#include "desktop/automation/views/DriverHostControlsState.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QVBoxLayout;

namespace pelorin {

class Announcer;
class DesktopServices;
class DriverHostHeader;
class DriverHostOperationsPanel;
class DriverHostRunsPanel;
class DriverHostAccountsPanel;
class DriverHostProfilesPanel;
class DriverPanel;
class DriverProfileEditor;
class DriverRecoveryPanel;
class DriverRuntimeStore;
class DriverStartForm;
class DriverStartPanel;
class PelorinNotice;

// One computer's automation screen: the header with the driver's mode and live status, the start
// panel, the runs, accounts, agent profiles and sent-operations panels, and the recovery-after-
// restarts switch. It reads nothing when shown; only "Check automation" asks the store to read.
// Made once per store: a different store gets a fresh screen and a fresh start form.
class DriverHostControls : public QWidget {
    Q_OBJECT

public:
    // Everything given must outlive the screen.
    DriverHostControls(DriverRuntimeStore& store, DesktopServices& services, Announcer& announcer, WallClock& clock,
                       QWidget* parent = nullptr);
    ~DriverHostControls() override;

    DriverRuntimeStore& store() const { return store_; }
    DriverStartForm& form() const { return *form_; }

    // The panels in the order they stand now.
    const std::vector<DriverHostControlsState::Panel>& order() const { return order_; }
    DriverHostHeader* header() const { return header_; }
    DriverStartPanel* startPanel() const { return start_; }
    DriverRecoveryPanel* recoveryPanel() const { return recovery_; }
    DriverHostRunsPanel* runsPanel() const { return runs_; }
    DriverHostAccountsPanel* accountsPanel() const { return accounts_; }
    DriverHostProfilesPanel* profilesPanel() const { return profiles_; }
    DriverHostOperationsPanel* operationsPanel() const { return operations_; }
    // The frame of a panel (every panel but the options notice).
    DriverPanel* frame(DriverHostControlsState::Panel panel) const { return frames_.at(panel); }
    PelorinNotice* optionsNotice() const { return optionsNotice_; }
    // The open profile editor, if any.
    DriverProfileEditor* editor() const { return editor_; }

    const std::optional<RuntimeIdentity>& selectedRun() const { return selectedRun_; }
    const std::set<QString>& checking() const { return checking_; }

    // Draws the screen again from the store and the form at once (changes are otherwise drawn
    // once per turn).
    void render();

private:
    QDateTime now() const;
    void place();
    void selectRun(const RuntimeIdentity& identity);
    void edit(const DriverProfile& profile);
    void check(const SavedRuntimeOperation& operation);
    void checkAccount(const DriverAccountCapability& account);
    void setRecovery(bool enabled);

    static QCoro::Task<> refreshTask(QPointer<DriverRuntimeStore> store);
    static QCoro::Task<> checkTask(QPointer<DriverHostControls> screen, QPointer<DriverRuntimeStore> store, QString id,
                                   Host host);
    static QCoro::Task<> checkAccountTask(QPointer<DriverRuntimeStore> store, DriverAccountCapability account,
                                          QDateTime now);
    static QCoro::Task<> recoveryTask(QPointer<DriverHostControls> screen, QPointer<DriverRuntimeStore> store,
                                      bool enabled);

    DriverRuntimeStore& store_;
    DesktopServices& services_;
    Announcer& announcer_;
    WallClock& clock_;
    std::unique_ptr<DriverStartForm> form_;

    std::optional<RuntimeIdentity> selectedRun_;
    std::set<QString> checking_;
    QPointer<DriverProfileEditor> editor_;
    std::vector<DriverHostControlsState::Panel> order_;
    OncePerTurn redraw_;

    QVBoxLayout* column_;
    DriverHostHeader* header_;
    PelorinNotice* optionsNotice_ = nullptr;
    DriverStartPanel* start_;
    DriverHostRunsPanel* runs_;
    DriverHostAccountsPanel* accounts_;
    DriverHostProfilesPanel* profiles_;
    DriverRecoveryPanel* recovery_;
    DriverHostOperationsPanel* operations_;
    std::map<DriverHostControlsState::Panel, DriverPanel*> frames_;
    std::vector<QWidget*> placed_;
};

} // namespace pelorin
