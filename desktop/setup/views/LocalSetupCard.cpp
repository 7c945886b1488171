/*
 * Draws the setup card from a computed state and turns presses into the host's callbacks. New
 * facts or a model change lead to render(), which recomputes the state, compares the watched
 * values with the last ones seen, replaces the whole content widget and only then moves focus.
 * Model changes are observed at once but drawn once per turn, so the drawn state can briefly lag
 * behind the model. Code that needs current values therefore asks gatewayState() instead of the
 * stored state.
 */
#include "desktop/setup/views/LocalSetupCard.h"

#include "design/AccessibleEventAnnouncer.h"
#include "design/Announcer.h"
#include "design/DesignAccessibility.h"
#include "client/core/async/OncePerTurn.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinCard.h"
#include "design/PelorinSpinner.h"
#include "design/PelorinSymbol.h"
#include "design/PelorinText.h"
#include "desktop/support/DeskLinkButton.h"
#include "desktop/support/DesktopServices.h"
#include "desktop/support/SupportAddressRow.h"
#include "desktop/support/SupportLinks.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QResizeEvent>
#include <QShowEvent>
#include <QVBoxLayout>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

using Control = LocalSetupCardState::Control;
using Does = LocalSetupCardState::Does;

// Besides separating the card's blocks, this is counted twice in rowFits as the space at the two
// sides, 32 in all.
constexpr int cardSpacing = 16;
constexpr int controlSpacing = 12;
constexpr int blockSpacing = 8;
constexpr int smallSpinner = 16;

// Constructing the layout with the widget installs it there, so the widget owns it. Margins are
// zeroed so that nested columns add no inset of their own.
QBoxLayout* setupCardColumn(QWidget* widget, int spacing)
{
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

// A control's place in a column: at the leading edge, but a note wraps across the column's width;
// held to the edge it would be measured at one width and drawn at another, its last line cut.
Qt::Alignment inColumn(const Control& control)
{
    return control.kind == Control::Kind::note ? Qt::Alignment() : Qt::AlignLeft;
}

// An empty identifier leaves the object name unset.
PelorinText* setupCardNote(const QString& text, const QString& identifier, QWidget* parent)
{
    auto* note = new PelorinText(text, PelorinTextRole::caption, PelorinColorRole::textSecondary, parent);
    note->setWrapping();
    if (!identifier.isEmpty())
        note->setObjectName(identifier);
    return note;
}

// There is no default label, so a compiler can warn when a new enumerator is not handled. A value
// that matches no case becomes check.
LocalGatewaySetup::TransferAction setupCardTransferAction(CompanionTransferAction action)
{
    using A = LocalGatewaySetup::TransferAction;
    switch (action) {
    case CompanionTransferAction::prepare:
        return A::prepare;
    case CompanionTransferAction::cancel:
        return A::cancel;
    case CompanionTransferAction::finish:
        return A::finish;
    case CompanionTransferAction::requestRestore:
        return A::requestRestore;
    case CompanionTransferAction::finishRestore:
        return A::finishRestore;
    }
    return A::check;
}

} // namespace

// A value outside the listed states is shown as failed, so the card never presents an unknown
// state as a working service.
LocalSetupCardState::Service LocalSetupCard::serviceOf(ConnectionLocalService::State state)
{
    using S = ConnectionLocalService::State;
    using Service = LocalSetupCardState::Service;
    switch (state) {
    case S::checking:
        return Service::checking;
    case S::notRegistered:
        return Service::notRegistered;
    case S::enabled:
        return Service::enabled;
    case S::requiresApproval:
        return Service::requiresApproval;
    case S::notFound:
        return Service::notFound;
    case S::unseen:
        return Service::unseen;
    case S::unsupportedBuild:
        return Service::unsupportedBuild;
    case S::failed:
        return Service::failed;
    }
    return Service::failed;
}

// Only whether each callback is set matters here; none is called. The values are matched to Hosted
// by position and all are bools, so a changed field order there would still compile but offer the
// wrong controls.
LocalSetupCardState::Hosted LocalSetupCard::hostedOf(const ConnectionLocalService::CardActions& actions)
{
    return LocalSetupCardState::Hosted{static_cast<bool>(actions.retireAction), static_cast<bool>(actions.restartAction),
                                       static_cast<bool>(actions.stopAndStartAction),
                                       static_cast<bool>(actions.transferAction),
                                       static_cast<bool>(actions.transferRetainingAction)};
}

// The closing render() fills seen_ and builds the first content, so later code can rely on detail_
// and content_ being set.
LocalSetupCard::LocalSetupCard(Parts parts, QWidget* parent)
    : SetupCard(parent), parts_(std::move(parts)), redraw_(std::make_unique<OncePerTurn>(this, [this] { render(); }))
{
    setObjectName(u"localSetup"_s);
    // The fallback is owned by the card while parts_.announcer stays a plain pointer to it, so the
    // rest of the code uses one pointer in both cases.
    if (!parts_.announcer) {
        ownAnnouncer_ = std::make_unique<AccessibleEventAnnouncer>(this);
        parts_.announcer = ownAnnouncer_.get();
    }
    outer_ = setupCardColumn(this, 0);
    if (parts_.gateway)
        connect(parts_.gateway.data(), &LocalGatewaySetup::changed, this, [this] {
            // Observing cannot wait for the redraw: if restarting goes from false to true and back
            // within one turn, the redraw alone would compare false with false and the outcome
            // would go unannounced.
            observe();
            redraw_->request();
        });
    render();
}

// Defined here because the header only forward-declares OncePerTurn and Announcer, and unique_ptr
// needs the complete types to delete them.
LocalSetupCard::~LocalSetupCard() = default;

void LocalSetupCard::setFacts(const Facts& facts)
{
    // Equal facts skip the rebuild, which would replace the widgets and lose any keyboard focus
    // inside them.
    if (facts == facts_ && seen_)
        return;
    facts_ = facts;
    render();
}

// The live model wins over the fixed state. The pointer is a QPointer, so if the model is
// destroyed first the card falls back to the fixed state instead of reading freed memory.
LocalGatewaySetupState LocalSetupCard::gatewayState() const
{
    return parts_.gateway ? parts_.gateway->state() : parts_.fixed;
}

void LocalSetupCard::render()
{
    state_ = LocalSetupCardState::of(LocalSetupCardState::Facts{serviceOf(facts_.state), gatewayState(),
                                                                facts_.connecting, facts_.connected,
                                                                hostedOf(parts_.actions)});
    observe();
    rebuild();
    // This has to follow rebuild(), which replaces detail_; focus set earlier would land on the
    // label being discarded. The exchange uses up the request, so later redraws do not pull focus
    // back.
    if (std::exchange(focusDetail_, false) && detail_) {
        detailFocused_ = true;
        detail_->setFocus(Qt::OtherFocusReason);
    }
}

void LocalSetupCard::observe()
{
    const LocalGatewaySetupState gateway = gatewayState();
    // Worked out from the current model rather than from state_, which may still describe the
    // previous drawing when a model change brings us here.
    const bool shownConnected = serviceOf(facts_.state) == LocalSetupCardState::Service::enabled
        && gateway.showsConnected(facts_.connected);
    react(Seen{gateway.restarting, gateway.stopping, facts_.connecting, shownConnected});
}

// The card watches four values; none fires for the values it starts with.
void LocalSetupCard::react(const Seen& now)
{
    // The new values are stored before any reaction runs. If a reaction makes the model report a
    // change straight away, the nested call compares against these values and does not repeat the
    // same announcement.
    const std::optional<Seen> before = std::exchange(seen_, now);
    if (!before)
        return;
    const LocalGatewaySetupState gateway = gatewayState();
    // The end of a restart gives one of two results: a refusal asks for focus on the detail text
    // at the next render, otherwise a non-empty outcome is spoken.
    if (before->restarting && !now.restarting) {
        if (gateway.restartRefusal)
            focusDetail_ = true;
        else if (parts_.announcer && !gateway.restartOutcome().isEmpty())
            parts_.announcer->announce(gateway.restartOutcome());
    }
    if (!before->stopping && now.stopping && parts_.announcer)
        parts_.announcer->announce(u"Stopping the old version…"_s);
    // Connecting must have ended and the connection be shown in the same observation. From
    // connecting = true, shown = false to connecting = false, shown = true, this speaks and the
    // next check also informs the model.
    if (before->connecting && !now.connecting && now.shownConnected && parts_.announcer)
        parts_.announcer->announce(u"Pelorin Desk’s service is running and connected."_s);
    if (!before->shownConnected && now.shownConnected && parts_.gateway)
        parts_.gateway->localConnectionVerified();
}

// Reports the connection again at each show. This also covers a card that was connected when
// built, since react() finds no change in its first values.
void LocalSetupCard::showEvent(QShowEvent* event)
{
    SetupCard::showEvent(event);
    if (state_.shownConnected && parts_.gateway)
        parts_.gateway->localConnectionVerified();
}

void LocalSetupCard::resizeEvent(QResizeEvent* event)
{
    // Rebuilding on each resize step would replace the widgets over and over, so a redraw is
    // requested only when the answer differs from the one the last row-or-column choice was based
    // on.
    SetupCard::resizeEvent(event);
    if (state_.arrangement == LocalSetupCardState::Arrangement::rowWhenItFits
        && rowFits(state_.controls) != servicesRowFits_)
        redraw_->request();
}

// Estimates the width from unparented probe buttons, adding one spacing per control. Buttons 100
// and 120 wide need 32 + 112 + 132 = 276, so a card 276 wide takes a row and one 275 wide a
// column.
bool LocalSetupCard::rowFits(const std::vector<LocalSetupCardState::Control>& controls) const
{
    // Before the card has a width there is nothing to measure against, so a row is assumed.
    if (width() <= 0)
        return true;
    int needed = 2 * cardSpacing;
    for (const Control& control : controls) {
        QPushButton probe(control.title);
        needed += probe.sizeHint().width() + controlSpacing;
    }
    return needed <= width();
}

void LocalSetupCard::rebuild()
{
    if (content_) {
        outer_->removeWidget(content_);
        // Deletion is deferred because a press can lead through a host callback to setFacts() and
        // back here, while the clicked button in the old content is still emitting its signal.
        content_->deleteLater();
    }
    auto* inner = new QWidget;
    auto* column = setupCardColumn(inner, cardSpacing);

    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(controlSpacing);
    auto* symbol = new PelorinSymbol(u"desktopcomputer"_s, 28, PelorinColorRole::accent, inner);
    setAccessibleTreatment(symbol, AccessibleTreatment::hidden);
    titleRow->addWidget(symbol, 0, Qt::AlignVCenter);
    auto* title = new PelorinText(state_.title, PelorinTextRole::emphasis, PelorinColorRole::textPrimary, inner);
    title->setObjectName(u"localSetup.title"_s);
    title->setWrapping();
    setAccessibleTreatment(title, AccessibleTreatment::heading);
    titleRow->addWidget(title, 1, Qt::AlignVCenter);
    column->addLayout(titleRow);

    detail_ = new PelorinText(state_.detail, PelorinTextRole::body, PelorinColorRole::textSecondary, inner);
    detail_->setObjectName(u"localSetup.detail"_s);
    detail_->setWrapping();
    // The keyboard is taken to it after a restart that stopped short, so its sentence is read; it
    // is no Tab stop, where a screen reader would stop on words it reads anyway.
    detail_->setFocusPolicy(Qt::NoFocus);
    column->addWidget(detail_);

    if (state_.automaticRun)
        column->addWidget(setupCardNote(*state_.automaticRun, u"localSetup.automaticRun"_s, inner));
    for (const Control& control : state_.help)
        column->addWidget(controlWidget(control, inner), 0, inColumn(control));
    if (state_.retirementDetail)
        column->addWidget(setupCardNote(*state_.retirementDetail, u"localSetup.retire.detail"_s, inner));

    // Transfer controls are separate from the service controls below, so they are drawn even while
    // progress or the checking spinner takes the place of those.
    if (state_.transfer) {
        auto* block = new QWidget(inner);
        auto* blockColumn = setupCardColumn(block, blockSpacing);
        auto* heading = new PelorinText(state_.transfer->title, PelorinTextRole::emphasis,
                                        PelorinColorRole::textPrimary, block);
        heading->setObjectName(u"localSetup.transfer.title"_s);
        heading->setWrapping();
        blockColumn->addWidget(heading);
        if (state_.transfer->detail)
            blockColumn->addWidget(setupCardNote(*state_.transfer->detail, u"localSetup.transfer.detail"_s, block));
        if (!state_.transfer->controls.empty()) {
            const bool fits = rowFits(state_.transfer->controls);
            // The cast gives both branches a common type; pointers to the two layout classes do
            // not convert to each other.
            QBoxLayout* buttons = fits ? static_cast<QBoxLayout*>(new QHBoxLayout) : new QVBoxLayout;
            buttons->setContentsMargins(0, 0, 0, 0);
            buttons->setSpacing(controlSpacing);
            for (const Control& control : state_.transfer->controls)
                buttons->addWidget(controlWidget(control, block), 0, fits ? Qt::AlignVCenter : Qt::AlignLeft);
            // In a row the stretch takes up the spare width, keeping the buttons together at the
            // leading edge.
            buttons->addStretch(1);
            blockColumn->addLayout(buttons);
        }
        column->addWidget(block);
    }

    // At most one of the three is drawn, in this order: progress text, the checking spinner, the
    // service controls. Progress therefore hides controls even when the state still lists some.
    if (state_.progress) {
        auto* row = new QWidget(inner);
        row->setObjectName(u"localSetup.progress"_s);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(10);
        layout->addWidget(new PelorinSpinner(smallSpinner, row), 0, Qt::AlignVCenter);
        layout->addWidget(new PelorinText(*state_.progress, PelorinTextRole::body, PelorinColorRole::textPrimary, row),
                          1, Qt::AlignVCenter);
        setAccessibleTreatment(row, AccessibleTreatment::combined);
        column->addWidget(row);
    } else if (state_.checkingIndicator) {
        auto* spinner = new PelorinSpinner(smallSpinner, inner);
        // This spinner has no text beside it, so it needs a name for screen readers.
        spinner->setAccessibleName(u"Checking background service"_s);
        column->addWidget(spinner, 0, Qt::AlignLeft);
    } else if (!state_.controls.empty()) {
        bool row = state_.arrangement == LocalSetupCardState::Arrangement::row;
        if (state_.arrangement == LocalSetupCardState::Arrangement::rowWhenItFits) {
            // Remembered so that resizeEvent() can tell when a new width would change the choice.
            servicesRowFits_ = rowFits(state_.controls);
            row = servicesRowFits_;
        }
        QBoxLayout* controls = row ? static_cast<QBoxLayout*>(new QHBoxLayout) : new QVBoxLayout;
        controls->setContentsMargins(0, 0, 0, 0);
        // A row uses 12 and a fixed column 8. A rowWhenItFits group that had to stack keeps 12.
        controls->setSpacing(row ? controlSpacing : (state_.arrangement == LocalSetupCardState::Arrangement::column
                                                         ? blockSpacing
                                                         : controlSpacing));
        // Notes get stretch 1 and other controls 0, so in a row the spare width goes to the notes
        // and the closing stretch, not to the buttons.
        for (const Control& control : state_.controls)
            controls->addWidget(controlWidget(control, inner), control.kind == Control::Kind::note ? 1 : 0,
                                row ? Qt::AlignVCenter : inColumn(control));
        if (row)
            controls->addStretch(1);
        column->addLayout(controls);
    }

    content_ = pelorinCard(inner, PelorinCardLevel::surface, 16);
    // Adding the card to the layout makes this widget its parent, so the last content is deleted
    // along with it.
    outer_->addWidget(content_);
}

// Always returns a widget, because the callers add the result to a layout without checking it.
QWidget* LocalSetupCard::controlWidget(const Control& control, QWidget* parent)
{
    switch (control.kind) {
    case Control::Kind::note:
        return setupCardNote(control.title, control.identifier, parent);
    case Control::Kind::supportAddress:
        // The row takes both by reference, so it is built only when both exist; otherwise an empty
        // widget holds the place.
        if (parts_.services && parts_.announcer)
            return new SupportAddressRow(*parts_.services, *parts_.announcer, parent);
        return new QWidget(parent);
    case Control::Kind::link: {
        auto* link = new DeskLinkButton(control.title, DeskLinkButton::linkFont(), parent);
        link->setObjectName(control.identifier);
        // The control is captured by value: the reference points into state_, which the next
        // render() overwrites while this button may still exist.
        connect(link, &QPushButton::clicked, this, [this, control] { press(control); });
        return link;
    }
    case Control::Kind::button:
        break;
    }
    auto* button = new QPushButton(control.title, parent);
    if (!control.identifier.isEmpty())
        button->setObjectName(control.identifier);
    if (control.primary)
        pelorinPrimaryAction(button);
    else
        pelorinSecondaryAction(button);
    // In a fixture no button can be pressed, whatever its state says. Links are left enabled, and
    // press() decides which of them act.
    button->setEnabled(control.enabled && !parts_.fixture);
    connect(button, &QPushButton::clicked, this, [this, control] { press(control); });
    return button;
}

void LocalSetupCard::press(const Control& control)
{
    const ConnectionLocalService::CardActions& a = parts_.actions;
    // Calling an empty std::function throws, so an action the host did not supply does nothing.
    const auto call = [](const std::function<void()>& action) {
        if (action)
            action();
    };
    // Help links change nothing on the service, so they keep working in a fixture while every
    // other action stops here.
    const bool opensHelp =
        control.does == Does::openSupport || control.does == Does::openSupportPage || control.does == Does::openDownload;
    if (parts_.fixture && !opensHelp)
        return;
    switch (control.does) {
    case Does::enable:
        call(a.enable);
        return;
    case Does::settings:
        call(a.settings);
        return;
    case Does::refresh:
        call(a.refresh);
        return;
    case Does::launch:
        call(a.launchAction);
        return;
    case Does::verify:
        verify();
        return;
    case Does::retire:
        call(a.retireAction);
        return;
    case Does::restart:
        call(a.restartAction);
        return;
    case Does::stopAndStart:
        call(a.stopAndStartAction);
        return;
    // A retry ignores the step stored in the control and asks gatewayState() again, since the
    // control was copied when drawn and the model may have moved on.
    case Does::transfer:
        // The retry runs the step the saved record needs at the moment it is pressed.
        if (a.transferAction)
            a.transferAction(control.transferRetry ? setupCardTransferAction(gatewayState().transferRetryAction())
                                                   : control.transfer);
        return;
    // Does nothing unless the control carries a retained value, since the callback needs its text.
    case Does::transferRetaining:
        if (a.transferRetainingAction && control.retained)
            a.transferRetainingAction(QString::fromStdString(control.retained->upperText()));
        return;
    case Does::openSupport:
        if (parts_.services)
            parts_.services->openUrl(SupportLinks::support());
        return;
    case Does::openSupportPage:
        if (parts_.services)
            parts_.services->openUrl(SupportLinks::supportPage());
        return;
    case Does::openDownload:
        if (parts_.services)
            parts_.services->openUrl(SupportLinks::download());
        return;
    }
}

// Clears the messages of earlier attempts before asking the host to connect. A refusal is left
// alone while a restart is running, but the last automatic outcome is cleared either way. Without
// a model only the connect callback runs.
void LocalSetupCard::verify()
{
    if (parts_.gateway) {
        if (!parts_.gateway->restarting())
            parts_.gateway->setRestartRefusal(std::nullopt);
        parts_.gateway->setLastAutomaticRunOutcome(std::nullopt);
    }
    if (parts_.actions.connect)
        parts_.actions.connect();
}

} // namespace pelorin
