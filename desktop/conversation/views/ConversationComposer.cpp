/*
 * Shows the message editor, Send, the delivery and request rows and the status lines from one
 * ConversationComposerState, and turns the owner's input into signals. The binder closes the loop:
 * a store change requests an update, update computes a fresh state from the store and setState
 * applies it, while each signal goes back as a store call. Row widgets are matched to the state by
 * id, so they survive updates. Drafts written by setState are kept from coming back as edits by
 * applying_. Store work runs in coroutines that hold a QPointer and check it before they touch the
 * store.
 */
#include "desktop/conversation/views/ConversationComposer.h"

#include "client/core/async/TaskScope.h"
#include "design/Announcer.h"
#include "design/ColorScheme.h"
#include "design/DesignAccessibility.h"
#include "design/DesktopNotice.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinSpinner.h"
#include "design/PelorinSymbol.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"
#include "desktop/conversation/LeadConversationStore.h"
#include "desktop/conversation/views/ConversationRowViews.h"
#include "desktop/conversation/views/ConversationDeliveryRow.h"
#include "desktop/support/DeskLinkButton.h"

#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTextDocument>

namespace pelorin {
namespace {

constexpr int requestSymbolSize = 14;
// Heights of the whole frame, padding included: 68 leaves 68 - 2 * 8 = 52 pixels for the editor
// itself, and 170 leaves 154.
constexpr int editorMinimumHeight = 68;
constexpr int editorMaximumHeight = 170;
constexpr int editorPadding = 8;
constexpr int rowSpacing = 10;

// The guarded pointer is taken by value, so the coroutine frame owns its copy and does not lean on
// the lambda that spawned it. If the sender is gone by the time the body runs, the task ends
// without sending.
QCoro::Task<> sendThrough(QPointer<LeadConversationSender> sender)
{
    if (!sender)
        co_return;
    co_await sender->send();
}

// Takes the store rather than its sender, and asks for the sender only after the check. The id is
// a copy too, since the signal's argument is a reference that need not last as long as the task.
QCoro::Task<> checkDeliveryFromComposer(QPointer<LeadConversationStore> store, QString operationID)
{
    if (!store)
        co_return;
    co_await store->sender().checkDelivery(operationID);
}

QCoro::Task<> checkOwnerRequestOnStore(QPointer<LeadConversationStore> store, QString id)
{
    if (!store)
        co_return;
    co_await store->checkOwnerRequest(id);
}

QCoro::Task<> allowRecoveryOnStore(QPointer<LeadConversationStore> store)
{
    if (!store)
        co_return;
    co_await store->allowRecoveryAfterRestarts();
}

// A text cut to at most `lines` lines at the width it gets; none for no limit.
void limitLines(PelorinText* text, int lines)
{
    // One pixel is added to the whole lines: at a line spacing of 15, two lines give 31.
    // QWIDGETSIZE_MAX is Qt's own default, so passing 0 also lifts a limit set earlier.
    text->setMaximumHeight(lines > 0 ? text->fontMetrics().lineSpacing() * lines + 1 : QWIDGETSIZE_MAX);
}

// The editor's face: the raised fill in a rounded rectangle, outlined in the separator colour.
class EditorFrame : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // Inset by half a pixel so that the outline, 1 pixel wide, lies inside the widget: at a
        // width of 100 its centre runs from 0.5 to 99.5 and the stroke covers 0 to 100.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        painter.fillPath(path, PelorinColors::of(this, PelorinColorRole::raised));
        painter.setPen(QPen(PelorinColors::of(this, PelorinColorRole::separator), 1));
        painter.drawPath(path);
    }

    bool event(QEvent* event) override
    {
        // The colours are looked up on each paint, so a repaint is enough to follow the scheme.
        if (isRestyleEvent(event))
            update();
        return QWidget::event(event);
    }
};

// The deliveries and saved requests above the editor. It asks for the room its rows need, up to
// `rowsIdealHeight`, and gives way to `rowsLeastHeight` when the pane is short, scrolling its rows:
// the editor, Send and the hint below it never give up room for them.
class ComposerRows : public QScrollArea {
public:
    explicit ComposerRows(QWidget* parent) : QScrollArea(parent)
    {
        setObjectName(QStringLiteral("conversation.deliveries"));
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // Its rows' buttons take the keyboard, the list itself does not.
        setFocusPolicy(Qt::NoFocus);
        viewport()->setAutoFillBackground(false);
        // The content follows the viewport's width, which makes the rows' texts wrap; there is no
        // horizontal scroll bar to reach anything wider.
        setWidgetResizable(true);
        auto* content = new QWidget;
        content->setAutoFillBackground(false);
        rows_ = new QVBoxLayout(content);
        rows_->setContentsMargins(0, 0, 0, 0);
        rows_->setSpacing(rowSpacing);
        setWidget(content);
        // Layout requests arrive at the content widget, not at the scroll area, so the filter is
        // how this class hears that a row changed size.
        content->installEventFilter(this);
        QScrollBar* bar = verticalScrollBar();
        // Each move of the bar decides anew whether to follow. With a maximum of 200, a value of
        // 200 keeps following and 150 stops it.
        connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) { following_ = value == bar->maximum(); });
        // When the rows grow, the value has not moved yet, so following_ still tells whether the
        // old bottom was in view. If it was, a maximum going from 200 to 260 takes the value to
        // 260; otherwise the owner's place is kept.
        connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
            if (following_)
                bar->setValue(maximum);
        });
        // A row's button the keyboard reaches comes in sight, however it got there.
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
            if (now && widget()->isAncestorOf(now))
                ensureWidgetVisible(now, 0, 0);
        });
    }

    QVBoxLayout* rows() const { return rows_; }
    QWidget* content() const { return widget(); }

    // The rows' whole height at the width they have.
    int contentHeight() const
    {
        // Wrapped texts need a width before they have a height. Until the viewport has been laid
        // out, the content's preferred width stands in for it.
        const int width = viewport()->width() > 1 ? viewport()->width() : widget()->sizeHint().width();
        return rows_->hasHeightForWidth() ? rows_->totalHeightForWidth(width) : rows_->totalSizeHint().height();
    }

    QSize sizeHint() const override
    {
        // Rows 90 pixels high ask for 90; rows 300 high ask for 160 and scroll the rest.
        return {QScrollArea::sizeHint().width(), std::min(contentHeight(), ConversationComposer::rowsIdealHeight)};
    }
    QSize minimumSizeHint() const override
    {
        // Rows lower than the least height keep their own: 30 pixels of rows hold 30, while 300
        // can be squeezed to 44. The zero width keeps the rows from setting how narrow the pane
        // can get.
        return {0, std::min(contentHeight(), ConversationComposer::rowsLeastHeight)};
    }

    // The newest row comes in sight and stays there as the rows grow, until the owner scrolls away:
    // it is the message just sent.
    void followNewest()
    {
        // Set before scrolling because a row just added may not be laid out, and the maximum read
        // below may still be the old one. The rangeChanged handler then finishes the move once the
        // range grows.
        following_ = true;
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A row added, taken away or wrapped anew changes the room asked for.
        if (watched == widget() && event->type() == QEvent::LayoutRequest)
            updateGeometry();
        return QScrollArea::eventFilter(watched, event);
    }
    void resizeEvent(QResizeEvent* event) override
    {
        const int width = viewport()->width();
        QScrollArea::resizeEvent(event);
        // A new width wraps the rows' texts anew.
        if (viewport()->width() != width)
            updateGeometry();
    }

private:
    QVBoxLayout* rows_ = nullptr;
    bool following_ = true;
};

} // namespace

// ---- Owner-request row -----------------------------------------------------------------------

ConversationOwnerRequestRow::ConversationOwnerRequestRow(QWidget* parent) : QWidget(parent)
{
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(8);
    auto* column = new QWidget(this);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(2);
    title_ = new PelorinText(QString(), PelorinTypography::font(11, QFont::Normal), PelorinColorRole::textSecondary,
                             column);
    title_->setWrapping();
    limitLines(title_, 2);
    detail_ = new PelorinText(QString(), PelorinTypography::font(10, QFont::Normal), PelorinColorRole::textSecondary,
                              column);
    detail_->setWrapping();
    allowRecovery_ = new DeskLinkButton(QStringLiteral("Allow recovery after restarts"),
                                        PelorinTypography::font(11, QFont::Normal), column);
    stack->addWidget(title_);
    stack->addWidget(detail_);
    stack->addWidget(allowRecovery_, 0, Qt::AlignLeft);
    row_->addWidget(column, 1, Qt::AlignVCenter);
    check_ = new DeskLinkButton(QStringLiteral("Check status"), PelorinTypography::font(11, QFont::Medium), this);
    row_->addWidget(check_, 0, Qt::AlignVCenter);

    connect(check_, &QPushButton::clicked, this, [this] {
        // The connection lasts as long as the row while its state changes, so the click is tested
        // against the state shown now, and the id sent is the current one.
        if (state_.offersCheck)
            emit checkRequested(state_.id);
    });
    connect(allowRecovery_, &QPushButton::clicked, this, [this] {
        if (state_.offersRecovery && state_.recoveryEnabled)
            emit recoveryOffered();
    });
    // Brings the widgets in line with the default state and creates the symbol, so symbol() is set
    // once construction ends.
    setState(ConversationOwnerRequestRowState{});
}

void ConversationOwnerRequestRow::setState(const ConversationOwnerRequestRowState& state)
{
    // The constructor passes a default state, which equals the default state_. The missing symbol
    // marks that first call, so it is not skipped as a repeat; later calls with an equal state
    // return early.
    const bool first = symbol_ == nullptr;
    if (!first && state == state_)
        return;
    state_ = state;
    symbol_ = PelorinSymbol::place(*row_, symbol_, state.symbol, requestSymbolSize, PelorinColorRole::textSecondary,
                                   this);
    setObjectName(QStringLiteral("conversation.ownerRequest.") + state.id);
    title_->setText(state.title);
    detail_->setVisible(state.detail.has_value());
    detail_->setText(state.detail.value_or(QString()));
    // A row is reused for later states, so the limit is set each time: 0 lifts it for an unlimited
    // detail, and 2 brings it back.
    limitLines(detail_, state.detailUnlimited ? 0 : 2);
    allowRecovery_->setVisible(state.offersRecovery);
    allowRecovery_->setEnabled(state.recoveryEnabled);
    allowRecovery_->setObjectName(QStringLiteral("conversation.ownerRequest.allowRecovery.") + state.id);
    check_->setVisible(state.offersCheck);
    check_->setObjectName(QStringLiteral("conversation.ownerRequest.check.") + state.id);
    // The row is read as one phrase: a title "Saved" with a detail "Waiting" becomes "Saved.
    // Waiting", and without a detail the title stands alone.
    setAccessibleName(state.detail ? state.title + QStringLiteral(". ") + *state.detail : state.title);
    updateGeometry();
}

bool ConversationOwnerRequestRow::event(QEvent* event)
{
    if (event->type() == QEvent::ParentChange)
        restyleDescendants(this);
    return QWidget::event(event);
}

// ---- Composer --------------------------------------------------------------------------------

const QString ConversationComposer::recoveryMessage = QStringLiteral(
    "Desk will close out a project session it couldn't confirm after a restart, then carry on with held work. It "
    "first checks that the session is idle or closed and archives it, but it can't see programs outside Desk. If "
    "one of them was still using that session, its work could be interrupted. Leave this off to review held "
    "projects yourself.");

ConversationComposer::ConversationComposer(QWidget* parent) : QWidget(parent)
{
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(24, 14, 24, 14);
    stack_->setSpacing(rowSpacing);
    // The member is declared as a plain QScrollArea, because ComposerRows is known only in this
    // file. setState casts it back, so whatever rows_ points to must stay a ComposerRows.
    rows_ = new ComposerRows(this);
    rows_->hide();
    stack_->addWidget(rows_);

    // The input row: the editor on its face, and Send at the bottom beside it.
    auto* input = new QWidget(this);
    auto* inputRow = new QHBoxLayout(input);
    inputRow->setContentsMargins(0, 0, 0, 0);
    inputRow->setSpacing(12);
    editorFrame_ = new EditorFrame(input);
    auto* framed = new QVBoxLayout(editorFrame_);
    framed->setContentsMargins(editorPadding, editorPadding, editorPadding, editorPadding);
    editor_ = new QPlainTextEdit(editorFrame_);
    editor_->setObjectName(QStringLiteral("conversation.composer"));
    editor_->setFrameShape(QFrame::NoFrame);
    editor_->viewport()->setAutoFillBackground(false);
    editor_->setAutoFillBackground(false);
    editor_->setFont(PelorinTypography::font(13, QFont::Normal));
    // Tab leaves the editor for the next control instead of typing a tab character.
    editor_->setTabChangesFocus(true);
    // The face's least height holds the editor, which scrolls what it cannot show.
    editor_->setMinimumHeight(editorMinimumHeight - 2 * editorPadding);
    editor_->setAccessibleDescription(ConversationComposerState::editorHint);
    framed->addWidget(editor_);
    // The filter sees the editor's resizes, after which its text may wrap to another height.
    editor_->installEventFilter(this);
    restyleEditor();
    // Bottom alignment here and on Send keeps the two level at their lower edge while the editor
    // grows upwards.
    inputRow->addWidget(editorFrame_, 1, Qt::AlignBottom);

    auto* sendControl = new QWidget(input);
    auto* sendRow = new QHBoxLayout(sendControl);
    sendRow->setContentsMargins(0, 0, 0, 0);
    sendRow->setSpacing(6);
    spinner_ = new PelorinSpinner(14, sendControl);
    spinner_->setVisible(false);
    setAccessibleTreatment(spinner_, AccessibleTreatment::hidden);
    send_ = new QPushButton(QStringLiteral("Send"), sendControl);
    send_->setObjectName(QStringLiteral("conversation.send"));
    pelorinPrimaryAction(send_);
    sendRow->addWidget(spinner_, 0, Qt::AlignVCenter);
    sendRow->addWidget(send_, 0, Qt::AlignVCenter);
    inputRow->addWidget(sendControl, 0, Qt::AlignBottom);
    stack_->addWidget(input);

    // Ctrl+Return sends while the keyboard is in the composer, the editor included; elsewhere in the
    // window (a session's own composer beside it) the key is not ours. Plain Return stays a new line.
    auto* sendKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    // Qt treats Return and the keypad's Enter as different keys, so each has its own shortcut.
    auto* sendKeyPad = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), this);
    sendKey->setContext(Qt::WidgetWithChildrenShortcut);
    sendKeyPad->setContext(Qt::WidgetWithChildrenShortcut);
    connect(sendKey, &QShortcut::activated, this, &ConversationComposer::requestSend);
    connect(sendKeyPad, &QShortcut::activated, this, &ConversationComposer::requestSend);
    connect(send_, &QPushButton::clicked, this, &ConversationComposer::requestSend);

    // The hint row.
    auto* hints = new QWidget(this);
    auto* hintRow = new QHBoxLayout(hints);
    hintRow->setContentsMargins(0, 0, 0, 0);
    hintRow->setSpacing(10);
    hint_ = new PelorinText(ConversationComposerState::hint, PelorinTypography::font(11, QFont::Normal),
                            PelorinColorRole::textSecondary, hints);
    hint_->setObjectName(QStringLiteral("conversation.hint"));
    counter_ = new PelorinText(QString(), PelorinTypography::font(11, QFont::Normal), PelorinColorRole::textSecondary,
                               hints);
    counter_->setObjectName(QStringLiteral("conversation.counter"));
    counter_->setVisible(false);
    hintRow->addWidget(hint_, 0, Qt::AlignVCenter);
    hintRow->addWidget(counter_, 0, Qt::AlignVCenter);
    hintRow->addStretch(1);
    stack_->addWidget(hints);

    status_ = new PelorinText(QString(), PelorinTypography::font(11, QFont::Normal), PelorinColorRole::textSecondary,
                              this);
    status_->setObjectName(QStringLiteral("conversation.sendStatus"));
    status_->setWrapping();
    status_->setVisible(false);
    stack_->addWidget(status_);

    // The height is fitted for every change, the store's drafts included, and only then does
    // applying_ stop the handler. Text that equals the draft in state_ is not reported, so a
    // change that leaves the text the same sends nothing to the store.
    connect(editor_, &QPlainTextEdit::textChanged, this, [this] {
        fitEditor();
        if (applying_)
            return;
        const QString text = editor_->toPlainText();
        if (text != state_.draft)
            emit draftEdited(text);
    });

    state_.sendTitle = QStringLiteral("Send");
    fitEditor();
    // Default facts put every control in a defined state before a binder supplies the store's.
    setState(ConversationComposerState::make(ConversationComposerFacts{}));
}

ConversationComposer::~ConversationComposer()
{
    // The dialog's parent is the window, so it would stay on screen after the composer alone is
    // destroyed. The pointer is null once a closed dialog has been deleted.
    if (dialog_)
        delete dialog_.data();
}

// Walks the state rather than the map, because the map sorts by id and the screen follows the
// state's order. Once setState has returned, every id in state_ has a row, which at() relies on.
std::vector<ConversationDeliveryRow*> ConversationComposer::deliveryRows() const
{
    std::vector<ConversationDeliveryRow*> rows;
    for (const ConversationDeliveryRowState& d : state_.deliveries)
        rows.push_back(deliveries_.at(d.operationID));
    return rows;
}

QScrollArea* ConversationComposer::rowsArea() const
{
    return rows_;
}

std::vector<ConversationOwnerRequestRow*> ConversationComposer::ownerRequestRows() const
{
    std::vector<ConversationOwnerRequestRow*> rows;
    for (const ConversationOwnerRequestRowState& r : state_.ownerRequests)
        rows.push_back(requests_.at(r.id));
    return rows;
}

// Applies a whole state to widgets that persist between calls. The ids within each list must be
// distinct, since the maps keep one row per id.
void ConversationComposer::setState(const ConversationComposerState& state)
{
    state_ = state;

    // Rows are kept by id and placed in the store's order: deliveries, then saved requests.
    auto* list = static_cast<ComposerRows*>(rows_);
    QBoxLayout* rows = list->rows();
    bool added = false;
    // Rows move from deliveries_ into this map as their ids are found, so whatever is left in the
    // old map has no place in the new state. With rows A and B and a state of B and C, B is
    // reused, C is created and A is deleted.
    std::map<QString, ConversationDeliveryRow*> deliveries;
    int at = 0;
    for (const ConversationDeliveryRowState& d : state.deliveries) {
        ConversationDeliveryRow* row = nullptr;
        if (auto found = deliveries_.find(d.operationID); found != deliveries_.end()) {
            row = found->second;
            deliveries_.erase(found);
        } else {
            row = new ConversationDeliveryRow(list->content());
            connect(row, &ConversationDeliveryRow::checkRequested, this,
                    &ConversationComposer::deliveryCheckRequested);
            added = true;
        }
        row->setState(d);
        // A row already in place is not touched, which saves a relayout. indexOf gives -1 for a
        // new row, so this one test covers both inserting and moving.
        if (rows->indexOf(row) != at) {
            rows->removeWidget(row);
            rows->insertWidget(at, row);
        }
        row->show();
        deliveries[d.operationID] = row;
        ++at;
    }
    // Deleting the widget also takes it out of the layout.
    for (auto& [id, row] : deliveries_)
        delete row;
    deliveries_ = std::move(deliveries);

    // The same exchange for the saved requests. The index at carries on from the deliveries: after
    // two of them, the first request goes to index 2.
    std::map<QString, ConversationOwnerRequestRow*> requests;
    for (const ConversationOwnerRequestRowState& r : state.ownerRequests) {
        ConversationOwnerRequestRow* row = nullptr;
        if (auto found = requests_.find(r.id); found != requests_.end()) {
            row = found->second;
            requests_.erase(found);
        } else {
            row = new ConversationOwnerRequestRow(list->content());
            connect(row, &ConversationOwnerRequestRow::checkRequested, this,
                    &ConversationComposer::ownerRequestCheckRequested);
            connect(row, &ConversationOwnerRequestRow::recoveryOffered, this,
                    &ConversationComposer::askToAllowRecovery);
            added = true;
        }
        row->setState(r);
        if (rows->indexOf(row) != at) {
            rows->removeWidget(row);
            rows->insertWidget(at, row);
        }
        row->show();
        requests[r.id] = row;
        ++at;
    }
    for (auto& [id, row] : requests_)
        delete row;
    requests_ = std::move(requests);
    // Absent while empty, leaving no gap.
    list->setVisible(at > 0);
    // Only a new row brings the list back to its end. An update to existing rows leaves an owner
    // who has scrolled away where they are.
    if (added)
        list->followNewest();

    // The notice says why sending is not possible, when the store says.
    if (notice_ && (!state.notice || notice_->message() != *state.notice)) {
        // A notice is built for one message, so another message means another widget. Clearing the
        // pointer lets the next block build it in the same call.
        delete notice_;
        notice_ = nullptr;
    }
    if (state.notice && !notice_) {
        notice_ = new DesktopNotice(*state.notice, PelorinNotice::Kind::info, this);
        notice_->setObjectName(QStringLiteral("conversation.sendUnavailable"));
        // The hidden row list still counts in the layout, so the notice lands between it and the
        // input row even when there are no rows.
        stack_->insertWidget(stack_->indexOf(rows_) + 1, notice_);
        notice_->show();
    }

    // Text that already matches is left alone. Setting it again on each update would move the
    // caret and drop the selection and undo history while the owner types.
    if (editor_->toPlainText() != state.draft) {
        // The store's draft for this conversation; the caret goes to its end.
        applying_ = true;
        editor_->setPlainText(state.draft);
        editor_->moveCursor(QTextCursor::End);
        applying_ = false;
    }
    editor_->setEnabled(state.canType);
    editor_->setAccessibleName(state.composerLabel);

    send_->setText(state.sendTitle);
    send_->setEnabled(state.canSend);
    send_->setToolTip(plainToolTip(state.sendHelp));
    spinner_->setVisible(state.sending);

    counter_->setVisible(state.counter.has_value());
    counter_->setText(state.counter.value_or(QString()));
    counter_->setColorRole(state.counterColor);

    status_->setVisible(state.sendStatus.has_value());
    status_->setText(state.sendStatus.value_or(QString()));
    status_->setAccessibleName(QStringLiteral("Send status: ") + state.sendStatus.value_or(QString()));
}

// The button and both shortcuts meet here. The shortcuts do not pass through the button, so the
// gate has to be tested here and not left to its disabled look.
void ConversationComposer::requestSend()
{
    // Only while the store's gate is open; the store itself refuses a send that overlaps.
    if (state_.canSend && send_->isEnabled())
        emit sendRequested();
}

// Asks without blocking: open() returns at once and the answer arrives through buttonClicked. Only
// the first button emits recoveryAllowed; the other two and Escape just close the dialog. While
// confirming_ is set, a further request is dropped, so there is one dialog at a time.
void ConversationComposer::askToAllowRecovery()
{
    if (confirming_)
        return;
    auto* dialog = new QMessageBox(QMessageBox::Question, recoveryTitle, recoveryTitle, QMessageBox::NoButton,
                                   window());
    dialog->setObjectName(QStringLiteral("conversation.recoveryConsent"));
    dialog->setInformativeText(recoveryMessage);
    makePlainText(dialog);
    QPushButton* allow = dialog->addButton(QStringLiteral("Allow recovery"), QMessageBox::AcceptRole);
    QPushButton* keepOff = dialog->addButton(QStringLiteral("Don't allow recovery"), QMessageBox::DestructiveRole);
    QPushButton* cancel = dialog->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Leaving recovery off is what the keyboard picks.
    dialog->setDefaultButton(keepOff);
    // With three buttons, Escape needs to be told which one it stands for; here it changes
    // nothing.
    dialog->setEscapeButton(cancel);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QMessageBox::buttonClicked, this, [this, allow](QAbstractButton* clicked) {
        if (clicked == allow)
            emit recoveryAllowed();
    });
    // Closing it in any way ends the confirmation.
    connect(dialog, &QDialog::finished, this, [this] { confirming_ = false; });
    // The dialog deletes itself after closing, so it is held by a QPointer. confirming_ turns
    // false as soon as the dialog finishes, while dialog_ can stay set until the deletion happens.
    dialog_ = dialog;
    confirming_ = true;
    dialog->open();
}

// Sets only the frame's height limits and leaves the actual height to the layout. The width is
// held to at least 1 so that the text can be measured even before the editor has been laid out.
void ConversationComposer::fitEditor()
{
    // Grows with its text, wrapped at the width it has, from 68 to 170 pixels; longer text
    // scrolls inside.
    const int width = std::max(1, editor_->viewport()->width() - 2 * int(editor_->document()->documentMargin()));
    const QString text = editor_->toPlainText();
    // Line breaks give a floor for the height: a text of two lines that ends in a break counts as
    // three, so the empty line with the caret has room. Lines that wrap can only raise it, through
    // the measured rectangle below.
    const int lines = std::max(1, int(text.count(u'\n')) + 1);
    int height = lines * editor_->fontMetrics().lineSpacing();
    if (!text.isEmpty()) {
        height = std::max(height, editor_->fontMetrics()
                                      .boundingRect(QRect(0, 0, width, QWIDGETSIZE_MAX),
                                                    Qt::TextWordWrap | Qt::TextWrapAnywhere, text)
                                      .height());
    }
    // With a line spacing of 16 and a document margin of 4, three lines give 48 + 8 + 16 = 72,
    // which becomes the maximum. One line gives 40 and is raised to 68; ten give 184 and are cut
    // to 170.
    const int content = height + 2 * int(editor_->document()->documentMargin()) + 2 * editorPadding;
    // As high as its text asks where the pane has room; in a short pane it keeps its least height
    // and its text scrolls, rather than pushing the rest of the composer out.
    editorFrame_->setMinimumHeight(editorMinimumHeight);
    editorFrame_->setMaximumHeight(std::clamp(content, editorMinimumHeight, editorMaximumHeight));
}

bool ConversationComposer::eventFilter(QObject* watched, QEvent* event)
{
    // A new limit can resize the editor and bring the event here again. At an unchanged width the
    // second pass arrives at the same limits, and Qt does nothing more for those.
    if (watched == editor_ && event->type() == QEvent::Resize)
        fitEditor();
    return QWidget::eventFilter(watched, event);
}

bool ConversationComposer::event(QEvent* event)
{
    if (event->type() == QEvent::ParentChange)
        restyleDescendants(this);
    // The new palette goes to the editor alone, so applying it does not change the composer's own
    // palette and set off another round.
    if (isRestyleEvent(event))
        restyleEditor();
    return QWidget::event(event);
}

void ConversationComposer::restyleEditor()
{
    // The editor draws on its own face, so only its text and selection follow the scheme.
    QPalette p = editor_->palette();
    const QColor text = PelorinColors::of(this, PelorinColorRole::textPrimary);
    p.setColor(QPalette::Text, text);
    // Must follow the line above, which sets the text colour for all colour groups, the disabled
    // one included.
    p.setColor(QPalette::Disabled, QPalette::Text, PelorinColors::of(this, PelorinColorRole::textSecondary));
    // Lets the fill painted by EditorFrame show through.
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Highlight, PelorinColors::of(this, PelorinColorRole::accent));
    p.setColor(QPalette::HighlightedText, PelorinColors::of(this, PelorinColorRole::onAccent));
    editor_->setPalette(p);
}

// ---- Binder ----------------------------------------------------------------------------------

ConversationComposerBinder::ConversationComposerBinder(ConversationComposer& composer, LeadConversationStore& store,
                                                       Announcer& announcer)
    : QObject(&composer), composer_(composer), store_(&store), statusWatch_(announcer)
{
    connect(&store, &LeadConversationStore::changed, this, &ConversationComposerBinder::scheduleUpdate);
    // The text goes to the store as typed. When an update later brings back the same draft,
    // setState finds it equal to the editor's text and leaves the caret alone.
    connect(&composer, &ConversationComposer::draftEdited, this, [this](const QString& text) {
        if (store_)
            store_->setDraft(text);
    });
    connect(&composer, &ConversationComposer::sendRequested, this, [this] {
        // Read the gate now: a second activation in the same turn finds the first send started.
        if (store_ && store_->sender().canSend())
            spawn(&sendThrough, QPointer(&store_->sender()));
    });
    // The QPointer itself is handed to the task, so a store that is gone is dealt with inside the
    // coroutine. The same holds for the two connections below.
    connect(&composer, &ConversationComposer::deliveryCheckRequested, this, [this](const QString& id) {
        spawn(&checkDeliveryFromComposer, store_, id);
    });
    connect(&composer, &ConversationComposer::ownerRequestCheckRequested, this, [this](const QString& id) {
        spawn(&checkOwnerRequestOnStore, store_, id);
    });
    connect(&composer, &ConversationComposer::recoveryAllowed, this, [this] {
        spawn(&allowRecoveryOnStore, store_);
    });
    // Shows the store's state at once instead of waiting for its first change, and gives
    // statusWatch_ the starting value that later ones are compared with.
    update();
}

void ConversationComposerBinder::scheduleUpdate()
{
    // Store changes come through here and not straight to update(), so a burst of them within one
    // turn rebuilds the state once.
    updates_.request();
}

void ConversationComposerBinder::update()
{
    // With the store gone, the composer keeps showing its last state.
    if (!store_)
        return;
    // The state is computed whole from the store each time, so no update depends on an earlier one
    // having been shown.
    const ConversationComposerState state = ConversationComposerState::make(ConversationComposerFacts::of(*store_));
    composer_.setState(state);
    // Handed over on every update, changed or not; telling a change from a repeat is the watch's
    // work.
    statusWatch_.watch(state.sendStatus);
}

} // namespace pelorin
