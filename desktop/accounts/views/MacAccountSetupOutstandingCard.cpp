/*
 * Draws the changes with unknown outcome as a column of entries and passes their button presses to
 * the store. A store change requests a redraw, render() builds a state from the store, and
 * setState() rebuilds the entries if that state differs from the one drawn. A press carries its
 * own copy of the operation: a recheck runs as a separate task, a discard calls the store
 * directly. Neither redraws the card itself; the new picture comes back through the store's change
 * signal.
 */
#include "desktop/accounts/views/MacAccountSetupOutstandingCard.h"

#include "client/core/async/TaskScope.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinColors.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"
#include "desktop/accounts/MacAccountSetupStore.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

// Takes both arguments by value, so they live in the coroutine's own frame and the task needs
// neither the card nor the entry whose button was pressed.
QCoro::Task<> outstandingRecheck(QPointer<MacAccountSetupStore> store, MacAccountSetupPendingOperation operation)
{
    // The guarded pointer turns null when the store is destroyed, so a press that outlives the
    // store ends here.
    if (!store)
        co_return;
    // Ties the recheck to the store's generation at the moment the task starts.
    const MacAccountSetupStore::Admission admission{store->generation()};
    QCoro::Task<> run = store->recheckOutstanding(admission, operation);
    co_await std::move(run);
}

// A hairline in the separator colour, kept in step with the scheme as it paints.
class OutstandingDivider : public QWidget {
public:
    explicit OutstandingDivider(QWidget* parent) : QWidget(parent)
    {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The colour is looked up at each paint instead of being stored, so a repaint after a
        // scheme change needs no extra handling.
        QPainter painter(this);
        painter.fillRect(rect(), PelorinColors::of(this, PelorinColorRole::separator));
    }
};

} // namespace

MacAccountSetupOutstandingCard::MacAccountSetupOutstandingCard(MacAccountSetupStore* store, QWidget* parent)
    : PelorinCard(PelorinCardLevel::raised, 12, parent), store_(store), redraw_(this, [this] { render(); })
{
    using State = MacAccountSetupOutstandingCardState;
    setObjectName(u"accountSetup.outstanding"_s);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    title_ = PelorinText::wrapping(State::title(), 14, QFont::DemiBold, PelorinColorRole::textPrimary, content);
    title_->setObjectName(u"accountSetup.outstanding.title"_s);
    column->addWidget(title_);
    auto* explanation =
        PelorinText::wrapping(State::explanation(), 12, QFont::Normal, PelorinColorRole::textSecondary, content);
    explanation->setObjectName(u"accountSetup.outstanding.explanation"_s);
    column->addWidget(explanation);
    // The entries get a container of their own, so rebuilding them never disturbs the title and
    // explanation above.
    auto* entries = new QWidget(content);
    entriesColumn_ = new QVBoxLayout(entries);
    entriesColumn_->setContentsMargins(0, 0, 0, 0);
    entriesColumn_->setSpacing(8);
    column->addWidget(entries);
    setContent(content);

    // setState() deletes the entry buttons. Should the store report a change while a button's
    // clicked signal is still running, drawing at once would delete that button under its own
    // signal; the request puts the drawing off.
    if (store)
        connect(store, &MacAccountSetupStore::changed, this, [this] { redraw_.request(); });
    // Draws what the store holds already, since the signal tells only of later changes. Without a
    // store this does nothing and state_ stays empty until setState() is called.
    render();
}

MacAccountSetupOutstandingCard::~MacAccountSetupOutstandingCard() = default;

void MacAccountSetupOutstandingCard::render()
{
    // Once the store is gone the last drawing stays as it is.
    if (store_)
        setState(MacAccountSetupOutstandingCardState::make(store_->outstanding(), store_->working()));
}

void MacAccountSetupOutstandingCard::setState(const MacAccountSetupOutstandingCardState& state)
{
    using State = MacAccountSetupOutstandingCardState;
    // An empty state_ means nothing was drawn yet, so the first call goes through even for a state
    // without entries. Later an equal state keeps the widgets, and with them the keyboard focus.
    if (state_ && *state_ == state)
        return;
    // A handful of entries at most: they are drawn anew whenever anything of them changes.
    for (QWidget* gone : entries_)
        delete gone;
    for (QWidget* gone : dividers_)
        delete gone;
    // Deleting a child widget also takes it out of its Qt layout, so just these two lists of now
    // dangling pointers are left to clear.
    entries_.clear();
    dividers_.clear();
    QWidget* parent = entriesColumn_->parentWidget();
    for (const State::Entry& entry : state.entries) {
        if (entry.divider) {
            auto* divider = new OutstandingDivider(parent);
            entriesColumn_->addWidget(divider);
            dividers_.push_back(divider);
        }
        // checkButton() and discardButton() find their buttons by this name plus a suffix, so the
        // spelling must change in all places together. Operation "op1" gives
        // "accountSetup.outstanding.op1.checkAgain".
        const QString name = u"accountSetup.outstanding."_s + entry.operation.operationId;
        auto* row = new QWidget(parent);
        row->setObjectName(name);
        // One container whose parts stay reachable one by one.
        row->setAccessibleName(entry.title);
        auto* rowColumn = new QVBoxLayout(row);
        rowColumn->setContentsMargins(0, 0, 0, 0);
        rowColumn->setSpacing(8);
        auto* title = PelorinText::wrapping(entry.title, 13, QFont::Medium, PelorinColorRole::textPrimary, row);
        title->setObjectName(name + u".title"_s);
        rowColumn->addWidget(title);
        auto* explanation =
            PelorinText::wrapping(entry.explanation, 12, QFont::Normal, PelorinColorRole::textSecondary, row);
        explanation->setObjectName(name + u".explanation"_s);
        rowColumn->addWidget(explanation);
        auto* buttons = new QHBoxLayout;
        buttons->setContentsMargins(0, 0, 0, 0);
        buttons->setSpacing(10);
        auto* check = new QPushButton(State::checkTitle(), row);
        check->setObjectName(name + u".checkAgain"_s);
        check->setEnabled(entry.checkEnabled);
        // In a dialog a push button is auto-default unless told otherwise, and Return could then
        // press it.
        check->setAutoDefault(false);
        pelorinSecondaryAction(check);
        // The click handlers capture this copy; the entry belongs to the caller's state, which may
        // be gone by the time of a click.
        const MacAccountSetupPendingOperation operation = entry.operation;
        connect(check, &QPushButton::clicked, this, [this, operation] { recheck(operation); });
        buttons->addWidget(check, 0, Qt::AlignVCenter);
        auto* discard = new QPushButton(State::discardTitle(), row);
        discard->setObjectName(name + u".discard"_s);
        discard->setAccessibleDescription(State::discardHint());
        discard->setAutoDefault(false);
        pelorinSecondaryAction(discard);
        // The local button named discard hides the method here, hence the explicit this.
        connect(discard, &QPushButton::clicked, this, [this, operation] { this->discard(operation); });
        buttons->addWidget(discard, 0, Qt::AlignVCenter);
        buttons->addStretch(1);
        rowColumn->addLayout(buttons);
        entriesColumn_->addWidget(row);
        entries_.push_back(row);
    }
    state_ = state;
}

int MacAccountSetupOutstandingCard::dividerCount() const
{
    return static_cast<int>(dividers_.size());
}

QPushButton* MacAccountSetupOutstandingCard::checkButton(const QString& operationId) const
{
    // Gives null when no entry with that id is drawn.
    return findChild<QPushButton*>(u"accountSetup.outstanding."_s + operationId + u".checkAgain"_s);
}

QPushButton* MacAccountSetupOutstandingCard::discardButton(const QString& operationId) const
{
    return findChild<QPushButton*>(u"accountSetup.outstanding."_s + operationId + u".discard"_s);
}

void MacAccountSetupOutstandingCard::recheck(const MacAccountSetupPendingOperation& operation)
{
    spawn(&outstandingRecheck, store_, operation);
}

void MacAccountSetupOutstandingCard::discard(const MacAccountSetupPendingOperation& operation)
{
    if (store_)
        store_->stopCarrying(operation);
}

} // namespace pelorin
