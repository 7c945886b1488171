/*
 * Builds the page's fixed frame of sections once, then fills it from the store in three passes:
 * placeholder, notices, policy. The placeholder and notices come and go as widgets, while the
 * policy group is built up front and hidden until there is an overview to show. A change in the
 * store only requests a redraw through redraw_, so several changes in one turn lead to a single
 * render(). That render() passes the update on to the child views, which read the store themselves
 * or are handed a part of the overview.
 */
#include "desktop/routing/views/RoutingContent.h"

#include "client/core/async/TaskScope.h"
#include "design/KeyedWidgets.h"
#include "client/core/async/OncePerTurn.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinLoadingState.h"
#include "design/PelorinNotice.h"
#include "design/PelorinText.h"
#include "desktop/routing/RoutingStore.h"
#include "desktop/routing/views/RoutingActions.h"
#include "desktop/routing/views/RoutingDecisions.h"
#include "desktop/routing/views/RoutingEffortGrid.h"
#include "desktop/routing/views/RoutingLaneRow.h"
#include "desktop/routing/views/RoutingSection.h"
#include "desktop/routing/views/RoutingSteps.h"
#include "desktop/routing/views/RoutingThresholdRow.h"
#include "desktop/routing/views/RoutingTryIt.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace pelorin {

namespace {

using namespace Qt::StringLiterals;

// The limit the store asks the computer for.
constexpr int decisionLimit = 50;
// A minimum height, giving the loading state room to sit centred.
constexpr int placeholderHeight = 160;

QCoro::Task<> loadKeepingEdits(QPointer<RoutingStore> store)
{
    if (store)
        co_await store->load(false);
}

// Returns the box and hands its layout back through `layout`; the box owns that layout. With a
// null parent the caller has to place the box in another widget, as the constructor does by giving
// it to a section.
QWidget* column(int spacing, QVBoxLayout** layout, QWidget* parent)
{
    auto* box = new QWidget(parent);
    *layout = new QVBoxLayout(box);
    (*layout)->setContentsMargins(0, 0, 0, 0);
    (*layout)->setSpacing(spacing);
    return box;
}

// Replaces `notice` when the text it should show differs (a notice keeps its text for life).
void showNotice(PelorinNotice*& notice, const std::optional<QString>& text, PelorinNotice::Kind kind,
                const QString& identifier, QVBoxLayout& layout, int index, QWidget* parent)
{
    // The notice is a reference to the caller's member, so that member is null exactly when no
    // notice is shown, and renderNotices() counts on this. The kind is not compared because each
    // caller passes a fixed one. An unchanged text leaves the widget alone, and `index` matters
    // only when a new notice is inserted.
    if (notice && (!text || notice->message() != *text)) {
        delete notice;
        notice = nullptr;
    }
    if (text && !notice) {
        notice = new PelorinNotice(*text, kind, parent);
        notice->setObjectName(identifier);
        layout.insertWidget(index, notice);
    }
}

} // namespace

RoutingContent::RoutingContent(RoutingStore& store, std::function<void()> openProfiles, ContinuousClock* clock,
                               QWidget* parent)
    : QWidget(parent), store_(&store), openProfilesAction_(std::move(openProfiles)), clock_(clock),
      lanes_(std::make_unique<KeyedWidgets<RoutingLaneRow>>())
{
    setObjectName(u"routing.content"_s);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(24);

    policy_ = column(24, &policyColumn_, this);
    policy_->setObjectName(u"routing.policy"_s);

    QVBoxLayout* profilesColumn = nullptr;
    profiles_ = column(8, &profilesColumn, policy_);
    auto* profilesNotice = new PelorinNotice(profilesText(), PelorinNotice::Kind::info, profiles_);
    profilesNotice->setObjectName(u"routing.profiles.notice"_s);
    profilesColumn->addWidget(profilesNotice);
    if (openProfilesAction_) {
        openProfiles_ = new QPushButton(u"Open Automation"_s, profiles_);
        openProfiles_->setObjectName(u"routing.profiles.open"_s);
        pelorinSecondaryAction(openProfiles_);
        profilesColumn->addWidget(openProfiles_, 0, Qt::AlignLeading);
        connect(openProfiles_, &QPushButton::clicked, this, [this] {
            if (openProfilesAction_)
                openProfilesAction_();
        });
    }
    policyColumn_->addWidget(profiles_);

    // Adds to sections_ and to the layout in the same step, so the order of the calls below is
    // both the order on the page and the order sections() reports.
    const auto section = [this](const QString& title, const std::optional<QString>& detail, QWidget* content,
                                const QString& identifier) {
        auto* made = new RoutingSection(title, detail, content, policy_);
        made->setObjectName(identifier);
        sections_.push_back(made);
        policyColumn_->addWidget(made);
    };

    steps_ = new RoutingSteps;
    section(u"How tasks are routed"_s, std::nullopt, steps_, u"routing.section.steps"_s);

    effort_ = new RoutingEffortGrid(store);
    section(u"Effort by task type"_s,
            u"How hard a model thinks for each kind of task at each level of risk. Workers with a fixed effort keep "
            u"theirs."_s,
            effort_, u"routing.section.effort"_s);

    QVBoxLayout* thresholdColumn = nullptr;
    QWidget* thresholds = column(12, &thresholdColumn, nullptr);
    // One row for each case enumCases() yields, in that order. The rows stay for the life of the
    // page and are only refreshed by renderPolicy().
    for (const auto& threshold : enumCases(RoutingThreshold{})) {
        auto* row = new RoutingThresholdRow(store, threshold.value, thresholds);
        thresholds_.push_back(row);
        thresholdColumn->addWidget(row);
    }
    section(u"Who can take work"_s, u"An account below any of these takes no new work until it recovers."_s,
            thresholds, u"routing.section.thresholds"_s);

    // This box is not kept in a member. renderPolicy() finds it again as the parent of noWorkers_,
    // so that label has to stay a direct child of it.
    QWidget* workers = column(12, &workersColumn_, nullptr);
    noWorkers_ = new PelorinText(u"No workers are listed on this computer."_s, PelorinTextRole::body,
                                 PelorinColorRole::textSecondary, workers);
    noWorkers_->setObjectName(u"routing.lanes.empty"_s);
    workersColumn_->addWidget(noWorkers_);
    section(u"Workers"_s, u"Every worker this computer knows, and how well it suits each task type (0 to 3)."_s,
            workers, u"routing.section.lanes"_s);

    // Added to the column directly rather than through section(), so the bar sits between Workers
    // and Try it without appearing in sections().
    actions_ = new RoutingActions(store, policy_);
    policyColumn_->addWidget(actions_);

    tryIt_ = new RoutingTryIt(store);
    section(u"Try it"_s,
            u"See which worker would take a task right now. Nothing is started, and unsaved changes are not used."_s,
            tryIt_, u"routing.section.tryIt"_s);

    decisions_ = new RoutingDecisions(store);
    // The limit only fills in this sentence, "The last 50 choices"; it does not cap the rows
    // RoutingDecisions draws.
    section(u"Recent decisions"_s, u"The last %1 choices this computer made, newest first."_s.arg(decisionLimit),
            decisions_, u"routing.section.decisions"_s);

    column_->addWidget(policy_);

    // Has to exist before the connection and the first render(): the changed handler uses it, and
    // so does retry(), which the placeholder made by render() can call.
    redraw_ = std::make_unique<OncePerTurn>(this, [this] { render(); });
    connect(&store, &RoutingStore::changed, this, [this] { redraw_->request(); });
    // Drawn directly rather than requested, so the page matches the store as soon as it is
    // constructed.
    render();
}

// Defined here because the header only declares OncePerTurn and KeyedWidgets, and the unique_ptr
// members need the complete types to delete them.
RoutingContent::~RoutingContent() = default;

QString RoutingContent::overridesText(const std::optional<QString>& error)
{
    // With the error "bad value" the middle reads "couldn’t be used (bad value), so the defaults
    // are in effect"; without one the brackets are left out.
    QString text = u"The routing settings file on this computer couldn\u2019t be used"_s;
    if (error)
        text += u" ("_s + *error + u')';
    return text + u", so the defaults are in effect. Saving writes a new file."_s;
}

QString RoutingContent::profilesText()
{
    return u"This computer routes work by agent profiles. The settings below are kept, but each task follows the "
           u"agent profile it was started with."_s;
}

const std::vector<RoutingLaneRow*>& RoutingContent::laneRows() const
{
    return lanes_->shown();
}

void RoutingContent::render()
{
    if (!store_)
        return;
    // Goes first because renderNotices() works out its positions from whether loadingBox_ exists.
    renderPlaceholder();
    renderNotices();
    renderPolicy();
}

void RoutingContent::renderPlaceholder()
{
    // True only for a read with nothing to show yet. Once there is an overview, a reload leaves
    // the policy on screen and brings no placeholder.
    const bool reading = store_->loading() && !store_->overview();
    if (!reading) {
        // loading_ is a child of the box and is deleted with it, so both pointers are cleared.
        // Deleting a null box does nothing.
        delete loadingBox_;
        loadingBox_ = nullptr;
        loading_ = nullptr;
        return;
    }
    // Keeps the current placeholder across renders, so its slow timing is not started again by
    // each change in the store.
    if (loadingBox_)
        return;
    loadingBox_ = new QWidget(this);
    loadingBox_->setMinimumHeight(placeholderHeight);
    auto* centre = new QVBoxLayout(loadingBox_);
    centre->setContentsMargins(0, 0, 0, 0);
    loading_ = new PelorinLoadingState(u"Reading routing\u2026"_s, clock_, PelorinLoadingState::defaultSlowAfter,
                                       [this] { retry(); }, loadingBox_);
    loading_->setObjectName(u"routing.loading"_s);
    centre->addWidget(loading_, 0, Qt::AlignCenter);
    column_->insertWidget(0, loadingBox_);
}

void RoutingContent::retry()
{
    if (store_)
        spawn(&loadKeepingEdits, store_);
    // A placeholder never goes back from slow: a retry gets a fresh one, on the next turn since
    // this runs inside the old one's button.
    QWidget* old = loadingBox_;
    // Cleared before the next render, which would otherwise keep the old box or delete it a second
    // time. Hiding it keeps the old and new placeholders from showing together until the deferred
    // delete runs.
    loadingBox_ = nullptr;
    loading_ = nullptr;
    if (old) {
        old->hide();
        old->deleteLater();
    }
    // Brings renderPlaceholder() back with no box, so it builds a new one if the store is still on
    // its first read.
    redraw_->request();
}

void RoutingContent::renderNotices()
{
    // Positions in column_: the placeholder if present, the read notice if present, then the
    // support notice. With both of the others shown, the support notice goes in at 2; alone, it
    // goes in at 0.
    const int first = loadingBox_ ? 1 : 0;
    showNotice(readNotice_, store_->readMessage(), PelorinNotice::Kind::warning, u"routing.readMessage"_s, *column_,
               first, this);
    std::optional<QString> unsupported;
    if (store_->support() == RoutingStore::Support::unsupported)
        unsupported = store_->describe(RoutingAPIError::notSupported());
    showNotice(supportNotice_, unsupported, PelorinNotice::Kind::info, u"routing.unsupported"_s, *column_,
               first + (readNotice_ ? 1 : 0), this);
}

void RoutingContent::renderPolicy()
{
    const std::optional<RoutingOverview>& overview = store_->overview();
    // Without an overview the whole group is hidden and nothing inside it is refreshed, the action
    // bar included.
    policy_->setVisible(overview.has_value());
    if (!overview)
        return;

    profiles_->setVisible(overview->source == RoutingSource::profiles);
    std::optional<QString> overrides;
    if (!overview->overridesValid)
        overrides = overridesText(overview->error);
    // Index 1 is right after profiles_, which keeps its place in the layout even when hidden.
    showNotice(overrides_, overrides, PelorinNotice::Kind::warning, u"routing.overridesInvalid"_s, *policyColumn_, 1,
               policy_);

    steps_->setSteps(overview->steps);
    effort_->render();
    for (RoutingThresholdRow* row : thresholds_)
        row->render();

    RoutingStore& store = *store_;
    QWidget* workers = noWorkers_->parentWidget();
    // The three functions give a lane's key, hand fresh data to a row, and build a row for a lane.
    // The key is the lane's id, not its position, so a row can follow its lane when the order
    // changes.
    lanes_->show(
        overview->lanes, [](const RoutingLaneOverview& lane) { return lane.id; },
        [](RoutingLaneRow& row, const RoutingLaneOverview& lane) { row.setLane(lane); },
        [&store, workers](const RoutingLaneOverview& lane) {
            return new RoutingLaneRow(store, lane, workers);
        });
    lanes_->placeIn(*workersColumn_);
    for (RoutingLaneRow* row : lanes_->shown())
        row->render();
    noWorkers_->setVisible(overview->lanes.empty());

    actions_->render();
    tryIt_->render();
    decisions_->render();
}

} // namespace pelorin
