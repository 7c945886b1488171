/*
 * Draws a strip state as a column of rows and reports clicks as signals. A new state that differs
 * from the last one replaces every row; there is no partial update, so nothing may keep a pointer
 * to a row across setState. Each button carries its own copy of the approval it was drawn for, and
 * the signal hands that copy on. A click changes nothing in the strip itself: the row stays until
 * the owner of the view passes in a state without it.
 */
#include "desktop/conversation/views/MainApprovalStripView.h"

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
#include "desktop/conversation/views/MainApprovalStrip.h"

#include <QBoxLayout>
#include <QEvent>
#include <QPushButton>

namespace pelorin {

namespace {

QFont stripSmallFont()
{
    return PelorinTypography::font(11, QFont::Normal);
}

// Wrapping is on for every text of the strip, since commands and reasons can be longer than the
// row. Only the text of a request is made selectable by its callers, so it can be copied; titles,
// reasons and notices are not.
PelorinText* stripText(const QString& text, QFont font, PelorinColorRole color, QWidget* parent, bool selectable)
{
    auto* label = new PelorinText(text, std::move(font), color, parent);
    label->setWrapping();
    if (selectable)
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

// Hands back two things: the holder to place in the outer layout and, through row, the layout to
// fill. The holder owns that layout.
QWidget* buttonRow(QWidget* parent, QBoxLayout*& row, int spacing)
{
    auto* holder = new QWidget(parent);
    row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    // A negative spacing leaves the layout at the style's own default; zero would set the buttons
    // edge to edge.
    if (spacing >= 0)
        row->setSpacing(spacing);
    return holder;
}

// The button is both a child of parent and an item of row, so callers pass the holder and the
// layout that came from the same buttonRow call. Without an identifier the object name stays
// empty.
QPushButton* stripButton(const QString& title, QWidget* parent, QBoxLayout* row, const char* identifier = nullptr)
{
    auto* button = new QPushButton(title, parent);
    pelorinSecondaryAction(button);
    if (identifier)
        button->setObjectName(QString::fromLatin1(identifier));
    row->addWidget(button, 0, Qt::AlignVCenter);
    return button;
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
    // An equal state keeps the existing widgets, and with them focus and any text selection. The
    // drawn_ flag lets the first call through even when it brings an empty state, which would
    // equal the default one.
    if (drawn_ && state == state_)
        return;
    drawn_ = true;
    state_ = state;
    // Taking an item out of the layout does not delete its widget, so both are deleted here.
    // Deleting the row's holder takes its labels, buttons and their connections with it.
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
    // Has to follow the loops above, because the new rows are descendants only once they have been
    // built.
    restyleDescendants(this);
    updateGeometry();
}

// Builds one of two shapes. A question gets its explanation with Refresh and Deny; any other tool
// gets its wording, the reason something is not shown, and the buttons for allowing, denying and
// reviewing.
QWidget* MainApprovalStripView::mainRow(const MainApprovalRowState& row)
{
    auto* holder = new QWidget(this);
    holder->setObjectName(u"main.approval"_s);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(stripText(row.title, PelorinTypography::font(PelorinTextRole::body),
                                PelorinColorRole::textPrimary, holder, false));
    QBoxLayout* buttons = nullptr;
    QWidget* buttonHolder = nullptr;
    // A copy, because row refers into the caller's state and may be gone by the time a button is
    // clicked. The lambdas below capture this copy by value.
    const MainApproval approval = row.approval;
    if (row.question) {
        column->addWidget(stripText(row.explanation.value_or(QString()), stripSmallFont(),
                                    PelorinColorRole::textSecondary, holder, false));
        buttonHolder = buttonRow(holder, buttons, 8);
        connect(stripButton(u"Refresh"_s, buttonHolder, buttons), &QPushButton::clicked, this,
                &MainApprovalStripView::refreshRequested);
        // A question can be turned down from here but not allowed, so false is the one answer this
        // branch emits.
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
        // Left out altogether when the rule fails, unlike the Velka buttons, which stay visible
        // but disabled. Deny and the review remain, so the request can still be refused or read in
        // full detail.
        if (row.allows)
            connect(stripButton(u"Allow"_s, buttonHolder, buttons, "conversation.approval.allow"),
                    &QPushButton::clicked, this, [this, approval] { emit mainAnswered(approval, true); });
        connect(stripButton(u"Deny"_s, buttonHolder, buttons, "conversation.approval.deny"), &QPushButton::clicked,
                this, [this, approval] { emit mainAnswered(approval, false); });
        connect(stripButton(u"Review details"_s, buttonHolder, buttons, "conversation.approval.review"),
                &QPushButton::clicked, this, [this, approval] { emit reviewRequested(approval); });
    }
    // The stretch takes the spare width and keeps the buttons together at the leading edge.
    buttons->addStretch();
    column->addWidget(buttonHolder);
    return holder;
}

// The text gets stretch 1 and the button none, so the sentence wraps in the remaining width while
// Refresh keeps its size.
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
        // The sentence is set on the row as well as on its label, because the row is what the
        // combined treatment below is applied to.
        warning->setAccessibleName(QString::fromUtf8(MainApprovalStripText::unsafeVelka));
        line->addWidget(new PelorinSymbol(u"exclamationmark.triangle.fill"_s, 11, PelorinColorRole::danger, warning), 0,
                        Qt::AlignTop);
        line->addWidget(stripText(QString::fromUtf8(MainApprovalStripText::unsafeVelka), stripSmallFont(),
                                  PelorinColorRole::danger, warning, false),
                        1);
        setAccessibleTreatment(warning, AccessibleTreatment::combined);
        column->addWidget(warning);
    }
    // With no known decision offered there is no button row at all, not an empty one that would
    // still take up spacing.
    if (!row.decisions.empty()) {
        QBoxLayout* buttons = nullptr;
        QWidget* buttonHolder = buttonRow(holder, buttons, -1);
        const VelkaHistoryPage::Approval approval = row.approval;
        for (const QString& decision : row.decisions) {
            auto* button = stripButton(MainApprovalStripText::velkaDecisionTitle(decision), buttonHolder, buttons);
            const bool allows = decision == u"accept" || decision == u"acceptForSession";
            // Only the two allowing words can be disabled. With allowEnabled false and the
            // decisions accept and decline, Allow is greyed out and Deny still works.
            button->setEnabled(!allows || row.allowEnabled);
            connect(button, &QPushButton::clicked, this,
                    [this, approval, decision] { emit velkaAnswered(approval, decision); });
        }
        buttons->addStretch();
        column->addWidget(buttonHolder);
    }
    return holder;
}

// Rows may be built before the strip is put in its final place, so they are styled again under the
// new parent. The base class still receives the event.
bool MainApprovalStripView::event(QEvent* event)
{
    if (event->type() == QEvent::ParentChange)
        restyleDescendants(this);
    return QWidget::event(event);
}

} // namespace pelorin
