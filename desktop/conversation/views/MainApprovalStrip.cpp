/*
 * Connects the approval strip's view to the conversation store. Store changes are gathered into
 * one update per turn, which computes a fresh state for the view and hides the strip when that
 * state is empty. Answers and refreshes travel the other way as separate coroutines, while a
 * review request opens a sheet that the strip tracks and replaces.
 */
#include "desktop/conversation/views/MainApprovalStrip.h"

#include "client/core/async/TaskScope.h"
#include "design/DesignAccessibility.h"
#include "client/core/async/OncePerTurn.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinSymbol.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"
#include "desktop/conversation/LeadConversationStore.h"
#include "desktop/conversation/views/ConversationRowViews.h"
#include "desktop/conversation/views/MainApprovalReview.h"

#include <QBoxLayout>
#include <QEvent>
#include <QPushButton>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

// Store jobs of the strip's buttons: each holds the approval as it was pressed and runs to its end
// whatever becomes of the strip.
QCoro::Task<> answerMainFromStrip(QPointer<LeadConversationStore> store, MainApproval approval, bool allow)
{
    // The parameters are values because a coroutine keeps them in its own frame across suspension,
    // where references could outlive the caller's objects. The weak pointer is tested first, as
    // the store may already be gone.
    if (!store)
        co_return;
    co_await store->approvals().respondToMainApproval(std::move(approval), allow, false);
}

QCoro::Task<> answerVelkaFromStrip(QPointer<LeadConversationStore> store, VelkaHistoryPage::Approval approval,
                                   QString decision)
{
    if (!store)
        co_return;
    co_await store->approvals().respondToVelkaApproval(std::move(approval), std::move(decision));
}

QCoro::Task<> refreshFromStrip(QPointer<LeadConversationStore> store)
{
    if (!store)
        co_return;
    co_await store->refreshLatest(true);
}

} // namespace

MainApprovalStrip::MainApprovalStrip(LeadConversationStore& store, QWidget* parent)
    : QWidget(parent), store_(&store)
{
    setObjectName(u"main.approvalStrip"_s);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    view_ = new MainApprovalStripView(this);
    box->addWidget(view_);

    connect(view_, &MainApprovalStripView::mainAnswered, this, [this](const MainApproval& approval, bool allow) {
        spawn(&answerMainFromStrip, store_, approval, allow);
    });
    connect(view_, &MainApprovalStripView::velkaAnswered, this,
            [this](const VelkaHistoryPage::Approval& approval, const QString& decision) {
                spawn(&answerVelkaFromStrip, store_, approval, decision);
            });
    connect(view_, &MainApprovalStripView::refreshRequested, this, [this] { spawn(&refreshFromStrip, store_); });
    connect(view_, &MainApprovalStripView::reviewRequested, this,
            [this](const MainApproval& approval) { review(approval); });

    // Fills the view at once, without waiting for the first change of the store.
    update();
    // Shared so that the connected lambda keeps it alive for as long as the connection exists.
    // Several changes within one turn then lead to a single update.
    auto updates = std::make_shared<OncePerTurn>(this, [this] { update(); });
    connect(&store, &DeskStore::changed, this, [updates] { updates->request(); });
}

MainApprovalReviewSheet* MainApprovalStrip::reviewSheet() const
{
    return sheet_;
}

MainApprovalStrip::~MainApprovalStrip()
{
    // The sheet belongs to this strip and goes first, while the strip can still hear of it.
    if (sheet_) {
        sheet_->disconnect(this);
        delete sheet_.data();
    }
}

// Hides QWidget::update inside this class: an unqualified call recomputes the state and does not
// merely repaint. Once the store is gone the last state stays.
void MainApprovalStrip::update()
{
    if (!store_)
        return;
    const MainApprovalStripState state = MainApprovalStripState::make(MainApprovalStripFacts::of(*store_));
    view_->setState(state);
    setVisible(!state.empty());
}

void MainApprovalStrip::review(const MainApproval& approval)
{
    if (!store_)
        return;
    // Keyed by approval: another one gets a sheet of its own, with fresh state.
    if (sheet_) {
        // sheet_ is cleared and the signals are cut before the deletion, so nothing set off by the
        // old sheet's end can touch the review that replaces it.
        MainApprovalReviewSheet* open = sheet_;
        sheet_ = nullptr;
        open->disconnect(this);
        delete open;
    }
    reviewing_ = approval;
    sheet_ = presentMainApprovalReview(*store_, approval, this);
    // The pointer comparison lets only the current sheet clear reviewing_. sheet_ itself needs no
    // reset, since a QPointer becomes null when the sheet is deleted.
    connect(sheet_, &QDialog::finished, this, [this, sheet = sheet_.data()] {
        if (sheet_ == sheet)
            reviewing_.reset();
    });
}

// Returns a plain QWidget, so callers need not know the strip's type; the parent, if given, owns
// it.
QWidget* makeMainApprovalStrip(LeadConversationStore& store, QWidget* parent)
{
    return new MainApprovalStrip(store, parent);
}

} // namespace pelorin
