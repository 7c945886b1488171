#pragma once

#include "client/core/async/Cancellation.h"
#include "client/core/async/Clock.h"
#include "client/models/Host.h"
#include "client/core/async/OncePerTurn.h"
#include "desktop/connection/views/ConnectionLocalService.h"
#include "desktop/connection/views/ConnectionScreenControl.h"
#include "desktop/connection/views/ConnectionViewState.h"
#include "desktop/devices/views/PairedDevicesView.h"
#include "desktop/coordinator/DeskConnectionSite.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace pelorin {

class Announcer;
class DeskLoginItem;
class DesktopServices;
class DeskScreenHeader;
class PelorinDisclosure;
class PelorinNotice;
class PelorinText;

// Settings › Computers & connection, and the landing's "Connection" page: this computer's own
// service (its setup card, the start-at-login and keep-awake switches, screen control), the
// owner's other devices and phone, a connection by invitation link or by address and access key,
// a pairing that still waits for confirmation, and the remote build machines under Advanced.
//
// Without a width it is a page of its own that scrolls itself and carries the screen header;
// with one it is a column of exactly that width inside its host's scroll view.
//
// It starts work at four moments only: when shown (one task, in order: the service's state, the
// selected computer's access, the local gateway when the service is enabled, keep-awake), when
// the application becomes active again (the same reads at once, independently), on another
// view's "turned off" notice, and when the connection revision changes. It polls nothing; its
// header and the setup card are redrawn at the connection deadline (+0.5 s) and every 15 s. In
// fixture mode none of this runs and every button is disabled.
class ConnectionView : public QWidget {
    Q_OBJECT

public:
    using Close = std::function<void()>;
    // A sheet's content, given a way to close it.
    using MakeSheet = std::function<QWidget*(DeskPhoneInvitationSite& coordinator, Close close, QWidget* parent)>;
    using MakeSection = std::function<QWidget*(DeskComputeInventorySite& coordinator, QWidget* parent)>;

    // What the pane is built from besides the coordinator; each absent part takes its default.
    struct Parts {
        // This computer's own service computer, as the shell keeps it. Absent: none.
        std::function<std::optional<QUuid>()> localHostID;
        // The background-service object made on first display when none is given. Absent: one of
        // a desk without an agent to register.
        std::function<std::unique_ptr<ConnectionLocalService>()> makeLocalService;
        // Screen control and keep-awake of this computer. Absent: none (the pane shows neither).
        std::function<std::unique_ptr<ConnectionScreenControl>()> makeScreenControl;
        // The app's one start-at-login item, for the phone sheet's restart reminder.
        DeskLoginItem* loginItem = nullptr;
        // "Connect your iPhone". Absent: the phone invitation screen.
        MakeSheet makePhoneInvitation;
        // The remote build machines under Advanced. Absent: the compute inventory pane.
        MakeSection makeComputeInventory;
        // Opens system settings pages. Absent: the desktop's own handlers.
        std::shared_ptr<DesktopServices> services;
    };

    static constexpr int maximumWidth = 880;
    static constexpr int deadlineBackstop = 15;
    // How often the expiry of a pending pairing is looked at, at the least.
    static constexpr int expiryInterval = 10;

    // The coordinator must outlive the pane; a given `localService` too.
    ConnectionView(DeskConnectionSite& coordinator, ConnectionLocalService* localService, std::optional<int> width,
                   Parts parts, QWidget* parent = nullptr);
    ~ConnectionView() override;

    // The width an embedding settings pane gives: its own width less 64, within 280…880.
    static int embeddedWidth(int paneWidth);
    // An embedded pane follows its host's width; a stand-alone page ignores this.
    void setEmbeddedWidth(int width);

    const ConnectionViewState& state() const { return state_; }
    // Draws what the coordinator and the parts say now (otherwise done once per turn).
    void render();

    // The objects made on first display; none before.
    ConnectionLocalService* localService() const { return localService_; }
    ConnectionScreenControl* screenControl() const { return screenControl_.get(); }
    bool handsSetupOpened() const { return handsSetupOpened_; }

    // The card's actions and the permission card's two, as the views call them.
    ConnectionLocalService::CardActions cardActions();
    QCoro::Task<QString> requestHandsSetup();
    void openHandsSettings(const QUrl& address);

    // Controls, for tests and the live checks.
    DeskScreenHeader* screenHeader() const { return screenHeader_; }
    PelorinText* titleLine() const { return titleLine_; }
    PelorinText* introLine() const { return introLine_; }
    QWidget* thisComputerSection() const { return thisComputer_; }
    QWidget* setupCard() const { return setupCard_; }
    QWidget* loginSwitch() const { return loginView_; }
    QWidget* keepAwakeSwitch() const { return keepAwakeView_; }
    QWidget* permissionCard() const { return permissionCard_; }
    PelorinNotice* handsNotice() const { return handsNotice_; }
    QWidget* otherDevicesSection() const { return otherDevices_; }
    QWidget* pendingBlock() const { return pending_; }
    QWidget* advancedSection() const { return advanced_; }
    PelorinDisclosure* computeGroup() const { return computeGroup_; }
    QWidget* ownerRows() const { return ownerRows_; }
    QPushButton* connectPhoneButton() const { return connectPhone_; }
    PairedDevicesView* pairedDevices() const { return pairedDevices_; }
    PelorinDisclosure* manualGroup() const { return manualGroup_; }
    QLineEdit* nameField() const { return name_; }
    QLineEdit* originField() const { return origin_; }
    QLineEdit* tokenField() const { return token_; }
    QLineEdit* invitationField() const { return invitation_; }
    QPushButton* verifyButton() const { return verify_; }
    // The connection notice of the section shown now; null while there is none.
    PelorinNotice* connectionNotice() const;
    PelorinText* currentConnectionLine() const;
    QPushButton* checkStorageButton() const;
    QToolButton* recoverMenu() const { return recover_; }
    QPushButton* checkConnectionButton() const { return checkConnection_; }
    QPushButton* retryInvitationButton() const { return retryInvitation_; }
    QWidget* expiryBlock() const { return expiry_; }
    QPushButton* saveForLaterButton() const { return saveForLater_; }
    QDialog* phoneSheet() const { return phoneSheet_; }
    bool showingPhoneInvitation() const { return phoneSheet_ != nullptr; }

signals:
    // After every drawing, for tests that wait on it.
    void rendered();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // What the connection notice, access line and storage button are, in either section.
    struct StatusRows {
        QVBoxLayout* noticeSlot = nullptr;
        PelorinNotice* notice = nullptr;
        PelorinText* current = nullptr;
        QPushButton* checkStorage = nullptr;
    };

    void build();
    QWidget* buildThisComputer();
    QWidget* buildOtherDevices();
    QWidget* buildManualConnection();
    QWidget* buildPending();
    QWidget* buildAdvanced();
    void buildOwnerRows();
    StatusRows buildStatusRows(QWidget* parent, QVBoxLayout* column);
    void renderStatus(StatusRows& rows);

    // Made once, on first display.
    void ensureModels();
    ConnectionInputs inputs(WallClock::time_point now) const;
    std::optional<Host> localRecord() const;
    bool connectedAt(const Host& host, WallClock::time_point now) const;
    std::optional<WallClock::time_point> connectionDeadline() const;
    void placeSections();
    void placeOwnerRows();
    void coordinatorChanged();
    void applicationActivated();
    void serviceTurnedOff(QObject* service);
    void startManualConnection();
    void presentPhoneInvitation();
    void followDeadline();

    friend QCoro::Task<> connectionFirstDisplay(QPointer<ConnectionView> view, CancellationToken token);
    friend QCoro::Task<> connectionRevisionChanged(QPointer<ConnectionView> view);
    friend QCoro::Task<> connectionManual(QPointer<ConnectionView> view);
    friend QCoro::Task<> connectionTicks(QPointer<ConnectionView> view, std::optional<WallClock::time_point> deadline,
                                         CancellationToken token);
    friend QCoro::Task<QString> connectionHandsSetup(QPointer<ConnectionView> view,
                                                     QPointer<ConnectionScreenControl> control);
    friend QCoro::Task<> connectionExpiryTicks(QPointer<ConnectionView> view, CancellationToken token);

    DeskSitePointer<DeskConnectionSite> coordinator_;
    std::optional<int> width_;
    Parts parts_;
    std::unique_ptr<Announcer> announcer_;

    // Owned models and objects, made on first display.
    std::unique_ptr<ConnectionLocalService> ownService_;
    QPointer<ConnectionLocalService> localService_;
    std::unique_ptr<ConnectionScreenControl> screenControl_;
    bool handsSetupOpened_ = false;
    bool shownOnce_ = false;
    // The application left the front since the pane was displayed.
    bool leftFront_ = false;
    std::optional<CancellationSource> shown_;
    qint64 seenRevision_ = 0;

    // The timelines: the header and card at the connection deadline, the expiry block.
    std::optional<CancellationSource> ticks_;
    std::optional<WallClock::time_point> ticking_;
    std::optional<CancellationSource> expiryTicks_;

    ConnectionViewState state_;
    OncePerTurn redraw_;

    QScrollArea* scroll_ = nullptr;
    QWidget* column_ = nullptr;
    QVBoxLayout* columnLayout_ = nullptr;
    DeskScreenHeader* screenHeader_ = nullptr;
    PelorinText* titleLine_ = nullptr;
    PelorinText* introLine_ = nullptr;

    QWidget* thisComputer_ = nullptr;
    QVBoxLayout* thisComputerLayout_ = nullptr;
    ConnectionLocalService::SetupCard* setupCard_ = nullptr;
    QWidget* loginView_ = nullptr;
    QWidget* keepAwakeView_ = nullptr;
    QWidget* hands_ = nullptr;
    QVBoxLayout* handsLayout_ = nullptr;
    QWidget* permissionCard_ = nullptr;
    PelorinNotice* handsNotice_ = nullptr;

    QWidget* otherDevices_ = nullptr;
    QVBoxLayout* otherDevicesLayout_ = nullptr;
    QWidget* ownerRows_ = nullptr;
    QVBoxLayout* ownerRowsLayout_ = nullptr;
    QPushButton* connectPhone_ = nullptr;
    QPointer<PairedDevicesView> pairedDevices_;
    PelorinDisclosure* manualGroup_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* origin_ = nullptr;
    QLineEdit* token_ = nullptr;
    QLineEdit* invitation_ = nullptr;
    QPushButton* verify_ = nullptr;
    StatusRows otherStatus_;
    QToolButton* recover_ = nullptr;
    std::vector<DeskPairing::RecoverableConnection> shownRecoverable_;
    std::optional<QString> message_;

    QWidget* pending_ = nullptr;
    QWidget* pendingContent_ = nullptr;
    StatusRows pendingStatus_;
    QPushButton* checkConnection_ = nullptr;
    QPushButton* retryInvitation_ = nullptr;
    QWidget* expiry_ = nullptr;
    QPushButton* saveForLater_ = nullptr;

    QWidget* advanced_ = nullptr;
    PelorinDisclosure* computeGroup_ = nullptr;

    QPointer<QDialog> phoneSheet_;
};

} // namespace pelorin
