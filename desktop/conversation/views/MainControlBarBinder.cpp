/*
 * Connects a control bar to the conversation store in both directions. Store changes are gathered
 * into one update, which computes a fresh bar state and shows it; picks on the bar become store
 * calls, and the choice picks are followed by an update at once. Longer work is spawned as
 * separate tasks that hold the store and not the binder. The counted_ flag follows the bar's
 * visibility and keeps the store's shown and hidden notes in pairs.
 */
#include "desktop/conversation/views/MainControlBarBinder.h"

#include "client/core/async/TaskScope.h"
#include "design/AnnouncementWatch.h"
#include "design/DesignAccessibility.h"
#include "design/DesktopNotice.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinLayout.h"
#include "design/PelorinSpinner.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"
#include "desktop/conversation/views/ConversationRowViews.h"
#include "desktop/conversation/views/MainVurezereztorBar.h"
#include "desktop/conversation/views/MainControlChoicesView.h"

#include <QBoxLayout>
#include <QEvent>
#include <QMessageBox>
#include <QPushButton>

#include <utility>

namespace pelorin {

namespace {

// The bar's tasks hold the store weakly and run to their end whatever becomes of the bar.
QCoro::Task<> startFromBar(QPointer<LeadConversationStore> store)
{
    // The pointer is a parameter by value, so it lives in the task's own frame and reads null if
    // the store went before the task began.
    if (store)
        co_await store->requestMainStart();
}

QCoro::Task<> stopFromBar(QPointer<LeadConversationStore> store, LeadConversationStore::StopConfirmationTarget target)
{
    if (store)
        co_await store->stopSelectedMain(std::move(target));
}

QCoro::Task<> setEffortFromBar(QPointer<LeadConversationStore> store, QString effort)
{
    if (store)
        co_await store->setRunningEffort(std::move(effort));
}

QCoro::Task<> checkDecisionsFromBar(QPointer<LeadConversationStore> store)
{
    if (store)
        co_await store->checkDecisionStatus();
}

QCoro::Task<> refreshFromBar(QPointer<LeadConversationStore> store)
{
    if (store)
        co_await store->refreshLatest(false);
}

} // namespace

// The bar becomes the parent and so deletes the binder, while store and announcer are only
// referred to. The first update comes last, once the connections and the approval strip are in
// place.
MainControlBarBinder::MainControlBarBinder(MainVurezereztorBar& bar, LeadConversationStore& store,
                                           Announcer& announcer, MakeApprovalStrip approvalStrip)
    : QObject(&bar), bar_(bar), store_(&store), announcer_(announcer)
{
    // Only asks for an update, so ten changes in one turn of the event loop still draw the bar
    // once.
    connect(&store, &LeadConversationStore::changed, this, [this] { updates_.request(); });
    connect(&bar, &MainVurezereztorBar::onScreenChanged, this, &MainControlBarBinder::onScreen);
    // Choices are the store's at once; the bar is drawn again in the same turn.
    connect(&bar, &MainVurezereztorBar::assistantPicked, this, [this](const QString& value) {
        if (!store_)
            return;
        // The picked value is looked up in the store's present offers. If that offer has gone
        // since the bar was drawn, nothing is chosen, and the update below puts the picker back to
        // what the store holds.
        if (const auto offer = MainControlChoices::pickedOffer(store_->mainOffers(), value))
            store_->chooseProvider(offer->hostID, offer->sessionProvider);
        update();
    });
    connect(&bar, &MainVurezereztorBar::accountPicked, this, [this](const QString& value) {
        // An empty value chooses nothing, but the bar is still drawn again so that it shows the
        // store's choice.
        if (store_ && !value.isEmpty())
            store_->chooseAccount(value);
        update();
    });
    connect(&bar, &MainVurezereztorBar::modelPicked, this, [this](const QString& value) {
        if (store_ && !value.isEmpty())
            store_->chooseModel(value);
        update();
    });
    connect(&bar, &MainVurezereztorBar::effortPicked, this, [this](const QString& value) {
        if (!store_)
            return;
        const auto& choices = bar_.state().choices;
        // Only the main picker's "Default" clears the effort; Velka's placeholder chooses nothing.
        if (!value.isEmpty())
            store_->chooseEffort(value);
        else if (choices && choices->effortCell == MainEffortCell::main)
            store_->chooseDefaultEffort();
        update();
    });
    connect(&bar, &MainVurezereztorBar::runningEffortPicked, this, &MainControlBarBinder::pickRunningEffort);
    connect(&bar, &MainVurezereztorBar::attachRequested, this, [this] {
        if (store_)
            store_->attachSelectedMain();
        update();
    });
    connect(&bar, &MainVurezereztorBar::startRequested, this, [this] { spawn(&startFromBar, store_); });
    connect(&bar, &MainVurezereztorBar::stopRequested, this, [this] {
        // The dialog acts on the target of this moment.
        if (!store_)
            return;
        if (const auto target = store_->stopConfirmationTarget())
            bar_.confirmStop(*target);
    });
    // Uses the target the dialog was opened with, not the current selection, so a change of
    // selection while it is open does not redirect the stop.
    connect(&bar, &MainVurezereztorBar::stopConfirmed, this,
            [this](const MainVurezereztorBar::StopTarget& target) { spawn(&stopFromBar, store_, target); });
    connect(&bar, &MainVurezereztorBar::checkStatusRequested, this,
            [this] { spawn(&checkDecisionsFromBar, store_); });
    // An empty function or a null result leaves the bar without a strip.
    if (approvalStrip)
        if (QWidget* strip = approvalStrip(store, &bar))
            bar.setApprovalStrip(strip);
    update();
}

// A bar destroyed while on screen may still be counted; one that was hidden first has counted_
// false and is not noted a second time.
MainControlBarBinder::~MainControlBarBinder()
{
    // The bar is going; it no longer shows the approvals.
    if (counted_ && store_)
        store_->noteMainControlsHidden();
}

void MainControlBarBinder::update()
{
    if (!store_)
        return;
    bar_.setState(MainControlBarState::make(MainControlBarFacts::of(*store_)));
    // Null while the bar is off screen, so updates still draw it then but nothing is spoken.
    if (announces_)
        announces_->watch(store_->decisionAnnouncement());
}

void MainControlBarBinder::onScreen(bool shown)
{
    // A repeated report of the same visibility stops here. Shown, shown, hidden therefore gives
    // the store one shown and one hidden note.
    if (!store_ || shown == counted_)
        return;
    counted_ = shown;
    if (!shown) {
        store_->noteMainControlsHidden();
        announces_.reset();
        return;
    }
    store_->noteMainControlsShown();
    // What was to be said before the bar came on screen is not said now.
    announces_ = std::make_unique<Announces>(announcer_);
    announces_->watch(store_->decisionAnnouncement());
    // Reached only on the step from hidden to shown, so redrawing a visible bar does not start
    // another refresh.
    if (mainControlsRefreshOnShow(store_->resolution()))
        spawn(&refreshFromBar, store_);
}

void MainControlBarBinder::pickRunningEffort(const QString& value)
{
    if (!store_)
        return;
    // The value is judged against the picker as it was drawn, which sits either in its own place
    // or in the effort cell of the choices; the first wins. The pointer refers into the bar's
    // state, so setState must not run before the last use of it.
    const MainControlBarState& state = bar_.state();
    const MainControlPicker* drawn = nullptr;
    if (state.runningEffort)
        drawn = &*state.runningEffort;
    else if (state.choices && state.choices->effortCell == MainEffortCell::running && state.choices->effort)
        drawn = &*state.choices->effort;
    if (!drawn || !drawn->enabled)
        return;
    // Gives nothing when the pick is no change to send, and then no task starts.
    if (const auto effort = MainControlChoices::runningEffortChange(*drawn, value))
        spawn(&setEffortFromBar, store_, *effort);
}

} // namespace pelorin
