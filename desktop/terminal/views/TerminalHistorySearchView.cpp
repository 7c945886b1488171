/*
 * A terminal view with a floating find bar whose history requests run one at a time. Keys, buttons
 * and find actions end in findHistory or closeHistoryFind, which put a request into a single
 * waiting place. startPendingHistoryAction takes it out when nothing is running, runHistoryRequest
 * awaits the action, and finishHistoryRequest shows the outcome and starts what is waiting by
 * then. A new search replaces a waiting search, but a waiting return to live output, a request
 * without a query, is kept. An epoch id ties each run to its time, so answers that arrive after
 * cancelHistoryActions are ignored.
 */
#include "desktop/terminal/views/TerminalHistorySearchView.h"

#include "client/core/async/TaskScope.h"
#include "design/ColorScheme.h"
#include "design/PelorinColors.h"
#include "design/PelorinTypography.h"
#include "design/SymbolTable.h"
#include "desktop/terminal/TerminalWorkspaceStore.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>
#include <vector>

namespace pelorin {

namespace {

constexpr int findBarTop = 28;
constexpr int findBarInset = 8;
constexpr int findBarWidth = 360;
constexpr int findBarMaximumWidth = 520;

// The bar's rounded panel, drawn in the scheme of the terminal it floats over.
class HistoryFindBar final : public QFrame {
public:
    explicit HistoryFindBar(QWidget* parent) : QFrame(parent)
    {
        setObjectName(QStringLiteral("terminal.findBar"));
        setAttribute(Qt::WA_StyledBackground, false);
    }

    // The field and the buttons in Tab order; the terminal behind keeps Tab for its program.
    void setTabChain(std::vector<QWidget*> chain) { chain_ = std::move(chain); }

protected:
    // Moves round the chain. Backward is a step of size - 1, which keeps the sum from going
    // negative: with four stops, index 0 goes to 3 and index 2 to 1.
    bool focusNextPrevChild(bool next) override
    {
        const auto current = std::ranges::find(chain_, focusWidget());
        // False tells Qt that the focus was not moved here, as when the keyboard is on no member
        // of the chain.
        if (chain_.empty() || current == chain_.end())
            return false;
        const auto size = static_cast<std::ptrdiff_t>(chain_.size());
        const std::ptrdiff_t step = next ? 1 : size - 1;
        chain_[static_cast<std::size_t>((current - chain_.begin() + step) % size)]->setFocus(
            next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath panel;
        // The half-pixel inset puts the one-pixel outline on whole pixels and keeps it inside the
        // widget.
        panel.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.fillPath(panel, PelorinColors::of(this, PelorinColorRole::raised));
        painter.setPen(PelorinColors::of(this, PelorinColorRole::separator));
        painter.drawPath(panel);
    }

private:
    std::vector<QWidget*> chain_;
};

// The icon is a pixmap in a fixed colour, so it must be painted again when the colours change. The
// symbol's name is kept as a property on the button for that purpose.
void paintHistorySymbol(QToolButton& button)
{
    button.setIcon(QIcon(SymbolTable::pixmap(button.property("symbolName").toString(), QSize(14, 14),
                                             PelorinColors::of(&button, PelorinColorRole::textPrimary),
                                             button.devicePixelRatioF())));
}

QToolButton* historyButton(QWidget* parent, const QString& symbol, const QString& label)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIconSize(QSize(14, 14));
    // Must be set before paintHistorySymbol, which reads it.
    button->setProperty("symbolName", symbol);
    paintHistorySymbol(*button);
    button->setToolTip(label);
    button->setAccessibleName(label);
    button->setAccessibleDescription(label);
    // Tab reaches the button but a click does not focus it, so the search field keeps the keyboard
    // while the mouse is used.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

} // namespace

FindPasteboard& FindPasteboard::shared()
{
    // One instance for the whole process, created on first use, so a text set by one user of it is
    // seen by the others.
    static FindPasteboard pasteboard;
    return pasteboard;
}

// The search field: Return searches earlier (once per press, not per key repeat), Esc closes the
// bar. Every key stays here, so none reaches the terminal behind it.
class TerminalHistorySearchView::SearchField final : public QLineEdit {
public:
    explicit SearchField(TerminalHistorySearchView& view) : view_(view)
    {
        setObjectName(QStringLiteral("terminal.findField"));
        setPlaceholderText(QStringLiteral("Find in terminal history"));
        setAccessibleName(QStringLiteral("Find in terminal history"));
        setClearButtonEnabled(true);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            view_.findEarlier(event->isAutoRepeat());
            break;
        case Qt::Key_Escape:
            view_.closeHistoryFind();
            break;
        default:
            QLineEdit::keyPressEvent(event);
            break;
        }
        // QLineEdit ignores keys it has no use for, and Qt would pass an ignored key on to the
        // parent widgets, which include the terminal.
        event->accept();
    }

private:
    TerminalHistorySearchView& view_;
};

// The field and the label exist from the start, without a parent, so text can be set before the
// bar is built. The other constructor repeats this setup, and a change belongs in both.
TerminalHistorySearchView::TerminalHistorySearchView(QWidget* parent) : TerminalEmulatorView(parent)
{
    searchField_ = new SearchField(*this);
    feedback_ = new QLabel(helpText());
    feedback_->setObjectName(QStringLiteral("terminal.findFeedback"));
}

TerminalHistorySearchView::TerminalHistorySearchView(const QFont& font, const TerminalEmulatorOptions& options,
                                                     QWidget* parent)
    : TerminalEmulatorView(font, options, parent)
{
    searchField_ = new SearchField(*this);
    feedback_ = new QLabel(helpText());
    feedback_->setObjectName(QStringLiteral("terminal.findFeedback"));
}

TerminalHistorySearchView::~TerminalHistorySearchView()
{
    // A request that is still waiting for its answer finds its QPointer empty afterwards and stops
    // there.
    cancelHistoryActions();
    // Until the bar is built they have no parent of their own.
    if (!findBar_) {
        delete searchField_;
        delete feedback_;
    }
}

QString TerminalHistorySearchView::helpText()
{
    return QStringLiteral("Return finds earlier matches. Esc returns to live output.");
}

QString TerminalHistorySearchView::noMatchesText()
{
    return QStringLiteral("No matches");
}

QString TerminalHistorySearchView::unavailableText()
{
    return QStringLiteral("Search could not complete. Try again.");
}

// ---- actions --------------------------------------------------------------------------------

void TerminalHistorySearchView::performFindPanelAction(int tag)
{
    // Tags outside these four cases, hideFindInterface among them, do nothing here.
    switch (static_cast<TerminalFindAction>(tag)) {
    case TerminalFindAction::showFindInterface:
        showHistoryFind(true);
        break;
    case TerminalFindAction::next:
        findHistory(true);
        break;
    case TerminalFindAction::previous:
        findHistory(false);
        break;
    case TerminalFindAction::setSearchString:
        useSelectionForFind();
        break;
    default:
        break;
    }
}

// Adds hiding the bar to the actions above and passes every other tag on.
void TerminalHistorySearchView::performTextFinderAction(int tag)
{
    if (static_cast<TerminalFindAction>(tag) == TerminalFindAction::hideFindInterface) {
        closeHistoryFind();
        return;
    }
    performFindPanelAction(tag);
}

void TerminalHistorySearchView::useSelectionForFind()
{
    if (const QString selection = selectedText(); !selection.isEmpty())
        searchField_->setText(selection);
    // No prefill, so with an empty selection the field keeps its text instead of taking the
    // pasteboard's.
    showHistoryFind(false);
}

void TerminalHistorySearchView::findEarlier(bool autoRepeat)
{
    if (autoRepeat)
        return;
    // Earlier is backward, so forward is false; findLater passes true.
    findHistory(false);
}

void TerminalHistorySearchView::findLater()
{
    findHistory(true);
}

void TerminalHistorySearchView::showHistoryFind(bool prefill)
{
    // Read before the bar is shown, because only a bar that was hidden is prefilled. Asking for
    // the bar again thus leaves typed text alone. A selection comes before the pasteboard, and
    // with both empty the old text stays.
    const bool wasVisible = isFindBarVisible();
    if (!findBar_)
        installHistoryFindBar();
    if (prefill && !wasVisible) {
        if (const QString selection = selectedText(); !selection.isEmpty())
            searchField_->setText(selection);
        else if (!pasteboard().text().isEmpty())
            searchField_->setText(pasteboard().text());
    }
    findBar_->show();
    placeFindBar();
    findBar_->raise();
    // A view that is its own window, not yet placed in a pane, leaves the focus alone.
    if (window() != this)
        searchField_->setFocus(Qt::OtherFocusReason);
    // Typing then replaces the old query at once.
    searchField_->selectAll();
}

void TerminalHistorySearchView::findHistory(bool forward)
{
    // With the bar hidden, next and previous repeat the text on the pasteboard.
    const QString query = isFindBarVisible() ? searchField_->text() : pasteboard().text();
    if (query.isEmpty())
        return;
    // Stored before the check below, so the query is remembered even when this search is not
    // queued.
    pasteboard().setText(query);
    // A waiting return to live output is what the owner asked for last that still matters.
    if (pendingHistoryAction_ && !pendingHistoryAction_->query)
        return;
    // Replaces a waiting search. With three quick requests the first runs, the second is
    // overwritten by the third, and the third runs when the first has ended.
    pendingHistoryAction_ = Request{query, forward};
    startPendingHistoryAction();
}

void TerminalHistorySearchView::closeHistoryFind()
{
    if (findBar_)
        findBar_->hide();
    if (window() != this)
        setFocus(Qt::OtherFocusReason);
    // A return to live output is already waiting, and a second one would add nothing.
    if (pendingHistoryAction_ && !pendingHistoryAction_->query)
        return;
    // An empty query stands for the return to live output. It takes the place of any waiting
    // search.
    pendingHistoryAction_ = Request{std::nullopt, false};
    // The cancelled search still ends first; the return to live output starts after it.
    if (historyTask_)
        historyTask_->cancel.cancel();
    // Starts the return only when nothing is running; otherwise historyTask_ is still set and
    // finishHistoryRequest starts it later.
    startPendingHistoryAction();
}

void TerminalHistorySearchView::cancelHistoryActions()
{
    // The slot is freed below without waiting for the old request, so a new one may start while
    // the old coroutine is still suspended. The changed epoch keeps that late finisher from
    // clearing the new request's slot or showing its own result.
    historyEpoch_ = QUuid::createUuid();
    pendingHistoryAction_.reset();
    if (historyTask_)
        historyTask_->cancel.cancel();
    historyTask_.reset();
}

// ---- the queue ------------------------------------------------------------------------------

std::optional<std::optional<QString>> TerminalHistorySearchView::pendingHistoryQuery() const
{
    // The outer optional is empty when nothing waits; an inner empty one means that a return to
    // live output waits.
    if (!pendingHistoryAction_)
        return std::nullopt;
    return pendingHistoryAction_->query;
}

void TerminalHistorySearchView::startPendingHistoryAction()
{
    // Keeps to one running request at a time: while historyTask_ is set, the waiting request stays
    // where it is.
    if (historyTask_ || !pendingHistoryAction_)
        return;
    // The waiting place is emptied before the start, so a request made during the run is kept as
    // the next one.
    const Request request = *std::exchange(pendingHistoryAction_, std::nullopt);
    const QUuid epoch = historyEpoch_;
    // The copy in historyTask_ is the one that gets cancelled; the coroutine's copy supplies the
    // token and is asked afterwards whether that happened.
    CancellationSource cancel;
    // Kept before the request starts: an action may answer without waiting.
    historyTask_ = Running{cancel};
    spawn(&TerminalHistorySearchView::runHistoryRequest, QPointer(this), request, epoch, cancel);
}

// Static, with its arguments by value, because the view may be destroyed during the await and
// `this` would then dangle.
QCoro::Task<> TerminalHistorySearchView::runHistoryRequest(QPointer<TerminalHistorySearchView> self, Request request,
                                                           QUuid epoch, CancellationSource cancel)
{
    if (!self)
        co_return;
    // Stands as the outcome when no action has been set, so that case is reported like any other
    // failure.
    HistoryOutcome outcome =
        Unexpected{TerminalHistorySearchFailure{TerminalOwnershipError::of(TerminalOwnershipError::Kind::sessionMissing)}};
    if (self->historyAction_) {
        // A local copy keeps the callable alive through the await, even if historyAction_ is
        // replaced or the view goes away.
        const HistoryAction action = self->historyAction_;
        outcome = co_await action(request.query, request.forward, cancel.token());
    }
    // Tested again, since the view may have gone during the await.
    if (!self)
        co_return;
    self->finishHistoryRequest(request, epoch, cancel, outcome);
}

void TerminalHistorySearchView::finishHistoryRequest(const Request& request, const QUuid& epoch,
                                                     const CancellationSource& cancel, const HistoryOutcome& outcome)
{
    // A request from before cancelHistoryActions must leave the state alone, the task slot
    // included.
    if (epoch != historyEpoch_)
        return;
    // A cancelled request shows nothing, but it still frees the slot and starts the next one
    // below.
    if (!cancel.isCancelled()) {
        if (outcome) {
            // When another request waits, its own result will follow, so this one is not shown.
            if (!pendingHistoryAction_) {
                switch (*outcome) {
                case TerminalHistorySearchResult::match:
                case TerminalHistorySearchResult::closed:
                    setFeedback(helpText());
                    break;
                case TerminalHistorySearchResult::noMatches:
                    setFeedback(noMatchesText());
                    break;
                case TerminalHistorySearchResult::unavailable:
                    setFeedback(unavailableText());
                    break;
                }
            }
        } else {
            const auto* ownership = std::get_if<TerminalOwnershipError>(&outcome.error());
            // A cancelled wait is never shown.
            if (!ownership || ownership->kind != TerminalOwnershipError::Kind::cancelled) {
                const QString message = ownership ? TerminalWorkspaceTexts::describeOwnershipFailure(*ownership)
                                                  : std::get<TerminalHistorySearchError>(outcome.error()).message();
                // A failed search is reported in the bar. A failed return to live output goes to
                // the callback, because the bar was hidden when it was asked for.
                if (request.query) {
                    if (!pendingHistoryAction_)
                        setFeedback(message);
                } else if (historyCancelFailed_) {
                    historyCancelFailed_(message);
                }
            }
        }
    }
    // Cleared first, because startPendingHistoryAction returns at once while a task is set.
    historyTask_.reset();
    startPendingHistoryAction();
}

// ---- the bar --------------------------------------------------------------------------------

bool TerminalHistorySearchView::isFindBarVisible() const
{
    // Asks whether the bar itself was hidden, so it still counts as visible while the whole
    // terminal is out of sight.
    return findBar_ && !findBar_->isHidden();
}

QString TerminalHistorySearchView::feedbackText() const
{
    return feedback_->text();
}

void TerminalHistorySearchView::setFeedback(const QString& text)
{
    feedback_->setText(text);
    // A new text may wrap to a different number of lines and change the bar's height.
    if (isFindBarVisible())
        placeFindBar();
}

void TerminalHistorySearchView::installHistoryFindBar()
{
    auto* bar = new HistoryFindBar(this);
    findBar_ = bar;
    // Hidden explicitly, so that showing the terminal later does not show the bar along with it.
    findBar_->hide();

    auto* earlier = historyButton(findBar_, QStringLiteral("chevron.up"), QStringLiteral("Find previous"));
    earlier->setObjectName(QStringLiteral("terminal.findPrevious"));
    // The lambda drops the bool that clicked carries, which would otherwise arrive as autoRepeat.
    connect(earlier, &QToolButton::clicked, this, [this] { findEarlier(); });
    auto* later = historyButton(findBar_, QStringLiteral("chevron.down"), QStringLiteral("Find next"));
    later->setObjectName(QStringLiteral("terminal.findNext"));
    connect(later, &QToolButton::clicked, this, [this] { findLater(); });
    auto* close = historyButton(findBar_, QStringLiteral("xmark"), QStringLiteral("Close find and return to live output"));
    close->setObjectName(QStringLiteral("terminal.findClose"));
    connect(close, &QToolButton::clicked, this, [this] { closeHistoryFind(); });

    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(searchField_, 1);
    row->addWidget(earlier);
    row->addWidget(later);
    row->addWidget(close);

    feedback_->setFont(PelorinTypography::font(PelorinTextRole::caption));
    feedback_->setWordWrap(true);
    // At most three lines, measured after the font is set: a line spacing of 16 gives 48.
    feedback_->setMaximumHeight(3 * feedback_->fontMetrics().lineSpacing());

    auto* column = new QVBoxLayout(findBar_);
    column->setSpacing(4);
    column->setContentsMargins(8, 8, 8, 8);
    // The layout makes the field a child of the bar here, and the label in the next step. From
    // then on the bar deletes both, and the destructor leaves them alone.
    column->addLayout(row);
    column->addWidget(feedback_);
    bar->setTabChain({searchField_, earlier, later, close});
    restyleFindBar();
}

void TerminalHistorySearchView::restyleFindBar()
{
    // Restyle events can arrive before the bar has been built.
    if (!findBar_)
        return;
    QPalette secondary = feedback_->palette();
    secondary.setColor(QPalette::WindowText, PelorinColors::of(this, PelorinColorRole::textSecondary));
    feedback_->setPalette(secondary);
    for (QToolButton* button : findBar_->findChildren<QToolButton*>()) {
        // The search includes nested children, so it can also find tool buttons inside the line
        // edit, such as its clear button, which have no symbol name.
        if (button->property("symbolName").isValid())
            paintHistorySymbol(*button);
    }
    findBar_->update();
}

bool TerminalHistorySearchView::event(QEvent* event)
{
    const bool handled = TerminalEmulatorView::event(event);
    // Runs after the base class has handled the event, whose result is returned unchanged.
    if (isRestyleEvent(event))
        restyleFindBar();
    return handled;
}

void TerminalHistorySearchView::placeFindBar()
{
    if (!findBar_)
        return;
    const int available = width() - 2 * findBarInset;
    // For a view 800 wide the bar is 360 wide and starts at 800 - 8 - 360 = 432. At 300 wide, 284
    // are available and it starts at 8. At 10 wide, -6 are available and the width is held at 0.
    const int barWidth = std::max(0, std::min({findBarWidth, findBarMaximumWidth, available}));
    // The wrapping label makes the height depend on the width; a layout without such a dependence
    // answers -1, and the size hint is used instead.
    const int barHeight = findBar_->layout()->heightForWidth(barWidth) > 0 ? findBar_->layout()->heightForWidth(barWidth)
                                                                            : findBar_->sizeHint().height();
    findBar_->setGeometry(width() - findBarInset - barWidth, findBarTop, barWidth, barHeight);
}

void TerminalHistorySearchView::resizeEvent(QResizeEvent* event)
{
    TerminalEmulatorView::resizeEvent(event);
    // Keeps the bar at the right edge and fits its width; before the bar is built this does
    // nothing.
    placeFindBar();
}

} // namespace pelorin
