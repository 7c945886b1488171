#include "desktop/connection/views/PhoneInvitationView.h"

#include "client/networking/MacGatewayTransportHub.h"
#include "client/store/HostStore.h"
#include "design/AccessibleEventAnnouncer.h"
#include "design/DesignAccessibility.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinDisclosure.h"
#include "design/PelorinSpinner.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"
#include "desktop/coordinator/DeskDeadlineSchedule.h"
#include "desktop/coordinator/DesktopCoordinator.h"
#include "desktop/support/DesktopServices.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QKeySequence>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

namespace pelorin {

using namespace Qt::StringLiterals;
using State = PhoneInvitationViewState;

namespace {

QDateTime phoneWallDate(WallClock& wall)
{
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(wall.now().time_since_epoch());
    return QDateTime::fromMSecsSinceEpoch(since.count(), Qt::UTC);
}

// The screen's own store: the hub resolves a computer's connection when the store builds its
// transport, and a transport whose resolution failed answers that failure on every call.
std::unique_ptr<PhoneInvitationStore> ownPhoneStore(DesktopCoordinator& coordinator)
{
    PhoneInvitationStore::Connections connections;
    connections.makeTransport = [hub = coordinator.transports()](const Host& host) {
        return PhoneInvitationStore::Transport(hub->dataTransport(host));
    };
    WallClock& wall = coordinator.wall();
    return std::make_unique<PhoneInvitationStore>(std::move(connections), [&wall] { return phoneWallDate(wall); });
}

} // namespace

PhoneInvitationView::PhoneInvitationView(DesktopCoordinator* coordinator, PhoneInvitationStore* store,
                                         Surroundings surroundings, QWidget* parent)
    : QWidget(parent), coordinator_(coordinator), surroundings_(std::move(surroundings)),
      redraw_(this, [this] { render(); }),
      reachability_([this](GuideKey, CancellationToken cancel) { return runReachability(std::move(cancel)); }),
      watch_([this](std::optional<QUuid>, CancellationToken cancel) { return watchForPairedPhone(std::move(cancel)); }),
      deadlines_([this](std::optional<QDateTime> deadline, CancellationToken cancel) {
          return redrawAtDeadlines(std::move(deadline), std::move(cancel));
      })
{
    if (store) {
        store_ = store;
    } else if (coordinator) {
        ownStore_ = ownPhoneStore(*coordinator);
        store_ = ownStore_.get();
    } else {
        ownStore_ = std::make_unique<PhoneInvitationStore>(PhoneInvitationStore::Connections{},
                                                           [] { return QDateTime::currentDateTimeUtc(); });
        store_ = ownStore_.get();
    }
    if (!surroundings_.services) {
        ownServices_ = std::make_unique<SystemDesktopServices>();
        surroundings_.services = ownServices_.get();
    }
    if (!surroundings_.announcer) {
        ownAnnouncer_ = std::make_unique<AccessibleEventAnnouncer>(this);
        surroundings_.announcer = ownAnnouncer_.get();
    }

    // The reference computer: the handed-in store's invitation, else the selected one.
    std::optional<Host> reference;
    if (store_->invitation())
        reference = store_->invitation()->host;
    else if (coordinator)
        reference = coordinator->hosts().selectedHost();
    const State::Opening opening = State::opening(reference);
    origin_ = opening.origin;
    name_ = opening.name;

    seenInvitation_ = store_->invitation() ? std::optional(store_->invitation()->id) : std::nullopt;
    seenPairedConfirmed_ = store_->pairedPhone() ? std::optional(store_->pairedPhone()->confirmed) : std::nullopt;
    seenGuide_ = store_->guide();
    build();
    if (!coordinator) {
        setState(State{});
        return;
    }
    seenHost_ = coordinator->hosts().selectedHostId();
    seenRevision_ = coordinator->hosts().connectionRevision();
    connect(store_, &PhoneInvitationStore::changed, this, &PhoneInvitationView::react);
    connect(coordinator, &DesktopCoordinator::changed, this, &PhoneInvitationView::react);
    render();
}

PhoneInvitationView::~PhoneInvitationView()
{
    shown_ = false;
    reachability_.hide();
    watch_.hide();
    deadlines_.hide();
    if (store_) {
        disconnect(store_, nullptr, this, nullptr);
        store_->invalidate();
    }
}

// ---- what the screen reads ----------------------------------------------------------------------

std::optional<Host> PhoneInvitationView::selectedHost() const
{
    if (!coordinator_)
        return std::nullopt;
    Host host = coordinator_->hosts().selectedHost();
    if (host.baseURL == Host::demo().baseURL)
        return std::nullopt;
    return host;
}

std::optional<QString> PhoneInvitationView::tokenOf(const Host& host) const
{
    if (!coordinator_)
        return std::nullopt;
    return coordinator_->hosts().knownToken(host.id);
}

PhoneInvitationView::GuideKey PhoneInvitationView::guideKey() const
{
    if (!coordinator_)
        return {};
    return GuideKey{coordinator_->hosts().selectedHostId(), coordinator_->hosts().connectionRevision()};
}

PhoneInvitationView::IsCurrent PhoneInvitationView::currentCheck(const Host& host, std::optional<QString> token) const
{
    const QPointer<DesktopCoordinator> coordinator = coordinator_;
    const qint64 revision = coordinator_ ? coordinator_->hosts().connectionRevision() : 0;
    return [coordinator, host, revision, token] {
        if (!coordinator)
            return false;
        const HostStore& hosts = coordinator->hosts();
        const Host now = hosts.selectedHost();
        // The same computer by id, name and address, on the same connection, with the same token.
        return now == host && hosts.connectionRevision() == revision && hosts.knownToken(host.id) == token;
    };
}

PhoneInvitationInputs PhoneInvitationView::inputs() const
{
    PhoneInvitationInputs in;
    if (store_) {
        in.busy = store_->busy();
        in.attempted = store_->attempted();
        in.invitation = store_->invitation();
        in.message = store_->message();
        in.guide = store_->guide();
        in.checkingReachability = store_->checkingReachability();
        in.pairedPhone = store_->pairedPhone();
        in.now = store_->now();
    }
    in.origin = origin_;
    in.name = name_;
    in.confirmed = confirmed_;
    in.differentAddress = differentAddress_;
    in.copied = copied_;
    in.selected = selectedHost();
    in.fixture = coordinator_ && coordinator_->fixture();
    if (surroundings_.localHostID)
        in.localHostID = surroundings_.localHostID();
    return in;
}

// ---- change handlers -----------------------------------------------------------------------------

void PhoneInvitationView::react()
{
    if (!store_ || !coordinator_)
        return;
    const std::optional<QUuid> invitation =
        store_->invitation() ? std::optional(store_->invitation()->id) : std::nullopt;
    if (invitation != seenInvitation_) {
        seenInvitation_ = invitation;
        copied_.reset();
    }
    const std::optional<bool> paired =
        store_->pairedPhone() ? std::optional(store_->pairedPhone()->confirmed) : std::nullopt;
    if (paired != seenPairedConfirmed_) {
        seenPairedConfirmed_ = paired;
        if (paired == true)
            announce(State::connectedAnnouncement(store_->pairedPhone()->name));
    }
    const HostStore& hosts = coordinator_->hosts();
    const bool revisionChanged = hosts.connectionRevision() != seenRevision_;
    const bool hostChanged = hosts.selectedHostId() != seenHost_;
    seenRevision_ = hosts.connectionRevision();
    seenHost_ = hosts.selectedHostId();
    if (revisionChanged || hostChanged)
        changedSelection();
    if (store_ && store_->guide() != seenGuide_) {
        seenGuide_ = store_->guide();
        const PhoneSetupGuide::Phase& phase = seenGuide_.phase;
        if (phase.kind == PhoneSetupGuide::PhaseKind::ready && !differentAddress_ && origin_ != phase.origin)
            setOrigin(phase.origin);
    }
    if (shown_) {
        watch_.show(seenInvitation_);
        reachability_.show(guideKey());
    }
    redraw_.request();
}

void PhoneInvitationView::changedSelection()
{
    confirmed_ = false;
    if (store_)
        store_->invalidate();
}

void PhoneInvitationView::setOrigin(const QString& origin)
{
    if (origin == origin_)
        return;
    origin_ = origin;
    confirmed_ = false;
    if (store_)
        store_->invalidate();
    redraw_.request();
}

void PhoneInvitationView::setName(const QString& name)
{
    if (name == name_)
        return;
    name_ = name;
    if (store_)
        store_->invalidate();
    redraw_.request();
}

void PhoneInvitationView::setConfirmed(bool confirmed)
{
    if (confirmed == confirmed_)
        return;
    confirmed_ = confirmed;
    redraw_.request();
}

void PhoneInvitationView::setDifferentAddress(bool expanded)
{
    if (expanded == differentAddress_)
        return;
    differentAddress_ = expanded;
    redraw_.request();
}

void PhoneInvitationView::announce(const QString& text)
{
    if (surroundings_.announcer)
        surroundings_.announcer->announce(text);
}

void PhoneInvitationView::copy(const QString& text, const QString& what)
{
    surroundings_.services->copyText(text);
    copied_ = what;
    announce(what == State::linkKey() ? State::linkAnnouncement() : State::commandAnnouncement());
    redraw_.request();
}

void PhoneInvitationView::copyLink()
{
    if (!store_)
        return;
    // Read again at the press: an invitation that expired since the last drawing copies nothing.
    const std::optional<DevicePairingInvitation> usable = store_->usableInvitation(store_->now());
    if (!usable)
        return;
    const std::optional<QString> link = State::pairingLink(*usable);
    if (!link)
        return;
    copy(*link, State::linkKey());
}

// ---- tasks ---------------------------------------------------------------------------------------

void PhoneInvitationView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!coordinator_)
        return;
    shown_ = true;
    reachability_.show(guideKey());
    watch_.show(seenInvitation_);
    render();
}

void PhoneInvitationView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A window minimised by the desktop keeps its sheet; only the sheet going away ends its work.
    if (event->spontaneous())
        return;
    shown_ = false;
    reachability_.hide();
    watch_.hide();
    deadlines_.hide();
    if (store_)
        store_->invalidate();
}

QCoro::Task<> PhoneInvitationView::runReachability(CancellationToken cancel)
{
    QCoro::Task<> check = checkReachability(true, std::move(cancel));
    co_await std::move(check);
}

QCoro::Task<> PhoneInvitationView::runCheckAgain()
{
    const CancellationToken never;
    QCoro::Task<> check = checkReachability(false, never);
    co_await std::move(check);
}

QCoro::Task<> PhoneInvitationView::checkReachability(bool restart, CancellationToken cancel)
{
    const QPointer self(this);
    const QPointer<PhoneInvitationStore> store = store_;
    if (!store || !coordinator_)
        co_return;
    const std::optional<Host> host = coordinator_->fixture() ? std::nullopt : selectedHost();
    if (!host) {
        // Fixture mode, no computer or the sample computer: the owner types an address.
        store->useManualSetup();
        co_return;
    }
    const std::optional<QString> token = tokenOf(*host);
    IsCurrent isCurrent = currentCheck(*host, token);
    const QString given = token.value_or(QString());
    QCoro::Task<> check = store->checkReachability(*host, given, restart, std::move(isCurrent), std::move(cancel));
    co_await std::move(check);
}

void PhoneInvitationView::render()
{
    if (!store_ || !coordinator_)
        return;
    ++evaluations_;
    setState(State::make(inputs()));
    if (shown_) {
        const std::optional<QDateTime> deadline =
            store_->invitation() ? std::optional(store_->invitation()->expiresAt) : std::nullopt;
        deadlines_.show(deadline);
    }
}

void PhoneInvitationView::setState(const State& state)
{
    if (drawn_ && state == state_)
        return;
    state_ = state;
    drawn_ = true;

    form_->setVisible(state.showsForm);
    if (state.showsForm)
        renderForm(state);
    invitationHost_->setVisible(!state.showsForm);
    invitationName_->setText(state.invitationName);
    invitationName_->setToolTip(plainToolTip(state.invitationHelp));
    invitationAddress_->setText(state.invitationAddress);
    progress_->setVisible(state.progress);
    message_->setVisible(state.message.has_value());
    message_->setText(state.message.value_or(QString()));
    renderBlock(state);
    done_->setEnabled(state.doneEnabled);
}

QCoro::Task<> PhoneInvitationView::redrawAtDeadlines(std::optional<QDateTime> deadline, CancellationToken cancel)
{
    const QPointer self(this);
    if (!coordinator_)
        co_return;
    WallClock& wall = coordinator_->wall();
    std::vector<std::optional<DeskDeadlineTicks::time_point>> deadlines;
    if (deadline && deadline->isValid())
        deadlines.push_back(DeskDeadlineTicks::time_point(std::chrono::milliseconds(deadline->toMSecsSinceEpoch())));
    DeskDeadlineTicks ticks = DeskDeadlineSchedule{deadlines, 15}.entries(wall.now());
    // The first entry is the start, drawn already.
    ticks.next();
    for (;;) {
        const DeskDeadlineTicks::time_point next = ticks.next();
        const Slept slept = co_await wall.sleepUntil(next, cancel);
        if (!self || slept == Slept::cancelled || cancel.isCancelled())
            co_return;
        // The invitation block decides afresh from the store's clock.
        drawn_ = false;
        render();
    }
}

} // namespace pelorin
