#pragma once

#include "client/devices/DevicePairingInvitation.h"
#include "client/models/Host.h"
#include "desktop/connection/PhoneInvitationStore.h"
#include "desktop/connection/PhoneSetupGuide.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace pelorin {

// Everything the "Connect your iPhone" screen draws from, gathered at one moment: the store's
// published fields and its clock, the screen's own fields and what the desk says of the selected
// computer.
struct PhoneInvitationInputs {
    // The store.
    bool busy = false;
    bool attempted = false;
    std::optional<DevicePairingInvitation> invitation;
    std::optional<QString> message;
    PhoneSetupGuide guide = PhoneSetupGuide::checking();
    bool checkingReachability = false;
    std::optional<PhoneInvitationStore::PairedPhone> pairedPhone;
    QDateTime now;

    // The screen.
    QString origin;
    QString name;
    bool confirmed = false;
    bool differentAddress = false;
    std::optional<QString> copied;

    // The desk. `selected` is absent for the sample computer too.
    std::optional<Host> selected;
    bool fixture = false;
    std::optional<QUuid> localHostID;
};

// What the screen shows, as a pure function of its inputs.
struct PhoneInvitationViewState {
    // One row of the guide panel.
    struct Step {
        int id = 0;
        QString text;
        std::optional<QString> command;
        bool copied = false;  // the copied note follows this step's button

        bool operator==(const Step&) const = default;
    };

    enum class Block { empty, paired, newDevice, invitation, expired };

    // ---- the computer block: the creation form, or the invitation's computer ----
    bool showsForm = true;
    QString intro;
    bool showsGetTailscale = false;
    std::optional<QString> selectedLine;
    QString selectedHelp;
    // The fields as the owner left them.
    QString name;
    QString origin;
    bool confirmed = false;
    bool differentAddress = false;
    bool locked = false;
    // The manual address section stands alone; otherwise it sits in "Use a different address".
    bool manualOnly = false;
    std::optional<QString> address;
    QString createTitle;
    bool createEnabled = false;

    // The guide panel (not shown while manualOnly).
    bool guideChecking = false;
    std::optional<QString> guideDetail;
    bool guideReady = false;
    std::vector<Step> steps;
    bool checkAgainEnabled = false;
    bool checkingIndicator = false;

    // The invitation's computer.
    QString invitationName;
    QString invitationHelp;
    QString invitationAddress;

    // ---- below ----
    bool progress = false;
    std::optional<QString> message;

    Block block = Block::empty;
    QString pairedText;
    bool showsRestartReminder = false;
    std::optional<QString> link;
    QString expiresText;
    bool linkCopied = false;

    bool doneEnabled = true;

    bool operator==(const PhoneInvitationViewState&) const = default;

    static PhoneInvitationViewState make(const PhoneInvitationInputs& in);

    // The address the owner may invite with: typed and confirmed on the manual path, else the
    // origin the computer reported.
    static std::optional<QString> addressToInvite(const PhoneInvitationInputs& in);

    // The opening name and address for the reference computer (the sample computer counts as none).
    struct Opening {
        QString name;
        QString origin;
        bool operator==(const Opening&) const = default;
    };
    static Opening opening(const std::optional<Host>& reference);

    // vantra://pair with name, url, hostId, code and expiresAt, each value percent-encoded; none
    // when the invitation cannot make a link.
    static std::optional<QString> pairingLink(const DevicePairingInvitation& invitation);
    // "in 4 minutes", "in 30 seconds", "now": the time left until `at`.
    static QString timeLeft(const QDateTime& now, const QDateTime& at);

    // The owner's words.
    static QString title();
    static QString introFor(PhoneSetupGuide::PhaseKind phase);
    static QString createTitleFor(bool busy, bool attempted);
    static QString checkingGuideText();
    static QString pairedTextFor(const QString& name);
    static QString newDeviceTextFor(const QString& name);
    static QString tailscaleLine();
    static QString scanText();
    static QString cameraOffText();
    static QString expiresTextFor(const QString& timeLeft);
    static QString linkCopiedNote();
    static QString expiredText();
    static QString qrUnavailableText();
    static QString commandCopiedNote();
    static QString copyCommandLabel(int step);
    static QString linkAnnouncement();
    static QString commandAnnouncement();
    static QString connectedAnnouncement(const QString& name);
    static QString stepKey(int step);
    static QString linkKey();
};

} // namespace pelorin
