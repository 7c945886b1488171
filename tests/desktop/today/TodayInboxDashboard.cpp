/*
 * Turns the decision inbox into Today's content and keeps it current. makeTodayInboxDashboard
 * wraps the coordinator, the inbox store and the question workspace in callbacks and hands them to
 * a binder. On an update the binder reads questions and items through those callbacks, builds one
 * TodayInboxState and passes it through the dashboard to the page, which spreads it over its child
 * views. Clicks travel the other way as signals, from list to page to dashboard to binder, and end
 * in the openQuestion or showAll callback.
 */
#include "tests/desktop/today/TodayInboxDashboard.h"

#include "desktop/coordinator/DeskDeadlineRedraw.h"
#include "desktop/coordinator/DeskDecisionInbox.h"
#include "desktop/questions/QuestionWorkspace.h"
#include "design/DesignAccessibility.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

double epochMs(NeedsYouItem::time_point now)
{
    return std::chrono::duration<double, std::milli>(now.time_since_epoch()).count();
}

// How often the content redraws with nothing else changing.
constexpr double todayRedrawSeconds = 60;

} // namespace

TodayInboxState TodayInboxState::make(const TodayQuestions& questions, std::vector<NeedsYouItem> items,
                                      NeedsYouItem::time_point now, const QTimeZone& zone)
{
    TodayInboxState state;
    // The work board is not read here yet, and so there is no reading time to show.
    state.status.summary = TodayDashboard::todaySummary(questions, TodayBoard::checking(), 0, now, zone);
    // The count has to be taken before the next line moves the vector away; afterwards
    // items.size() would no longer tell how many cards there are.
    state.emptyLine = TodayDashboard::emptyLine(questions, items.size());
    state.list.items = std::move(items);
    state.list.now = now;
    return state;
}

TodayInboxPage::TodayInboxPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(u"today.page"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(20);

    status_ = new TodayStatusView(this);
    column->addWidget(status_);

    auto* section = new QWidget(this);
    auto* sectionColumn = new QVBoxLayout(section);
    sectionColumn->setContentsMargins(0, 0, 0, 0);
    sectionColumn->setSpacing(8);
    heading_ = new PelorinText(u"Needs you"_s, PelorinTypography::font(17, QFont::DemiBold),
                               PelorinColorRole::textPrimary, section);
    heading_->setObjectName(u"today.needsYou"_s);
    setAccessibleTreatment(heading_, AccessibleTreatment::heading);
    sectionColumn->addWidget(heading_);
    empty_ = new PelorinText(QString(), PelorinTypography::font(12, QFont::Normal), PelorinColorRole::textSecondary,
                             section);
    empty_->setObjectName(u"today.needsYou.empty"_s);
    empty_->setWrapping();
    sectionColumn->addWidget(empty_);
    list_ = new NeedsYouList(section);
    connect(list_, &NeedsYouList::openRequested, this, &TodayInboxPage::openRequested);
    connect(list_, &NeedsYouList::showAllRequested, this, &TodayInboxPage::showAllRequested);
    sectionColumn->addWidget(list_);
    column->addWidget(section);
    column->addStretch(1);
    // Sends the default state down the same path as later ones, so the empty line starts hidden
    // and the child views agree with state() before any binder exists.
    setState(state_);
}

void TodayInboxPage::setState(const TodayInboxState& state)
{
    // The constructor passes state_ itself, so this can be a self-assignment. The views below are
    // fed from the stored copy, the same one state() returns.
    state_ = state;
    status_->setState(state_.status);
    empty_->setText(state_.emptyLine.value_or(QString()));
    empty_->setVisible(state_.emptyLine.has_value());
    list_->setState(state_.list);
}

TodayInboxDashboard::TodayInboxDashboard(QWidget* parent) : TodayDashboardContent(parent)
{
    setObjectName(u"today.dashboard"_s);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(u"today.scroll"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);
    // Made without a parent because setWidget below gives ownership to the scroll area.
    page_ = new TodayInboxPage;
    page_->setAutoFillBackground(false);
    connect(page_, &TodayInboxPage::openRequested, this, &TodayInboxDashboard::openRequested);
    connect(page_, &TodayInboxPage::showAllRequested, this, &TodayInboxDashboard::showAllRequested);
    scroll->setWidget(page_);
}

// As a child of the view the binder is deleted with it and needs no other owner. The constructor
// fills the view at once, so the first state waits for neither a change nor a tick.
TodayInboxBinder::TodayInboxBinder(TodayInboxDashboard& view, TodayInboxDesk desk, WallClock& wall, QTimeZone zone)
    : QObject(&view), view_(view), desk_(std::move(desk)), wall_(wall), zone_(std::move(zone))
{
    connect(&view, &TodayInboxDashboard::openRequested, this, [this](const NeedsYouItem& item) {
        // A desk may leave a callback unset, and calling an empty std::function throws
        // std::bad_function_call.
        if (desk_.openQuestion)
            desk_.openQuestion(item);
    });
    connect(&view, &TodayInboxDashboard::showAllRequested, this, [this] {
        if (desk_.showAll)
            desk_.showAll();
    });
    update();
    // scope_ is the last member declared, so it is destroyed before desk_, zone_ and updates_,
    // which the ticking update uses.
    scope_.spawn(&TodayInboxBinder::tick, scope_.token());
}

void TodayInboxBinder::scheduleUpdate()
{
    updates_.request();
}

void TodayInboxBinder::update()
{
    // One clock reading serves the items, the summary and the list, so a minute that turns during
    // the update cannot make them disagree.
    const auto now = wall_.now();
    const TodayQuestions questions =
        desk_.questionsReading ? desk_.questionsReading() : TodayQuestions::reading(false, 0, {});
    std::vector<NeedsYouItem> items = desk_.questionItems ? desk_.questionItems(epochMs(now))
                                                          : std::vector<NeedsYouItem>{};
    view_.setState(TodayInboxState::make(questions, std::move(items), now, zone_));
}

QCoro::Task<> TodayInboxBinder::tick(CancellationToken token)
{
    // No deadlines are listed, so these redraws come from the 60-second period alone. A card whose
    // expiresAt falls between two ticks is recomputed at the later one, unless a change arrives
    // first.
    return redrawAtTicks(DeskDeadlineSchedule{{}, todayRedrawSeconds}.entries(wall_.now()), wall_, this,
                         [this] { update(); }, std::move(token));
}

TodayDashboardContent* makeTodayInboxDashboard(DeskTodaySite& coordinator, QWidget* parent)
{
    auto* view = new TodayInboxDashboard(parent);
    const DeskSitePointer<DeskTodaySite> desk(&coordinator);
    // A coordinator without an inbox gives null here; the view is still built, shows no cards and
    // gets no inbox connection.
    DeskDecisionInbox* feed = coordinator.decisionInbox();
    const QPointer<DecisionInboxStore> inbox(feed ? &feed->store() : nullptr);
    const QPointer<QuestionWorkspace> workspace(coordinator.questionWorkspace());

    TodayInboxDesk today;
    // The callbacks hold guarded pointers because they can be called after the store has gone.
    // From then on they return an unread state and no items, so the next update clears the cards
    // instead of touching a dead object.
    today.questionsReading = [inbox] {
        return inbox ? TodayDashboard::questionsReading(*inbox) : TodayQuestions::reading(false, 0, {});
    };
    today.questionItems = [inbox](double nowMs) {
        return inbox ? TodayDashboard::questionItems(*inbox, nowMs) : std::vector<NeedsYouItem>{};
    };
    const auto go = [desk](const DeskLocation& location) {
        if (desk)
            desk->go(location);
    };
    // workspace is handed on untested and may be null by the time a card is clicked; go quietly
    // drops the location once the desk has gone.
    today.openQuestion = [go, workspace](const NeedsYouItem& item) {
        TodayDashboard::openQuestion(go, workspace, item);
    };
    today.showAll = [go] { go(TodayDashboard::questionsSheet()); };

    // The view owns the binder, so the raw pointer is not leaked. Its first update has already run
    // when the subscriptions below begin to report changes.
    auto* binder = new TodayInboxBinder(*view, std::move(today), coordinator.wall());
    coordinator.followChanges(binder, [binder] { binder->scheduleUpdate(); });
    if (inbox)
        QObject::connect(inbox.data(), &DecisionInboxStore::changed, binder, &TodayInboxBinder::scheduleUpdate);
    if (workspace)
        QObject::connect(workspace.data(), &DeskStore::changed, binder, &TodayInboxBinder::scheduleUpdate);
    return view;
}

} // namespace pelorin
