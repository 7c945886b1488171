/*
 * Shows one managed session and passes the user's actions to its store. Changes in either store
 * queue a single render, which gathers facts, turns them into one view state and updates header,
 * transcript, approvals and footer from it. Sending, answering, checking and loading earlier pages
 * run as separate tasks that share ownership of the store, so they may outlast the window. While
 * the window is on screen a poll loop refreshes the session. Once the store is retired, by a
 * programmatic hide, a new connection revision or destruction, polling does not start again.
 */
#include "desktop/sessions/views/MacManagedSessionView.h"

#include <QMessageBox>

#include "client/core/async/TaskScope.h"
#include "client/models/UuidText.h"
#include "client/networking/MacGatewayTransportHub.h"
#include "client/networking/RavlinManagedRuntime.h"
#include "client/store/HostStore.h"
#include "design/AccessibleEventAnnouncer.h"
#include "design/DeskFact.h"
#include "design/DesktopEmpty.h"
#include "design/DesktopNotice.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinCard.h"
#include "design/PelorinColors.h"
#include "design/PelorinSpinner.h"
#include "design/PelorinSymbol.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"
#include "design/SymbolTable.h"
#include "desktop/sessions/views/MacManagedApprovalCard.h"
#include "desktop/sessions/views/MacManagedTranscriptView.h"
#include "desktop/sessions/views/MacRuntimeReplayNotices.h"
#include "desktop/sessions/views/ManagedSessionEndControl.h"
#include "desktop/sessions/views/ManagedSessionInterruptControl.h"

#include <QFrame>
#include <QMessageBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace pelorin {

namespace {

using State = MacManagedSessionViewState;

QFrame* sessionDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    return line;
}

// A disclosure's title button; its content is shown and hidden by the caller.
QToolButton* sessionDisclosure(const QString& title, const QString& identifier, QWidget* parent)
{
    auto* toggle = new QToolButton(parent);
    toggle->setObjectName(identifier);
    toggle->setText(title);
    toggle->setAccessibleName(title);
    toggle->setFont(PelorinTypography::font(12, QFont::Normal));
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setAutoRaise(true);
    toggle->setCheckable(true);
    toggle->setArrowType(Qt::RightArrow);
    return toggle;
}

// Empties a column for rebuilding. takeAt hands over ownership of the layout item, which is
// deleted here, while its widget is deleted later from the event loop. Nested layouts are not
// walked, so the columns passed in should hold widgets directly, as they do in this class.
void clearColumn(QBoxLayout* column)
{
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
}

PelorinText* secondaryLine(const QString& text, int size, QWidget* parent)
{
    auto* line = new PelorinText(text, PelorinTypography::font(size, QFont::Normal), PelorinColorRole::textSecondary,
                                 parent);
    line->setWrapping();
    return line;
}

// The stores are shared with these tasks, so an answer that lands after the window went still
// finds its store (which then drops it).
QCoro::Task<> sendDraftOnce(std::shared_ptr<MacManagedSessionStore> store) { co_await store->sendDraft(); }
QCoro::Task<> checkStatusOnce(std::shared_ptr<MacManagedSessionStore> store) { co_await store->checkStatus(); }
QCoro::Task<> loadEarlierPage(std::shared_ptr<MacManagedSessionStore> store)
{
    co_await store->session().loadHistory(true);
}
// Everything is taken by value: the caller passes an element of the store's own approval list, and
// that list may change while the answer is under way.
QCoro::Task<> answerApproval(std::shared_ptr<MacManagedSessionStore> store, ManagedApprovalDetails details,
                             QString decision, std::map<QString, QString> answers)
{
    co_await store->answer(std::move(details), std::move(decision), std::move(answers));
}

// Covers each field that renderApprovals fills in. A field added there has to be compared here
// too, or a card would not be told when that field alone changes.
bool sameInputs(const ManagedApprovalCardInputs& a, const ManagedApprovalCardInputs& b)
{
    return a.detail == b.detail && a.record == b.record && a.pending == b.pending && a.enabled == b.enabled &&
           a.draft == b.draft;
}

} // namespace

// ---- making the store -----------------------------------------------------------------------

ManagedSessionStore::IsCurrent MacManagedSessionView::binding(DeskManagedSessionSite& coordinator,
                                                              const ManagedSessionRoute& route)
{
    // The check may be called after the desk window has gone, so it holds a weak pointer and
    // answers false from then on.
    const DeskSitePointer<DeskManagedSessionSite> weak(&coordinator);
    // Revision and token are recorded now and compared with the live values at each call. A store
    // made under one connection therefore stops being current when the connections are renewed or
    // the token is replaced.
    const qint64 revision = coordinator.hosts().connectionRevision();
    const std::optional<QString> token = coordinator.hosts().knownToken(route.host.id);
    return [weak, route, revision, token]() -> bool {
        // Without a token at the time of binding the check can never pass, even if one is saved
        // later; a new store is needed then.
        if (!weak || !token)
            return false;
        const std::vector<Host> paired = weak->pairedHosts();
        // The whole host is compared, not its id alone, so a saved computer that no longer equals
        // the route's host fails as well.
        if (std::find(paired.begin(), paired.end(), route.host) == paired.end())
            return false;
        if (weak->hosts().connectionRevision() != revision)
            return false;
        if (weak->hosts().knownToken(route.host.id) != token)
            return false;
        const std::optional<UnifiedSession> current = weak->currentSession();
        if (!current)
            return false;
        // The row on show must still lead to the same host and target. This catches a selection
        // that moved on, and also a row that now resolves to a different session.
        return ManagedSessionRoute::resolve(*current, paired) == route;
    };
}

// A non-null api is used as given; otherwise one is made for the route's host.
std::shared_ptr<MacManagedSessionStore> MacManagedSessionView::makeStore(DeskManagedSessionSite& coordinator,
                                                                         std::shared_ptr<RuntimeStore> runtime,
                                                                         const ManagedSessionRoute& route,
                                                                         std::shared_ptr<ManagedRuntimeServing> api)
{
    // Always through the hub: a computer whose connection cannot be made fails every request
    // with that reason instead of reaching it some other way.
    if (!api)
        api = std::make_shared<RavlinManagedRuntime>(
            RavlinAPI(route.host, coordinator.sharedSecrets(), coordinator.transports()->dataTransport(route.host)));
    return std::make_shared<MacManagedSessionStore>(route.host, route.target, std::move(runtime), std::move(api),
                                                    binding(coordinator, route), coordinator.wall());
}

// ---- the window -----------------------------------------------------------------------------

MacManagedSessionView::MacManagedSessionView(DeskManagedSessionSite& coordinator, std::shared_ptr<RuntimeStore> runtime,
                                             UnifiedSession row, ManagedSessionRoute route, const ApiFactory& api,
                                             QWidget* parent)
    : MacManagedSessionView(makeStore(coordinator, std::move(runtime), route, api ? api(route.host) : nullptr),
                            std::move(row), route,
                            Environment{&coordinator.wall(), &coordinator.continuous(), {}}, parent)
{
    // The delegated constructor has already built and drawn the window when this body starts.
    // Setting placeLoopsRun only now is early enough, because polling begins with the first show.
    const DeskSitePointer<DeskManagedSessionSite> weak(&coordinator);
    // Answers false once the coordinator is gone, which keeps the poll loop from doing any work.
    environment_.placeLoopsRun = [weak] { return weak && weak->placeLoopsRun(); };
    const qint64 revision = coordinator.hosts().connectionRevision();
    coordinator.followChanges(this, [this, weak, revision] {
        if (!weak)
            return;
        // New connections of the saved computers: this window's answers could come from a
        // computer that is no longer the one it shows.
        if (weak->hosts().connectionRevision() != revision && !store_->retired()) {
            store_->retire();
            poll_.hide();
        }
        // Runs for other changes too, since the coordinator may have switched its loops on or off.
        // After a retirement it returns without doing anything.
        placeLoopsChanged();
    });
}

MacManagedSessionView::MacManagedSessionView(std::shared_ptr<MacManagedSessionStore> store, UnifiedSession row,
                                             ManagedSessionRoute route, Environment environment, QWidget* parent)
    : QWidget(parent),
      store_(std::move(store)),
      row_(std::move(row)),
      route_(std::move(route)),
      environment_(std::move(environment)),
      poll_([this](bool run, CancellationToken token) { return poll(run, std::move(token)); })
{
    setObjectName(QStringLiteral("managed.session"));
    // The widgets must exist before the signals are connected and before render, which writes to
    // them without checking for null.
    build();
    connect(store_.get(), &MacManagedSessionStore::changed, this, &MacManagedSessionView::scheduleUpdate);
    connect(&store_->runtime(), &RuntimeStore::changed, this, &MacManagedSessionView::scheduleUpdate);
    // Drawn directly and not queued, so the window has its contents as soon as it is constructed.
    render();
}

MacManagedSessionView::~MacManagedSessionView()
{
    // Stop the loop first, then retire the store. Tasks already started keep the store alive
    // beyond this point, so releasing our pointer alone would not end its work.
    poll_.hide();
    store_->retire();
}

void MacManagedSessionView::setRow(UnifiedSession row)
{
    // An equal row causes no drawing, so callers may pass the row again on each of their own
    // updates.
    if (row == row_)
        return;
    row_ = std::move(row);
    scheduleUpdate();
}

void MacManagedSessionView::placeLoopsChanged()
{
    // A retired store stays retired: showing the window again does not bring its polling back.
    if (!isVisible() || store_->retired())
        return;
    // A missing placeLoopsRun counts as yes. With false, the poll coroutine still starts but
    // returns at its first line.
    poll_.show(!environment_.placeLoopsRun || environment_.placeLoopsRun());
}

void MacManagedSessionView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Qt marks a widget visible before it delivers the show event, so the visibility test in
    // placeLoopsChanged passes here.
    placeLoopsChanged();
}

void MacManagedSessionView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Stops polling for a minimised window too. In that case the store stays in use, and the next
    // show event starts the loop again.
    poll_.hide();
    // Taken off screen (not the desk window going away or being minimised): nothing late may
    // reach it any more.
    if (!event->spontaneous())
        store_->retire();
}

// Refreshes at once and then after each pollInterval, until it is cancelled or the session is no
// longer live. The wait starts after the refresh has finished, so two refreshes from one loop do
// not overlap.
QCoro::Task<> MacManagedSessionView::poll(bool run, CancellationToken token)
{
    if (!run)
        co_return;
    // The window can be destroyed during either wait below. Store and clock are therefore taken
    // into locals before the first one, and self is tested after each before the loop goes on.
    const QPointer self(this);
    const std::shared_ptr<MacManagedSessionStore> store = store_;
    ContinuousClock& clock = *environment_.continuous;
    while (!token.isCancelled() && store->session().live()) {
        co_await store->session().refresh();
        if (!self || token.isCancelled())
            co_return;
        // Done after a refresh so that the sent draft is settled against fresh data, and skipped
        // if that same refresh ended the session's live state.
        if (store->session().live())
            store->settleSentDraft(false);
        if (co_await clock.sleepFor(pollInterval, token) == Slept::cancelled || !self)
            co_return;
    }
}

void MacManagedSessionView::requestSend()
{
    // Read again at the press: a second press within one turn finds Send already off.
    if (!store_->canSendDraft())
        return;
    spawn(&sendDraftOnce, store_);
    // Drawn at once, so the Send button and the spinner reflect the store without waiting for the
    // queued update.
    redraw();
}

std::vector<MacManagedApprovalCard*> MacManagedSessionView::cards() const
{
    std::vector<MacManagedApprovalCard*> cards;
    // cards_ is rebuilt in the order of the store's approvals, so the result has the order seen on
    // screen.
    for (const auto& [aid, card] : cards_)
        cards.push_back(card);
    return cards;
}

bool MacManagedSessionView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == composer_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The modifier is tested as a flag and not for equality, because Enter on the number pad
        // also carries the keypad modifier. The event is consumed even when sending is not
        // possible, so Ctrl+Return does not add a line break to the draft.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            key->modifiers().testFlag(Qt::ControlModifier)) {
            requestSend();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Creates the fixed widgets once. Later drawings change texts, visibility and enabled states and
// refill the columns kept as members, so widgets like the composer keep their focus and cursor.
void MacManagedSessionView::build()
{
    // Each approval card is given a reference to this announcer, so it is made before any card can
    // be.
    announcer_ = std::make_unique<AccessibleEventAnnouncer>(this);
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->setSpacing(0);

    // Header.
    auto* header = new QWidget(this);
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(28, 24, 28, 14);
    headerColumn->setSpacing(8);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(12);
    title_ = new PelorinText(QString(), PelorinTypography::font(26, QFont::DemiBold), PelorinColorRole::textPrimary,
                             header);
    title_->setObjectName(QStringLiteral("managed.session.title"));
    title_->setWordWrap(true);
    title_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    titleRow->addWidget(title_, 1, Qt::AlignTop);
    // This control and the next are given the store itself and no pointer to them is kept; render
    // does not touch them.
    titleRow->addWidget(new ManagedSessionEndControl(*store_, header), 0, Qt::AlignTop);
    titleRow->addWidget(new ManagedSessionInterruptControl(*store_, header), 0, Qt::AlignTop);
    headerColumn->addLayout(titleRow);
    summary_ = new PelorinText(QString(), PelorinTypography::font(13, QFont::Normal), PelorinColorRole::textSecondary,
                               header);
    summary_->setObjectName(QStringLiteral("managed.session.summary"));
    summary_->setWrapping();
    summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    headerColumn->addWidget(summary_);
    detailsToggle_ = sessionDisclosure(QStringLiteral("Details"), QStringLiteral("managed.session.details"), header);
    headerColumn->addWidget(detailsToggle_, 0, Qt::AlignLeft);
    details_ = new QWidget(header);
    details_->setObjectName(QStringLiteral("managed.session.activity"));
    detailsColumn_ = new QVBoxLayout(details_);
    detailsColumn_->setContentsMargins(0, 8, 0, 0);
    detailsColumn_->setSpacing(4);
    // Hidden to match the toggle, which starts unchecked with its arrow to the right. The toggled
    // handler below keeps arrow and content in step after that.
    details_->hide();
    headerColumn->addWidget(details_);
    connect(detailsToggle_, &QToolButton::toggled, this, [this](bool open) {
        detailsToggle_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        details_->setVisible(open);
    });
    auto* controlRow = new QHBoxLayout;
    // Kept because renderControl later places a symbol in this row, beside the text.
    controlRow_ = controlRow;
    controlRow->setSpacing(6);
    control_ = new PelorinText(QString(), PelorinTypography::font(12, QFont::Normal), PelorinColorRole::textSecondary,
                               header);
    control_->setObjectName(QStringLiteral("managed.session.control"));
    control_->setWrapping();
    controlRow->addWidget(control_, 1);
    headerColumn->addLayout(controlRow);
    frame->addWidget(header);
    frame->addWidget(sessionDivider(this));

    // Transcript, with the earlier pages above it and "New Messages" over its corner.
    auto* transcriptArea = new QWidget(this);
    auto* transcriptColumn = new QVBoxLayout(transcriptArea);
    transcriptColumn->setContentsMargins(0, 0, 0, 0);
    transcriptColumn->setSpacing(0);
    earlier_ = new QPushButton(QStringLiteral("Show Earlier Messages"), transcriptArea);
    earlier_->setObjectName(QStringLiteral("managed.session.earlier"));
    earlier_->setFlat(true);
    earlier_->setCursor(Qt::PointingHandCursor);
    earlier_->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 10px; }")
                                .arg(PelorinColors::of(this, PelorinColorRole::accent).name()));
    // Never disabled: the core store ignores a press while a page is being read.
    connect(earlier_, &QPushButton::clicked, this, [this] { spawn(&loadEarlierPage, store_); });
    transcriptColumn->addWidget(earlier_, 0, Qt::AlignHCenter);
    // Shows either the transcript or a placeholder. The transcript stays alive behind the
    // placeholder, so its messages can be updated while it is covered.
    transcriptStack_ = new QStackedWidget(transcriptArea);
    transcript_ = new MacManagedTranscriptView(transcriptStack_);
    transcriptStack_->addWidget(transcript_);
    placeholderPlace_ = new QWidget(transcriptStack_);
    placeholderColumn_ = new QVBoxLayout(placeholderPlace_);
    placeholderColumn_->setContentsMargins(28, 40, 28, 40);
    transcriptStack_->addWidget(placeholderPlace_);
    transcriptColumn->addWidget(transcriptStack_, 1);
    frame->addWidget(transcriptArea, 1);
    // A child of the transcript but in no layout: it floats over the messages, and
    // renderTranscript sizes and positions it by hand.
    latest_ = new QPushButton(QStringLiteral("New Messages"), transcript_);
    latest_->setObjectName(QStringLiteral("managed.session.latest"));
    latest_->setIcon(QIcon(SymbolTable::pixmap(QStringLiteral("arrow.down"), QSize(14, 14),
                                               PelorinColors::of(this, PelorinColorRole::onAccent),
                                               devicePixelRatioF())));
    pelorinPrimaryAction(latest_);
    latest_->hide();
    connect(latest_, &QPushButton::clicked, this, &MacManagedSessionView::showLatest);
    // Scrolling reports the message now at the bottom. follow_ compares it with the newest one and
    // decides whether something newer lies below, which is what shows or hides the button.
    connect(transcript_, &MacManagedTranscriptView::bottomMessageChanged, this,
            [this](const std::optional<QString>& bottom) {
                follow_.bottomChanged(bottom, transcript_->latestMessageID());
                latest_->setVisible(follow_.newerBelow);
            });

    // Approvals, held between 140 and 360 high so that a long list scrolls inside.
    approvalsDivider_ = sessionDivider(this);
    frame->addWidget(approvalsDivider_);
    approvalsArea_ = new QScrollArea(this);
    approvalsArea_->setObjectName(QStringLiteral("managed.session.approvals"));
    approvalsArea_->setFrameShape(QFrame::NoFrame);
    approvalsArea_->setWidgetResizable(true);
    approvalsArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    approvalsArea_->setMinimumHeight(140);
    approvalsArea_->setMaximumHeight(360);
    auto* approvalsContent = new QWidget(approvalsArea_);
    approvalsColumn_ = new QVBoxLayout(approvalsContent);
    approvalsColumn_->setContentsMargins(28, 14, 28, 14);
    approvalsColumn_->setSpacing(12);
    // The stretch stays last and pushes the cards to the top; renderApprovals inserts cards at
    // positions before it.
    approvalsColumn_->addStretch(1);
    approvalsArea_->setWidget(approvalsContent);
    frame->addWidget(approvalsArea_);
    frame->addWidget(sessionDivider(this));

    // Footer.
    auto* footer = new QWidget(this);
    auto* footerColumn = new QVBoxLayout(footer);
    footerColumn->setContentsMargins(28, 14, 28, 14);
    footerColumn->setSpacing(10);
    notices_ = new QWidget(footer);
    noticesColumn_ = new QVBoxLayout(notices_);
    noticesColumn_->setContentsMargins(0, 0, 0, 0);
    noticesColumn_->setSpacing(10);
    footerColumn->addWidget(notices_);
    feedback_ = new QWidget(footer);
    auto* feedbackRow = new QHBoxLayout(feedback_);
    feedbackRow->setContentsMargins(0, 0, 0, 0);
    feedbackRow->setSpacing(6);
    feedbackRow->addWidget(new PelorinSymbol(QStringLiteral("info.circle"), 13, PelorinColorRole::textPrimary, feedback_),
                           0, Qt::AlignTop);
    feedbackText_ = new PelorinText(QString(), PelorinTypography::font(13, QFont::Normal),
                                    PelorinColorRole::textPrimary, feedback_);
    feedbackText_->setObjectName(QStringLiteral("managed.session.feedback"));
    feedbackText_->setWrapping();
    feedbackRow->addWidget(feedbackText_, 1);
    footerColumn->addWidget(feedback_);
    auto* pendingCard = new PelorinCard(PelorinCardLevel::raised, 12, footer);
    pendingBox_ = pendingCard;
    auto* pendingContent = new QWidget(pendingCard);
    auto* pendingOuter = new QVBoxLayout(pendingContent);
    pendingOuter->setContentsMargins(0, 0, 0, 0);
    pendingOuter->setSpacing(6);
    // The lines have a widget of their own so that clearColumn can empty them without removing the
    // Check Status row beneath.
    auto* pendingLines = new QWidget(pendingContent);
    pendingColumn_ = new QVBoxLayout(pendingLines);
    pendingColumn_->setContentsMargins(0, 0, 0, 0);
    pendingColumn_->setSpacing(6);
    pendingOuter->addWidget(pendingLines);
    auto* checkRow = new QHBoxLayout;
    check_ = new QPushButton(QStringLiteral("Check Status"), pendingContent);
    check_->setObjectName(QStringLiteral("managed.session.check"));
    pelorinSecondaryAction(check_);
    connect(check_, &QPushButton::clicked, this, [this] {
        spawn(&checkStatusOnce, store_);
        redraw();
    });
    checking_ = new PelorinSpinner(14, pendingContent);
    checkRow->addWidget(check_);
    checkRow->addWidget(checking_);
    checkRow->addStretch(1);
    pendingOuter->addLayout(checkRow);
    pendingCard->setContent(pendingContent);
    footerColumn->addWidget(pendingCard);

    auto* composerColumn = new QVBoxLayout;
    composerColumn->setSpacing(8);
    composer_ = new QPlainTextEdit(footer);
    composer_->setObjectName(QStringLiteral("managed.session.draft"));
    composer_->setAccessibleName(QStringLiteral("Message to Zorevu"));
    composer_->setPlaceholderText(QStringLiteral("Message to Zorevu"));
    composer_->setFont(PelorinTypography::font(PelorinTypography::role(14, QFont::Normal)));
    // Tab leaves the editor for the next control instead of typing a tab character.
    composer_->setTabChangesFocus(true);
    // Between two and eight lines high, plus 16 pixels. With a line spacing of 20 that is 56 to
    // 176 pixels; longer drafts scroll inside.
    const int line = QFontMetrics(composer_->font()).lineSpacing();
    composer_->setMinimumHeight(2 * line + 16);
    composer_->setMaximumHeight(8 * line + 16);
    composer_->installEventFilter(this);
    connect(composer_, &QPlainTextEdit::textChanged, this, [this] {
        // renderFooter sets the flag while it copies the store's draft into the editor. Without
        // this test that copy would come straight back to the store as if the user had typed it.
        if (!composerWriting_)
            store_->setDraft(composer_->toPlainText());
    });
    composerColumn->addWidget(composer_);
    auto* sendRow = new QHBoxLayout;
    sendRow->setSpacing(10);
    hint_ = new PelorinText(QString(), PelorinTypography::font(11, QFont::Normal), PelorinColorRole::textSecondary,
                            footer);
    hint_->setObjectName(QStringLiteral("managed.session.hint"));
    hint_->setWrapping();
    sendRow->addWidget(hint_, 1);
    sending_ = new PelorinSpinner(14, footer);
    sendRow->addWidget(sending_);
    send_ = new QPushButton(QStringLiteral("Send"), footer);
    send_->setObjectName(QStringLiteral("managed.session.send"));
    send_->setToolTip(QStringLiteral("Send (Ctrl+Return)"));
    pelorinPrimaryAction(send_);
    connect(send_, &QPushButton::clicked, this, &MacManagedSessionView::requestSend);
    sendRow->addWidget(send_);
    composerColumn->addLayout(sendRow);
    footerColumn->addLayout(composerColumn);

    // Follows the runtime store on its own for this host and target, apart from the notices that
    // renderFooter draws.
    footerColumn->addWidget(new MacRuntimeReplayNotices(route_.host, route_.target, store_->runtime(), footer));

    technicalToggle_ =
        sessionDisclosure(QStringLiteral("Technical details"), QStringLiteral("managed.session.technical"), footer);
    footerColumn->addWidget(technicalToggle_, 0, Qt::AlignLeft);
    technical_ = new QWidget(footer);
    technicalColumn_ = new QVBoxLayout(technical_);
    technicalColumn_->setContentsMargins(0, 0, 0, 0);
    technicalColumn_->setSpacing(4);
    technical_->hide();
    footerColumn->addWidget(technical_);
    connect(technicalToggle_, &QToolButton::toggled, this, [this](bool open) {
        technicalToggle_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        technical_->setVisible(open);
    });
    frame->addWidget(footer);
}

// Merges all changes of one event loop turn into one drawing. For example, three signals in a row
// start one timer, and two of them return at the flag.
void MacManagedSessionView::scheduleUpdate()
{
    if (updateQueued_)
        return;
    updateQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        // A direct redraw in the meantime has cleared the flag and shown the latest state, so the
        // timer then has nothing left to do.
        if (updateQueued_)
            render();
    });
}

// Draws immediately, and by clearing the flag also takes the place of a drawing already queued.
void MacManagedSessionView::redraw() { render(); }

void MacManagedSessionView::render()
{
    // Cleared before the work starts, so a change signalled during the drawing queues another one
    // and is not lost.
    updateQueued_ = false;
    const QDateTime now = environment_.wall ? QDateTime::fromMSecsSinceEpoch(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                             environment_.wall->now().time_since_epoch())
                                                                             .count())
                                            : QDateTime::currentDateTime();
    // The four parts read this one state. The footer must come last: it stores the state in
    // drawn_, which the header compares with the new one to see what changed.
    state_ = State::make(MacManagedSessionFacts::gather(row_, *store_, now));
    renderHeader();
    renderTranscript();
    renderApprovals();
    renderFooter();
}

void MacManagedSessionView::renderHeader()
{
    title_->setText(state_.title);
    title_->setToolTip(plainToolTip(state_.titleTooltip));
    summary_->setText(state_.summaryLine);

    // The detail rows are rebuilt only if one of these four values differs from the last drawing.
    // The control line is refreshed on both paths. On the first drawing drawn_ is empty, so the
    // rows are built.
    if (drawn_ && drawn_->facts == state_.facts && drawn_->modelMismatch == state_.modelMismatch &&
        drawn_->gap == state_.gap && drawn_->evidenceGap == state_.evidenceGap)
        return renderControl();
    clearColumn(detailsColumn_);
    for (const State::Fact& fact : state_.facts)
        detailsColumn_->addWidget(new DeskFact(fact.label, fact.value, 168, details_));
    // Each of the three remarks is optional and appears below the facts, in this order, when it is
    // present.
    for (const std::optional<QString>& line : {state_.modelMismatch, state_.gap, state_.evidenceGap})
        if (line)
            detailsColumn_->addWidget(secondaryLine(*line, 12, details_));
    renderControl();
}

void MacManagedSessionView::renderControl()
{
    control_->setText(state_.controlSummary);
    // The symbol is placed again only when its name changes; the text above is set each time. The
    // call receives the present symbol and returns the one to keep.
    if (state_.controlSymbol != controlSymbolName_) {
        controlSymbolName_ = state_.controlSymbol;
        controlSymbol_ = PelorinSymbol::place(*controlRow_, controlSymbol_, controlSymbolName_, 12,
                                              PelorinColorRole::textSecondary, control_->parentWidget(),
                                              Qt::AlignTop);
    }
}

void MacManagedSessionView::renderTranscript()
{
    earlier_->setVisible(state_.showsEarlier);
    // Must be read before setMessages replaces the list. follow_ needs the newest id from before
    // and after to decide whether to scroll along or to leave the reader in place.
    const std::optional<QString> before = transcript_->latestMessageID();
    transcript_->setMessages(store_->session().messages());
    if (const std::optional<QString> target = follow_.latestChanged(before, transcript_->latestMessageID()))
        transcript_->scrollToBottomOf(*target);
    latest_->setVisible(follow_.newerBelow);
    // Not laid out by Qt, so the button is sized to its text and put 16 pixels from the right and
    // bottom edges. In a transcript 880 wide, a button 120 wide starts at x = 880 - 120 - 16 =
    // 744.
    if (latest_->isVisible()) {
        latest_->adjustSize();
        latest_->move(transcript_->width() - latest_->width() - 16, transcript_->height() - latest_->height() - 16);
        latest_->raise();
    }

    if (state_.placeholder == State::Placeholder::none) {
        transcriptStack_->setCurrentWidget(transcript_);
        // Forgotten here so that a placeholder needed again later is built anew.
        placeholderShown_.reset();
        return;
    }
    transcriptStack_->setCurrentWidget(placeholderPlace_);
    // The kind and its message together identify what is shown. A second failure with another
    // message is drawn again, while an unchanged one keeps its widget; a loading spinner is thus
    // not restarted by each update.
    const std::pair shown{state_.placeholder, state_.placeholderMessage};
    if (placeholderShown_ == shown)
        return;
    placeholderShown_ = shown;
    clearColumn(placeholderColumn_);
    switch (state_.placeholder) {
    case State::Placeholder::empty:
        placeholderColumn_->addWidget(new DesktopEmpty(
            QStringLiteral("No messages yet"),
            QStringLiteral("This computer has not reported any conversation text for this session."),
            QStringLiteral("bubble.left.and.bubble.right"), false, QStringLiteral("managed.session.empty"), nullptr,
            placeholderPlace_));
        break;
    case State::Placeholder::failed:
        placeholderColumn_->addWidget(new DesktopEmpty(QStringLiteral("The conversation could not be loaded"),
                                                       state_.placeholderMessage,
                                                       QStringLiteral("exclamationmark.bubble"), false,
                                                       QStringLiteral("managed.session.failed"), nullptr,
                                                       placeholderPlace_));
        break;
    // none has already returned above, so in practice this branch draws the loading placeholder.
    case State::Placeholder::loading:
    case State::Placeholder::none:
        placeholderColumn_->addWidget(new DesktopEmpty(QStringLiteral("Loading conversation\u2026"), QString(),
                                                       QString(), true, QStringLiteral("managed.session.loading"),
                                                       nullptr, placeholderPlace_));
        break;
    }
}

void MacManagedSessionView::showLatest()
{
    // follow_ is told that the reader wants the end again and names the message to scroll to; with
    // no messages there is no target.
    if (const std::optional<QString> target = follow_.showLatest(transcript_->latestMessageID()))
        transcript_->scrollToBottomOf(*target);
    latest_->hide();
}

void MacManagedSessionView::renderApprovals()
{
    approvalsDivider_->setVisible(state_.showsApprovals);
    approvalsArea_->setVisible(state_.showsApprovals);
    const std::vector<ManagedApprovalDetails>& approvals = store_->session().approvals();

    // Cards are kept by approval id, so a question being typed survives other cards changing.
    std::vector<std::pair<QString, MacManagedApprovalCard*>> kept;
    for (const ManagedApprovalDetails& details : approvals) {
        const QString aid = details.approval.aid;
        // Cards still wanted move from cards_ to kept. With cards a and b and approvals b and c, b
        // is reused, c is created, and a is what remains in cards_ for removal after the loop.
        auto found = std::find_if(cards_.begin(), cards_.end(), [&aid](const auto& card) { return card.first == aid; });
        MacManagedApprovalCard* card = nullptr;
        if (found != cards_.end()) {
            card = found->second;
            cards_.erase(found);
        } else {
            card = new MacManagedApprovalCard(*environment_.wall, *announcer_, approvalsArea_->widget());
            card->setObjectName(QStringLiteral("managed.approval.card"));
            // The callbacks hold a guarded pointer, as the window may be gone when one of them
            // runs.
            const QPointer<MacManagedSessionView> self(this);
            card->setOnReply([self, aid](const QString& decision, const std::map<QString, QString>& answers) {
                if (!self)
                    return;
                // The approval is looked up again by id when the reply comes, so the answer goes
                // out with its present details. If it has left the list in the meantime, nothing
                // is sent.
                for (const ManagedApprovalDetails& current : self->store_->session().approvals())
                    if (current.approval.aid == aid) {
                        spawn(&answerApproval, self->store_, current, decision, answers);
                        break;
                    }
            });
            card->setOnDraftChanged([self, aid](const ManagedQuestionDraft& draft) {
                if (!self)
                    return;
                // Kept in the window by approval id, so the draft is passed back to the card with
                // its inputs on the next drawing.
                self->questionDrafts_[aid] = draft;
                self->scheduleUpdate();
            });
        }
        ManagedApprovalCardInputs inputs;
        inputs.detail = details;
        inputs.record = store_->session().current();
        // Asks the store whether an answer to this approval is already on its way; the card shows
        // that state until it is settled.
        inputs.pending = store_->pendingAnswer(details).has_value();
        inputs.enabled = state_.cardsEnabled;
        if (const auto draft = questionDrafts_.find(aid); draft != questionDrafts_.end())
            inputs.draft = draft->second;
        // An update that changes nothing for this card leaves it alone.
        if (!sameInputs(inputs, card->inputs()))
            card->setInputs(std::move(inputs));
        kept.emplace_back(aid, card);
    }
    // What is left in cards_ belongs to approvals no longer in the list. Deletion waits for the
    // event loop.
    for (const auto& [aid, card] : cards_)
        card->deleteLater();
    cards_ = std::move(kept);
    // Inserting a widget that is already in the layout moves it, so this also corrects the order
    // of reused cards. Afterwards position i holds approval i, with the stretch behind them.
    for (std::size_t i = 0; i < cards_.size(); ++i)
        approvalsColumn_->insertWidget(static_cast<int>(i), cards_[i].second);
}

void MacManagedSessionView::renderFooter()
{
    // Notices are rebuilt only on a change, so repeated updates do not replace widgets that show
    // the same text.
    if (state_.notices != noticesShown_) {
        noticesShown_ = state_.notices;
        clearColumn(noticesColumn_);
        for (const State::Notice& notice : state_.notices) {
            auto* view = new DesktopNotice(notice.text, PelorinNotice::Kind::info, notices_);
            if (!notice.identifier.isEmpty())
                view->setObjectName(notice.identifier);
            noticesColumn_->addWidget(view);
        }
    }
    notices_->setVisible(!state_.notices.empty());

    feedback_->setVisible(state_.feedback.has_value());
    feedbackText_->setText(state_.feedback.value_or(QString()));

    pendingBox_->setVisible(!state_.pending.empty());
    // Compared apart from the visibility above, which follows the state on each drawing. Each
    // pending line becomes a clock symbol with its text.
    if (state_.pending != pendingShown_) {
        pendingShown_ = state_.pending;
        clearColumn(pendingColumn_);
        for (const QString& line : state_.pending) {
            auto* row = new QWidget(pendingColumn_->parentWidget());
            auto* layout = new QHBoxLayout(row);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(6);
            layout->addWidget(new PelorinSymbol(QStringLiteral("clock"), 12, PelorinColorRole::textPrimary, row), 0,
                              Qt::AlignTop);
            auto* text = new PelorinText(line, PelorinTypography::font(12, QFont::Normal),
                                         PelorinColorRole::textPrimary, row);
            text->setWrapping();
            layout->addWidget(text, 1);
            pendingColumn_->addWidget(row);
        }
    }
    check_->setEnabled(state_.checkEnabled);
    checking_->setVisible(state_.checkingShown);

    const QString draft = store_->draft();
    // What the user types reaches the store through textChanged, so the two normally agree and
    // nothing is written. They differ when the store changed the draft itself. Writing regardless
    // would reset the cursor and the undo history at each update.
    if (composer_->toPlainText() != draft) {
        // Set around setPlainText, which emits textChanged before it returns.
        composerWriting_ = true;
        composer_->setPlainText(draft);
        composer_->moveCursor(QTextCursor::End);
        composerWriting_ = false;
    }
    composer_->setEnabled(state_.composerEnabled);
    hint_->setText(state_.composerHint);
    sending_->setVisible(state_.sendingShown);
    send_->setEnabled(state_.sendEnabled);

    // Worked out before drawn_ is replaced on the next line, as afterwards the comparison would
    // always find the state equal to itself.
    const bool technicalSame = drawn_ && drawn_->technical == state_.technical;
    // Has to stand before the early return, because renderHeader relies on drawn_ being the state
    // of the last drawing even when the technical lines did not change.
    drawn_ = state_;
    if (technicalSame)
        return;
    clearColumn(technicalColumn_);
    QFont mono(QStringLiteral("JetBrains Mono"));
    mono.setPixelSize(12);
    for (const QString& line : state_.technical) {
        auto* text = new PelorinText(line, mono, PelorinColorRole::textSecondary, technical_);
        text->setWrapping();
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        technicalColumn_->addWidget(text);
    }
}

} // namespace pelorin
