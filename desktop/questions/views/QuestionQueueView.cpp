/*
 * Ties the drawn queue to the workspace in both directions. Changes of the workspace are gathered,
 * turned into a newly computed state and handed to the content widget, at once when the sheet is
 * visible and otherwise on its next showing. Presses, arrow steps and refreshes come back as
 * signals and start coroutines that hold weak pointers, since they may outlast the sheet. A pair
 * of counters tells whether the drawn state has fallen behind, so a late keyboard placement
 * redraws only when it must.
 */
#include "desktop/questions/views/QuestionQueueView.h"

#include "client/core/async/TaskScope.h"
#include "design/AccessibleEventAnnouncer.h"
#include "design/AccessibleList.h"
#include "design/ColorScheme.h"
#include "design/DesignAccessibility.h"
#include "design/DeskScreenHeader.h"
#include "design/DesktopEmpty.h"
#include "client/core/async/OncePerTurn.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinColors.h"
#include "design/PelorinNotice.h"
#include "design/PelorinSymbol.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"
#include "design/SymbolTable.h"
#include "desktop/questions/QuestionWorkspace.h"
#include "desktop/questions/views/ProjectQuestionsEntry.h"
#include "desktop/questions/views/QuestionAlertsStatusView.h"
#include "desktop/questions/views/QuestionDetailPane.h"
#include "desktop/questions/views/QuestionDetailView.h"
#include "desktop/questions/views/QuestionQueueRestyle.h"
#include "desktop/questions/views/QuestionSourceSummaryView.h"
#include "desktop/support/DesktopServices.h"

#include <QAbstractButton>
#include <QHash>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>

#include <algorithm>
#include <vector>

namespace pelorin {

using namespace Qt::StringLiterals;
using Step = QuestionKeyboardNavigation::Step;

namespace {

// The queue's store jobs: each runs to its end whatever becomes of the sheet.
QCoro::Task<> selectFromQueue(QPointer<QuestionWorkspace> workspace, QString id)
{
    if (!workspace)
        co_return;
    co_await workspace->select(std::move(id));
}

QCoro::Task<> openFromKeys(QPointer<QuestionWorkspace> workspace, QString id, QString headline,
                           std::shared_ptr<Announcer> announcer)
{
    if (!workspace)
        co_return;
    // The headline is spoken only once selecting has finished. The shared pointer keeps the
    // announcer object alive until then.
    co_await workspace->select(std::move(id));
    if (!headline.isEmpty() && announcer)
        announcer->announce(headline);
}

QCoro::Task<> refreshStaleComputers(QPointer<DecisionInboxStore> inbox, std::vector<Host> hosts)
{
    for (Host& host : hosts) {
        // Asked again before each host, because the store can be destroyed while the previous
        // refresh is awaited. Hosts are read one after another: the third starts only when the
        // second is done.
        if (!inbox)
            co_return;
        co_await inbox->refreshHost(std::move(host));
    }
}

} // namespace

// ---- The list ------------------------------------------------------------------------------------

// ---- The sheet as drawn --------------------------------------------------------------------------

// ---- The sheet over the workspace ----------------------------------------------------------------

QuestionQueueView::QuestionQueueView(QuestionWorkspace& workspace, std::optional<QUrl> webDeckURL, QWidget* parent,
                                     Environment environment)
    : QWidget(parent), workspace_(&workspace), webDeckURL_(std::move(webDeckURL))
{
    setObjectName(u"questions"_s);
    announcer_ = environment.announcer ? environment.announcer : std::make_shared<AccessibleEventAnnouncer>(this);
    QuestionQueueContent::Parts parts;
    parts.services = environment.services ? environment.services : std::make_shared<SystemDesktopServices>();
    // Builds the detail pane for the content widget. With the workspace gone it gives a plain
    // empty widget, which is why keyboardToOpenQuestion casts before using the pane. The inner
    // lambda reads content_ only when its signal fires, so the factory itself does not need
    // content_ to be set.
    parts.detail = [this, weak = QPointer<QuestionWorkspace>(&workspace)](QWidget* place) -> QWidget* {
        if (!weak)
            return new QWidget(place);
        auto* detail = new QuestionDetailView(*weak, place);
        // Once the answer is sent the owner chooses the next question, from the queue.
        connect(detail->pane(), &QuestionDetailPane::keyboardReleased, this,
                [this] { content_->list()->setFocus(Qt::OtherFocusReason); });
        return detail;
    };
    parts.alertsStatus = environment.alertsStatus ? environment.alertsStatus : [](QWidget* place) -> QWidget* {
        return new QuestionAlertsStatusView(std::nullopt, u"questions.notifications"_s, place);
    };
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    content_ = new QuestionQueueContent(std::move(parts), this);
    box->addWidget(content_);

    connect(content_, &QuestionQueueContent::rowPressed, this, [this](const QString& id) {
        // A press does nothing while an answer is being sent. The arrow keys need no such test
        // here, since keyTarget gives no row while sending.
        if (workspace_ && !workspace_->sending())
            spawn(&selectFromQueue, workspace_, id);
    });
    connect(content_, &QuestionQueueContent::stepRequested, this, [this](Step step) {
        if (!workspace_)
            return;
        // The queue as it stands at the key press, not as last drawn.
        const std::optional<QuestionQueueRowState> target = freshState().keyTarget(step);
        if (target)
            spawn(&openFromKeys, workspace_, target->id, target->headline, announcer_);
    });
    connect(content_, &QuestionQueueContent::refreshRequested, this, [this] {
        if (!workspace_)
            return;
        // The hosts are moved into the job, so it works on its own list even if the queue changes
        // meanwhile.
        std::vector<Host> hosts = freshState().staleHosts;
        if (!hosts.empty())
            spawn(&refreshStaleComputers, QPointer<DecisionInboxStore>(&workspace_->inbox()), std::move(hosts));
    });
    connect(content_, &QuestionQueueContent::showAllRequested, this, [this] {
        if (workspace_)
            workspace_->setProjectDestination(std::nullopt);
    });

    update();
    // Each signal raises the counter, but the redraw is merged: three changes in one turn add 3 to
    // changes_ and ask for one redraw. The connection's lambda shares ownership of the merger and
    // so keeps it alive.
    auto updates = std::make_shared<OncePerTurn>(this, [this] { updateWhenShown(); });
    connect(&workspace, &DeskStore::changed, this, [this, updates] {
        ++changes_;
        updates->request();
    });
}

QuestionQueueState QuestionQueueView::freshState() const
{
    return QuestionQueueState::make(QuestionQueueFacts::of(*workspace_), webDeckURL_);
}

// Hides QWidget::update: inside this class the name means computing and setting the state again,
// not just repainting.
void QuestionQueueView::update()
{
    if (!workspace_)
        return;
    // Noted before the content is set, so a change that arrives during the drawing still counts as
    // not drawn.
    drawnChanges_ = changes_;
    content_->setState(freshState());
}

// With many computers the questions change with every read; a queue not shown rebuilds none of
// its rows until it is.
void QuestionQueueView::updateWhenShown()
{
    if (!isVisible()) {
        behind_ = true;
        return;
    }
    behind_ = false;
    update();
}

void QuestionQueueView::setWebDeckURL(std::optional<QUrl> url)
{
    // An equal address costs no redraw, which lets showEvent call this on every showing.
    if (url == webDeckURL_)
        return;
    webDeckURL_ = std::move(url);
    update();
}

void QuestionQueueView::followWebDeckURL(std::function<std::optional<QUrl>()> source)
{
    webDeckSource_ = std::move(source);
    // An empty source stops the following and leaves the last address in place.
    if (webDeckSource_)
        setWebDeckURL(webDeckSource_());
}

void QuestionQueueView::showEvent(QShowEvent* event)
{
    // Reads and clears the flag in one step, so changes missed while hidden lead to one redraw,
    // however many there were.
    if (std::exchange(behind_, false))
        update();
    if (webDeckSource_)
        setWebDeckURL(webDeckSource_());
    QWidget::showEvent(event);
    // The sheet opens with the keyboard in its queue, and on the question it was opened for once
    // that shows. What opened it chooses the question just after: the pane is asked a turn later.
    content_->list()->setFocus(Qt::OtherFocusReason);
    QMetaObject::invokeMethod(this, [this] { keyboardToOpenQuestion(); }, Qt::QueuedConnection);
}

void QuestionQueueView::keyboardToOpenQuestion()
{
    // This runs from the event queue, so the sheet may have been hidden again since showEvent
    // asked for it.
    if (!isVisible() || !workspace_)
        return;
    // A queue of every computer's questions is costly to state again: only what changed since.
    if (drawnChanges_ != changes_)
        update();
    if (auto* detail = qobject_cast<QuestionDetailView*>(content_->detailPane())) {
        detail->update();
        detail->pane()->placeKeyboardWhenOpen(content_->list());
    }
}

} // namespace pelorin
