/*
 * Shows one selected computer's dashboard readings as a column of sections, keeps those readings
 * fresh, and hosts the add/edit computer sheet. Data goes one way: refresh() has the shared store
 * load, the store's change signal asks for a redraw on the next turn, and redraw() derives a frame
 * state from the store and hands the snapshot to the sections. Desk and host changes pass through
 * deskChanged(), which compares binding strings to notice another computer or connection. Showing
 * the widget registers it as a reader of the store and starts the read and redraw loops; hiding or
 * destroying it undoes that through leave(). Coroutines and callbacks can outlast the widget, so
 * they test a QPointer before touching it.
 */
#include "desktop/machines/views/DashboardMachineSections.h"

#include "client/networking/DashboardAPI.h"
#include "client/networking/MacGatewayTransportHub.h"
#include "client/networking/RavlinAPI.h"
#include "client/store/HostStore.h"
#include "design/DesignAccessibility.h"
#include "client/core/async/OncePerTurn.h"
#include "design/DesktopNotice.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinLayout.h"
#include "design/PelorinLoadingState.h"
#include "design/PelorinNotice.h"
#include "design/PelorinSheetKeys.h"
#include "design/PelorinText.h"
#include "desktop/today/views/TodayViewState.h"
#include "desktop/machines/AddComputerForm.h"
#include "desktop/machines/DashboardMachineFrameState.h"
#include "desktop/machines/views/AddComputerView.h"
#include "desktop/machines/views/UsageAccountsSection.h"
#include "desktop/machines/views/UsageSectionWidgets.h"
#include "desktop/machines/views/UsageSpendSection.h"

#include <QDialog>
#include <QHideEvent>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

// The reading task checks this often, and reads when the last read of its binding is older than
// the store's read window.
constexpr std::chrono::seconds machineCheckInterval{60};
constexpr std::chrono::seconds machineRedrawInterval{30};
constexpr int machinePlaceholderHeight = 220;
// Handed to the loading placeholder together with a callback that starts another read.
constexpr std::chrono::seconds machineSlowAfter{12};

// Whole milliseconds since the epoch, in UTC; the duration cast drops anything finer.
QDateTime machineDate(WallClock::time_point now)
{
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count(), Qt::UTC);
}

// The sheet's window: closing it any way asks the sheet first, so typing is never dropped
// without the discard question.
class MachineSheetDialog : public QDialog {
public:
    using QDialog::QDialog;
    // Null when the sheet was opened without a form, and again once the view is destroyed;
    // reject() then closes the dialog directly.
    QPointer<AddComputerView> view;

    // Escape and the window's close button both arrive here, because QDialog sends them through
    // reject(). With a form present nothing closes yet: the view either emits `dismissed`, which
    // leads to dismiss(), or opens its question and the dialog stays up.
    void reject() override
    {
        if (view)
            view->close();
        else
            QDialog::reject();
    }
    // Calls the base version on purpose. Going through the override would ask the view to close
    // again, and the view's `dismissed` would lead straight back here.
    void dismiss() { QDialog::reject(); }
};

} // namespace

DashboardMachineSections::DashboardMachineSections(DeskMachinesSite& coordinator, std::vector<Part> parts,
                                                   DashboardStore& store, Options options, QWidget* parent)
    : QWidget(parent), coordinator_(coordinator), parts_(std::move(parts)), store_(store),
      options_(std::move(options)),
      task_([this](DeskPlaceKey<QString> key, CancellationToken token) { return run(std::move(key), std::move(token)); })
{
    setObjectName(u"dashboard.machines"_s);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    column_ = PelorinLayout::column(this, 24);
    column_->setAlignment(Qt::AlignTop);
    // Set before the signals are connected, so the first deskChanged() compares against the
    // binding the view was built with and does not mistake it for a change.
    lastBinding_ = bindingID();
    makeSections();

    // Drawn on the next turn: a change may come while a window above is being torn down.
    connect(&store_, &DashboardStore::changed, this, [this] { drawSoon_.request(); });
    coordinator_.followChanges(this, [this] { deskChanged(); });
    connect(&coordinator_.hosts(), &HostStore::changed, this, &DashboardMachineSections::deskChanged);
    redraw();
}

DashboardMachineSections::~DashboardMachineSections()
{
    // The sheet goes first and without its finished handler acting, then the loops stop and the
    // reader is removed. leave() may already have run from hideEvent(); its `registered_` test
    // keeps the reader from being removed twice.
    closeSheet();
    leave();
}

QString DashboardMachineSections::bindingID() const
{
    const HostStore& hosts = coordinator_.hosts();
    return bindingID(hosts.selectedHostId(), hosts.connectionRevision());
}

QString DashboardMachineSections::bindingID(const std::optional<QUuid>& selectedHostId, qint64 connectionRevision)
{
    return TodayScreen::bindingID(selectedHostId, connectionRevision);
}

QDateTime DashboardMachineSections::now() const
{
    return machineDate(coordinator_.wall().now());
}

// ---- reading ---------------------------------------------------------------------------------------

std::optional<DashboardMachineAccess> DashboardMachineSections::selectedAccess() const
{
    // A weak pointer, because the access and its `isCurrent` closure are handed to loads and forms
    // that may outlive the host store.
    const QPointer<HostStore> hosts(&coordinator_.hosts());
    const Host host = hosts->selectedHost();
    if (host.baseURL == Host::demo().baseURL)
        return std::nullopt;
    const std::optional<QString> token = hosts->knownToken(host.id);
    // A token that cannot travel in a header is no token.
    if (!token || token->isEmpty() || !RavlinAPI::usableToken(*token))
        return std::nullopt;
    const qint64 revision = hosts->connectionRevision();
    DashboardMachineAccess access{host, *token, transportFor(host), revision, {}};
    // Compares the whole host, the revision and the token with the values captured here. If the
    // token is replaced while a load runs, this turns false even though the host id is unchanged,
    // so a late result can be told from a current one.
    access.isCurrent = [hosts, host, revision, token = *token] {
        return hosts && hosts->selectedHost() == host && hosts->connectionRevision() == revision &&
               hosts->knownToken(host.id) == token;
    };
    return access;
}

GatewayDataTransport DashboardMachineSections::transportFor(const Host& host) const
{
    if (options_.transport)
        return options_.transport(host);
    return coordinator_.transports()->dataTransport(host);
}

QCoro::Task<> DashboardMachineSections::refresh(CancellationToken cancel)
{
    // Weak pointers are taken up front, since this coroutine may still be suspended when the view
    // or the store goes away. After the final co_await no member is touched.
    const QPointer self(this);
    const QPointer<DashboardStore> store = storeAlive_;
    if (!store)
        co_return;
    // A fixture desk has no gateway to read, so the store is emptied unless a replacement client
    // was supplied. Even with one, a selected host and usable token are still needed below.
    if (coordinator_.fixture() && !options_.makeAPI) {
        store->invalidate();
        co_return;
    }
    const std::optional<DashboardMachineAccess> access = selectedAccess();
    if (!access) {
        store->invalidate();
        co_return;
    }
    std::shared_ptr<const DashboardServing> api;
    if (options_.makeAPI)
        api = options_.makeAPI(access->host, access->token);
    else
        api = std::make_shared<DashboardAPI>(access->host, access->token, access->transport);
    // Copied into locals, which live in the coroutine's frame until the load finishes, so they
    // stay valid however load() takes its arguments and whatever becomes of the view.
    const Host host = access->host;
    const QString binding = bindingID();
    const DashboardStore::IsCurrent isCurrent = access->isCurrent;
    const std::chrono::milliseconds deadline = TodayScreen::readDeadline;
    co_await store->load(host, binding, api, deadline, isCurrent, cancel);
}

void DashboardMachineSections::startRefresh()
{
    scope_.spawn(&DashboardMachineSections::refreshTask);
}

QCoro::Task<> DashboardMachineSections::refreshTask()
{
    co_await refresh(scope_.token());
}

// One run serves one key. A new binding or visibility comes in as a new key through task_.show(),
// so `key.id` stays fixed for the whole loop.
QCoro::Task<> DashboardMachineSections::run(DeskPlaceKey<QString> key, CancellationToken token)
{
    const QPointer self(this);
    if (!key.visible)
        co_return;
    ContinuousClock& clock = coordinator_.continuous();
    while (!token.isCancelled()) {
        const QDateTime now = this->now();
        // The check asks the store, which other readers share, so a recent read by anyone counts.
        // With a 60 s check and a 50 s window, a manual retry about 30 s before a check makes that
        // check skip; the next one finds the reading about 90 s old and reads.
        if (storeAlive_ && store_.shouldRead(key.id, now, TodayScreen::readWindow)) {
            co_await refresh(token);
            // The view may have been destroyed during the read, so `self` is tested before the
            // loop condition or any member is used again.
            if (!self)
                co_return;
        }
        if (token.isCancelled())
            co_return;
        const Slept slept = co_await clock.sleepFor(machineCheckInterval, token);
        if (!self || slept == Slept::cancelled)
            co_return;
    }
}

// Redraws without reading, so that ages shown relative to now() keep moving while the store is
// quiet. It sleeps first, since showEvent() already draws once when it starts this loop.
QCoro::Task<> DashboardMachineSections::redrawEvery(CancellationToken token)
{
    const QPointer self(this);
    WallClock& wall = coordinator_.wall();
    for (;;) {
        const Slept slept = co_await wall.sleepFor(machineRedrawInterval, token);
        if (!self || slept == Slept::cancelled || token.isCancelled())
            co_return;
        redraw();
    }
}

// ---- showing and leaving ---------------------------------------------------------------------------

void DashboardMachineSections::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A show event can come without a leave() before it, as when a minimised window is restored.
    // The flag keeps the view from registering as a reader twice.
    if (!registered_ && storeAlive_) {
        registered_ = true;
        store_.addReader(readerID_);
    }
    // The second value becomes `key.visible`: when the desk's places may not read, run() returns
    // at once, and deskChanged() passes a fresh key when that changes.
    task_.show({bindingID(), coordinator_.placeLoopsRun()});
    if (!redraws_.isRunning()) {
        redraws_.start([this](CancellationToken token) { return redrawEvery(std::move(token)); });
        // Shown again after a while: the ages move on at once.
        redraw();
    }
}

void DashboardMachineSections::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A minimised window keeps its readers; the desk's visibility pauses the reads instead.
    if (event->spontaneous())
        return;
    leave();
}

// Reached from both hideEvent() and the destructor, so each step has to tolerate being repeated.
void DashboardMachineSections::leave()
{
    task_.hide();
    redraws_.cancel();
    if (!registered_)
        return;
    registered_ = false;
    // The last reader to leave drops the reading, so the next screen starts afresh.
    if (storeAlive_ && store_.removeReader(readerID_))
        store_.invalidate();
}

// The binding joins host id and connection revision, so a reconnect of the same computer counts as
// a change too: the id stays, but a revision going from 3 to 4 gives a different string. The
// per-binding state is then told, and the sheet is matched to what that state says.
void DashboardMachineSections::deskChanged()
{
    const QString binding = bindingID();
    if (binding != lastBinding_) {
        lastBinding_ = binding;
        state_.bindingChanged();
        syncSheet();
    }
    // Only a task already shown gets the new key; otherwise a desk change would start reads for a
    // hidden view.
    if (task_.isShown())
        task_.show({binding, coordinator_.placeLoopsRun()});
    drawSoon_.request();
}

// ---- state and sheet -------------------------------------------------------------------------------

void DashboardMachineSections::stateChanged()
{
    syncSheet();
    redraw();
}

// An open sheet is closed first because syncSheet() leaves an existing dialog alone; without that,
// asking to edit another computer would keep the old form on screen.
void DashboardMachineSections::presentSheet(std::optional<ComputeHost> existing)
{
    state_.addingComputer = true;
    state_.editingComputer = std::move(existing);
    closeSheet();
    stateChanged();
}

AddComputerView* DashboardMachineSections::sheet() const
{
    // The cast holds because syncSheet() is the one place that sets `sheetDialog_` to a dialog,
    // and it makes a MachineSheetDialog.
    return sheetDialog_ ? static_cast<MachineSheetDialog*>(sheetDialog_.data())->view.data() : nullptr;
}

// Brings the dialog in line with `addingComputer`, and does nothing when they already agree, so it
// can be called after any state change.
void DashboardMachineSections::syncSheet()
{
    if (!state_.addingComputer) {
        closeSheet();
        return;
    }
    if (sheetDialog_)
        return;
    auto* dialog = new MachineSheetDialog(this);
    pelorinSheetKeys(dialog);
    dialog->setObjectName(u"dashboard.computer.sheet"_s);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    // Without a usable token for the selected computer the sheet stays empty.
    if (const std::optional<DashboardMachineAccess> access = selectedAccess()) {
        const QPointer self(this);
        // The form gets its own copies of the access and of the computer being edited. Since it
        // can outlive both sheet and view, its callback checks the view before starting a read.
        AddComputerForm::Inputs inputs{access->host,     access->token, access->transport, state_.editingComputer,
                                       access->isCurrent, [self] {
                                           if (self)
                                               self->startRefresh();
                                       }};
        auto* view = new AddComputerView(AddComputerForm::make(std::move(inputs)), dialog);
        dialog->view = view;
        // Connected to dismiss(), not reject(), which would ask the view all over again.
        connect(view, &AddComputerView::dismissed, dialog, &MachineSheetDialog::dismiss);
        layout->addWidget(view);
    }
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        // closeSheet() clears the pointer before it hides a dialog, so a replaced dialog that
        // finishes late fails this test and cannot reset `addingComputer` for its successor.
        if (sheetDialog_ != dialog)
            return;
        sheetDialog_.clear();
        state_.addingComputer = false;
        drawSoon_.request();
    });
    // Stored before opening, so a syncSheet() reached while the dialog is being shown finds it and
    // does not make a second one. open() returns at once; the end of the sheet is learned from
    // `finished`.
    sheetDialog_ = dialog;
    dialog->open();
}

// Takes the sheet down from the program's side: hide() bypasses reject(), so the form is not
// asked. The pointer is cleared first, which also makes the finished handler ignore this dialog.
void DashboardMachineSections::closeSheet()
{
    if (!sheetDialog_)
        return;
    QPointer<QDialog> dialog = sheetDialog_;
    sheetDialog_.clear();
    dialog->hide();
    dialog->deleteLater();
}

// ---- drawing ---------------------------------------------------------------------------------------

void DashboardMachineSections::redraw()
{
    if (!storeAlive_)
        return;
    const DashboardMachineFrameState next = DashboardMachineFrameState::make(
        store_.snapshot(), store_.loading(), store_.message(), coordinator_.fixture());

    // The placeholder keeps its slow clock while it stays; everything else above the sections
    // is drawn afresh when it changes.
    if (!shownFrame_ || shownFrame_->placeholder != next.placeholder || shownFrame_->notice != next.notice ||
        shownFrame_->info != next.info) {
        // Kept only if the old frame and the new one both want a placeholder and the widget
        // exists. If just the notice changes during loading, the placeholder stays and only the
        // status block below is rebuilt.
        const bool keepPlaceholder = shownFrame_ && shownFrame_->placeholder && next.placeholder && placeholder_;
        if (!keepPlaceholder && placeholder_) {
            // Until its deferred deletion the widget remains in the column, but a hidden widget
            // takes no room in a layout, so the new ones can be inserted right away.
            placeholder_->hide();
            placeholder_->deleteLater();
            placeholder_ = nullptr;
        }
        if (status_) {
            status_->hide();
            status_->deleteLater();
            status_ = nullptr;
        }
        if (next.placeholder && !placeholder_) {
            const QPointer self(this);
            auto* loading = new PelorinLoadingState(DashboardMachineFrameState::loadingTitle(),
                                                    &coordinator_.continuous(), machineSlowAfter, [self] {
                                                        if (self)
                                                            self->startRefresh();
                                                    });
            loading->setObjectName(u"dashboard.machines.loading"_s);
            loading->setFixedHeight(machinePlaceholderHeight);
            placeholder_ = loading;
            column_->insertWidget(0, loading);
        }
        if (next.notice || next.info) {
            // Made without a parent; inserting it into the column below gives it to this widget.
            status_ = new QWidget;
            QVBoxLayout* status = PelorinLayout::column(status_, 12);
            if (next.notice) {
                auto* notice = new PelorinNotice(
                    next.notice->text, next.notice->error ? PelorinNotice::Kind::error : PelorinNotice::Kind::warning,
                    status_);
                notice->setObjectName(u"dashboard.machines.message"_s);
                status->addWidget(notice);
                if (next.notice->tryAgain) {
                    auto* retry = new QPushButton(DashboardMachineFrameState::tryAgainTitle(), status_);
                    retry->setObjectName(u"dashboard.machines.tryAgain"_s);
                    pelorinSecondaryAction(retry);
                    connect(retry, &QPushButton::clicked, this, &DashboardMachineSections::startRefresh);
                    status->addWidget(retry, 0, Qt::AlignLeft);
                }
            }
            if (next.info) {
                auto* info = new DesktopNotice(*next.info, PelorinNotice::Kind::info, status_);
                info->setObjectName(u"dashboard.machines.info"_s);
                status->addWidget(info);
            }
            // Keeps the order placeholder, status, sections: index 1 when a placeholder holds slot
            // 0, otherwise the top.
            column_->insertWidget(placeholder_ ? 1 : 0, status_);
        }
    }
    shownFrame_ = next;

    // The section widgets are hidden and not destroyed, so they keep what they hold until a
    // reading returns.
    if (!next.sections) {
        sections_->hide();
        return;
    }
    const QDateTime now = this->now();
    // Dereferencing the snapshot relies on the frame state asking for sections only when the store
    // has a reading. All sections get the same `now`, so their ages agree.
    for (const auto& [part, section] : made_)
        section->setReading(*store_.snapshot(), now);
    sections_->show();
}

void DashboardMachineSections::makeSections()
{
    // Made once, hidden until there is a reading: each keeps its own widgets between readings.
    sections_ = new QWidget(this);
    sections_->setObjectName(u"dashboard.machines.sections"_s);
    sections_->hide();
    QVBoxLayout* sections = PelorinLayout::column(sections_, 24);
    // Sections appear in the order of `parts_`. A part that yields no widget is skipped: with
    // accounts and computers requested but no computers factory, `made_` holds accounts alone.
    for (const Part part : parts_) {
        DashboardMachineSection* made = nullptr;
        switch (part) {
        case Part::accounts:
            made = new UsageAccountsSection(sections_);
            break;
        case Part::spend:
            made = new UsageSpendSection(sections_);
            break;
        case Part::computers:
            // The factory runs inside the frame's constructor, before the change signals are
            // connected and before the first redraw, so it should expect no reading to have been
            // handed out yet.
            if (options_.computers)
                made = options_.computers(*this, sections_);
            break;
        }
        if (!made)
            continue;
        sections->addWidget(made);
        made_.emplace_back(part, made);
    }
    // Added last, which is why redraw() can insert the placeholder and status at fixed positions
    // above it.
    column_->addWidget(sections_);
}

// ---- headings --------------------------------------------------------------------------------------

QWidget* DashboardMachineSections::sectionTitle(const QString& title, const QString& detail, QWidget* parent)
{
    auto* heading = new QWidget(parent);
    QVBoxLayout* column = PelorinLayout::column(heading, 4);
    PelorinText* titleText =
        PelorinText::wrapping(title, 17, QFont::DemiBold, PelorinColorRole::textPrimary, heading);
    // Only the title is marked as a heading; the detail line below it stays ordinary text for
    // assistive tools.
    setAccessibleTreatment(titleText, AccessibleTreatment::heading);
    column->addWidget(titleText);
    column->addWidget(PelorinText::wrapping(detail, 12, QFont::Normal, PelorinColorRole::textSecondary, heading));
    return heading;
}

} // namespace pelorin
