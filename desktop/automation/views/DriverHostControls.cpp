/*
 * Assembles one computer's control screen and keeps it in line with the driver store, the runtime
 * store and the start form. A change in one of them asks redraw_ for a render(), which turns the
 * current store values into rows for each panel and then has place() put the wanted panels in
 * order. Requests from the panels come back as ids or keys, are looked up in the current data, and
 * start tasks that run on after the handler returns. Those tasks hold guarded pointers, because
 * the screen or the store may be gone when they resume.
 */
#include "desktop/automation/views/DriverHostControls.h"

#include "client/core/async/TaskScope.h"
#include "client/store/DriverRuntimeStore.h"
#include "design/Announcer.h"
#include "design/PelorinCard.h"
#include "design/PelorinNotice.h"
#include "desktop/automation/DriverControlActions.h"
#include "desktop/automation/DriverControlPresentation.h"
#include "desktop/automation/DriverStartForm.h"
#include "desktop/automation/views/DriverHostHeader.h"
#include "desktop/automation/views/DriverHostPanels.h"
#include "desktop/automation/views/DriverPanel.h"
#include "desktop/automation/views/DriverProfileEditor.h"
#include "desktop/automation/views/DriverRecoveryPanel.h"
#include "desktop/automation/views/DriverStartPanel.h"

#include <QVBoxLayout>

namespace pelorin {
namespace {

using namespace Qt::StringLiterals;
namespace State = DriverHostControlsState;
using Panel = State::Panel;

// The text is the one for a panel that can be configured; render() later replaces the note of the
// profiles panel to match the store.
DriverPanel* framedPanel(Panel panel, QWidget* content, QWidget* parent)
{
    const State::PanelText text = State::panelText(panel, true);
    return new DriverPanel(text.title, text.note, content, parent);
}

} // namespace

DriverHostControls::DriverHostControls(DriverRuntimeStore& store, DesktopServices& services, Announcer& announcer,
                                       WallClock& clock, QWidget* parent)
    : QWidget(parent), store_(store), services_(services), announcer_(announcer), clock_(clock),
      form_(std::make_unique<DriverStartForm>(store, clock)), redraw_(this, [this] { render(); })
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* inside = new QWidget;
    column_ = new QVBoxLayout(inside);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(16);
    outer->addWidget(pelorinCard(inside, PelorinCardLevel::surface, 16));
    outer->addStretch(1);

    // The header stays at index 0 of the column for good; place() counts on that when it inserts
    // the panels from index 1.
    header_ = new DriverHostHeader(inside);
    column_->addWidget(header_);
    start_ = new DriverStartPanel(store, *form_, services, inside);
    runs_ = new DriverHostRunsPanel(store, inside);
    accounts_ = new DriverHostAccountsPanel(services, inside);
    profiles_ = new DriverHostProfilesPanel(inside);
    recovery_ = new DriverRecoveryPanel(inside);
    operations_ = new DriverHostOperationsPanel(services, inside);
    // Every panel gets its frame once and starts hidden. place() looks frames up with at(), so
    // each framed panel it can be asked for must be in this list.
    for (auto [panel, content] : {std::pair<Panel, QWidget*>{Panel::start, start_}, {Panel::runs, runs_},
                                  {Panel::accounts, accounts_}, {Panel::profiles, profiles_},
                                  {Panel::recovery, recovery_}, {Panel::operations, operations_}}) {
        auto* frame = framedPanel(panel, content, inside);
        frame->hide();
        frames_[panel] = frame;
    }

    connect(header_, &DriverHostHeader::checkRequested, this,
            [this] { spawn(&DriverHostControls::refreshTask, QPointer<DriverRuntimeStore>(&store_)); });
    connect(runs_, &DriverHostRunsPanel::rowPressed, this, &DriverHostControls::selectRun);
    // The row sends only a key, which is matched against the options as they are now. An account
    // that has gone since the row was drawn matches nothing, and the press does nothing.
    connect(accounts_, &DriverHostAccountsPanel::checkRequested, this, [this](const QString& key) {
        if (!store_.options())
            return;
        for (const auto& account : store_.options()->accounts)
            if (account.id() == key)
                return checkAccount(account);
    });
    connect(profiles_, &DriverHostProfilesPanel::editRequested, this, [this](const QString& id) {
        if (!store_.options())
            return;
        for (const auto& entry : store_.options()->profiles)
            if (entry.profile.id == id)
                return edit(entry.profile);
    });
    connect(profiles_, &DriverHostProfilesPanel::addRequested, this,
            [this] { edit(DriverControlPresentation::newProfile()); });
    // Searches the operations on show, not those only counted as hidden.
    connect(operations_, &DriverHostOperationsPanel::checkRequested, this, [this](const QString& id) {
        for (const auto& operation : DriverControlPresentation::operations(store_).shown)
            if (operation.request.id == id)
                return check(operation);
    });
    connect(recovery_, &DriverRecoveryPanel::changeRequested, this, &DriverHostControls::setRecovery);

    connect(&store_, &DriverRuntimeStore::changed, this, [this] { redraw_.request(); });
    connect(&store_.runtime(), &RuntimeStore::changed, this, [this] { redraw_.request(); });
    connect(form_.get(), &DriverStartForm::changed, this, [this] { redraw_.request(); });
    // The first render is direct, so the screen is filled before any signal arrives. It comes last
    // because it uses the panels and frames made above.
    render();
}

DriverHostControls::~DriverHostControls()
{
    // A start being sent finishes in its own time: the form goes once it is done.
    if (form_->submitting()) {
        // release() keeps form_ from deleting the form along with this widget. The form has no
        // parent, so it deletes itself at the first `changed` that finds submitting() false.
        // deleteLater() is needed because that signal is still being emitted by the form.
        DriverStartForm* form = form_.release();
        QObject::connect(form, &DriverStartForm::changed, form, [form] {
            if (!form->submitting())
                form->deleteLater();
        });
    }
}

QDateTime DriverHostControls::now() const
{
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now().time_since_epoch()).count(), Qt::UTC);
}

// Refreshes the contents first and places the panels last, so a panel that appears already holds
// current values.
void DriverHostControls::render()
{
    // Read once, so every row of this pass is judged against the same instant.
    const QDateTime at = now();
    const QString name = store_.host().displayName();
    const auto sent = DriverControlPresentation::operations(store_);
    const bool unresolved = State::hasUnresolved(sent.shown);
    const auto& options = store_.options();
    order_ = State::panelOrder(unresolved, options.has_value(), store_.recoveryAfterRestarts().has_value());

    header_->setState(DriverHostHeaderState::make(store_));

    // checking_ goes along so that a row can tell whether its own check is still running.
    std::vector<State::OperationRow> operationRows;
    for (const auto& operation : sent.shown)
        operationRows.push_back(State::operationRow(operation, checking_));
    operations_->setRows(operationRows, int(sent.hidden));

    if (options) {
        start_->render(at);
        runs_->render(selectedRun_);
        std::vector<State::AccountRow> accountRows;
        const bool canRefresh = store_.canRefreshAccount(at);
        for (const auto& account : options->accounts)
            accountRows.push_back(State::accountRow(account, at, canRefresh, name));
        accounts_->setRows(accountRows);
        std::vector<State::ProfileRow> profileRows;
        // One answer serves the rows, the add button and the panel's note, so they cannot disagree
        // within a pass. Adding also needs at least one editable account.
        const bool canConfigure = store_.canConfigure();
        for (const auto& entry : options->profiles)
            profileRows.push_back(State::profileRow(
                entry, DriverControlPresentation::summary(entry.profile, options->accounts).line(), canConfigure,
                name));
        profiles_->setRows(profileRows,
                           canConfigure && !DriverControlPresentation::editableAccounts(options).empty());
        frames_.at(Panel::profiles)->setDetail(State::panelText(Panel::profiles, canConfigure).note);
    } else {
        // Made on the first render without options and reused afterwards. It must exist before
        // place() meets Panel::optionsNotice, which adds the pointer as it stands.
        if (!optionsNotice_)
            optionsNotice_ = new PelorinNotice(State::optionsNotice(name), PelorinNotice::Kind::info, this);
    }
    // The control can be used only while the store is fresh and not busy.
    if (const auto recovery = store_.recoveryAfterRestarts())
        recovery_->setState(*recovery, store_.fresh() && !store_.busy());
    place();
}

// Turns order_ into a list of widgets and changes the layout only if that list differs from the
// one in place. A new Panel value needs a case here, or it is never shown.
void DriverHostControls::place()
{
    std::vector<QWidget*> wanted;
    for (Panel panel : order_) {
        switch (panel) {
        case Panel::operations:
            wanted.push_back(frames_.at(Panel::operations));
            break;
        case Panel::optionsNotice:
            wanted.push_back(optionsNotice_);
            break;
        case Panel::start:
            wanted.push_back(frames_.at(Panel::start));
            break;
        case Panel::runs:
            wanted.push_back(frames_.at(Panel::runs));
            break;
        case Panel::accounts:
            wanted.push_back(frames_.at(Panel::accounts));
            break;
        case Panel::profiles:
            wanted.push_back(frames_.at(Panel::profiles));
            break;
        case Panel::recovery:
            wanted.push_back(frames_.at(Panel::recovery));
            break;
        }
    }
    // Most redraws change values, not order. Leaving here spares the widgets a hide and show,
    // which would take keyboard focus away from a field in use.
    if (wanted == placed_)
        return;
    // All old panels leave before any new one enters, so only the header precedes the insertion
    // point. Operations, start and runs then land at 1, 2 and 3.
    for (QWidget* widget : placed_) {
        column_->removeWidget(widget);
        widget->hide();
    }
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        column_->insertWidget(int(i) + 1, wanted[i]);
        wanted[i]->show();
    }
    placed_ = wanted;
}

// Pressing the selected run again clears the selection. No store changes here, so the method
// renders by itself.
void DriverHostControls::selectRun(const RuntimeIdentity& identity)
{
    if (selectedRun_ == identity)
        selectedRun_.reset();
    else
        selectedRun_ = identity;
    render();
}

void DriverHostControls::edit(const DriverProfile& profile)
{
    // One editor at a time: a request made while one is open is dropped, not queued.
    if (editor_)
        return;
    auto* editor = new DriverProfileEditor(store_, profile, this);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->setWindowModality(Qt::WindowModal);
    editor_ = editor;
    editor->open();
}

void DriverHostControls::check(const SavedRuntimeOperation& operation)
{
    const QString id = operation.request.id;
    // Tested and filled in one step, so a second click starts no second read.
    if (!checking_.insert(id).second)
        return;
    // Shows the row as being checked before the read begins. The id stays in checking_ until
    // checkTask() takes it out.
    render();
    spawn(&DriverHostControls::checkTask, QPointer<DriverHostControls>(this),
          QPointer<DriverRuntimeStore>(&store_), id, store_.host());
}

void DriverHostControls::checkAccount(const DriverAccountCapability& account)
{
    // The time passed is that of the request, not of the moment the task gets to use it.
    spawn(&DriverHostControls::checkAccountTask, QPointer<DriverRuntimeStore>(&store_), account, now());
}

void DriverHostControls::setRecovery(bool enabled)
{
    spawn(&DriverHostControls::recoveryTask, QPointer<DriverHostControls>(this), QPointer<DriverRuntimeStore>(&store_),
          enabled);
}

// The tasks take their arguments by value, since a reference could dangle once the coroutine is
// suspended.
QCoro::Task<> DriverHostControls::refreshTask(QPointer<DriverRuntimeStore> store)
{
    if (store)
        co_await store->refresh(std::nullopt);
}

QCoro::Task<> DriverHostControls::checkTask(QPointer<DriverHostControls> screen, QPointer<DriverRuntimeStore> store,
                                            QString id, Host host)
{
    if (store) {
        // The runtime store outlives every driver store, but not necessarily this await.
        QPointer<RuntimeStore> runtime(&store->runtime());
        co_await runtime->reconcile(id, host);
    }
    // The screen may have closed during the wait. If it is still there, the id is removed even
    // when the store was already gone and nothing was read; otherwise the row would stay marked
    // and refuse further checks.
    if (!screen)
        co_return;
    screen->checking_.erase(id);
    screen->render();
}

// Holds its own copy of the account, as the store's options may be replaced during the wait.
QCoro::Task<> DriverHostControls::checkAccountTask(QPointer<DriverRuntimeStore> store,
                                                   DriverAccountCapability account, QDateTime now)
{
    if (store)
        co_await DriverControlActions::checkAccount(std::move(account), *store, now);
}

QCoro::Task<> DriverHostControls::recoveryTask(QPointer<DriverHostControls> screen, QPointer<DriverRuntimeStore> store,
                                               bool enabled)
{
    if (!store)
        co_return;
    const bool confirmed = co_await store->setRecoveryAfterRestarts(enabled);
    // A confirmed change needs no announcement. Both pointers are tested again because either
    // object may have gone during the wait; after that, only a non-empty error is spoken.
    if (confirmed || !screen || !store)
        co_return;
    if (const auto& error = store->error(); error && !error->isEmpty())
        screen->announcer_.announce(*error);
}

} // namespace pelorin
