#pragma once

#include "desktop/loginitem/LocalGatewaySetup.h"
#include "desktop/setup/LocalGatewaySetupState.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace pelorin {

// What the setup card of this computer's service shows: a pure function of the background
// service's registration, the setup model's published state and the host's connection flags.
struct LocalSetupCardState {
    // The registration of the companion agent with the desktop session, as the card reads it.
    enum class Service { checking, notRegistered, enabled, requiresApproval, notFound, unseen, unsupportedBuild, failed };

    // Which of the host's optional actions it passed.
    struct Hosted {
        bool retire = false;
        bool restart = false;
        bool stopAndStart = false;
        bool transfer = false;
        bool transferRetaining = false;

        bool operator==(const Hosted&) const = default;
        static Hosted all() { return Hosted{true, true, true, true, true}; }
    };

    struct Facts {
        Service service = Service::checking;
        LocalGatewaySetupState gateway;
        bool connecting = false;
        bool connected = false;
        Hosted hosted;
    };

    // What a control does when pressed; the card's verify step runs before the host's connect.
    enum class Does {
        enable,
        settings,
        refresh,
        launch,
        verify,
        retire,
        restart,
        stopAndStart,
        transfer,
        transferRetaining,
        openSupport,
        openSupportPage,
        openDownload,
    };

    struct Control {
        enum class Kind { button, link, note, supportAddress };

        Kind kind = Kind::button;
        QString title;
        QString identifier;
        bool primary = false;
        bool enabled = true;
        Does does = Does::launch;
        // For `transfer`: the action; the retry control reads the model's retry action when pressed.
        LocalGatewaySetup::TransferAction transfer = LocalGatewaySetup::TransferAction::check;
        bool transferRetry = false;
        // For `transferRetaining`.
        std::optional<Uuid> retained;

        bool operator==(const Control&) const = default;
    };

    enum class Arrangement { row, column, rowWhenItFits };

    struct Transfer {
        QString title;
        std::optional<QString> detail;
        std::vector<Control> controls;

        bool operator==(const Transfer&) const = default;
    };

    QString title;
    QString detail;
    std::optional<QString> automaticRun;
    // The support and download links of a stopped or failed service, each link then its address row.
    std::vector<Control> help;
    std::optional<QString> retirementDetail;
    std::optional<Transfer> transfer;
    // While something runs: the progress text, and no controls.
    std::optional<QString> progress;
    // A small progress indicator alone, while the registration is read.
    bool checkingIndicator = false;
    std::vector<Control> controls;
    Arrangement arrangement = Arrangement::row;

    bool shownConnected = false;
    QString primaryControlTitle;
    std::optional<QString> transferControlTitle;

    bool operator==(const LocalSetupCardState&) const = default;

    static LocalSetupCardState of(const Facts& facts);

    // The (text, replacement) pairs that point an automatic run's explanation to the controls the
    // card shows now, in the order they apply.
    static std::vector<std::pair<QString, QString>> automaticPointerRewrites(const QString& primary,
                                                                              const std::optional<QString>& transfer,
                                                                              bool hidesVerifyExistingService);
};

} // namespace pelorin
