/*
 * Shows the paired devices of the selected computer, with the owner-key rotation above them.
 * refresh() cancels the running read, invalidates the store, takes a new admission and spawns a
 * load with a snapshot of host, token and API. Store and coordinator changes request a redraw, in
 * which render() turns inputs() into a view state and setState() brings the widgets in line with
 * it. Revoking and rotating ask for confirmation first. The actions run as free coroutines holding
 * guarded pointers, since the view, store or coordinator may go while a request is out.
 */
#include "desktop/devices/views/PairedDevicesView.h"

#include "client/core/async/TaskScope.h"
#include "client/store/HostStore.h"
#include "design/Announcer.h"
#include "design/DesignAccessibility.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinCard.h"
#include "design/PelorinChip.h"
#include "design/PelorinLayout.h"
#include "design/PelorinNotice.h"
#include "design/PelorinSpinner.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"
#include "desktop/devices/PairedDevicesAPI.h"
#include "desktop/setup/LocalOwnerConnector.h"

#include <QAccessible>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace pelorin {

using namespace Qt::StringLiterals;
using State = PairedDevicesViewState;

// ---- the tasks the actions start ------------------------------------------------------------------

namespace {

// Takes its arguments by value so they live in the coroutine's own frame and do not depend on the
// view that spawned it.
QCoro::Task<> pairedDevicesLoad(QPointer<PairedDevicesStore> store, PairedDevicesStore::Admission admission,
                                std::shared_ptr<PairedDevicesServing> api, PairedDevicesStore::IsCurrent isCurrent,
                                CancellationToken cancel)
{
    if (!store)
        co_return;
    QCoro::Task<> load = store->load(admission, std::move(api), std::move(isCurrent), cancel);
    co_await std::move(load);
}

QCoro::Task<> pairedDevicesSwitch(QPointer<PairedDevicesStore> store, PairedDevicesStore::Admission admission,
                                  QString id, bool enabled, std::shared_ptr<PairedDevicesServing> api,
                                  PairedDevicesStore::IsCurrent isCurrent)
{
    if (!store)
        co_return;
    // A token that nothing cancels: a change is not part of the read task, so hiding the view does
    // not cancel its request. The stale admission alone keeps a late result out of the store.
    const CancellationToken never;
    QCoro::Task<> change = store->setCanStartAssistant(admission, std::move(id), enabled, std::move(api),
                                                       std::move(isCurrent), never);
    co_await std::move(change);
}

QWidget* devicesProgress(const QString& text, const QString& name, QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setObjectName(name);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new PelorinSpinner(14, line), 0, Qt::AlignVCenter);
    row->addWidget(new PelorinText(text, PelorinTextRole::body, PelorinColorRole::textPrimary, line), 0,
                   Qt::AlignVCenter);
    row->addStretch(1);
    setAccessibleTreatment(line, AccessibleTreatment::combined);
    return line;
}

// A window-modal confirmation: the destructive choice, a harmless one that Return picks, and
// Cancel, which Escape picks. Opened without a nested loop; deleted once closed.
QMessageBox* devicesConfirmation(QWidget* owner, const QString& title, const QString& message,
                                 const QString& confirm, const QString& keep, const QString& name,
                                 std::function<void()> confirmed, std::function<void()> closed)
{
    auto* box = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::NoButton, owner->window());
    box->setObjectName(name);
    box->setInformativeText(message);
    makePlainText(box);
    QPushButton* act = box->addButton(confirm, QMessageBox::DestructiveRole);
    act->setObjectName(name + u".confirm"_s);
    QPushButton* keeps = box->addButton(keep, QMessageBox::AcceptRole);
    keeps->setObjectName(name + u".keep"_s);
    QPushButton* cancel = box->addButton(u"Cancel"_s, QMessageBox::RejectRole);
    cancel->setObjectName(name + u".cancel"_s);
    box->setDefaultButton(keeps);
    box->setEscapeButton(cancel);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Only the destructive button runs confirmed; the other two and Escape just close the box. The
    // view is the context object of both connections, so neither callback runs once it is
    // destroyed.
    QObject::connect(box, &QMessageBox::buttonClicked, owner, [act, confirmed](QAbstractButton* clicked) {
        if (clicked == act)
            confirmed();
    });
    // Comes after buttonClicked, so confirmed still finds whatever closed is about to clear. It
    // also runs when the box is dismissed without a choice.
    QObject::connect(box, &QDialog::finished, owner, [closed] { closed(); });
    return box;
}

} // namespace

// Revokes one device, records an accepted revoke with the coordinator and then lets the view
// react. The row and snapshot are the task's own, so a reload that replaces the store's rows
// meanwhile does not change which device or computer is meant.
QCoro::Task<> pairedDevicesRevoke(QPointer<PairedDevicesView> view, QPointer<PairedDevicesStore> store,
                                  PairedDevicesStore::Admission admission, PairedDeviceRow row,
                                  std::shared_ptr<PairedDevicesView::Snapshot> snapshot)
{
    if (!store || !view)
        co_return;
    // The store records an accepted revoke even when the view is gone by then, so that the
    // rotation prompt is there the next time the pane shows.
    const DeskSitePointer<DeskPairedDevicesSite> coordinator = view->coordinator_;
    // Copied out before the request, so the callback holds only the coordinator and this record
    // and nothing of the view or the store.
    const LocalOwnerConnector::RevokedDevice device{snapshot->host.id, row.device.name};
    auto record = [coordinator, device] {
        if (coordinator)
            coordinator->localOwner().setLastRevokedDevice(device);
    };
    // Not tied to the read task either: closing or hiding the view must not cancel a revoke that
    // may already have reached the computer.
    const CancellationToken never;
    QCoro::Task<bool> revoke =
        store->revoke(admission, row.device.id, snapshot->api, snapshot->isCurrent, never, std::move(record));
    const bool accepted = co_await std::move(revoke);
    // Announced while the view is there to speak; hidden counts, deleted does not.
    if (accepted && view)
        view->revoked(*snapshot, row);
}

QCoro::Task<> pairedDevicesRotate(QPointer<PairedDevicesView> view, DeskSitePointer<DeskPairedDevicesSite> coordinator)
{
    if (!coordinator)
        co_return;
    QCoro::Task<bool> rotate = coordinator->rotateLocalOwnerKey();
    const bool rotated = co_await std::move(rotate);
    // The result is not needed here, as the outcome for the reader is the rotation message taken
    // from the connector below.
    Q_UNUSED(rotated);
    if (!view || !coordinator)
        co_return;
    view->readLocalHost();
    if (const auto& message = coordinator->localOwner().ownerRotationMessage()) {
        // The three steps depend on their order. The message is marked as focused first, so that
        // the announcement inside render() skips it and it is not spoken twice. render() then
        // creates the notice, and only after that is there a widget for placeFocus() to move to.
        view->focusedRotationMessage_ = *message;
        view->render();
        view->placeFocus(PairedDevicesView::Focus::rotationMessage);
    }
}

QCoro::Task<> pairedDevicesLocalHost(QPointer<PairedDevicesView> view,
                                     DeskSitePointer<DeskPairedDevicesSite> coordinator)
{
    if (!coordinator)
        co_return;
    QCoro::Task<std::optional<QUuid>> read = coordinator->localHostID();
    const std::optional<QUuid> id = co_await std::move(read);
    if (!view)
        co_return;
    // A redraw is requested only for a different answer. The id starts out unset, so until the
    // first answer arrives the selected computer is not known to be the local one.
    if (view->localHostID_ != id) {
        view->localHostID_ = id;
        view->redraw_.request();
    }
}

// ---- the view -------------------------------------------------------------------------------------

PairedDevicesView::PairedDevicesView(DeskPairedDevicesSite* coordinator, Announcer& announcer,
                                     PairedDevicesStore* store, MakeAPI makeAPI, QWidget* parent)
    : QWidget(parent), coordinator_(coordinator), announcer_(announcer), makeAPI_(std::move(makeAPI)),
      redraw_(this, [this] { render(); })
{
    if (store) {
        store_ = store;
    } else {
        // Made only when the caller brings no store. store_ points at whichever is in use, and the
        // rest of the view does not ask which one it is.
        ownStore_ = std::make_unique<PairedDevicesStore>([] { return std::chrono::system_clock::now(); });
        store_ = ownStore_.get();
    }
    setObjectName(u"paired.devices"_s);

    column_ = PelorinLayout::column(this, 12);

    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    auto* title = new PelorinText(State::title(), PelorinTypography::font(14, QFont::DemiBold),
                                  PelorinColorRole::textPrimary, header);
    setAccessibleTreatment(title, AccessibleTreatment::heading);
    headerRow->addWidget(title, 0, Qt::AlignBaseline);
    headerRow->addStretch(1);
    refreshButton_ = new QPushButton(State::refreshTitle(), header);
    refreshButton_->setObjectName(u"paired.devices.refresh"_s);
    refreshButton_->setAccessibleName(State::refreshTitle());
    pelorinSecondaryAction(refreshButton_);
    headerRow->addWidget(refreshButton_);
    connect(refreshButton_, &QPushButton::clicked, this, &PairedDevicesView::refresh);
    column_->addWidget(header);

    column_->addWidget(PelorinText::wrapping(State::description(), 12, QFont::Normal, PelorinColorRole::textSecondary, this));

    checking_ = devicesProgress(State::checkingLine(), u"paired.devices.checking"_s, this);
    column_->addWidget(checking_);

    noticeRow_ = new QWidget(this);
    auto* noticeColumn = PelorinLayout::column(noticeRow_, 8);
    retry_ = new QPushButton(State::retryTitle(), noticeRow_);
    retry_->setObjectName(u"paired.devices.retry"_s);
    pelorinSecondaryAction(retry_);
    noticeColumn->addWidget(retry_, 0, Qt::AlignLeft);
    connect(retry_, &QPushButton::clicked, this, &PairedDevicesView::refresh);
    column_->addWidget(noticeRow_);

    // The owner-key rotation: the card, or the advice for another computer, then the message row.
    auto* cardContent = new QWidget;
    auto* cardColumn = PelorinLayout::column(cardContent, 8);
    rotationHeading_ = PelorinText::wrapping(QString(), 14, QFont::DemiBold, PelorinColorRole::textPrimary, cardContent);
    setAccessibleTreatment(rotationHeading_, AccessibleTreatment::heading);
    // Takes part in the tab order because placeFocus() moves the keyboard here after a revoke on
    // the local computer.
    rotationHeading_->setFocusPolicy(Qt::TabFocus);
    cardColumn->addWidget(rotationHeading_);
    rotationExplanation_ = PelorinText::wrapping(QString(), 12, QFont::Normal, PelorinColorRole::textSecondary, cardContent);
    cardColumn->addWidget(rotationExplanation_);
    rotateButton_ = new QPushButton(cardContent);
    rotateButton_->setObjectName(u"paired.devices.rotate-owner-key"_s);
    rotateButton_->setAccessibleDescription(State::rotationHint());
    rotateButton_->setToolTip(State::rotationHint());
    pelorinSecondaryAction(rotateButton_);
    cardColumn->addWidget(rotateButton_, 0, Qt::AlignLeft);
    connect(rotateButton_, &QPushButton::clicked, this, &PairedDevicesView::askToRotate);
    rotating_ = devicesProgress(State::rotatingLine(), u"paired.devices.rotating"_s, cardContent);
    cardColumn->addWidget(rotating_);
    rotationCard_ = pelorinCard(cardContent, PelorinCardLevel::surface, 16);
    rotationCard_->setObjectName(u"paired.devices.owner-key"_s);
    column_->addWidget(rotationCard_);

    advice_ = PelorinText::wrapping(QString(), 12, QFont::Normal, PelorinColorRole::textSecondary, this);
    advice_->setObjectName(u"paired.devices.remote-rotation"_s);
    advice_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column_->addWidget(advice_);

    messageRow_ = new QWidget(this);
    auto* messageLine = new QHBoxLayout(messageRow_);
    messageLine->setContentsMargins(0, 0, 0, 0);
    messageLine->setSpacing(8);
    auto* messageHolder = new QWidget(messageRow_);
    messageColumn_ = PelorinLayout::column(messageHolder, 0);
    messageLine->addWidget(messageHolder, 1, Qt::AlignTop);
    dismiss_ = new QPushButton(State::dismissTitle(), messageRow_);
    dismiss_->setObjectName(u"paired.devices.owner-key.dismiss"_s);
    dismiss_->setAccessibleName(State::dismissLabel());
    pelorinSecondaryAction(dismiss_);
    messageLine->addWidget(dismiss_, 0, Qt::AlignTop);
    connect(dismiss_, &QPushButton::clicked, this, &PairedDevicesView::dismissMessage);
    column_->addWidget(messageRow_);

    empty_ = PelorinText::wrapping(State::emptyText(), 13, QFont::Normal, PelorinColorRole::textSecondary, this);
    empty_->setObjectName(u"paired.devices.empty"_s);
    column_->addWidget(empty_);
    list_ = new QWidget(this);
    listColumn_ = PelorinLayout::column(list_, 12);
    column_->addWidget(list_);
    column_->addStretch(1);

    if (coordinator_) {
        // What is there now counts as seen before changes are followed. An old rotation message is
        // therefore not announced when the view opens, and the present computer is not taken for a
        // switch.
        seenHost_ = coordinator_->hosts().selectedHostId();
        seenRevision_ = coordinator_->hosts().connectionRevision();
        seenRotationMessage_ = coordinator_->localOwner().ownerRotationMessage();
        coordinator_->followChanges(this, [this] { coordinatorChanged(); });
        // A redraw can delete the very card whose click led to this signal, so it is requested for
        // later and not done inside the signal.
        connect(store_, &PairedDevicesStore::changed, this, [this] { redraw_.request(); });
        render();
    } else {
        // Without a coordinator nothing drives the view: it shows the default state until its
        // maker calls setState().
        setState(State{});
    }
}

PairedDevicesView::~PairedDevicesView()
{
    // Cancelled before the store is invalidated, so a read still waiting for a reply gives up when
    // it resumes.
    if (readTask_)
        readTask_->cancel();
    // Clears a store handed in from outside as well. Its list belongs to this view's admission,
    // and the next view starts with a refresh of its own.
    if (store_)
        store_->invalidate();
}

PairedDevicesInputs PairedDevicesView::inputs() const
{
    PairedDevicesInputs in;
    if (store_) {
        in.rows = store_->rows();
        in.loading = store_->loading();
        in.message = store_->message();
        // Derived from the check time, which lets an empty verified list be told from one that was
        // not read: both have no rows, but only the first has a time.
        in.listVerified = store_->checkedAt().has_value();
        in.busyDeviceId = store_->busyDeviceId();
    }
    if (!coordinator_)
        return in;
    const Host selected = coordinator_->hosts().selectedHost();
    // The sample computer is left out, so in.selected stays unset for it.
    if (selected.baseURL != Host::demo().baseURL)
        in.selected = selected;
    const LocalOwnerConnector& owner = coordinator_->localOwner();
    in.fixture = coordinator_->fixture();
    in.connecting = coordinator_->connecting();
    in.rotatingOwnerKey = owner.rotatingOwnerKey();
    in.localHostID = localHostID_;
    in.rotationPendingHostID = owner.ownerRotationPendingHostID();
    in.rotationUnsupportedHostID = owner.ownerRotationUnsupportedHostID();
    in.lastRevokedDevice = owner.lastRevokedDevice();
    in.rotationMessage = owner.ownerRotationMessage();
    return in;
}

void PairedDevicesView::render()
{
    if (!coordinator_)
        return;
    // Drawn on the turn after a change, so a rotation that ends has already moved focus to its message.
    announceRotationMessage();
    setState(State::make(inputs(), QLocale(), QTimeZone::systemTimeZone()));
}

void PairedDevicesView::setState(const PairedDevicesViewState& state)
{
    // The three comparisons must come before state_ is overwritten. Cards and notices are rebuilt
    // only when their content changed, because deleting a widget also drops the keyboard focus
    // inside it; a refresh button that merely turns grey must not cost a card its focus.
    const bool devicesChanged = state.devices != state_.devices || cards_.empty() != state.devices.empty();
    const bool messageChanged = state.rotationMessage != state_.rotationMessage || !rotationNotice_;
    const bool noticeChanged = state.notice != state_.notice || !notice_;
    // Kept for the next comparison and for askToRotate(), which opens its question only while the
    // drawn state has a rotation card.
    state_ = state;

    refreshButton_->setEnabled(state.refreshEnabled);
    checking_->setVisible(state.checking);

    if (noticeChanged) {
        delete notice_;
        notice_ = nullptr;
        if (state.notice) {
            notice_ = new PelorinNotice(*state.notice, PelorinNotice::Kind::info, noticeRow_);
            notice_->setObjectName(u"paired.devices.notice"_s);
            // Index 0 puts the new notice above the retry button, which the constructor added and
            // which stays in place as notices come and go.
            static_cast<QVBoxLayout*>(noticeRow_->layout())->insertWidget(0, notice_);
        }
    }
    noticeRow_->setVisible(state.notice.has_value());
    retry_->setEnabled(state.refreshEnabled);

    rotationCard_->setVisible(state.rotationCard.has_value());
    if (state.rotationCard) {
        const auto mode = state.rotationCard->mode;
        rotationHeading_->setText(State::rotationHeading(mode));
        rotationExplanation_->setText(State::rotationExplanation(mode));
        rotateButton_->setText(State::rotationButtonTitle(mode));
        rotateButton_->setAccessibleName(State::rotationButtonLabel(mode));
        rotateButton_->setEnabled(state.rotationCard->enabled);
        rotating_->setVisible(state.rotationCard->rotating);
    } else if (rotationBox_) {
        // The confirmation belongs to the card.
        rotationBox_->close();
    }
    advice_->setText(state.remoteAdvice.value_or(QString()));
    advice_->setVisible(state.remoteAdvice.has_value());

    if (messageChanged) {
        delete rotationNotice_;
        rotationNotice_ = nullptr;
        if (state.rotationMessage) {
            rotationNotice_ = new PelorinNotice(*state.rotationMessage, PelorinNotice::Kind::info, messageRow_);
            rotationNotice_->setObjectName(u"paired.devices.owner-key.message"_s);
            rotationNotice_->setFocusPolicy(Qt::TabFocus);
            messageColumn_->addWidget(rotationNotice_);
        }
    }
    messageRow_->setVisible(state.rotationMessage.has_value());

    // state.list holds one value, so this text and the card list below are never both made
    // visible.
    empty_->setVisible(state.list == State::List::empty);
    if (devicesChanged) {
        // Cards are replaced as a set: one changed row deletes and rebuilds each of them, in the
        // order of state.devices.
        for (QWidget* card : cards_)
            delete card;
        cards_.clear();
        for (const State::Device& device : state.devices) {
            QWidget* card = makeDeviceCard(device);
            listColumn_->addWidget(card);
            cards_.push_back(card);
        }
    }
    list_->setVisible(state.list == State::List::devices);
}

QWidget* PairedDevicesView::makeDeviceCard(const PairedDevicesViewState::Device& device)
{
    auto* content = new QWidget;
    auto* column = PelorinLayout::column(content, 8);
    auto* top = new QWidget(content);
    auto* topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(0, 0, 0, 0);
    auto* name = new PelorinText(device.name, PelorinTypography::font(14, QFont::DemiBold),
                                 PelorinColorRole::textPrimary, top);
    topRow->addWidget(name, 0, Qt::AlignBaseline);
    topRow->addStretch(1);
    // A revoked device stays in the list but gets this chip, and further down neither the switch
    // nor the revoke button.
    if (device.revoked) {
        auto* chip = new PelorinChip(State::revokedChip(), PelorinChip::Tone::attention, top);
        chip->setObjectName(u"paired.devices."_s + device.id + u".revoked"_s);
        topRow->addWidget(chip);
    }
    column->addWidget(top);
    if (device.paired)
        column->addWidget(PelorinText::wrapping(*device.paired, 11, QFont::Normal, PelorinColorRole::textSecondary, content));
    if (!device.revoked) {
        auto* switchRow = new QWidget(content);
        auto* line = new QHBoxLayout(switchRow);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(new PelorinText(State::switchLabel(), PelorinTypography::font(13, QFont::Normal),
                                        PelorinColorRole::textPrimary, switchRow));
        line->addStretch(1);
        auto* toggle = new QCheckBox(switchRow);
        toggle->setObjectName(u"paired.devices."_s + device.id + u".lead-start"_s);
        toggle->setAccessibleName(State::switchLabel());
        toggle->setAccessibleDescription(State::switchHint(device.name));
        toggle->setChecked(device.canStartAssistant);
        toggle->setEnabled(device.controlsEnabled);
        line->addWidget(toggle);
        // The switch shows the row; a change only asks the store, and the reload moves it.
        const QString id = device.id;
        // Only the id is captured and the row is looked up at the click, so the request uses what
        // the store holds then. If a refresh has just cleared the rows, the click does nothing.
        connect(toggle, &QCheckBox::clicked, this, [this, id, toggle](bool wanted) {
            // Qt has already flipped the box by now, so this flips it back. Ticking an empty box
            // gives wanted = true, the box returns to empty, and it shows a tick only when a
            // reload brings canStartAssistant = true. setChecked() does not emit clicked, so the
            // handler does not call itself.
            toggle->setChecked(!wanted);
            if (const auto row = rowOf(id))
                setCanStartAssistant(*row, wanted);
        });
        column->addWidget(switchRow);

        auto* revokeButton = new QPushButton(State::revokeTitle(), content);
        revokeButton->setObjectName(u"paired.devices."_s + device.id + u".revoke"_s);
        revokeButton->setAccessibleName(State::revokeLabel(device.name));
        revokeButton->setAccessibleDescription(State::revokeHint(device.name));
        pelorinSecondaryAction(revokeButton);
        revokeButton->setEnabled(device.controlsEnabled);
        column->addWidget(revokeButton, 0, Qt::AlignLeft);
        connect(revokeButton, &QPushButton::clicked, this, [this, id] {
            if (const auto row = rowOf(id))
                askToRevoke(*row);
        });
    }
    PelorinCard* card = pelorinCard(content, PelorinCardLevel::surface, 16);
    card->setObjectName(u"paired.devices."_s + device.id);
    return card;
}

std::vector<QWidget*> PairedDevicesView::deviceCards() const
{
    return cards_;
}

// Returns a copy, because a reload replaces the vector that the row sits in. No row, or no store,
// gives nothing.
std::optional<PairedDeviceRow> PairedDevicesView::rowOf(const QString& id) const
{
    if (!store_)
        return std::nullopt;
    for (const PairedDeviceRow& row : store_->rows()) {
        if (row.id() == id)
            return row;
    }
    return std::nullopt;
}

// ---- hooks ----------------------------------------------------------------------------------------

void PairedDevicesView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Qt also sends show events when a minimized window comes back. shown_ is still set then, so
    // the list is not read again.
    if (shown_ || !coordinator_)
        return;
    shown_ = true;
    refresh();
}

void PairedDevicesView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // The counterpart for minimizing: the window system's hide event arrives while isVisible() is
    // still true, and the list and its admission are kept.
    if (!shown_ || isVisible())
        return;
    shown_ = false;
    if (readTask_)
        readTask_->cancel();
    readTask_.reset();
    // Without an admission revoke() and setCanStartAssistant() do nothing, until refresh() takes a
    // new one at the next showing.
    admission_.reset();
    if (store_)
        store_->invalidate();
}

void PairedDevicesView::coordinatorChanged()
{
    if (!coordinator_)
        return;
    const auto host = coordinator_->hosts().selectedHostId();
    const qint64 revision = coordinator_->hosts().connectionRevision();
    // The revision catches a changed connection to the same computer, where the id alone would
    // look unchanged. While hidden the new values are only noted, as the next showing refreshes
    // anyway.
    if (shown_ && (host != seenHost_ || revision != seenRevision_)) {
        // Stored ahead of refresh(), so a change signalled while it runs is not taken for another
        // switch.
        seenHost_ = host;
        seenRevision_ = revision;
        refresh();
    }
    seenHost_ = host;
    seenRevision_ = revision;
    redraw_.request();
}

void PairedDevicesView::announceRotationMessage()
{
    const auto& message = coordinator_->localOwner().ownerRotationMessage();
    if (message == seenRotationMessage_)
        return;
    // Recorded even when the message was removed. The same text appearing again after that counts
    // as new and is spoken again.
    seenRotationMessage_ = message;
    // A message that has just received focus was read by that move.
    if (message && !message->isEmpty() && message != focusedRotationMessage_)
        announcer_.announce(*message);
    // The exemption holds for one change only, so the same message can be announced when it
    // returns later.
    focusedRotationMessage_.reset();
}

// ---- actions --------------------------------------------------------------------------------------

std::optional<PairedDevicesView::Snapshot> PairedDevicesView::snapshot() const
{
    // A fixture coordinator makes no requests unless the caller supplied its own way to make an
    // API.
    if (!coordinator_ || (coordinator_->fixture() && !makeAPI_))
        return std::nullopt;
    HostStore& hosts = coordinator_->hosts();
    const Host host = hosts.selectedHost();
    if (host.baseURL == Host::demo().baseURL)
        return std::nullopt;
    // A missing and an empty token are treated alike: there is no snapshot, so neither a read nor
    // an action starts.
    const std::optional<QString> token = hosts.knownToken(host.id);
    if (!token || token->isEmpty())
        return std::nullopt;
    const qint64 revision = hosts.connectionRevision();
    Snapshot snapshot{host, *token, nullptr, nullptr};
    if (makeAPI_)
        snapshot.api = makeAPI_(host, *token);
    else
        snapshot.api = std::make_shared<PairedDevicesAPI>(
            host, *token, DeviceAccessTransport(coordinator_->transports()->dataTransport(host)));
    const DeskSitePointer<DeskPairedDevicesSite> coordinator = coordinator_;
    // Holds copies and a guarded coordinator but not the view, so the store can still ask after
    // the view is gone.
    snapshot.isCurrent = [coordinator, host, revision, token = *token] {
        if (!coordinator)
            return false;
        const HostStore& now = coordinator->hosts();
        const Host selected = now.selectedHost();
        // Each part must match the moment of the snapshot. If the computer is renamed while a read
        // is out, the id is the same but the name is not, and the read is refused. A token that
        // has since been removed compares unequal too.
        return selected.id == host.id && selected.name == host.name && selected.baseURL == host.baseURL &&
               now.connectionRevision() == revision && now.knownToken(host.id) == token;
    };
    return snapshot;
}

void PairedDevicesView::refresh()
{
    if (readTask_)
        readTask_->cancel();
    readTask_.reset();
    if (!store_)
        return;
    // Must come before the admission is taken, since an admission from before it would already be
    // stale and the load would end without a request. It also clears the old computer's rows at
    // once, whether or not a new read can start.
    store_->invalidate();
    admission_ = store_->currentAdmission();
    readLocalHost();
    auto resolved = snapshot();
    // With no snapshot the store stays as invalidate() left it: no rows, no check time and not
    // loading.
    if (!resolved)
        return;
    // A new source for each read, so cancelling the previous one does not reach this one.
    readTask_.emplace();
    spawn(&pairedDevicesLoad, QPointer<PairedDevicesStore>(store_), *admission_, resolved->api, resolved->isCurrent,
          readTask_->token());
}

void PairedDevicesView::askToRevoke(const PairedDeviceRow& row)
{
    // One question at a time: while it is open, a second request is ignored and the first device
    // stays the one being asked about.
    if (revokeBox_)
        return;
    // Keeps the row itself, because the list may be reloaded while the question is open.
    pendingRevoke_ = row;
    revokeBox_ = devicesConfirmation(
        this, State::revokeQuestion(), State::revokeMessage(row.device.name), State::revokeConfirm(),
        State::revokeKeep(), u"paired.devices.revoke-confirmation"_s,
        [this] {
            // Copied out first: revoke() takes the row by reference and begins by resetting
            // pendingRevoke_, which would destroy the row it was given.
            if (const auto pending = pendingRevoke_)
                revoke(*pending);
        },
        [this] { pendingRevoke_.reset(); });
    revokeBox_->open();
}

void PairedDevicesView::revoke(const PairedDeviceRow& row)
{
    pendingRevoke_.reset();
    if (!admission_ || !store_)
        return;
    // Taken at the confirmation and not when the question opened, so the request goes to the
    // computer and token selected now, together with the current admission.
    auto resolved = snapshot();
    if (!resolved)
        return;
    spawn(&pairedDevicesRevoke, QPointer<PairedDevicesView>(this), QPointer<PairedDevicesStore>(store_), *admission_,
          row, std::make_shared<Snapshot>(std::move(*resolved)));
}

void PairedDevicesView::revoked(const Snapshot& snapshot, const PairedDeviceRow& row)
{
    if (!coordinator_)
        return;
    const LocalOwnerConnector& owner = coordinator_->localOwner();
    // Three answers for the announcement: none when rotation is unsupported on that computer, true
    // when it is the local one, false when it is another. An unknown local id compares unequal and
    // so gives false.
    std::optional<bool> rotatesHere;
    if (owner.ownerRotationUnsupportedHostID() != snapshot.host.id) {
        rotatesHere = localHostID_ == snapshot.host.id;
        if (*rotatesHere) {
            // Drawn at once and not on a later turn, since placeFocus() skips a heading whose card
            // is not visible yet.
            render();
            placeFocus(Focus::rotation);
        }
    }
    announcer_.announce(State::revokedAnnouncement(row.device.name, rotatesHere));
}

void PairedDevicesView::setCanStartAssistant(const PairedDeviceRow& row, bool enabled)
{
    // Fails quietly like a revoke. The switch has already gone back to the stored value, so
    // nothing on screen claims a change that was not sent.
    if (!admission_ || !store_)
        return;
    auto resolved = snapshot();
    if (!resolved)
        return;
    spawn(&pairedDevicesSwitch, QPointer<PairedDevicesStore>(store_), *admission_, row.device.id, enabled,
          resolved->api, resolved->isCurrent);
}

void PairedDevicesView::askToRotate()
{
    // The card may have left the drawn state, and with it the reason to ask; an open question is
    // not doubled either.
    if (rotationBox_ || !state_.rotationCard)
        return;
    confirmRotation_ = true;
    rotationBox_ = devicesConfirmation(this, State::rotationQuestion(), State::rotationMessageText(),
                                       State::rotationConfirm(), State::rotationKeep(),
                                       u"paired.devices.rotation-confirmation"_s, [this] { rotateOwnerKey(); },
                                       [this] { confirmRotation_ = false; });
    rotationBox_->open();
}

void PairedDevicesView::rotateOwnerKey()
{
    confirmRotation_ = false;
    // Needs no admission and no snapshot: rotation runs through the coordinator and not through
    // the store, so a refresh meanwhile does not make it stale.
    spawn(&pairedDevicesRotate, QPointer<PairedDevicesView>(this), coordinator_);
}

void PairedDevicesView::readLocalHost()
{
    // Runs beside the device read and not ahead of it, so the rotation card may settle after the
    // list does.
    if (coordinator_)
        spawn(&pairedDevicesLocalHost, QPointer<PairedDevicesView>(this), coordinator_);
}

void PairedDevicesView::placeFocus(Focus focus)
{
    focus_ = focus;
    QWidget* target = focus == Focus::rotation ? static_cast<QWidget*>(rotationHeading_)
                                               : static_cast<QWidget*>(rotationNotice_);
    // The notice is null while there is no message. isVisibleTo() asks only whether the target is
    // hidden within this view, so focus can be placed even while the whole view is on a hidden
    // page.
    if (!target || !target->isVisibleTo(this))
        return;
    target->setFocus(Qt::OtherFocusReason);
    // Sent explicitly because setFocus() reports nothing when the target already has the focus, as
    // with a second revoke while the heading is still focused.
    QAccessibleEvent moved(target, QAccessible::Focus);
    QAccessible::updateAccessibility(&moved);
}

void PairedDevicesView::dismissMessage()
{
    if (coordinator_)
        coordinator_->localOwner().setOwnerRotationMessage(std::nullopt);
}

} // namespace pelorin
