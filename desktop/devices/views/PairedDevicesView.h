#pragma once

#include "client/core/async/Cancellation.h"
#include "client/models/Host.h"
#include "client/core/async/OncePerTurn.h"
#include "desktop/devices/PairedDevicesServing.h"
#include "desktop/devices/PairedDevicesStore.h"
#include "desktop/devices/views/PairedDevicesViewState.h"
#include "desktop/coordinator/DeskPairedDevicesSite.h"

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QCheckBox;

class QPushButton;
class QVBoxLayout;

namespace pelorin {

class Announcer;
class PelorinNotice;
class PelorinText;

// The "Paired devices" section of a computer's connection settings: the devices paired with the
// selected computer, revoking one after a confirmation that Return answers with "Keep access",
// letting one start sessions, and the owner-key rotation of this computer's own service. The
// store does every read and write; the view decides for which computer, with which token, and
// what happens around each call. Reads start when the view is shown and whenever the selected
// computer or the saved connections change; hiding the view drops everything in flight but an
// accepted revoke, which the store records on the coordinator whatever became of the view.
class PairedDevicesView : public QWidget {
    Q_OBJECT

public:
    using MakeAPI = std::function<std::shared_ptr<PairedDevicesServing>(const Host&, const QString& token)>;
    enum class Focus { rotation, rotationMessage };

    // Without a coordinator the view only draws what setState() gives it. The coordinator and the
    // announcer must outlive the view; `store` (else a new one on the wall clock) is kept for life.
    PairedDevicesView(DeskPairedDevicesSite* coordinator, Announcer& announcer, PairedDevicesStore* store = nullptr,
                      MakeAPI makeAPI = {}, QWidget* parent = nullptr);
    ~PairedDevicesView() override;

    void setState(const PairedDevicesViewState& state);
    const PairedDevicesViewState& state() const { return state_; }
    // Draws the coordinator and the store as they stand now (otherwise done once per turn).
    void render();

    PairedDevicesStore& store() const { return *store_; }

    // The actions.
    void refresh();
    void revoke(const PairedDeviceRow& row);
    void setCanStartAssistant(const PairedDeviceRow& row, bool enabled);
    static QString revokedAnnouncement(const QString& name, std::optional<bool> rotatesHere)
    {
        return PairedDevicesViewState::revokedAnnouncement(name, rotatesHere);
    }

    // Opens the revoke confirmation for a row, as its Revoke… button does.
    void askToRevoke(const PairedDeviceRow& row);
    const std::optional<PairedDeviceRow>& pendingRevoke() const { return pendingRevoke_; }
    QMessageBox* revokeConfirmation() const { return revokeBox_; }
    // Opens the rotation confirmation, as the card's button does.
    void askToRotate();
    QMessageBox* rotationConfirmation() const { return rotationBox_; }
    const std::optional<Focus>& focus() const { return focus_; }

    QPushButton* refreshButton() const { return refreshButton_; }
    QPushButton* retryButton() const { return retry_; }
    QWidget* checkingLine() const { return checking_; }
    PelorinNotice* notice() const { return notice_; }
    PelorinText* emptyText() const { return empty_; }
    QWidget* rotationCard() const { return rotationCard_; }
    PelorinText* rotationHeading() const { return rotationHeading_; }
    QPushButton* rotateButton() const { return rotateButton_; }
    QWidget* rotatingLine() const { return rotating_; }
    PelorinText* remoteAdvice() const { return advice_; }
    QWidget* rotationMessageRow() const { return messageRow_; }
    PelorinNotice* rotationNotice() const { return rotationNotice_; }
    QPushButton* dismissButton() const { return dismiss_; }
    // The shown device cards, in order.
    std::vector<QWidget*> deviceCards() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Snapshot {
        Host host;
        QString token;
        std::shared_ptr<PairedDevicesServing> api;
        PairedDevicesStore::IsCurrent isCurrent;
    };

    std::optional<Snapshot> snapshot() const;
    PairedDevicesInputs inputs() const;
    void coordinatorChanged();
    void announceRotationMessage();
    void readLocalHost();
    void rotateOwnerKey();
    void placeFocus(Focus focus);
    void dismissMessage();
    std::optional<PairedDeviceRow> rowOf(const QString& id) const;
    QWidget* makeDeviceCard(const PairedDevicesViewState::Device& device);

    friend QCoro::Task<> pairedDevicesRevoke(QPointer<PairedDevicesView>, QPointer<PairedDevicesStore>,
                                             PairedDevicesStore::Admission, PairedDeviceRow, std::shared_ptr<Snapshot>);
    friend QCoro::Task<> pairedDevicesRotate(QPointer<PairedDevicesView>, DeskSitePointer<DeskPairedDevicesSite>);
    friend QCoro::Task<> pairedDevicesLocalHost(QPointer<PairedDevicesView>, DeskSitePointer<DeskPairedDevicesSite>);
    void revoked(const Snapshot& snapshot, const PairedDeviceRow& row);

    DeskSitePointer<DeskPairedDevicesSite> coordinator_;
    Announcer& announcer_;
    std::unique_ptr<PairedDevicesStore> ownStore_;
    QPointer<PairedDevicesStore> store_;
    MakeAPI makeAPI_;

    std::optional<CancellationSource> readTask_;
    std::optional<PairedDevicesStore::Admission> admission_;
    std::optional<PairedDeviceRow> pendingRevoke_;
    bool confirmRotation_ = false;
    std::optional<Focus> focus_;
    std::optional<QString> focusedRotationMessage_;
    std::optional<QUuid> localHostID_;

    // What the change hooks compare against.
    std::optional<QUuid> seenHost_;
    qint64 seenRevision_ = 0;
    std::optional<QString> seenRotationMessage_;
    bool shown_ = false;

    PairedDevicesViewState state_;
    OncePerTurn redraw_;
    QPointer<QMessageBox> revokeBox_;
    QPointer<QMessageBox> rotationBox_;

    QPushButton* refreshButton_ = nullptr;
    QWidget* checking_ = nullptr;
    QWidget* noticeRow_ = nullptr;
    PelorinNotice* notice_ = nullptr;
    QPushButton* retry_ = nullptr;
    QWidget* rotationCard_ = nullptr;
    PelorinText* rotationHeading_ = nullptr;
    PelorinText* rotationExplanation_ = nullptr;
    QPushButton* rotateButton_ = nullptr;
    QWidget* rotating_ = nullptr;
    PelorinText* advice_ = nullptr;
    QWidget* messageRow_ = nullptr;
    PelorinNotice* rotationNotice_ = nullptr;
    QVBoxLayout* messageColumn_ = nullptr;
    QPushButton* dismiss_ = nullptr;
    PelorinText* empty_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* listColumn_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    std::vector<QWidget*> cards_;
};

} // namespace pelorin
