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

QFont stripSmallFont()
{
    return PelorinTypography::font(11, QFont::Normal);
}

PelorinText* stripText(const QString& text, QFont font, PelorinColorRole color, QWidget* parent, bool selectable)
{
    auto* label = new PelorinText(text, std::move(font), color, parent);
    label->setWrapping();
    if (selectable)
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

QWidget* buttonRow(QWidget* parent, QBoxLayout*& row, int spacing)
{
    auto* holder = new QWidget(parent);
    row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    if (spacing >= 0)
        row->setSpacing(spacing);
    return holder;
}

QPushButton* stripButton(const QString& title, QWidget* parent, QBoxLayout* row, const char* identifier = nullptr)
{
    auto* button = new QPushButton(title, parent);
    pelorinSecondaryAction(button);
    if (identifier)
        button->setObjectName(QString::fromLatin1(identifier));
    row->addWidget(button, 0, Qt::AlignVCenter);
    return button;
}

// Store jobs of the strip's buttons: each holds the approval as it was pressed and runs to its end
// whatever becomes of the strip.
QCoro::Task<> answerMainFromStrip(QPointer<LeadConversationStore> store, MainApproval approval, bool allow)
{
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

MainApprovalStripView::MainApprovalStripView(QWidget* parent) : QWidget(parent)
{
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(8);
}

void MainApprovalStripView::setState(const MainApprovalStripState& state)
{
    if (drawn_ && state == state_)
        return;
    drawn_ = true;
    state_ = state;
    while (QLayoutItem* item = column_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const MainApprovalRowState& row : state.main)
        column_->addWidget(mainRow(row));
    if (state.velkaNotice)
        column_->addWidget(velkaNoticeRow());
    for (const VelkaApprovalRowState& row : state.velka)
        column_->addWidget(velkaRow(row));
    restyleDescendants(this);
    updateGeometry();
}

QWidget* MainApprovalStripView::mainRow(const MainApprovalRowState& row)
{
    auto* holder = new QWidget(this);
    holder->setObjectName(u"main.approval"_s);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(
        stripText(row.title, PelorinTypography::font(PelorinTextRole::body), PelorinColorRole::textPrimary, holder, false));
    QBoxLayout* buttons = nullptr;
    QWidget* buttonHolder = nullptr;
    const MainApproval approval = row.approval;
    if (row.question) {
        column->addWidget(stripText(row.explanation.value_or(QString()), stripSmallFont(),
                                    PelorinColorRole::textSecondary, holder, false));
        buttonHolder = buttonRow(holder, buttons, 8);
        connect(stripButton(u"Refresh"_s, buttonHolder, buttons), &QPushButton::clicked, this,
                &MainApprovalStripView::refreshRequested);
        connect(stripButton(u"Deny"_s, buttonHolder, buttons), &QPushButton::clicked, this,
                [this, approval] { emit mainAnswered(approval, false); });
    } else {
        if (row.request) {
            auto* words = stripText(*row.request, stripSmallFont(), PelorinColorRole::textPrimary, holder, true);
            words->setObjectName(u"conversation.approval.request"_s);
            column->addWidget(words);
        }
        if (row.notShown) {
            auto* reason = stripText(*row.notShown, stripSmallFont(), PelorinColorRole::textSecondary, holder, false);
            reason->setObjectName(u"conversation.approval.notShown"_s);
            column->addWidget(reason);
        }
        buttonHolder = buttonRow(holder, buttons, 8);
        if (row.allows)
            connect(stripButton(u"Allow"_s, buttonHolder, buttons, "conversation.approval.allow"),
                    &QPushButton::clicked, this, [this, approval] { emit mainAnswered(approval, true); });
        connect(stripButton(u"Deny"_s, buttonHolder, buttons, "conversation.approval.deny"), &QPushButton::clicked,
                this, [this, approval] { emit mainAnswered(approval, false); });
        connect(stripButton(u"Review details"_s, buttonHolder, buttons, "conversation.approval.review"),
                &QPushButton::clicked, this, [this, approval] { emit reviewRequested(approval); });
    }
    buttons->addStretch();
    column->addWidget(buttonHolder);
    return holder;
}

QWidget* MainApprovalStripView::velkaNoticeRow()
{
    QBoxLayout* row = nullptr;
    QWidget* holder = buttonRow(this, row, -1);
    holder->setObjectName(u"main.velkaApprovalNotice"_s);
    row->addWidget(stripText(QString::fromUtf8(MainApprovalStripText::velkaNotice), stripSmallFont(),
                             PelorinColorRole::textSecondary, holder, false),
                   1, Qt::AlignVCenter);
    auto* refresh = stripButton(u"Refresh"_s, holder, row);
    refresh->setFont(stripSmallFont());
    connect(refresh, &QPushButton::clicked, this, &MainApprovalStripView::refreshRequested);
    return holder;
}

QWidget* MainApprovalStripView::velkaRow(const VelkaApprovalRowState& row)
{
    auto* holder = new QWidget(this);
    holder->setObjectName(u"main.velkaApproval"_s);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    column->addWidget(stripText(row.title, PelorinTypography::font(11, QFont::DemiBold), PelorinColorRole::textPrimary,
                                holder, false));
    const QFont plain = PelorinTypography::font(PelorinTextRole::body);
    if (row.command)
        column->addWidget(stripText(*row.command, plain, PelorinColorRole::textPrimary, holder, true));
    if (row.input)
        column->addWidget(stripText(*row.input, stripSmallFont(), PelorinColorRole::textPrimary, holder, true));
    if (row.reason)
        column->addWidget(stripText(*row.reason, plain, PelorinColorRole::textPrimary, holder, false));
    if (row.unsafe) {
        QBoxLayout* line = nullptr;
        QWidget* warning = buttonRow(holder, line, 6);
        warning->setAccessibleName(QString::fromUtf8(MainApprovalStripText::unsafeVelka));
        line->addWidget(new PelorinSymbol(u"exclamationmark.triangle.fill"_s, 11, PelorinColorRole::danger, warning), 0,
                        Qt::AlignTop);
        line->addWidget(stripText(QString::fromUtf8(MainApprovalStripText::unsafeVelka), stripSmallFont(),
                                  PelorinColorRole::danger, warning, false),
                        1);
        setAccessibleTreatment(warning, AccessibleTreatment::combined);
        column->addWidget(warning);
    }
    if (!row.decisions.empty()) {
        QBoxLayout* buttons = nullptr;
        QWidget* buttonHolder = buttonRow(holder, buttons, -1);
        const VelkaHistoryPage::Approval approval = row.approval;
        for (const QString& decision : row.decisions) {
            auto* button = stripButton(MainApprovalStripText::velkaDecisionTitle(decision), buttonHolder, buttons);
            const bool allows = decision == u"accept" || decision == u"acceptForSession";
            button->setEnabled(!allows || row.allowEnabled);
            connect(button, &QPushButton::clicked, this,
                    [this, approval, decision] { emit velkaAnswered(approval, decision); });
        }
        buttons->addStretch();
        column->addWidget(buttonHolder);
    }
    return holder;
}

bool MainApprovalStripView::event(QEvent* event)
{
    if (event->type() == QEvent::ParentChange)
        restyleDescendants(this);
    return QWidget::event(event);
}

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

    update();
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
        MainApprovalReviewSheet* open = sheet_;
        sheet_ = nullptr;
        open->disconnect(this);
        delete open;
    }
    reviewing_ = approval;
    sheet_ = presentMainApprovalReview(*store_, approval, this);
    connect(sheet_, &QDialog::finished, this, [this, sheet = sheet_.data()] {
        if (sheet_ == sheet)
            reviewing_.reset();
    });
}

QWidget* makeMainApprovalStrip(LeadConversationStore& store, QWidget* parent)
{
    return new MainApprovalStrip(store, parent);
}

} // namespace pelorin
