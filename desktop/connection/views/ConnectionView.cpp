/*
 * Draws the connection pane and runs the tasks behind its buttons. Whatever changes, in the desk,
 * the local service, the screen-control models or the clock, ends in render(), which reads all
 * inputs at one moment, makes a ConnectionViewState from them and applies it to widgets that
 * build() made once. Models and their views wait for the first show. Tasks are free coroutines
 * that hold guarded pointers, since the pane may be hidden or destroyed while they wait. In
 * fixture mode the pane draws but starts no task.
 */
#include "desktop/connection/views/ConnectionView.h"

#include "client/core/async/TaskScope.h"
#include "client/networking/RavlinAPI.h"
#include "client/store/HostStore.h"
#include "design/AccessibleEventAnnouncer.h"
#include "design/DesignAccessibility.h"
#include "design/DeskScreenHeader.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinDisclosure.h"
#include "design/PelorinLayout.h"
#include "design/PelorinNotice.h"
#include "design/PelorinSheetKeys.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"
#include "desktop/coordinator/DeskDeadlineSchedule.h"
#include "desktop/connection/HandsSetupVisibility.h"
#include "desktop/connection/RavlinScreenControl.h"
#include "desktop/connection/views/ConnectionBackgroundService.h"
#include "desktop/connection/views/ComputeInventoryView.h"
#include "desktop/connection/views/PhoneInvitationView.h"
#include "desktop/connection/views/PhoneRestartReminder.h"
#include "desktop/coordinator/DeskInventoryFeed.h"
#include "desktop/devices/views/PairedDevicesView.h"
#include "desktop/support/DesktopServices.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

// Assumes the clock counts from the Unix epoch, as QDateTime does. Parts of a millisecond are cut
// off: 1.9996 seconds becomes 1999 ms.
QDateTime dateOf(WallClock::time_point at)
{
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count(), Qt::UTC);
}

PelorinText* sectionHeading(const QString& text, QWidget* parent)
{
    auto* heading = new PelorinText(text, PelorinTextRole::headline, PelorinColorRole::textPrimary, parent);
    setAccessibleTreatment(heading, AccessibleTreatment::heading);
    return heading;
}

PelorinText* explanation(const QString& text, QWidget* parent)
{
    auto* line = new PelorinText(text, PelorinTextRole::callout, PelorinColorRole::textSecondary, parent);
    line->setWrapping();
    return line;
}

QPushButton* secondaryButton(const QString& title, const QString& identifier, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setObjectName(identifier);
    pelorinSecondaryAction(button);
    return button;
}

// The label becomes the accessible name, which labelledField() later reads for the visible text,
// so both always agree.
QLineEdit* connectionField(const QString& label, const QString& placeholder, const QString& identifier, bool secure,
                 QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(identifier);
    edit->setPlaceholderText(placeholder);
    edit->setAccessibleName(label);
    edit->setFont(PelorinTypography::font(PelorinTextRole::body));
    // Password mode hides the typed text on screen; the hints below speak to the input method,
    // which echo mode alone need not cover.
    if (secure) {
        edit->setEchoMode(QLineEdit::Password);
        // Kept out of input methods' memories and the like.
        edit->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhHiddenText);
    }
    return edit;
}

// A field under its name, which stays while the owner types (a placeholder goes with the first key).
QWidget* labelledField(QLineEdit* field, QWidget* parent)
{
    // Expects a field that already has its accessible name and object name, as connectionField()
    // gives it: a field named "connection.manual.name" gets the label
    // "connection.manual.name.label".
    auto* holder = new QWidget(parent);
    auto* column = PelorinLayout::column(holder, 4);
    auto* label = new PelorinText(field->accessibleName(), PelorinTextRole::body, PelorinColorRole::textSecondary, holder);
    label->setObjectName(field->objectName() + u".label"_s);
    label->setWrapping();
    label->setBuddy(field);
    // The field says its name itself.
    setAccessibleTreatment(label, AccessibleTreatment::hidden);
    column->addWidget(label);
    // Moves the field from the parent it was made with into the holder, so label and field are
    // shown, hidden and deleted together.
    field->setParent(holder);
    column->addWidget(field);
    return holder;
}

// Stands in when the desk's own maker of the phone sheet returns nothing, so the dialog still has
// a title and a way out.
QWidget* placeholderSheet(const QString& title, ConnectionView::Close close, QWidget* parent)
{
    auto* sheet = new QWidget(parent);
    sheet->setObjectName(u"connection.phoneSheet.placeholder"_s);
    sheet->setMinimumSize(420, 180);
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(20, 20, 20, 20);
    column->addWidget(new PelorinText(title, PelorinTextRole::headline, PelorinColorRole::textPrimary, sheet));
    column->addStretch(1);
    auto* done = secondaryButton(u"Done"_s, u"connection.phoneSheet.done"_s, sheet);
    column->addWidget(done, 0, Qt::AlignRight);
    QObject::connect(done, &QPushButton::clicked, sheet, [close] { close(); });
    return sheet;
}

// ---- tasks the pane starts and does not keep ------------------------------------------------

QCoro::Task<> connectionSetupRefresh(QPointer<LocalGatewaySetup> setup)
{
    // The tasks from here on take guarded pointers by value. The copies live in the coroutine's
    // frame, so the pane may go away while one waits, and a target deleted before the start makes
    // it do nothing.
    if (setup)
        co_await setup->refresh();
}

QCoro::Task<> connectionSetupPerform(QPointer<LocalGatewaySetup> setup, LocalGatewaySetup::Action action)
{
    if (setup)
        co_await setup->perform(action);
}

QCoro::Task<> connectionSetupRetire(QPointer<LocalGatewaySetup> setup)
{
    if (setup)
        co_await setup->retireOriginal();
}

// The step is handed to the setup model, which may call it after the pane has gone. It therefore
// holds the service weakly, and a service that no longer exists counts as not connected.
LocalGatewaySetup::Verify connectionVerifyStep(QPointer<ConnectionLocalService> service)
{
    return [service]() -> QCoro::Task<bool> {
        // Returns the service's task instead of awaiting it here. The lambda is then no coroutine
        // itself, and its capture is not needed once the call has returned.
        if (service)
            return service->connectAfterRestart();
        return []() -> QCoro::Task<bool> { co_return false; }();
    };
}

QCoro::Task<> connectionSetupRestart(QPointer<LocalGatewaySetup> setup, QPointer<ConnectionLocalService> service)
{
    if (setup)
        co_await setup->startServiceAgain(false, false, connectionVerifyStep(service));
}

QCoro::Task<> connectionSetupStopAndStart(QPointer<LocalGatewaySetup> setup,
                                          QPointer<ConnectionLocalService> service)
{
    if (setup)
        co_await setup->stopOldVersionAndStartNew(connectionVerifyStep(service));
}

QCoro::Task<> connectionSetupTransfer(QPointer<LocalGatewaySetup> setup, LocalGatewaySetup::TransferAction action)
{
    if (setup)
        co_await setup->performTransfer(action);
}

QCoro::Task<> connectionSetupRetaining(QPointer<LocalGatewaySetup> setup, QString identifier)
{
    if (setup)
        co_await setup->prepareTransferRetaining(identifier);
}

QCoro::Task<> connectionConnectLocal(DeskSitePointer<DeskConnectionSite> coordinator)
{
    if (coordinator)
        co_await coordinator->connectLocal();
}

QCoro::Task<> connectionVerifyAccess(DeskSitePointer<DeskConnectionSite> coordinator)
{
    if (coordinator)
        co_await coordinator->verifySelectedAccess();
}

QCoro::Task<> connectionKeepAwake(QPointer<ConnectionScreenControl> control)
{
    if (control)
        co_await control->refreshKeepAwake();
}

QCoro::Task<> connectionPermissions(QPointer<ConnectionScreenControl> control)
{
    if (control)
        co_await control->checkPermissions(false);
}

// retryOriginalClaim separates the two buttons of the waiting block: "Check connection" passes
// false and "Try the invitation again" passes true.
QCoro::Task<> connectionResume(DeskSitePointer<DeskConnectionSite> coordinator, bool retryOriginalClaim)
{
    if (coordinator)
        co_await coordinator->resumePairing(retryOriginalClaim);
}

QCoro::Task<> connectionRecover(DeskSitePointer<DeskConnectionSite> coordinator, QUuid id)
{
    if (coordinator)
        co_await coordinator->recoverPairing(id);
}

// The time is taken at the click and travels with the task, so the expiry is judged against that
// moment.
QCoro::Task<> connectionSaveForLater(DeskSitePointer<DeskConnectionSite> coordinator, QDateTime now)
{
    if (coordinator)
        co_await coordinator->retireExpiredPairing(now);
}

QCoro::Task<> connectionReloadPairings(DeskSitePointer<DeskConnectionSite> coordinator)
{
    if (coordinator)
        co_await coordinator->pairing().reloadPairingStorage();
}

} // namespace

// ---- the four moments --------------------------------------------------------------------------

QCoro::Task<> connectionFirstDisplay(QPointer<ConnectionView> view, CancellationToken token)
{
    // Runs once per showing, in a fixed order: local registration, access to the selected
    // computer, setup model, keep-awake. The token belongs to that showing, so hiding the pane
    // stops the sequence at the next check.
    if (!view || !view->coordinator_)
        co_return;
    // Copied out of the view before the first wait, because the view itself may be gone when the
    // task goes on.
    const DeskSitePointer<DeskConnectionSite> coordinator = view->coordinator_;
    const QPointer<ConnectionLocalService> service = view->localService_;
    const QPointer<ConnectionScreenControl> control = view->screenControl_.get();
    if (service)
        service->refresh();
    co_await coordinator->verifySelectedAccess();
    // Both checks are needed: a destroyed pane leaves a null pointer, while a hidden one is still
    // there with its token cancelled.
    if (!view || token.isCancelled())
        co_return;
    // Read after the wait, so a registration that changed during the access check is seen. The
    // setup model is asked just for an enabled service.
    if (service && service->state() == ConnectionLocalService::State::enabled) {
        const QPointer<LocalGatewaySetup> setup = service->setup();
        if (setup)
            co_await setup->refresh();
        if (!view || token.isCancelled())
            co_return;
    }
    if (control)
        co_await control->refreshKeepAwake();
}

// Takes no token, so hiding the pane does not stop it. If the pane is destroyed during the access
// check, its screen control goes too, the guarded pointer turns null and keep-awake is skipped.
QCoro::Task<> connectionRevisionChanged(QPointer<ConnectionView> view)
{
    if (!view || !view->coordinator_)
        co_return;
    const DeskSitePointer<DeskConnectionSite> coordinator = view->coordinator_;
    const QPointer<ConnectionScreenControl> control = view->screenControl_.get();
    co_await coordinator->verifySelectedAccess();
    if (control)
        co_await control->refreshKeepAwake();
}

// Makes one attempt from the four manual fields. The invitation link is decided on first: a
// refused one ends here with a message, a valid one is used and the other fields are ignored, and
// otherwise name, address and key are sent.
QCoro::Task<> connectionManual(QPointer<ConnectionView> view)
{
    if (!view || !view->coordinator_)
        co_return;
    const DeskSitePointer<DeskConnectionSite> coordinator = view->coordinator_;
    // Clears the message of an earlier attempt and redraws before the wait, so an old refusal is
    // not shown beside a new try.
    view->message_.reset();
    view->redraw_.request();
    // Remembered to tell success afterwards, because the outcome is read from the desk's revision
    // and not from the awaited call.
    const qint64 revision = coordinator->hosts().connectionRevision();
    const QString link = view->invitation_->text();
    const ManualConnection::Decision decision = ManualConnection::decide(link, dateOf(coordinator->wall().now()));
    if (std::holds_alternative<ManualConnection::Refused>(decision)) {
        view->message_ = ConnectionViewState::invalidInvitationMessage();
        view->redraw_.request();
        co_return;
    }
    if (const auto* invitation = std::get_if<DevicePairingInvitation>(&decision)) {
        // The decision is const, so the invitation is copied into a local that can then be moved
        // into the call.
        DevicePairingInvitation chosen = *invitation;
        co_await coordinator->connectInvitation(std::move(chosen));
    } else {
        // Read before the wait; what the owner types while the attempt runs does not change it.
        const QString name = view->name_->text();
        const QString origin = view->origin_->text();
        const QString token = view->token_->text();
        co_await coordinator->connect(name, origin, token);
    }
    if (!view || !coordinator)
        co_return;
    // Secrets are cleared when the connection really changed and no pairing is left waiting. For
    // example, revision 4 before and 5 after with nothing pending clears them; still 4, or 5 with
    // a pairing pending, leaves them in place for another try. Name and address stay in both
    // cases.
    if (coordinator->hosts().connectionRevision() != revision && !coordinator->hasPendingPairing()) {
        view->token_->clear();
        view->invitation_->clear();
    }
    view->redraw_.request();
}

// Redraws the pane at the times the deadline schedule gives, so a connection that grows stale
// changes on screen without any event from the desk. followDeadline() starts it and cancels its
// token when the deadline moves or the pane is hidden.
QCoro::Task<> connectionTicks(QPointer<ConnectionView> view, std::optional<WallClock::time_point> deadline,
                              CancellationToken token)
{
    if (!view || !view->coordinator_)
        co_return;
    WallClock& wall = view->coordinator_->wall();
    DeskDeadlineTicks ticks =
        DeskDeadlineSchedule{{deadline}, double(ConnectionView::deadlineBackstop)}.entries(wall.now());
    // The start is the drawing already made.
    ticks.next();
    for (;;) {
        // Each entry is an absolute time, so the time spent in render() does not add up and push
        // later ticks back.
        const auto next = ticks.next();
        const Slept slept = co_await wall.sleepUntil(next, token);
        if (!view || slept == Slept::cancelled || token.isCancelled())
            co_return;
        // This may come back to followDeadline() and cancel this very token. The loop then ends at
        // its next check, while the new loop goes on.
        view->render();
    }
}

// A second timeline, at a fixed interval, for the time a pairing waits: an invitation can expire
// with no change in the desk, and the redraw is what brings up the expired block.
QCoro::Task<> connectionExpiryTicks(QPointer<ConnectionView> view, CancellationToken token)
{
    if (!view || !view->coordinator_)
        co_return;
    WallClock& wall = view->coordinator_->wall();
    for (;;) {
        const Slept slept = co_await wall.sleepFor(std::chrono::seconds(ConnectionView::expiryInterval), token);
        if (!view || slept == Slept::cancelled || token.isCancelled())
            co_return;
        view->render();
    }
}

// The launcher is awaited through its own guarded pointer. The flag set afterwards makes the next
// return to the application check permissions, as the owner may have granted them in between.
QCoro::Task<QString> connectionHandsSetup(QPointer<ConnectionView> view, QPointer<ConnectionScreenControl> control)
{
    QString sentence;
    if (control)
        sentence = co_await control->openLauncher();
    if (view)
        view->handsSetupOpened_ = true;
    co_return sentence;
}

// ---- the pane ----------------------------------------------------------------------------------

ConnectionView::ConnectionView(DeskConnectionSite& coordinator, ConnectionLocalService* localService,
                               std::optional<int> width, Parts parts, QWidget* parent)
    : QWidget(parent), coordinator_(&coordinator), width_(width), parts_(std::move(parts)),
      localService_(localService), redraw_(this, [this] { render(); })
{
    setObjectName(u"connection.pane"_s);
    if (!parts_.services)
        parts_.services = std::make_shared<SystemDesktopServices>();
    announcer_ = std::make_unique<AccessibleEventAnnouncer>(this);
    // Taken before changes are followed, so the first notice from the desk is compared with the
    // revision the pane was built on.
    seenRevision_ = coordinator.hosts().connectionRevision();
    build();

    // Connected after build(), because the handlers lead to render(), which uses the widgets made
    // there.
    coordinator.followChanges(this, [this] { coordinatorChanged(); });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // Only a return after the pane was displayed counts: the activation that comes with the
        // first window is no change.
        if (!shownOnce_)
            return;
        // A flag instead of a count: inactive followed by hidden sets it once, and the next active
        // state gives a single activation.
        if (state != Qt::ApplicationActive) {
            leftFront_ = true;
        } else if (leftFront_) {
            leftFront_ = false;
            applicationActivated();
        }
    });
    connect(&LocalServiceNotices::shared(), &LocalServiceNotices::turnedOff, this,
            [this](QObject* service) { serviceTurnedOff(service); });
    // A service passed in is followed from here. One the pane makes itself does not exist yet and
    // is connected in ensureModels(), so neither is connected twice.
    if (localService_)
        connect(localService_, &ConnectionLocalService::changed, this, [this] { redraw_.request(); });
    render();
}

ConnectionView::~ConnectionView()
{
    // The sheet is a child of the pane, and QWidget would delete its children after the members
    // are gone. It holds a plain pointer to parts_.services and its destroyed signal uses redraw_,
    // so it has to go first.
    if (phoneSheet_)
        delete phoneSheet_.data();
}

// Example: a pane 300 wide gives 236 after the margin, which is raised to the lower limit of 280.
// At the other end maximumWidth caps the result.
int ConnectionView::embeddedWidth(int paneWidth)
{
    return std::clamp(paneWidth - 64, 280, maximumWidth);
}

void ConnectionView::setEmbeddedWidth(int width)
{
    // A pane built without a width has a scroll area and a different header, so it cannot become
    // embedded later and the call is ignored.
    if (!width_ || *width_ == width)
        return;
    width_ = width;
    column_->setFixedWidth(width);
}

void ConnectionView::build()
{
    auto* outer = PelorinLayout::column(this, 0);
    // Made without a parent; the layout it is added to in either branch below gives it one.
    column_ = new QWidget;
    column_->setObjectName(u"connection.column"_s);
    columnLayout_ = PelorinLayout::column(column_, 24);
    if (width_) {
        column_->setFixedWidth(*width_);
        outer->addWidget(column_, 0, Qt::AlignLeft | Qt::AlignTop);
    } else {
        scroll_ = new QScrollArea(this);
        // The controls it holds take the keyboard; the page itself is no stop of its own.
        scroll_->setFocusPolicy(Qt::NoFocus);
        scroll_->setObjectName(u"connection.scroll"_s);
        scroll_->setWidgetResizable(true);
        scroll_->setFrameShape(QFrame::NoFrame);
        auto* page = new QWidget;
        auto* row = new QHBoxLayout(page);
        row->setContentsMargins(32, 28, 32, 24);
        column_->setMaximumWidth(maximumWidth);
        row->addWidget(column_, 1, Qt::AlignTop);
        row->addStretch(0);
        scroll_->setWidget(page);
        outer->addWidget(scroll_);
    }

    auto* header = new QWidget(column_);
    header->setObjectName(u"connection.header"_s);
    auto* headerColumn = PelorinLayout::column(header, 12);
    // The standalone pane carries the intro as the subtitle of its screen header, the embedded one
    // as a line of its own. Just one of screenHeader_ and introLine_ is made, so render() tests
    // both.
    if (!width_) {
        screenHeader_ = new DeskScreenHeader(ConnectionViewState::screenTitle(), QString(), nullptr, header);
        headerColumn->addWidget(screenHeader_);
    }
    titleLine_ = new PelorinText(QString(), PelorinTextRole::emphasis, PelorinColorRole::textPrimary, header);
    titleLine_->setObjectName(u"connection.header.title"_s);
    titleLine_->setWrapping();
    headerColumn->addWidget(titleLine_);
    if (width_) {
        introLine_ = explanation(QString(), header);
        introLine_->setObjectName(u"connection.header.intro"_s);
        headerColumn->addWidget(introLine_);
    }
    columnLayout_->addWidget(header);

    // placeSections() finds its insertion points by looking up these sections, so the waiting
    // arrangement follows from this order.
    columnLayout_->addWidget(buildThisComputer());
    columnLayout_->addWidget(buildOtherDevices());
    columnLayout_->addWidget(buildPending());
    columnLayout_->addWidget(buildAdvanced());
    placeSections();
}

QWidget* ConnectionView::buildThisComputer()
{
    thisComputer_ = new QWidget(column_);
    thisComputer_->setObjectName(u"connection.thisComputer"_s);
    thisComputerLayout_ = PelorinLayout::column(thisComputer_, 12);
    thisComputerLayout_->addWidget(sectionHeading(u"This computer"_s, thisComputer_));
    // The setup card and the switches come with the models on first display.
    hands_ = new QWidget(thisComputer_);
    // Stays the last row of the section: ensureModels() puts the card and switches between the
    // heading and this block.
    hands_->setObjectName(u"connection.screenControl"_s);
    handsLayout_ = PelorinLayout::column(hands_, 12);
    thisComputerLayout_->addWidget(hands_);
    return thisComputer_;
}

// Called twice, for the ordinary section and for the waiting block. Both sets carry the same
// object names, and currentConnectionLine() and its neighbours pick the set that belongs to the
// present state.
ConnectionView::StatusRows ConnectionView::buildStatusRows(QWidget* parent, QVBoxLayout* column)
{
    StatusRows rows;
    // An empty layout keeps the notice's place at the top, since the notice is deleted and made
    // again whenever its text changes.
    rows.noticeSlot = new QVBoxLayout;
    rows.noticeSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(rows.noticeSlot);
    rows.current = new PelorinText(QString(), PelorinTextRole::emphasis, PelorinColorRole::textPrimary, parent);
    rows.current->setObjectName(u"connection.currentConnection"_s);
    column->addWidget(rows.current);
    rows.checkStorage = secondaryButton(u"Check secure storage"_s, u"connection.checkSecureStorage"_s, parent);
    connect(rows.checkStorage, &QPushButton::clicked, this, [this] {
        if (coordinator_ && !coordinator_->fixture())
            spawn(&connectionReloadPairings, coordinator_);
    });
    column->addWidget(rows.checkStorage, 0, Qt::AlignLeft);
    return rows;
}

QWidget* ConnectionView::buildOtherDevices()
{
    otherDevices_ = new QWidget(column_);
    otherDevices_->setObjectName(u"connection.otherDevices"_s);
    otherDevicesLayout_ = PelorinLayout::column(otherDevices_, 12);
    otherDevicesLayout_->addWidget(sectionHeading(u"iPhone and other devices"_s, otherDevices_));
    // Made with the column as parent; adding it to the section's layout below moves it there.
    // placeSections() may later take it out again.
    buildOwnerRows();
    otherDevicesLayout_->addWidget(ownerRows_);
    otherDevicesLayout_->addWidget(buildManualConnection());
    otherStatus_ = buildStatusRows(otherDevices_, otherDevicesLayout_);

    recover_ = new QToolButton(otherDevices_);
    recover_->setObjectName(u"connection.recoverPairing"_s);
    recover_->setText(u"Recover a saved pairing"_s);
    recover_->setPopupMode(QToolButton::InstantPopup);
    // Starts empty; render() fills it from the recoverable connections and hides the button while
    // there are none.
    recover_->setMenu(new QMenu(recover_));
    otherDevicesLayout_->addWidget(recover_, 0, Qt::AlignLeft);
    return otherDevices_;
}

void ConnectionView::buildOwnerRows()
{
    ownerRows_ = new QWidget(column_);
    ownerRows_->setObjectName(u"connection.ownerDevices"_s);
    ownerRowsLayout_ = PelorinLayout::column(ownerRows_, 12);
    auto* phone = new QWidget(ownerRows_);
    auto* phoneColumn = PelorinLayout::column(phone, 8);
    connectPhone_ = secondaryButton(u"Connect iPhone"_s, u"connection.connectPhone"_s, phone);
    connect(connectPhone_, &QPushButton::clicked, this, [this] { presentPhoneInvitation(); });
    phoneColumn->addWidget(connectPhone_, 0, Qt::AlignLeft);
    phoneColumn->addWidget(
        explanation(u"Create a short-lived QR code for your iPhone. Its connection is verified separately."_s, phone));
    ownerRowsLayout_->addWidget(phone);
}

QWidget* ConnectionView::buildManualConnection()
{
    auto* content = new QWidget;
    auto* column = PelorinLayout::column(content, 12);
    auto* fields = new QWidget(content);
    auto* fieldColumn = PelorinLayout::column(fields, 8);
    // The fields are members because connectionManual() reads them at the moment of the attempt.
    name_ = connectionField(u"Computer name"_s, u"e.g. My computer"_s, u"connection.manual.name"_s, false, fields);
    origin_ = connectionField(u"Computer\u2019s HTTPS address"_s, QString(), u"connection.manual.address"_s, false,
                              fields);
    token_ = connectionField(u"Access key"_s, QString(), u"connection.manual.accessKey"_s, true, fields);
    for (QLineEdit* field : {name_, origin_, token_})
        fieldColumn->addWidget(labelledField(field, fields));
    column->addWidget(fields);
    column->addWidget(explanation(u"Connecting with this computer's own setup gives full control. An invitation from "
                                  u"someone else's computer gives limited access."_s,
                                  content));
    // An invitation link gives access like a key does, so it is masked in the same way.
    invitation_ = connectionField(u"Or paste a pairing invitation link"_s, QString(), u"connection.manual.invitation"_s,
                                  true, content);
    column->addWidget(labelledField(invitation_, content));
    verify_ = new QPushButton(u"Verify this connection"_s, content);
    verify_->setObjectName(u"connection.manual.verify"_s);
    pelorinPrimaryAction(verify_);
    connect(verify_, &QPushButton::clicked, this, [this] { startManualConnection(); });
    column->addWidget(verify_, 0, Qt::AlignLeft);

    manualGroup_ = new PelorinDisclosure(u"Use an invitation or connect manually"_s, content, 8, otherDevices_);
    manualGroup_->setObjectName(u"connection.manual"_s);
    manualGroup_->setTitleFont(PelorinTypography::font(PelorinTextRole::body));
    manualGroup_->toggle()->setObjectName(u"connection.manual.toggle"_s);
    return manualGroup_;
}

QWidget* ConnectionView::buildPending()
{
    pending_ = new QWidget(column_);
    pending_->setObjectName(u"connection.pending"_s);
    auto* column = PelorinLayout::column(pending_, 12);
    // A second set of status rows, so the notice and the current connection stay readable while
    // this block is up.
    pendingStatus_ = buildStatusRows(pending_, column);
    column->addWidget(new PelorinNotice(u"An invitation you used earlier hasn't been confirmed yet. It stays saved "
                                        u"securely, even if you quit Pelorin Desk."_s,
                                        PelorinNotice::Kind::info, pending_));
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    checkConnection_ = secondaryButton(u"Check connection"_s, u"connection.pending.check"_s, pending_);
    retryInvitation_ = secondaryButton(u"Try the invitation again"_s, u"connection.pending.retry"_s, pending_);
    row->addWidget(checkConnection_);
    row->addWidget(retryInvitation_);
    row->addStretch(1);
    column->addLayout(row);
    connect(checkConnection_, &QPushButton::clicked, this, [this] {
        if (coordinator_ && !coordinator_->fixture())
            spawn(&connectionResume, coordinator_, false);
    });
    connect(retryInvitation_, &QPushButton::clicked, this, [this] {
        if (coordinator_ && !coordinator_->fixture())
            spawn(&connectionResume, coordinator_, true);
    });
    column->addWidget(explanation(u"Try the invitation again checks the connection first, then sends the same "
                                  u"invitation again if needed. It never creates a new pairing."_s,
                                  pending_));

    // Shown by render() when the state calls for it, which may be long after the block appeared,
    // as the expiry ticks bring the time forward.
    expiry_ = new QWidget(pending_);
    expiry_->setObjectName(u"connection.pending.expired"_s);
    auto* expiryColumn = PelorinLayout::column(expiry_, 8);
    saveForLater_ = secondaryButton(u"Save this pairing for later"_s, u"connection.pending.saveForLater"_s, expiry_);
    connect(saveForLater_, &QPushButton::clicked, this, [this] {
        if (coordinator_ && !coordinator_->fixture())
            spawn(&connectionSaveForLater, coordinator_, dateOf(coordinator_->wall().now()));
    });
    expiryColumn->addWidget(saveForLater_, 0, Qt::AlignLeft);
    expiryColumn->addWidget(explanation(u"This invitation has expired. Save it for later before you use another "
                                        u"invitation. No paired device is removed."_s,
                                        expiry_));
    column->addWidget(expiry_);
    return pending_;
}

QWidget* ConnectionView::buildAdvanced()
{
    advanced_ = new QWidget(column_);
    advanced_->setObjectName(u"connection.advanced"_s);
    auto* column = PelorinLayout::column(advanced_, 12);
    column->addWidget(sectionHeading(u"Advanced"_s, advanced_));
    // Made with the coordinator alone, so it keeps its own store and reads only while open.
    QWidget* inventory = parts_.makeComputeInventory ? parts_.makeComputeInventory(*coordinator_, nullptr)
                                                     : new ComputeInventoryView(coordinator_.get());
    computeGroup_ = new PelorinDisclosure(u"Show remote build machines"_s, inventory, 8, advanced_);
    computeGroup_->setObjectName(u"connection.advanced.buildMachines"_s);
    computeGroup_->setTitleFont(PelorinTypography::font(PelorinTextRole::body));
    computeGroup_->toggle()->setObjectName(u"connection.advanced.buildMachines.toggle"_s);
    column->addWidget(computeGroup_);
    return advanced_;
}

// Makes the local service, the screen-control models and their views at the first show, so a pane
// that is built but not shown starts none of them.
void ConnectionView::ensureModels()
{
    if (shownOnce_)
        return;
    // Set before anything is made, so the work runs once even if a signal leads back here. The
    // same flag opens the handlers for activation, revision changes and the turned-off notice,
    // which need localService_.
    shownOnce_ = true;
    // With no service passed in, the pane owns one: from the desk's maker, or else one without an
    // agent.
    if (!localService_) {
        ownService_ = parts_.makeLocalService ? parts_.makeLocalService()
                                              : ConnectionBackgroundService::withoutAgent();
        localService_ = ownService_.get();
        connect(localService_, &ConnectionLocalService::changed, this, [this] { redraw_.request(); });
    }
    if (parts_.makeScreenControl)
        screenControl_ = parts_.makeScreenControl();
    // The functions below are kept by the models and the card, so they hold the pane weakly and
    // test it on each call.
    const QPointer<ConnectionView> self(this);
    if (screenControl_) {
        connect(screenControl_.get(), &ConnectionScreenControl::changed, this, [this] { redraw_.request(); });
        // Each asks afresh which computer is the local one, so one that becomes it later is used.
        auto client = [self]() -> std::shared_ptr<RavlinScreenControl> {
            // A null client is the answer while no paired computer is known as the local one.
            if (!self || !self->coordinator_)
                return nullptr;
            const std::optional<Host> local = self->localRecord();
            if (!local)
                return nullptr;
            return std::make_shared<RavlinScreenControl>(*self->coordinator_->makeAPI(*local));
        };
        screenControl_->makeModels([client]() -> std::shared_ptr<HandsPermissionChecking> { return client(); },
                                   [client]() -> std::shared_ptr<KeepAwakeControlling> { return client(); });
    }

    const bool fixture = coordinator_->fixture();
    setupCard_ = localService_->makeSetupCard(cardActions(), fixture, thisComputer_);
    if (setupCard_) {
        // A card that brings its own name keeps it, as the titled placeholder does with
        // "localSetup.placeholder"; the general name goes to a nameless card.
        setupCard_->setObjectName(setupCard_->objectName().isEmpty() ? u"connection.setupCard"_s
                                                                      : setupCard_->objectName());
        thisComputerLayout_->insertWidget(1, setupCard_);
    }
    // With the card at index 1 the next view goes in at 2. Without a card indexOf() gives -1, the
    // sum is 0, and the correction sets 1, directly below the heading. Views that exist then
    // follow one another in front of the screen-control block.
    int at = thisComputerLayout_->indexOf(setupCard_) + 1;
    if (at <= 0)
        at = 1;
    loginView_ = localService_->makeLoginServiceView(fixture, thisComputer_);
    if (loginView_)
        thisComputerLayout_->insertWidget(at++, loginView_);
    if (!screenControl_)
        return;
    keepAwakeView_ = screenControl_->makeKeepAwakeView(thisComputer_);
    if (keepAwakeView_)
        thisComputerLayout_->insertWidget(at++, keepAwakeView_);

    const QPointer<ConnectionScreenControl> control = screenControl_.get();
    // Helper actions are allowed outside fixture mode. Both functions lead to handsSetupOpened_,
    // which is what later makes a return to the application check permissions.
    permissionCard_ = screenControl_->makePermissionCard(
        !fixture, [self, control] { return connectionHandsSetup(self, control); },
        [self](const QUrl& address) {
            if (self)
                self->openHandsSettings(address);
        },
        hands_);
    if (permissionCard_)
        handsLayout_->addWidget(permissionCard_);
}

ConnectionLocalService::CardActions ConnectionView::cardActions()
{
    // The card keeps these functions, and a click may come while the pane is going away, so they
    // share a weak pointer and ask live() first.
    const QPointer<ConnectionView> self(this);
    // Every action does nothing at all in fixture mode, and returns before its work ends.
    auto live = [self]() { return self && self->coordinator_ && !self->coordinator_->fixture() && self->localService_; };
    // Asks for the setup model anew on every use, because it can appear or disappear while the
    // card stands.
    auto setupOf = [self]() { return self && self->localService_ ? self->localService_->setup() : nullptr; };
    ConnectionLocalService::CardActions a;
    a.enable = [self, live, setupOf] {
        if (!live())
            return;
        const QPointer<LocalGatewaySetup> setup = setupOf();
        // The outcome of an earlier automatic run is dropped first, so it does not stand beside
        // the result of this registration.
        if (setup)
            setup->setLastAutomaticRunOutcome(std::nullopt);
        self->localService_->registerService();
        // Registering can emit changed() and run other code, so the pane and service are tested
        // again. The setup model is refreshed when registration ended in enabled, and not when,
        // for example, approval is still required.
        if (self && self->localService_ && self->localService_->state() == ConnectionLocalService::State::enabled)
            spawn(&connectionSetupRefresh, setupOf());
    };
    a.connect = [self, live] {
        if (live())
            spawn(&connectionConnectLocal, self->coordinator_);
    };
    a.settings = [self, live] {
        if (live())
            self->localService_->openSettings();
    };
    a.refresh = [self, live, setupOf] {
        if (!live())
            return;
        self->localService_->refresh();
        if (self && self->localService_ && self->localService_->state() == ConnectionLocalService::State::enabled)
            spawn(&connectionSetupRefresh, setupOf());
    };
    a.launchAction = [live, setupOf] {
        if (!live())
            return;
        const QPointer<LocalGatewaySetup> setup = setupOf();
        if (!setup)
            return;
        // The action is the one the model offers at the moment of the tap.
        if (const auto action = setup->primaryAction())
            spawn(&connectionSetupPerform, setup, *action);
    };
    a.retireAction = [live, setupOf] {
        if (live())
            spawn(&connectionSetupRetire, setupOf());
    };
    // Passes the service along with the model, because the last step of the restart connects
    // through it.
    a.restartAction = [self, live, setupOf] {
        if (live())
            spawn(&connectionSetupRestart, setupOf(), self->localService_);
    };
    a.stopAndStartAction = [self, live, setupOf] {
        if (live())
            spawn(&connectionSetupStopAndStart, setupOf(), self->localService_);
    };
    a.transferAction = [live, setupOf](LocalGatewaySetup::TransferAction action) {
        if (live())
            spawn(&connectionSetupTransfer, setupOf(), action);
    };
    a.transferRetainingAction = [live, setupOf](QString identifier) {
        if (live())
            spawn(&connectionSetupRetaining, setupOf(), identifier);
    };
    return a;
}

QCoro::Task<QString> ConnectionView::requestHandsSetup()
{
    return connectionHandsSetup(QPointer<ConnectionView>(this), screenControl_.get());
}

void ConnectionView::openHandsSettings(const QUrl& address)
{
    // Set even if the address turns out unusable: the owner has started on the permissions, and
    // the next activation should look at them again.
    handsSetupOpened_ = true;
    if (address.isValid() && !address.isEmpty())
        parts_.services->openUrl(address);
}

// ---- moments ---------------------------------------------------------------------------------

void ConnectionView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Models come first, since render() reads the service state from them and shows or hides their
    // views. A fixture pane gets this far too and stops before any task.
    ensureModels();
    render();
    if (!coordinator_ || coordinator_->fixture())
        return;
    // A new scope per showing. Its presence also tells followDeadline() that timers may run.
    shown_.emplace();
    spawn(&connectionFirstDisplay, QPointer<ConnectionView>(this), shown_->token());
    // The render() above came before shown_ existed, so its own call to followDeadline() started
    // nothing.
    followDeadline();
}

void ConnectionView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Only the task of showing is cancelled with the pane; the timelines rest while it is hidden.
    if (shown_)
        shown_->cancel();
    // With this empty, a redraw requested while the pane is hidden cannot start the timelines
    // again. The next showEvent() fills it.
    shown_.reset();
    if (ticks_)
        ticks_->cancel();
    ticks_.reset();
    // Forgotten together with its loop, so the next showing sets the deadline afresh.
    ticking_.reset();
    if (expiryTicks_)
        expiryTicks_->cancel();
    expiryTicks_.reset();
}

// The owner may have changed system settings or permissions while away, so the answers are read
// again. Tasks whose model is missing receive a null pointer and end at once.
void ConnectionView::applicationActivated()
{
    if (!shownOnce_ || !coordinator_ || coordinator_->fixture() || !localService_)
        return;
    localService_->refresh();
    if (localService_ && localService_->state() == ConnectionLocalService::State::enabled)
        spawn(&connectionSetupRefresh, localService_->setup());
    spawn(&connectionVerifyAccess, coordinator_);
    spawn(&connectionKeepAwake, QPointer<ConnectionScreenControl>(screenControl_.get()));
    // Permissions are checked after the helper or its settings were opened from here, not on every
    // return.
    if (handsSetupOpened_)
        spawn(&connectionPermissions, QPointer<ConnectionScreenControl>(screenControl_.get()));
}

void ConnectionView::serviceTurnedOff(QObject* service)
{
    if (!shownOnce_ || !coordinator_ || coordinator_->fixture() || !localService_)
        return;
    // The pane's own service posted the notice, so its state is already known.
    if (service == localService_.data())
        return;
    // The same registration under the pane's own service object has been read already.
    if (const auto* background = qobject_cast<ConnectionBackgroundService*>(localService_.data());
        background && service == &background->backgroundService())
        return;
    // Another service object was turned off. It may stand for the same registration, so the pane
    // reads it again.
    localService_->refresh();
}

void ConnectionView::coordinatorChanged()
{
    if (coordinator_) {
        const qint64 revision = coordinator_->hosts().connectionRevision();
        // The desk reports many kinds of change, but just a new connection revision needs access
        // verified again. Example: with 7 seen, a notice at 7 only redraws, while one at 8 also
        // starts the check.
        if (revision != seenRevision_) {
            // Stored before the task starts: verifying may make the desk report changes of its
            // own, and those must not start a second check for the same revision. It is stored
            // before the first show too, as that show verifies anyway.
            seenRevision_ = revision;
            if (shownOnce_ && !coordinator_->fixture())
                spawn(&connectionRevisionChanged, QPointer<ConnectionView>(this));
        }
    }
    redraw_.request();
}

void ConnectionView::startManualConnection()
{
    // The button is disabled by the last drawing, which can lag behind the desk, so the state is
    // asked again here.
    if (!coordinator_ || coordinator_->fixture() || coordinator_->connecting())
        return;
    spawn(&connectionManual, QPointer<ConnectionView>(this));
}

void ConnectionView::presentPhoneInvitation()
{
    // One sheet at a time: phoneSheet_ is a guarded pointer that turns null when the dialog is
    // deleted, and the next click is then accepted.
    if (!coordinator_ || coordinator_->fixture() || coordinator_->connecting() || phoneSheet_)
        return;
    auto* dialog = new QDialog(this);
    dialog->setObjectName(u"connection.phoneSheet"_s);
    dialog->setWindowTitle(u"Connect your iPhone"_s);
    pelorinSheetKeys(dialog);
    dialog->setWindowModality(Qt::WindowModal);
    // Closing deletes the dialog together with its content, which clears phoneSheet_ and, through
    // destroyed, asks for a redraw.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    // The content keeps the close function and may call it late or twice; the guard makes that
    // harmless once the dialog is gone.
    const QPointer<QDialog> guard(dialog);
    Close close = [guard] {
        if (guard)
            guard->close();
    };
    QWidget* content = nullptr;
    if (parts_.makePhoneInvitation) {
        content = parts_.makePhoneInvitation(*coordinator_, close, dialog);
    } else {
        // The sheet makes its own invitation store, which lives as long as the sheet.
        PhoneInvitationView::Surroundings around;
        // A plain pointer: parts_ keeps the services alive, and the destructor removes the sheet
        // before parts_.
        around.services = parts_.services.get();
        around.loginItem = parts_.loginItem;
        around.loginSetting = PhoneRestartReminder::serviceSetting(localService_);
        around.localHostID = parts_.localHostID;
        around.dismiss = close;
        content = new PhoneInvitationView(coordinator_.get(), nullptr, std::move(around), dialog);
    }
    if (!content)
        content = placeholderSheet(u"Connect your iPhone"_s, close, dialog);
    layout->addWidget(content);
    // Escape is the sheet's own: it does what "Done" does and nothing while "Done" is disabled.
    // A second Escape here would make the key ambiguous, and then it does nothing at all.
    connect(dialog, &QObject::destroyed, this, [this] { redraw_.request(); });
    phoneSheet_ = dialog;
    dialog->open();
}

// Brings the two timelines in line with what was last drawn. It runs after each visible render()
// and does nothing unless the deadline or the waiting block changed, so ticks that redraw do not
// pile up new loops.
void ConnectionView::followDeadline()
{
    if (!coordinator_ || coordinator_->fixture() || !shown_)
        return;
    const auto deadline = connectionDeadline();
    // The first call of a showing finds ticks_ empty and starts a loop even with no deadline
    // known. Later, a deadline moved from 12:01 to 12:03 cancels the old loop and starts one for
    // 12:03, while an unchanged one leaves it running.
    if (!ticks_ || ticking_ != deadline) {
        if (ticks_)
            ticks_->cancel();
        ticks_.emplace();
        ticking_ = deadline;
        spawn(&connectionTicks, QPointer<ConnectionView>(this), deadline, ticks_->token());
    }
    // Expiry ticks exist just as long as the waiting block does; both branches test expiryTicks_,
    // so repeated calls change nothing.
    if (state_.pendingBlock && !expiryTicks_) {
        expiryTicks_.emplace();
        spawn(&connectionExpiryTicks, QPointer<ConnectionView>(this), expiryTicks_->token());
    } else if (!state_.pendingBlock && expiryTicks_) {
        expiryTicks_->cancel();
        expiryTicks_.reset();
    }
}

// ---- what is read --------------------------------------------------------------------------------

std::optional<Host> ConnectionView::localRecord() const
{
    // Gives nothing when no lookup was supplied, when it knows no id, or when that id is not among
    // the paired computers.
    const std::optional<QUuid> id = parts_.localHostID ? parts_.localHostID() : std::nullopt;
    if (!id || !coordinator_)
        return std::nullopt;
    for (const Host& host : coordinator_->pairedHosts()) {
        if (host.id == *id)
            return host;
    }
    return std::nullopt;
}

std::optional<WallClock::time_point> ConnectionView::connectionDeadline() const
{
    if (!coordinator_ || !coordinator_->lastUpdated())
        return std::nullopt;
    // The moment the last update stops counting as fresh: an update at 12:00:00 with a freshness
    // of 90 seconds gives 12:01:30. The freshness is a fractional number of seconds and has to be
    // cast to the clock's own unit before it is added.
    return *coordinator_->lastUpdated() + std::chrono::duration_cast<WallClock::duration>(
                                              std::chrono::duration<double>(coordinator_->connectionFreshness()));
}

bool ConnectionView::connectedAt(const Host& host, WallClock::time_point now) const
{
    return coordinator_->isConnected(host, now);
}

// Gathers what the drawing depends on, without changing anything. The caller must have checked
// coordinator_. The time comes in as an argument so that all computers and the expiry are judged
// at the same moment.
ConnectionInputs ConnectionView::inputs(WallClock::time_point now) const
{
    ConnectionInputs in;
    const DeskConnectionSite& desk = *coordinator_;
    const std::vector<Host> paired = desk.pairedHosts();
    in.embedded = width_.has_value();
    in.fixture = desk.fixture();
    in.connecting = desk.connecting();
    in.hasPendingPairing = desk.hasPendingPairing();
    in.pairingStorageUnavailable = desk.pairingStorageUnavailable();
    in.hasPairedHosts = !paired.empty();
    in.anyConnected = std::ranges::any_of(paired, [&](const Host& host) { return connectedAt(host, now); });
    const std::optional<Host> local = localRecord();
    in.localConnected = local && connectedAt(*local, now);
    const Host selected = desk.hosts().selectedHost();
    // The demo computer does not count as owned, whatever the verified access says.
    in.ownerAccess = selected.baseURL != Host::demo().baseURL && desk.verifiedAccessIsOwner();
    in.verifiedAccessLabel = desk.verifiedAccessLabel();
    in.message = message_;
    in.connectionMessage = desk.connectionMessage();
    const QPointer<LocalGatewaySetup> setup = localService_ ? localService_->setup() : nullptr;
    in.stoppedForRestart = setup && setup->stoppedForRestart();
    in.recoverable = desk.recoverableConnections();
    if (const auto& pending = desk.pairing().pendingPairing())
        in.pendingExpiresAt = pending->expiresAt;
    in.now = dateOf(now);
    // Before the first show there may be no service and no models; the fields then keep their
    // defaults.
    if (localService_) {
        in.serviceState = localService_->state();
        in.startsAtLogin = localService_->startsAtLogin();
    }
    if (screenControl_) {
        in.keepAwake = screenControl_->keepAwakeSetting();
        in.keepAwakeProblem = screenControl_->keepAwakeProblem();
    }
    HandsSetupVisibility::Health health;
    for (const Host& host : paired) {
        // A computer without a reading is left out of the map, so the rules below can tell unknown
        // from a known answer.
        if (auto reading = desk.inventory().health(host.id))
            health.emplace(host.id, std::move(*reading));
    }
    const std::optional<QUuid> localID = parts_.localHostID ? parts_.localHostID() : std::nullopt;
    in.handsShows = HandsSetupVisibility::shows(localID, paired, health);
    in.handsUnavailable = HandsSetupVisibility::unavailableMessage(localID, health);
    return in;
}

// ---- drawing -------------------------------------------------------------------------------------

PelorinNotice* ConnectionView::connectionNotice() const
{
    // The two sets of status rows are both kept up to date, but the one in the block now shown is
    // the one to hand out.
    return state_.pendingBlock ? pendingStatus_.notice : otherStatus_.notice;
}

PelorinText* ConnectionView::currentConnectionLine() const
{
    return state_.pendingBlock ? pendingStatus_.current : otherStatus_.current;
}

QPushButton* ConnectionView::checkStorageButton() const
{
    return state_.pendingBlock ? pendingStatus_.checkStorage : otherStatus_.checkStorage;
}

void ConnectionView::renderStatus(StatusRows& rows)
{
    const std::optional<QString> shown = rows.notice ? std::optional(rows.notice->message()) : std::nullopt;
    // The notice is replaced when its text differs, so a tick that changes nothing leaves the
    // widget alone. No notice before and none now compare equal; "A" to "B" deletes the old one
    // and makes another; "A" to none just deletes.
    if (shown != state_.notice) {
        delete rows.notice;
        rows.notice = nullptr;
        if (state_.notice) {
            rows.notice = new PelorinNotice(*state_.notice, PelorinNotice::Kind::info, rows.current->parentWidget());
            rows.notice->setObjectName(u"connection.notice"_s);
            rows.noticeSlot->addWidget(rows.notice);
        }
    }
    rows.current->setVisible(state_.currentConnection.has_value());
    rows.current->setText(state_.currentConnection.value_or(QString()));
    rows.checkStorage->setVisible(state_.checkStorage);
    rows.checkStorage->setEnabled(state_.controlsEnabled);
}

void ConnectionView::placeSections()
{
    // While a pairing waits the screen-control block and the owner's rows stand on their own.
    const bool pending = state_.pendingBlock;
    // Each move first asks whether the block is still in its old layout, so calling this on every
    // drawing moves a block once per change.
    if (pending && thisComputerLayout_->indexOf(hands_) >= 0) {
        thisComputerLayout_->removeWidget(hands_);
        hands_->setParent(column_);
        // While waiting, the column reads header 0, this computer 1, screen control 2, other
        // devices 3, waiting block 4, owner rows 5, advanced 6. The position is looked up again
        // for each insertion, because this one shifts the sections after it.
        columnLayout_->insertWidget(columnLayout_->indexOf(thisComputer_) + 1, hands_);
        handsLayout_->setSpacing(24);
    } else if (!pending && columnLayout_->indexOf(hands_) >= 0) {
        columnLayout_->removeWidget(hands_);
        hands_->setParent(thisComputer_);
        // Added at the end, behind the card and switches, which is where buildThisComputer() had
        // it.
        thisComputerLayout_->addWidget(hands_);
        handsLayout_->setSpacing(12);
    }
    if (pending && otherDevicesLayout_->indexOf(ownerRows_) >= 0) {
        otherDevicesLayout_->removeWidget(ownerRows_);
        ownerRows_->setParent(column_);
        columnLayout_->insertWidget(columnLayout_->indexOf(pending_) + 1, ownerRows_);
    } else if (!pending && columnLayout_->indexOf(ownerRows_) >= 0) {
        columnLayout_->removeWidget(ownerRows_);
        ownerRows_->setParent(otherDevices_);
        // Index 1 is the place directly under the section heading, as first built.
        otherDevicesLayout_->insertWidget(1, ownerRows_);
    }
}

void ConnectionView::render()
{
    if (!coordinator_)
        return;
    // Read once and used for both the state and the card's facts, so the two cannot disagree about
    // who is connected.
    const WallClock::time_point now = coordinator_->wall().now();
    // Kept as a member because placeSections(), renderStatus() and followDeadline() read it; it
    // must be set before they run.
    state_ = ConnectionViewState::make(inputs(now));
    const ConnectionViewState& s = state_;

    titleLine_->setText(s.header.title);
    if (screenHeader_ && screenHeader_->subtitleText())
        screenHeader_->subtitleText()->setText(s.header.intro);
    if (introLine_)
        introLine_->setText(s.header.intro);

    // Has to come before the visibility calls: QWidget::setParent() hides the widget it moves, and
    // the setVisible() calls below bring it back.
    placeSections();
    thisComputer_->setVisible(s.thisComputer);
    if (setupCard_) {
        const ConnectionInputs in = inputs(now);
        setupCard_->setFacts({in.serviceState, coordinator_->connecting(), in.localConnected});
    }
    if (loginView_)
        loginView_->setVisible(s.loginSwitch);
    if (keepAwakeView_)
        keepAwakeView_->setVisible(s.keepAwakeSwitch);
    if (permissionCard_)
        permissionCard_->setVisible(s.permissionCard);
    const std::optional<QString> handsShown =
        handsNotice_ ? std::optional(handsNotice_->message()) : std::nullopt;
    if (handsShown != s.handsNotice) {
        delete handsNotice_;
        handsNotice_ = nullptr;
        if (s.handsNotice) {
            handsNotice_ = new PelorinNotice(*s.handsNotice, PelorinNotice::Kind::info, hands_);
            handsNotice_->setObjectName(u"connection.screenControl.notice"_s);
            handsLayout_->addWidget(handsNotice_);
        }
    }
    // The block shows for a card that is due or for a notice. Without this, an empty block would
    // still take up spacing in the column.
    hands_->setVisible((permissionCard_ && s.permissionCard) || handsNotice_);

    otherDevices_->setVisible(s.otherDevices);
    pending_->setVisible(s.pendingBlock);
    advanced_->setVisible(s.advanced);

    ownerRows_->setVisible(s.ownerRows);
    if (s.ownerRows && !pairedDevices_) {
        // Made afresh for each computer it becomes due for, so it reads that computer anew.
        pairedDevices_ = new PairedDevicesView(coordinator_.get(), *announcer_, nullptr, {}, ownerRows_);
        ownerRowsLayout_->addWidget(pairedDevices_);
    } else if (!s.ownerRows && pairedDevices_) {
        // The guarded pointer clears itself on deletion, so the next time the rows are due a new
        // view is made.
        delete pairedDevices_.data();
    }
    connectPhone_->setEnabled(s.controlsEnabled);

    verify_->setText(s.verifyTitle);
    verify_->setEnabled(s.controlsEnabled);
    renderStatus(otherStatus_);
    renderStatus(pendingStatus_);

    // The menu is filled again just when the list changed, so the regular ticks do not clear it
    // while the owner has it open.
    if (s.recoverable != shownRecoverable_) {
        QMenu* menu = recover_->menu();
        menu->clear();
        for (const DeskPairing::RecoverableConnection& item : s.recoverable) {
            QAction* action = menu->addAction(item.name);
            // Copied for the handler, because the item belongs to a state that the next drawing
            // replaces.
            const QUuid id = item.id;
            connect(action, &QAction::triggered, this, [this, id] {
                // Asked again at the click, since an attempt may have started after the menu was
                // last drawn.
                if (coordinator_ && !coordinator_->fixture() && !coordinator_->connecting())
                    spawn(&connectionRecover, coordinator_, id);
            });
        }
        shownRecoverable_ = s.recoverable;
    }
    recover_->setVisible(!s.recoverable.empty());
    recover_->setEnabled(s.controlsEnabled);

    checkConnection_->setEnabled(s.controlsEnabled);
    retryInvitation_->setEnabled(s.controlsEnabled);
    expiry_->setVisible(s.expiryBlock);
    saveForLater_->setEnabled(s.controlsEnabled);

    // Comes after the state is set, because the deadline and the waiting block may have changed
    // with this drawing.
    if (isVisible())
        followDeadline();
    // Sent last, so a listener finds every widget already updated.
    emit rendered();
}

} // namespace pelorin
