/*
 * Runs the sheet that invites a phone to the selected computer: it finds out how the phone can
 * reach the computer, has the store create an invitation, shows it as a code and a link, and
 * watches for the phone that claims it. Changes in the store and the coordinator arrive in react,
 * which settles their consequences and requests a drawing; render gathers inputs and setState
 * writes the computed state to the widgets. Edits return through the setters. The three keyed
 * tasks run only while the sheet is shown.
 */
#include "desktop/connection/views/PhoneInvitationView.h"

#include "client/networking/MacGatewayTransportHub.h"
#include "client/store/HostStore.h"
#include "design/AccessibleEventAnnouncer.h"
#include "design/DesignAccessibility.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinCheckBox.h"
#include "design/PelorinColors.h"
#include "design/PelorinDisclosure.h"
#include "design/PelorinLayout.h"
#include "design/PelorinSpinner.h"
#include "design/PelorinSymbol.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"
#include "design/SymbolTable.h"
#include "desktop/connection/views/PhoneInvitationQRCode.h"
#include "desktop/coordinator/DeskDeadlineSchedule.h"
#include "desktop/support/DeskLinkButton.h"
#include "desktop/support/DesktopServices.h"
#include "desktop/support/SupportLinks.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace pelorin {

using namespace Qt::StringLiterals;
using State = PhoneInvitationViewState;

namespace {

// Fractions of a millisecond are dropped, and the result is in UTC like the expiry times it is
// compared with.
QDateTime phoneWallDate(WallClock& wall)
{
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(wall.now().time_since_epoch());
    return QDateTime::fromMSecsSinceEpoch(since.count(), Qt::UTC);
}

// The screen's own store: the hub resolves a computer's connection when the store builds its
// transport, and a transport whose resolution failed answers that failure on every call.
std::unique_ptr<PhoneInvitationStore> ownPhoneStore(DeskPhoneInvitationSite& coordinator)
{
    PhoneInvitationStore::Connections connections;
    connections.makeTransport = [hub = coordinator.transports()](const Host& host) {
        return PhoneInvitationStore::Transport(hub->dataTransport(host));
    };
    WallClock& wall = coordinator.wall();
    // The clock is captured by reference, so it must outlive the store that calls this function.
    return std::make_unique<PhoneInvitationStore>(std::move(connections), [&wall] { return phoneWallDate(wall); });
}

} // namespace

// Works in three ways: with a store handed in, which stays the caller's; with a coordinator alone,
// for which it makes its own store; and with neither, where a store without connections serves a
// still picture.
PhoneInvitationView::PhoneInvitationView(DeskPhoneInvitationSite* coordinator, PhoneInvitationStore* store,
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
    // Services and announcer are settled before build runs, because the link buttons made there
    // capture the services pointer as it is at that moment. Setting it later would leave them with
    // the old one.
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

    // What the store holds already is recorded as seen before any signal is connected. A store
    // handed in with a confirmed phone therefore does not announce that phone again at the first
    // change.
    seenInvitation_ = store_->invitation() ? std::optional(store_->invitation()->id) : std::nullopt;
    seenPairedConfirmed_ = store_->pairedPhone() ? std::optional(store_->pairedPhone()->confirmed) : std::nullopt;
    seenGuide_ = store_->guide();
    build();
    // Without a coordinator nothing is connected and no task will start. The default state is
    // drawn once, and the owner of the view may replace it through setState.
    if (!coordinator) {
        setState(State{});
        return;
    }
    // These must be set before the first call of react. Otherwise it would take the existing
    // selection for a change and invalidate an invitation that came with the store.
    seenHost_ = coordinator->hosts().selectedHostId();
    seenRevision_ = coordinator->hosts().connectionRevision();
    connect(store_, &PhoneInvitationStore::changed, this, &PhoneInvitationView::react);
    coordinator->followChanges(this, [this] { react(); });
    render();
}

// Ends the tasks first, with shown_ already false so that nothing starts them again. The store is
// disconnected before it is invalidated, so a change it reports then cannot reach a view that is
// being destroyed. This holds for a store handed in as well as for an owned one.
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
    // The sample computer is recognised by its address, not its id, and counts as no computer at
    // all. Callers thus need one test for both cases.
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

// Names what a reachability check was made for. Another computer or another revision of the same
// computer's connection gives a different key.
PhoneInvitationView::GuideKey PhoneInvitationView::guideKey() const
{
    if (!coordinator_)
        return {};
    return GuideKey{coordinator_->hosts().selectedHostId(), coordinator_->hosts().connectionRevision()};
}

// Makes the test that the store can put to a late answer: does it still belong to what is
// selected? The selection is recorded now and compared when the test is called, so it has to be
// made before the request starts. It captures copies and a guarded coordinator pointer but not
// this view, so it may outlive the view.
PhoneInvitationView::IsCurrent PhoneInvitationView::currentCheck(const Host& host, std::optional<QString> token) const
{
    const DeskSitePointer<DeskPhoneInvitationSite> coordinator = coordinator_;
    // If the revision is 7 here and 8 when the answer arrives, the test fails even though the
    // computer and its token are unchanged.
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
        // The time comes from the store's clock, the one that copyLink and the watch also go by,
        // so they agree on when an invitation ends.
        in.now = store_->now();
    }
    in.origin = origin_;
    in.name = name_;
    in.confirmed = confirmed_;
    in.differentAddress = differentAddress_;
    in.copied = copied_;
    // Goes through selectedHost, so the sample computer reaches the state as no computer.
    in.selected = selectedHost();
    in.fixture = coordinator_ && coordinator_->fixture();
    if (surroundings_.localHostID)
        in.localHostID = surroundings_.localHostID();
    return in;
}

// ---- change handlers -----------------------------------------------------------------------------

void PhoneInvitationView::react()
{
    // Called for every change of the store or the coordinator, neither of which says what changed.
    // Each value is therefore compared with the one seen last, and the seen value is updated
    // before acting on it.
    if (!store_ || !coordinator_)
        return;
    const std::optional<QUuid> invitation =
        store_->invitation() ? std::optional(store_->invitation()->id) : std::nullopt;
    if (invitation != seenInvitation_) {
        seenInvitation_ = invitation;
        // The note "copied" belonged to the earlier link or to a step shown before it, and must
        // not appear beside a new invitation.
        copied_.reset();
    }
    const std::optional<bool> paired =
        store_->pairedPhone() ? std::optional(store_->pairedPhone()->confirmed) : std::nullopt;
    // The comparison covers absence too: going from no phone or an unconfirmed one to a confirmed
    // one is announced once, while a further change with the phone still confirmed is silent.
    if (paired != seenPairedConfirmed_) {
        seenPairedConfirmed_ = paired;
        if (paired == true)
            announce(State::connectedAnnouncement(store_->pairedPhone()->name));
    }
    const HostStore& hosts = coordinator_->hosts();
    const bool revisionChanged = hosts.connectionRevision() != seenRevision_;
    const bool hostChanged = hosts.selectedHostId() != seenHost_;
    // Stored before changedSelection invalidates the store. Should that report a change and lead
    // back here, the selection already counts as seen and is not handled twice.
    seenRevision_ = hosts.connectionRevision();
    seenHost_ = hosts.selectedHostId();
    if (revisionChanged || hostChanged)
        changedSelection();
    // Once the guide is ready, the origin it reports becomes the address to invite with, unless
    // the owner has opened the group for a different address; what is typed there must not be
    // overwritten. Going through setOrigin also drops the confirmation and anything made for the
    // earlier address.
    if (store_ && store_->guide() != seenGuide_) {
        seenGuide_ = store_->guide();
        const PhoneSetupGuide::Phase& phase = seenGuide_.phase;
        if (phase.kind == PhoneSetupGuide::PhaseKind::ready && !differentAddress_ && origin_ != phase.origin)
            setOrigin(phase.origin);
    }
    // Last, so that both tasks get the invitation and the selection as the steps above left them.
    // While the sheet is hidden they are not started; showEvent does that.
    if (shown_) {
        watch_.show(seenInvitation_);
        reachability_.show(guideKey());
    }
    redraw_.request();
}

// The owner's confirmation and the store's work applied to the computer and connection selected
// before, so neither may carry over.
void PhoneInvitationView::changedSelection()
{
    confirmed_ = false;
    if (store_)
        store_->invalidate();
}

// An invitation carries the address and the confirmation vouches for it, so a new address voids
// both. The early return matters: setting the same address again must not cost the owner a valid
// invitation.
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

// The name is part of the invitation, so the store is invalidated. The confirmation stays, since
// it speaks only of the address.
void PhoneInvitationView::setName(const QString& name)
{
    if (name == name_)
        return;
    name_ = name;
    if (store_)
        store_->invalidate();
    redraw_.request();
}

// Only the drawing changes here. The confirmation decides whether create may go ahead and is not
// part of an invitation that exists already.
void PhoneInvitationView::setConfirmed(bool confirmed)
{
    if (confirmed == confirmed_)
        return;
    confirmed_ = confirmed;
    redraw_.request();
}

// Besides opening the group, this flag keeps react from replacing the typed address with a
// reported one.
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

// The second argument is a key, either the link's or one step's, and chooses the announcement. One
// key is kept at a time: copying a step's command after the link moves the note from the link to
// the step.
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
    // Set before render, which starts the deadline task only for a shown sheet.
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
    // Closing the sheet also ends what the store was doing, just as a change of address or
    // computer does.
    if (store_)
        store_->invalidate();
}

// The check that belongs to the sheet being shown: it asks for a restart and stops through the
// token when the sheet is hidden.
QCoro::Task<> PhoneInvitationView::runReachability(CancellationToken cancel)
{
    QCoro::Task<> check = checkReachability(true, std::move(cancel));
    co_await std::move(check);
}

// The owner's own press of "Check again". It does not ask for a restart, and its token is never
// cancelled, so hiding the sheet does not stop it; whether its answer still counts is left to the
// currency test.
QCoro::Task<> PhoneInvitationView::runCheckAgain()
{
    const CancellationToken never;
    QCoro::Task<> check = checkReachability(false, never);
    co_await std::move(check);
}

// Everything the request needs is read from the view before the wait, and nothing of the view is
// touched after it. The view may therefore go away while the store is still asking.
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
    // The store gets an empty text when no token is known, whereas the test above keeps the
    // difference between no token and an empty one.
    const QString given = token.value_or(QString());
    QCoro::Task<> check = store->checkReachability(*host, given, restart, std::move(isCurrent), std::move(cancel));
    co_await std::move(check);
}

void PhoneInvitationView::render()
{
    if (!store_ || !coordinator_)
        return;
    // Counts the computations of the state, including those after which setState finds nothing to
    // change.
    ++evaluations_;
    setState(State::make(inputs()));
    if (shown_) {
        const std::optional<QDateTime> deadline =
            store_->invitation() ? std::optional(store_->invitation()->expiresAt) : std::nullopt;
        // Passed on at each drawing, so the deadline task follows an invitation that appears, is
        // replaced or goes away.
        deadlines_.show(deadline);
    }
}

// Writes a state to the widgets and remembers it. The comparison saves the work when nothing
// changed; drawn_ is needed because the first state may equal the default one, which has not been
// drawn yet.
void PhoneInvitationView::setState(const State& state)
{
    if (drawn_ && state == state_)
        return;
    state_ = state;
    drawn_ = true;

    // The form and the invitation's computer lines take turns: exactly one of them is visible. The
    // form is brought up to date only when it is about to be seen.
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

// Redraws the sheet as time passes, since an expiry changes what is shown without any signal from
// the store. It runs until it is cancelled or the view is gone.
QCoro::Task<> PhoneInvitationView::redrawAtDeadlines(std::optional<QDateTime> deadline, CancellationToken cancel)
{
    const QPointer self(this);
    if (!coordinator_)
        co_return;
    WallClock& wall = coordinator_->wall();
    std::vector<std::optional<DeskDeadlineTicks::time_point>> deadlines;
    // The date is turned into the clock's own kind of time point. A missing or invalid expiry is
    // left out, and the schedule then starts from an empty list of deadlines.
    if (deadline && deadline->isValid())
        deadlines.push_back(DeskDeadlineTicks::time_point(std::chrono::milliseconds(deadline->toMSecsSinceEpoch())));
    DeskDeadlineTicks ticks = DeskDeadlineSchedule{deadlines, 15}.entries(wall.now());
    // The first entry is the start, drawn already.
    ticks.next();
    for (;;) {
        const DeskDeadlineTicks::time_point next = ticks.next();
        const Slept slept = co_await wall.sleepUntil(next, cancel);
        // The guarded pointer is tested first, because the view can be destroyed during the sleep
        // and no member may be read after that.
        if (!self || slept == Slept::cancelled || cancel.isCancelled())
            co_return;
        // The invitation block decides afresh from the store's clock.
        drawn_ = false;
        // With drawn_ cleared, setState writes the widgets even if the new state compares equal to
        // the last.
        render();
    }
}

// ---- what the screen is made of: the form, its guide panel and address, the invitation block ----

namespace {

// A small spinner beside a text, read as one element.
QWidget* phoneProgressRow(const QString& text, QWidget* parent)
{
    auto* line = new QWidget(parent);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new PelorinSpinner(14, line), 0, Qt::AlignVCenter);
    row->addWidget(PelorinText::wrapping(text, 13, QFont::Normal, PelorinColorRole::textPrimary, line), 1, Qt::AlignVCenter);
    setAccessibleTreatment(line, AccessibleTreatment::combined);
    return line;
}

// An icon before a wrapping text in one colour.
QWidget* phoneLabel(const QString& symbol, const QString& text, PelorinColorRole color, QWidget* parent)
{
    auto* line = new QWidget(parent);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* icon = new PelorinSymbol(symbol, 16, color, line);
    setAccessibleTreatment(icon, AccessibleTreatment::hidden);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* words = PelorinText::wrapping(text, 13, QFont::Normal, color, line);
    // Selectable, but no Tab stop: a screen reader would stop on words it reads anyway.
    words->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(words, 1);
    return line;
}

DeskLinkButton* phoneLink(const QString& title, const QUrl& url, DesktopServices* services, QWidget* parent)
{
    auto* link = new DeskLinkButton(title, PelorinTypography::font(12, QFont::Normal), parent);
    // The parent is the connection's context, so the handler ends with it. The services pointer is
    // captured as it is and must live at least as long as the parent.
    QObject::connect(link, &QPushButton::clicked, parent, [services, url] { services->openUrl(url); });
    return link;
}

} // namespace

void PhoneInvitationView::build()
{
    setObjectName(u"phone.invitation"_s);
    setFixedWidth(width);
    setMinimumHeight(minimumHeight);
    auto* outer = PelorinLayout::column(this, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(u"phone.invitation.scroll"_s);
    // The controls it holds take the keyboard; the page itself is no stop of its own.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // With the bar always there, the column keeps its width when its content grows past the
    // visible height, and its texts do not wrap anew.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);

    auto* page = new QWidget;
    column_ = new QVBoxLayout(page);
    column_->setContentsMargins(24, 24, 24, 24);
    column_->setSpacing(12);
    // The scroll area takes ownership of the page, which is why it was made without a parent.
    scroll->setWidget(page);

    auto* title = PelorinText::wrapping(State::title(), 26, QFont::DemiBold, PelorinColorRole::textPrimary, page);
    title->setObjectName(u"phone.invitation.title"_s);
    setAccessibleTreatment(title, AccessibleTreatment::heading);
    column_->addWidget(title);

    form_ = buildForm();
    form_->setParent(page);
    column_->addWidget(form_);

    invitationHost_ = new QWidget(page);
    auto* hostColumn = PelorinLayout::column(invitationHost_, 4);
    invitationName_ = PelorinText::wrapping(QString(), 16, QFont::DemiBold, PelorinColorRole::textPrimary, invitationHost_);
    invitationName_->setObjectName(u"phone.invitation.computer"_s);
    hostColumn->addWidget(invitationName_);
    invitationAddress_ = PelorinText::wrapping(QString(), 12, QFont::Normal, PelorinColorRole::textSecondary, invitationHost_);
    invitationAddress_->setObjectName(u"phone.invitation.computerAddress"_s);
    hostColumn->addWidget(invitationAddress_);
    column_->addWidget(invitationHost_);

    progress_ = new PelorinSpinner(20, page);
    progress_->setObjectName(u"phone.invitation.progress"_s);
    column_->addWidget(progress_, 0, Qt::AlignLeft);

    message_ = PelorinText::wrapping(QString(), 13, QFont::Normal, PelorinColorRole::textPrimary, page);
    message_->setObjectName(u"phone.invitation.message"_s);
    column_->addWidget(message_);

    // A fixed place for the invitation block. renderBlock deletes and rebuilds the block itself,
    // and this holder keeps its position in the column.
    auto* blockHolder = new QWidget(page);
    blockSlot_ = PelorinLayout::column(blockHolder, 0);
    column_->addWidget(blockHolder);
    column_->addStretch(1);

    // Done stands below the scrolling column, so the sheet's own action is always in view, however
    // long the column grows (an error, the guide, a different address).
    auto* doneRow = new QHBoxLayout;
    doneRow->setContentsMargins(24, 12, 24, 24);
    doneRow->addStretch(1);
    done_ = new QPushButton(u"Done"_s, this);
    done_->setObjectName(u"phone.invitation.done"_s);
    pelorinSecondaryAction(done_);
    doneRow->addWidget(done_);
    outer->addLayout(doneRow);
    // Shared by the button and the Escape key. A shortcut does not care whether the button is
    // enabled, so the test is made here; otherwise Escape would close the sheet while Done is
    // disabled.
    const auto dismiss = [this] {
        if (done_->isEnabled() && surroundings_.dismiss)
            surroundings_.dismiss();
    };
    connect(done_, &QPushButton::clicked, this, dismiss);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, dismiss);
}

QWidget* PhoneInvitationView::buildForm()
{
    auto* form = new QWidget;
    form->setObjectName(u"phone.invitation.form"_s);
    auto* column = PelorinLayout::column(form, 14);

    auto* intro = new QWidget(form);
    auto* introColumn = PelorinLayout::column(intro, 4);
    intro_ = PelorinText::wrapping(QString(), 13, QFont::Normal, PelorinColorRole::textSecondary, intro);
    intro_->setObjectName(u"phone.invitation.intro"_s);
    introColumn->addWidget(intro_);
    getTailscale_ = phoneLink(u"Get Tailscale"_s, SupportLinks::tailscale(), surroundings_.services, intro);
    getTailscale_->setObjectName(u"phone.invitation.getTailscale"_s);
    introColumn->addWidget(getTailscale_, 0, Qt::AlignLeft);
    auto* links = new QHBoxLayout;
    links->setSpacing(12);
    auto* app = phoneLink(u"Get the iPhone app"_s, SupportLinks::download(), surroundings_.services, intro);
    app->setObjectName(u"phone.invitation.getApp"_s);
    links->addWidget(app, 0, Qt::AlignVCenter);
    auto* beta = phoneLink(u"Email us for the beta invitation"_s, SupportLinks::beta(), surroundings_.services, intro);
    beta->setObjectName(u"phone.invitation.beta"_s);
    links->addWidget(beta, 0, Qt::AlignVCenter);
    links->addStretch(1);
    introColumn->addLayout(links);
    column->addWidget(intro);

    selectedLine_ = PelorinText::wrapping(QString(), 12, QFont::Normal, PelorinColorRole::textPrimary, form);
    selectedLine_->setObjectName(u"phone.invitation.selectedComputer"_s);
    column->addWidget(selectedLine_);

    nameField_ = new QLineEdit(form);
    nameField_->setObjectName(u"phone.invitation.name"_s);
    nameField_->setPlaceholderText(u"Computer name"_s);
    nameField_->setAccessibleName(u"Computer name"_s);
    // textEdited reports only what the owner types. With textChanged, the setText in renderForm
    // would come back as an edit and could invalidate the store.
    connect(nameField_, &QLineEdit::textEdited, this, &PhoneInvitationView::setName);
    column->addWidget(nameField_);

    // The manual section moves between standing alone and the "Use a different address" group.
    manual_ = buildManualAddress(form);
    // The manual section is in no layout yet. renderForm puts it into this holder or into the
    // group when the form is first drawn.
    manualHolder_ = new QWidget(form);
    manualSlot_ = PelorinLayout::column(manualHolder_, 14);
    column->addWidget(manualHolder_);

    guideHolder_ = new QWidget(form);
    auto* guideColumn = PelorinLayout::column(guideHolder_, 10);
    guideChecking_ = phoneProgressRow(State::checkingGuideText(), guideHolder_);
    guideChecking_->setObjectName(u"phone.invitation.guideChecking"_s);
    guideColumn->addWidget(guideChecking_);
    guideBody_ = new QWidget(guideHolder_);
    guideBody_->setObjectName(u"phone.invitation.guide"_s);
    guideColumn_ = PelorinLayout::column(guideBody_, 10);
    auto* checkRow = new QHBoxLayout;
    checkRow->setSpacing(8);
    checkAgain_ = new QPushButton(u"Check again"_s, guideBody_);
    checkAgain_->setObjectName(u"phone.invitation.checkAgain"_s);
    checkAgain_->setAccessibleDescription(u"Asks this computer again how your iPhone can reach it."_s);
    checkAgain_->setToolTip(checkAgain_->accessibleDescription());
    pelorinSecondaryAction(checkAgain_);
    // Runs in the view's own scope, beside the keyed task, so a press does not depend on the key
    // having changed.
    connect(checkAgain_, &QPushButton::clicked, this, [this] { scope_.spawn(&PhoneInvitationView::runCheckAgain); });
    checkRow->addWidget(checkAgain_, 0, Qt::AlignVCenter);
    checkingIndicator_ = new PelorinSpinner(14, guideBody_);
    checkingIndicator_->setAccessibleName(u"Checking"_s);
    checkRow->addWidget(checkingIndicator_, 0, Qt::AlignVCenter);
    checkRow->addStretch(1);
    // This row stays for the life of the form. The changing part of the guide is inserted above it
    // by renderGuide.
    guideColumn_->addLayout(checkRow);
    guideColumn->addWidget(guideBody_);

    auto* differentContent = new QWidget;
    differentSlot_ = PelorinLayout::column(differentContent, 0);
    differentSlot_->setContentsMargins(0, 8, 0, 0);
    differentGroup_ = new PelorinDisclosure(u"Use a different address"_s, differentContent, 8, guideHolder_);
    differentGroup_->setObjectName(u"phone.invitation.differentAddress"_s);
    differentGroup_->toggle()->setAccessibleDescription(
        u"Shows a field for entering this computer’s HTTPS address yourself."_s);
    connect(differentGroup_, &PelorinDisclosure::openChanged, this, &PhoneInvitationView::setDifferentAddress);
    guideColumn->addWidget(differentGroup_);
    column->addWidget(guideHolder_);

    createButton_ = new QPushButton(form);
    createButton_->setObjectName(u"phone.invitation.create"_s);
    pelorinPrimaryAction(createButton_);
    createButton_->setDefault(true);
    connect(createButton_, &QPushButton::clicked, this, &PhoneInvitationView::create);
    column->addWidget(createButton_, 0, Qt::AlignLeft);
    return form;
}

QWidget* PhoneInvitationView::buildManualAddress(QWidget* parent)
{
    auto* section = new QWidget(parent);
    section->setObjectName(u"phone.invitation.manual"_s);
    auto* column = PelorinLayout::column(section, 14);
    originField_ = new QLineEdit(section);
    originField_->setObjectName(u"phone.invitation.origin"_s);
    originField_->setPlaceholderText(u"HTTPS address your iPhone can reach"_s);
    originField_->setAccessibleName(u"HTTPS address your iPhone can reach"_s);
    connect(originField_, &QLineEdit::textEdited, this, &PhoneInvitationView::setOrigin);
    column->addWidget(originField_);
    // Its sentence wraps within the sheet's width; a check box of its own would widen the sheet.
    auto* confirmation = new PelorinCheckBox(u"I confirm this is my computer’s HTTPS address, reachable from my iPhone"_s,
                                             section);
    confirmToggle_ = confirmation->box();
    confirmToggle_->setObjectName(u"phone.invitation.confirm"_s);
    // toggled also reports changes made by code, unlike textEdited, so renderForm has to block the
    // signal when it sets the box.
    connect(confirmToggle_, &QCheckBox::toggled, this, &PhoneInvitationView::setConfirmed);
    column->addWidget(confirmation);
    column->addWidget(PelorinText::wrapping(u"Only use an address you set up for this computer. Your iPhone can’t use a localhost "
                                u"address."_s,
                                12, QFont::Normal, PelorinColorRole::textSecondary, section));
    return section;
}

void PhoneInvitationView::renderForm(const State& state)
{
    intro_->setText(state.intro);
    getTailscale_->setVisible(state.showsGetTailscale);
    selectedLine_->setVisible(state.selectedLine.has_value());
    selectedLine_->setText(state.selectedLine.value_or(QString()));
    selectedLine_->setToolTip(plainToolTip(state.selectedHelp));

    // Written only when different: setText moves the cursor to the end, which would disturb the
    // owner typing in the middle of the name. After the owner's own edit the two are equal
    // already. The address field below follows the same rule.
    if (nameField_->text() != state.name)
        nameField_->setText(state.name);
    nameField_->setEnabled(!state.locked);

    // The manual section stands alone on the manual path, else inside the group.
    QVBoxLayout* slot = state.manualOnly ? manualSlot_ : differentSlot_;
    // One section is moved instead of two being kept, so the typed address and its cursor position
    // have a single home. addWidget takes it out of its former layout and gives it a new parent,
    // which can leave it hidden; show brings it back.
    if (slot->indexOf(manual_) < 0) {
        slot->addWidget(manual_);
        manual_->show();
    }
    manualHolder_->setVisible(state.manualOnly);
    guideHolder_->setVisible(!state.manualOnly);
    if (originField_->text() != state.origin)
        originField_->setText(state.origin);
    originField_->setEnabled(!state.locked);
    {
        // Without the blocker, drawing the state would call setConfirmed as if the owner had
        // ticked the box.
        const QSignalBlocker quiet(confirmToggle_);
        confirmToggle_->setChecked(state.confirmed);
    }
    confirmToggle_->setEnabled(!state.locked);
    if (differentGroup_->isOpen() != state.differentAddress) {
        // The same for the group: opening it while drawing must not be reported as the owner's
        // choice.
        const QSignalBlocker quiet(differentGroup_);
        differentGroup_->setOpen(state.differentAddress);
    }
    renderGuide(state);

    createButton_->setText(state.createTitle);
    createButton_->setEnabled(state.createEnabled);
}

void PhoneInvitationView::renderGuide(const State& state)
{
    guideChecking_->setVisible(state.guideChecking);
    guideBody_->setVisible(!state.guideChecking);
    checkAgain_->setEnabled(state.checkAgainEnabled);
    checkingIndicator_->setVisible(state.checkingIndicator);

    // The variable part is rebuilt only when the detail, its readiness or a step changed. Other
    // drawings leave it alone, so selected text and keyboard focus survive them. The copied mark
    // is part of a step, so pressing "Copy command" does cause a rebuild.
    const GuideDrawn drawn{state.guideDetail, state.guideReady, state.steps};
    if (guideDrawn_ == drawn)
        return;
    guideDrawn_ = drawn;
    // Takes all step rows and their buttons along. This is sound because copy merely requests a
    // drawing; drawing directly from the click would delete the button that is still handling it.
    // At the first drawing the pointer is null, which delete permits.
    delete guideContent_;
    guideContent_ = new QWidget(guideBody_);
    auto* column = PelorinLayout::column(guideContent_, 10);
    if (state.guideDetail) {
        auto* detail = new QWidget(guideContent_);
        auto* row = new QHBoxLayout(detail);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        auto* icon = state.guideReady
                         ? new PelorinSymbol(u"checkmark.circle.fill"_s, 16, PelorinColorRole::success, detail)
                         : new PelorinSymbol(u"info.circle"_s, 16, PelorinColorRole::attention, detail);
        setAccessibleTreatment(icon, AccessibleTreatment::hidden);
        row->addWidget(icon, 0, Qt::AlignTop);
        auto* text = PelorinText::wrapping(*state.guideDetail, 13, QFont::Normal, PelorinColorRole::textPrimary, detail);
        text->setObjectName(u"phone.invitation.guideDetail"_s);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(text, 1);
        column->addWidget(detail);
    }
    for (const State::Step& step : state.steps) {
        const QString number = QString::number(step.id);
        auto* line = new QWidget(guideContent_);
        line->setObjectName(u"phone.invitation.step."_s + number);
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        auto* index = new PelorinText(number + u'.', PelorinTypography::font(13, QFont::Normal),
                                      PelorinColorRole::textSecondary, line);
        index->setAccessibleName(u"Step "_s + number);
        row->addWidget(index, 0, Qt::AlignTop);
        auto* body = new QWidget(line);
        auto* bodyColumn = PelorinLayout::column(body, 6);
        // Links in a computer's text open only when they are https; the rest is escaped text.
        const QString linkified = PhoneSetupGuide::linkified(step.text);
        auto* text = new QLabel(linkified, body);
        text->setTextFormat(Qt::RichText);
        text->setWordWrap(true);
        text->setFont(PelorinTypography::font(13, QFont::Normal));
        // A step takes the keyboard only for a link it holds, which a screen reader's Press follows.
        if (linkified.contains(u"<a "_s)) {
            // Includes keyboard access to the links, which makes the label a Tab stop.
            text->setTextInteractionFlags(Qt::TextBrowserInteraction);
            setAccessibleTreatment(text, AccessibleTreatment::linkedText);
        } else {
            text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        }
        // The label must not open links by itself, so that each activation passes through the
        // handler below and its test of the scheme. QUrl stores schemes in lower case, so a link
        // written with capital letters passes as well.
        text->setOpenExternalLinks(false);
        DesktopServices* services = surroundings_.services;
        connect(text, &QLabel::linkActivated, this, [services](const QString& link) {
            const QUrl url(link);
            if (url.scheme() == "https"_L1)
                services->openUrl(url);
        });
        bodyColumn->addWidget(text);
        if (step.command) {
            auto* copyButton = new QPushButton(u"Copy command"_s, body);
            copyButton->setObjectName(u"phone.invitation.copyCommand."_s + number);
            copyButton->setAccessibleName(State::copyCommandLabel(step.id));
            copyButton->setIcon(QIcon(SymbolTable::pixmap(u"doc.on.doc"_s, QSize(14, 14),
                                                         PelorinColors::of(this, PelorinColorRole::textPrimary),
                                                         devicePixelRatioF())));
            pelorinSecondaryAction(copyButton);
            // Copied into the handler, because the step belongs to a state that a later drawing
            // replaces. The command is the step's separate field, so the clipboard gets it without
            // the sentence around it.
            const QString command = *step.command;
            const QString key = State::stepKey(step.id);
            connect(copyButton, &QPushButton::clicked, this, [this, command, key] { copy(command, key); });
            bodyColumn->addWidget(copyButton, 0, Qt::AlignLeft);
            if (step.copied) {
                auto* note = PelorinText::wrapping(State::commandCopiedNote(), 11, QFont::Normal, PelorinColorRole::textSecondary,
                                       body);
                note->setObjectName(u"phone.invitation.commandCopied."_s + number);
                bodyColumn->addWidget(note);
            }
        }
        row->addWidget(body, 1);
        column->addWidget(line);
    }
    // Index 0 puts the content above the row with "Check again".
    guideColumn_->insertWidget(0, guideContent_);
}

// ---- the invitation block ------------------------------------------------------------------------

void PhoneInvitationView::renderBlock(const State& state)
{
    // The remaining time and the copied note are left out of this comparison on purpose of the
    // drawing below: they change often, and rebuilding for them would make the code afresh and
    // close an opened link group at each tick.
    const BlockDrawn drawn{state.block, state.link, state.pairedText, state.showsRestartReminder};
    if (blockDrawn_ != drawn) {
        blockDrawn_ = drawn;
        // The link group keeps its state while the same link stays on screen.
        const bool linkOpen = linkGroup_ && linkGroup_->isOpen();
        // Both values are taken before the old block is deleted, since the group that knows
        // whether it is open goes with it.
        const std::optional<QString> shownLink = shownLink_;
        // The three pointers cleared next lead to children of this block and would dangle.
        // buildBlock sets them again only for an invitation, so for the other blocks they stay
        // null.
        delete block_;
        block_ = nullptr;
        linkGroup_ = nullptr;
        expires_ = nullptr;
        linkNote_ = nullptr;
        shownLink_.reset();
        block_ = buildBlock(state);
        if (block_)
            blockSlot_->addWidget(block_);
        // Reopened only for the same link. A new invitation starts with its private link closed,
        // even if the owner had opened the previous one.
        if (linkGroup_ && linkOpen && shownLink == state.link)
            linkGroup_->setOpen(true);
    }
    // Runs at every drawing that changed something, whether the block is new or kept. A new block
    // depends on it, because its expiry line is created empty.
    if (expires_)
        expires_->setText(state.expiresText);
    if (linkNote_)
        linkNote_->setVisible(state.linkCopied);
}

// Builds the widgets for one kind of block and returns them without a parent; the slot's layout
// adopts them. For an invitation it also sets shownLink_, expires_, linkNote_ and linkGroup_, so
// renderBlock must clear these beforehand.
QWidget* PhoneInvitationView::buildBlock(const State& state)
{
    if (state.block == State::Block::empty)
        return nullptr;
    auto* block = new QWidget;
    block->setObjectName(u"phone.invitation.block"_s);
    auto* column = PelorinLayout::column(block, 12);
    switch (state.block) {
    case State::Block::empty:
        break;
    case State::Block::paired: {
        auto* paired = phoneLabel(u"checkmark.circle.fill"_s, state.pairedText, PelorinColorRole::success, block);
        paired->setObjectName(u"phone.invitation.paired"_s);
        column->addWidget(paired);
        if (state.showsRestartReminder) {
            column->addWidget(new PhoneRestartReminder(surroundings_.loginItem, coordinator_ && coordinator_->fixture(),
                                                       surroundings_.loginSetting, block));
        }
        break;
    }
    // Looks like the paired block but in the attention colour and without the restart reminder.
    // Both use the same object name, so a search by that name finds whichever is shown.
    case State::Block::newDevice: {
        auto* device = phoneLabel(u"exclamationmark.circle"_s, state.pairedText, PelorinColorRole::attention, block);
        device->setObjectName(u"phone.invitation.paired"_s);
        column->addWidget(device);
        break;
    }
    case State::Block::invitation: {
        // Relies on the state carrying a link whenever its block is an invitation.
        const QString link = *state.link;
        shownLink_ = link;
        // If the link cannot be encoded, a text takes the place of the code. The link and its copy
        // button follow in either case, so the invitation stays usable.
        if (const std::optional<QImage> code = qrImage(link)) {
            column->addWidget(new PhoneInvitationQRCode(*code, block), 0, Qt::AlignLeft);
        } else {
            auto* fallback = PelorinText::wrapping(State::qrUnavailableText(), 13, QFont::Normal, PelorinColorRole::textPrimary, block);
            fallback->setObjectName(u"phone.invitation.qrUnavailable"_s);
            column->addWidget(fallback);
        }
        column->addWidget(PelorinText::wrapping(State::scanText(), 13, QFont::Normal, PelorinColorRole::textPrimary, block));
        auto* tailscale = PelorinText::wrapping(State::tailscaleLine(), 12, QFont::Normal, PelorinColorRole::textSecondary, block);
        tailscale->setObjectName(u"phone.invitation.tailscale"_s);
        column->addWidget(tailscale);
        column->addWidget(PelorinText::wrapping(State::cameraOffText(), 12, QFont::Normal, PelorinColorRole::textSecondary, block));
        expires_ = new PelorinText(QString(), PelorinTypography::font(12, QFont::Normal), PelorinColorRole::textSecondary,
                                   block);
        expires_->setObjectName(u"phone.invitation.expires"_s);
        column->addWidget(expires_);

        auto* content = new QWidget;
        auto* linkColumn = PelorinLayout::column(content, 8);
        auto* text = new PelorinText(link, PelorinTypography::font(PelorinTextRole::mono), PelorinColorRole::textPrimary,
                                     content);
        text->setWrapping();
        text->setWordWrap(true);
        text->setObjectName(u"phone.invitation.link"_s);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        linkColumn->addWidget(text);
        auto* copyButton = new QPushButton(u"Copy invitation link"_s, content);
        copyButton->setObjectName(u"phone.invitation.copyLink"_s);
        pelorinSecondaryAction(copyButton);
        // The handler does not keep the link shown here; copyLink fetches the invitation anew.
        connect(copyButton, &QPushButton::clicked, this, &PhoneInvitationView::copyLink);
        linkColumn->addWidget(copyButton, 0, Qt::AlignLeft);
        linkNote_ = PelorinText::wrapping(State::linkCopiedNote(), 11, QFont::Normal, PelorinColorRole::textSecondary, content);
        linkNote_->setObjectName(u"phone.invitation.linkCopied"_s);
        linkColumn->addWidget(linkNote_);
        linkGroup_ = new PelorinDisclosure(u"Private invitation link"_s, content, 8, block);
        linkGroup_->setObjectName(u"phone.invitation.privateLink"_s);
        column->addWidget(linkGroup_);
        break;
    }
    case State::Block::expired: {
        auto* expired = PelorinText::wrapping(State::expiredText(), 13, QFont::Normal, PelorinColorRole::attention, block);
        expired->setObjectName(u"phone.invitation.expired"_s);
        column->addWidget(expired);
        auto* again = new QPushButton(u"Create a new invitation"_s, block);
        again->setObjectName(u"phone.invitation.createNew"_s);
        pelorinSecondaryAction(again);
        // The press makes no invitation yet. It tells the store to let go of the expired one, and
        // the owner creates the next from the form.
        connect(again, &QPushButton::clicked, this, [this] {
            if (store_)
                store_->invalidateExpired();
        });
        column->addWidget(again, 0, Qt::AlignLeft);
        break;
    }
    }
    return block;
}

// ---- creating the invitation and watching for the phone that claims it --------------------------

void PhoneInvitationView::create()
{
    // Checks everything again at the press, because the button reflects the last drawing and the
    // selection may have changed since.
    if (!store_ || !coordinator_ || coordinator_->fixture())
        return;
    const std::optional<Host> host = selectedHost();
    if (!host)
        return;
    // Read together with the computer and before the currency test is made, so that the request
    // and the test speak of the same token.
    const std::optional<QString> token = tokenOf(*host);
    // The manual path needs the owner's confirmation; otherwise only a reported origin will do.
    const std::optional<QString> address = State::addressToInvite(inputs());
    if (!address)
        return;
    IsCurrent isCurrent = currentCheck(*host, token);
    // The store's admission is taken at the press and travels with the request. The other values
    // are passed as copies, since the coroutine may go on after the owner has edited the name or
    // address.
    scope_.spawn(&PhoneInvitationView::runCreate, store_->currentAdmission(), *host, token.value_or(QString()),
                 *address, name_, std::move(isCurrent));
}

QCoro::Task<> PhoneInvitationView::runCreate(PhoneInvitationStore::Admission admission, Host host, QString token,
                                             QString origin, QString name, IsCurrent isCurrent)
{
    // Held in a guarded pointer of its own, so the coroutine needs nothing from the view once the
    // request is under way.
    const QPointer<PhoneInvitationStore> store = store_;
    if (!store)
        co_return;
    // Not bound to the screen: the store decides what a late answer may still change.
    QCoro::Task<> creation = store->create(admission, std::move(host), std::move(token), std::move(origin),
                                           std::move(name), true, std::move(isCurrent), CancellationToken());
    co_await std::move(creation);
}

// Asks again and again whether a phone has claimed the invitation, and ends by itself once one
// has, the invitation changes or the time after its expiry has run out. Each question is awaited
// before the pause begins, so two never overlap and the interval counts from an answer to the next
// question.
QCoro::Task<> PhoneInvitationView::watchForPairedPhone(CancellationToken cancel)
{
    const QPointer self(this);
    if (!store_ || !coordinator_ || !store_->invitation())
        co_return;
    // A copy, because the store may replace its invitation during a wait; comparing with the copy
    // reveals that.
    const DevicePairingInvitation taken = *store_->invitation();
    ContinuousClock& clock = coordinator_->continuous();
    for (;;) {
        // Tested on each round, as the view, the store and the coordinator can all disappear while
        // the loop waits.
        if (cancel.isCancelled() || !self || !store_ || !coordinator_)
            co_return;
        if (store_->pairedPhone())
            co_return;
        if (store_->invitation() != taken)
            co_return;
        // Checking goes on for a while past the expiry: a phone may claim the code at its last moment.
        if (!(store_->now() < taken.expiresAt.addSecs(watchAfterExpiry.count())))
            co_return;
        // The question comes before the first pause, so a phone that has already claimed the
        // invitation is found at once.
        QCoro::Task<> check = checkPaired(cancel);
        co_await std::move(check);
        if (!self || cancel.isCancelled())
            co_return;
        // The pause uses the continuous clock, while the expiry above goes by the store's time.
        // Setting the computer's clock therefore does not stretch or shorten the interval.
        const Slept slept = co_await clock.sleepFor(watchInterval, cancel);
        if (slept == Slept::cancelled)
            co_return;
    }
}

// Reads the computer and token anew on each round. If either is missing it returns without asking,
// and the watch goes on, so a token that becomes known later is used in the next round.
QCoro::Task<> PhoneInvitationView::checkPaired(CancellationToken cancel)
{
    const QPointer<PhoneInvitationStore> store = store_;
    if (!store || !coordinator_ || coordinator_->fixture())
        co_return;
    const std::optional<Host> host = selectedHost();
    if (!host)
        co_return;
    const std::optional<QString> token = tokenOf(*host);
    // Stricter than the reachability check and create, which pass on an empty text: here no
    // request is made without a token.
    if (!token)
        co_return;
    IsCurrent isCurrent = currentCheck(*host, token);
    QCoro::Task<> check = store->checkPaired(*host, *token, std::move(isCurrent), std::move(cancel));
    co_await std::move(check);
}

} // namespace pelorin
