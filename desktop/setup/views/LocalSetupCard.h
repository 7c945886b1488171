#pragma once

#include "desktop/connection/views/ConnectionLocalService.h"
#include "desktop/setup/LocalGatewaySetupModel.h"
#include "desktop/setup/LocalSetupCardState.h"

#include <QPointer>

#include <memory>
#include <optional>

class QBoxLayout;

namespace pelorin {

class Announcer;
class DesktopServices;
class OncePerTurn;
class PelorinText;

// The card through which the owner sets up and runs this computer's own service: a thin view of
// `LocalSetupCardState`, redrawn once per turn when the setup model or the host's facts change.
// Every control calls one of the host's actions, the card's verify step, or opens a help link; it
// keeps nothing of its own but where assistive focus goes, and says aloud what changed out of
// sight.
class LocalSetupCard final : public ConnectionLocalService::SetupCard {
    Q_OBJECT
public:
    struct Parts {
        // Absent: the card shows `fixed` and changes nothing on any model (pictures, the sample).
        QPointer<LocalGatewaySetupModel> gateway;
        LocalGatewaySetupState fixed;
        ConnectionLocalService::CardActions actions;
        // Both must outlive the card. Without an announcer the card posts its announcements itself.
        DesktopServices* services = nullptr;
        Announcer* announcer = nullptr;
    };

    explicit LocalSetupCard(Parts parts, QWidget* parent = nullptr);
    ~LocalSetupCard() override;

    void setFacts(const Facts& facts) override;
    const LocalSetupCardState& state() const { return state_; }
    // Draws what the model and the facts say now (otherwise done once per turn after a change).
    void render();

    PelorinText* detailText() const { return detail_; }
    // Assistive focus went to the detail text, after a restart that stopped short.
    bool detailFocused() const { return detailFocused_; }

    static LocalSetupCardState::Service serviceOf(ConnectionLocalService::State state);
    static LocalSetupCardState::Hosted hostedOf(const ConnectionLocalService::CardActions& actions);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Seen {
        bool restarting = false;
        bool stopping = false;
        bool connecting = false;
        bool shownConnected = false;
    };

    LocalGatewaySetupState gatewayState() const;
    // Every change counts, even one undone before the card draws again.
    void observe();
    void rebuild();
    void react(const Seen& now);
    void press(const LocalSetupCardState::Control& control);
    void verify();
    QWidget* controlWidget(const LocalSetupCardState::Control& control, QWidget* parent);
    bool rowFits(const std::vector<LocalSetupCardState::Control>& controls) const;

    Parts parts_;
    Facts facts_;
    LocalSetupCardState state_;
    std::optional<Seen> seen_;
    bool focusDetail_ = false;
    bool detailFocused_ = false;
    bool servicesRowFits_ = true;
    QWidget* content_ = nullptr;
    PelorinText* detail_ = nullptr;
    QBoxLayout* outer_ = nullptr;
    std::unique_ptr<OncePerTurn> redraw_;
    std::unique_ptr<Announcer> ownAnnouncer_;
};

} // namespace pelorin
