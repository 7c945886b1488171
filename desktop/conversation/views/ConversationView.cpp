/*
 * Draws one conversation as a pane of header, filter controls, scrolling transcript and composer.
 * The constructor builds fixed places once; after that, each store change leads to `update()`,
 * which derives a fresh state and refills only the places whose part of it differs from `built_`.
 * Measurements travel the other way: row frames go through `measure_` and `delivery_` to the
 * store, which answers with scroll requests carried out on a later turn. The store is held weakly
 * and work is tied to its epoch, so results for a previous conversation can be told apart. Reading
 * tasks run while the pane is shown.
 */
#include "desktop/conversation/views/ConversationView.h"

#include "design/ColorScheme.h"
#include "design/DesktopEmpty.h"
#include "design/DesktopNotice.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinColors.h"
#include "design/PelorinLoadingState.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"
#include "design/SymbolTable.h"
#include "desktop/conversation/views/ConversationHeader.h"
#include "desktop/conversation/views/ConversationLayoutDelivery.h"
#include "desktop/conversation/views/ConversationLayoutMeasure.h"
#include "desktop/conversation/views/ConversationRowViews.h"
#include "desktop/conversation/views/ConversationScrollBridge.h"
#include "desktop/conversation/views/ConversationViewRowPlace.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace pelorin {

namespace {

constexpr int noticeWidth = 720;
// A short pane keeps a few lines of the conversation in sight. Below its ideal height the
// transcript gives up room evenly with the composer's delivery rows, which scroll; the editor and
// Send never do.
constexpr int transcriptLeastHeight = 88;
constexpr int transcriptIdealHeight = 160;

// The transcript's place: as high as the pane lets it be, asking for `transcriptIdealHeight`.
class TranscriptPlace : public QWidget {
public:
    using QWidget::QWidget;
    QSize sizeHint() const override { return {QWidget::sizeHint().width(), transcriptIdealHeight}; }
};

QFrame* conversationDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    return line;
}

QVBoxLayout* conversationStack(QWidget* place, int spacing = 0)
{
    auto* stack = new QVBoxLayout(place);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(spacing);
    return stack;
}

// Deletes at once instead of later, so the layout is already empty when the caller adds the new
// widgets. It must not run from inside a signal of one of these children; the coalesced update
// keeps a button's click handler apart from its removal.
void clearPlace(QWidget* place)
{
    for (QWidget* child : place->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        delete child;
}

DesktopNotice* conversationNotice(const QString& text, const QString& identifier, QWidget* parent)
{
    auto* notice = new DesktopNotice(text, PelorinNotice::Kind::info, parent);
    notice->setMaximumWidth(noticeWidth);
    if (!identifier.isEmpty())
        notice->setObjectName(identifier);
    return notice;
}

// The pixmap is drawn for the colour and pixel ratio the button has at this moment, so call it
// after the button has its parent.
void setSymbol(QAbstractButton* button, const QString& symbol)
{
    const QColor color = PelorinColors::of(button, PelorinColorRole::textPrimary);
    button->setIcon(QIcon(SymbolTable::pixmap(symbol, QSize(14, 14), color, button->devicePixelRatioF())));
}

} // namespace

// Builds the skeleton whose places `update()` later fills. The initialisers read `env_`, since
// `environment` has been moved from by then, and a clock of the view's own is made only when the
// environment brings none.
ConversationView::ConversationView(LeadConversationStore& store, Environment environment, QWidget* parent)
    : QWidget(parent),
      store_(&store),
      env_(std::move(environment)),
      ownMonotonic_(env_.monotonic ? nullptr : std::make_unique<RealMonotonicClock>()),
      controller_(std::make_unique<ConversationScrollController>()),
      delivery_(std::make_unique<ConversationLayoutDelivery>(env_.monotonic ? *env_.monotonic : *ownMonotonic_)),
      latestTask_([this](std::optional<LeadConversationKey> key, CancellationToken token) {
          return readLatest(std::move(key), std::move(token));
      }),
      activityTask_([this](ActivityKey key, CancellationToken token) {
          return followActivity(std::move(key), std::move(token));
      })
{
    setObjectName(QStringLiteral("conversation"));
    auto* pane = conversationStack(this);

    headerPlace_ = new QWidget(this);
    headerPlace_->setObjectName(QStringLiteral("conversation.headerPlace"));
    conversationStack(headerPlace_);
    // The header comes before the control bar because the code below searches this place for a
    // `ConversationHeader` to carry the bar. A factory that is unset or returns null leaves the
    // place empty.
    if (env_.header)
        if (QWidget* header = env_.header(store, headerPlace_))
            headerPlace_->layout()->addWidget(header);
    pane->addWidget(headerPlace_);

    controlBarPlace_ = new QWidget(this);
    conversationStack(controlBarPlace_);
    if (env_.paneSlots.controlBar) {
        if (QWidget* bar = env_.paneSlots.controlBar(store, controlBarPlace_)) {
            // The conversation's header shows the bar under its title; without one the pane does.
            if (auto* header = headerPlace_->findChild<ConversationHeader*>())
                header->setControlBar(bar);
            else
                controlBarPlace_->layout()->addWidget(bar);
        }
    }
    controlBarPlace_->setVisible(!controlBarPlace_->findChildren<QWidget*>().isEmpty());
    pane->addWidget(controlBarPlace_);

    // The controls row: which rows the transcript shows, and the way back to the newest message.
    auto* controls = new QWidget(this);
    auto* row = new QHBoxLayout(controls);
    row->setContentsMargins(24, 8, 24, 8);
    row->setSpacing(12);
    auto* filter = new QWidget(controls);
    filter->setObjectName(QStringLiteral("conversation.activityFilter"));
    filter->setAccessibleName(QStringLiteral("Conversation view"));
    auto* segments = new QHBoxLayout(filter);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    auto* group = new QButtonGroup(filter);
    conversationSegment_ = new QPushButton(QStringLiteral("Conversation"), filter);
    activitySegment_ = new QPushButton(QStringLiteral("All activity"), filter);
    for (QAbstractButton* segment : {conversationSegment_, activitySegment_}) {
        segment->setCheckable(true);
        group->addButton(segment);
        segments->addWidget(segment);
    }
    group->setExclusive(true);
    // Both segments listen to `clicked`, which a `setChecked` call from `update()` does not emit,
    // so drawing the state never writes back to the store.
    connect(conversationSegment_, &QAbstractButton::clicked, this, [this] {
        if (store_ && store_->showsActivity())
            store_->setShowsActivity(false);
    });
    connect(activitySegment_, &QAbstractButton::clicked, this, [this] {
        if (store_ && !store_->showsActivity())
            store_->setShowsActivity(true);
    });
    filter->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(filter);
    row->addStretch(1);
    resumeFollowing_ = new QPushButton(QStringLiteral("Jump to latest"), controls);
    resumeFollowing_->setObjectName(QStringLiteral("conversation.resumeFollowing"));
    pelorinSecondaryAction(resumeFollowing_);
    setSymbol(resumeFollowing_, QStringLiteral("arrow.down"));
    connect(resumeFollowing_, &QPushButton::clicked, this, [this] {
        if (store_)
            store_->jumpToLatest();
    });
    row->addWidget(resumeFollowing_);
    pane->addWidget(controls);
    pane->addWidget(conversationDivider(this));

    // The transcript, with the floating "New messages" button over its bottom edge.
    auto* transcript = new TranscriptPlace(this);
    auto* overlay = new QGridLayout(transcript);
    overlay->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(transcript);
    scroll_->setObjectName(QStringLiteral("conversation.scroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    // The content is sized here, at the viewport's exact width: the scroll area's own sizing
    // measures every row's height for width again on every layout request, and at widths narrower
    // than the viewport, which leaves empty space below the newest message.
    scroll_->setWidgetResizable(false);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    content_ = new QWidget;
    content_->setObjectName(QStringLiteral("conversation.content"));
    auto* stack = new QVBoxLayout(content_);
    stack->setContentsMargins(24, 20, 24, 20);
    stack->setSpacing(16);
    // Each slot starts hidden because a box layout leaves hidden widgets out, together with the
    // spacing beside them. Empty places therefore add no 16-point gaps between the visible ones.
    const auto place = [this, stack](QWidget*& slot, int spacing) {
        slot = new QWidget(content_);
        conversationStack(slot, spacing);
        slot->hide();
        stack->addWidget(slot);
    };
    place(olderPlace_, 0);
    place(noticesPlace_, 16);
    place(recoveryPlace_, 8);
    // Only the rows near the viewport have widgets; the others are measured.
    rowsPlace_ = new ConversationViewRowPlace(16, content_);
    rowsPlace_->hide();
    stack->addWidget(rowsPlace_);
    place(emptyPlace_, 0);
    place(heldBackPlace_, 0);
    recoveryPlace_->setObjectName(QStringLiteral("conversation.readingRecovery"));
    recoveryPlace_->setMaximumWidth(noticeWidth);
    // A thin marker after the last row. `performScrollRequest` brings it into view when the
    // controller has no scroll area to move.
    bottom_ = new QWidget(content_);
    bottom_->setObjectName(QStringLiteral("conversation.bottom"));
    bottom_->setFixedHeight(1);
    stack->addWidget(bottom_);
    // Space the rows do not need stays below them. (A top alignment of the layout would instead
    // squeeze every row into the content's size hint, whose wrapped texts are measured at a
    // comfortable line rather than the width they get, cutting the messages of a narrow pane short.)
    stack->addStretch(1);
    // The scroll area takes ownership of the content here, which is why it was created without a
    // parent.
    scroll_->setWidget(content_);
    new ConversationScrollBridge(controller_.get(), content_);  // outside the layout: no spacing
    overlay->addWidget(scroll_, 0, 0);

    // Shares the grid cell of the scroll area and is created after it, so it is stacked on top.
    // `update()` shows and hides this wrapper rather than the button, which takes the bottom
    // margin away with it.
    auto* floating = new QWidget(transcript);
    auto* floatingLayout = conversationStack(floating);
    floatingLayout->setContentsMargins(0, 0, 0, 10);
    newMessages_ = new QPushButton(floating);
    newMessages_->setObjectName(QStringLiteral("conversation.jumpToLatest"));
    newMessages_->setToolTip(QStringLiteral("Move to the newest message in this conversation"));
    newMessages_->setAccessibleDescription(QStringLiteral("Moves to the newest message and resumes following the conversation"));
    pelorinPrimaryAction(newMessages_);
    setSymbol(newMessages_, QStringLiteral("arrow.down.circle.fill"));
    connect(newMessages_, &QPushButton::clicked, this, [this] {
        if (store_)
            store_->jumpToLatest();
    });
    floatingLayout->addWidget(newMessages_);
    floating->hide();
    overlay->addWidget(floating, 0, 0, Qt::AlignHCenter | Qt::AlignBottom);
    transcript->setMinimumHeight(transcriptLeastHeight);
    // The only stretch in the pane: height the other parts do not ask for goes to the transcript.
    pane->addWidget(transcript, 1);
    pane->addWidget(conversationDivider(this));

    composerPlace_ = new QWidget(this);
    composerPlace_->setObjectName(QStringLiteral("conversation.composerPlace"));
    conversationStack(composerPlace_);
    if (env_.composer)
        if (QWidget* composer = env_.composer(store, composerPlace_))
            composerPlace_->layout()->addWidget(composer);
    pane->addWidget(composerPlace_);

    // The report is queued, so it carries a weak pointer that becomes null if the store is
    // destroyed before delivery.
    const QPointer<LeadConversationStore> weak(&store);
    measure_ = std::make_unique<ConversationLayoutMeasure>(scroll_, [this, weak](const ConversationLayoutReport& report) {
        delivery_->enqueue(weak, report);
    });
    // Row frames are relative to the rows' place, while the report needs them relative to the
    // content. With the place 60 below the content's top, a row at 100 is reported at 160. A
    // hidden place reports no frames, whatever it held before.
    measure_->setFrames(rowsPlace_, [this] {
        std::vector<ConversationRowFrame> frames;
        if (rowsPlace_->isHidden())
            return frames;
        frames = rowsPlace_->frames();
        const int top = rowsPlace_->mapTo(content_, QPoint(0, 0)).y();
        for (ConversationRowFrame& frame : frames)
            frame.top += top;
        return frames;
    });
    rowsPlace_->framesChanged = [this] { measure_->invalidate(); };
    rowsPlace_->followsLatest = [this] { return store_ && store_->isFollowingLatest(); };
    rowsPlace_->setViewport(scroll_->viewport());
    // With the scroll area's own resizing switched off, these two filters are what triggers
    // `fitContent()` and brings in row widgets after scrolling. Both must be installed before the
    // first `update()` adds content.
    scroll_->viewport()->installEventFilter(this);
    content_->installEventFilter(this);

    connect(controller_.get(), &ConversationScrollController::preciseChanged, this, [this](bool precise) {
        if (store_)
            store_->setPreciseScrolling(precise);
    });
    connect(&store, &LeadConversationStore::changed, this, &ConversationView::scheduleUpdate);
    // The epoch is recorded and the input bound before the first update, so that pass does not
    // take the initial conversation for a switch. With `built_` still empty, it fills the places
    // without comparing.
    drawnEpoch_ = store.epoch();
    bindInput(drawnEpoch_);
    update();
}

// Members are destroyed before the base class deletes the child widgets, and those children can
// still send events while going away. The filters are therefore removed and the tasks stopped
// first, and the measurer goes while the scroll area and rows it reads still exist.
ConversationView::~ConversationView()
{
    scroll_->viewport()->removeEventFilter(this);
    content_->removeEventFilter(this);
    latestTask_.hide();
    activityTask_.hide();
    measure_.reset();
}

// Rows away from the viewport are measured without a widget, so a valid id alone does not promise
// one.
QWidget* ConversationView::row(const QString& id) const
{
    return rowsPlace_->widget(id);
}

void ConversationView::scheduleUpdate()
{
    // Store changes within one turn of the event loop become one update.
    updates_.request();
}

void ConversationView::update()
{
    if (!store_)
        return;
    LeadConversationStore& store = *store_;

    if (store.epoch() != drawnEpoch_) {
        // A measurement taken for the old conversation must never reach the store.
        delivery_->cancel();
        drawnEpoch_ = store.epoch();
        // The old callback still carries the previous epoch; without this, scrolling in the new
        // conversation would be reported for the old one.
        bindInput(drawnEpoch_);
    }

    // Most changes of the store (a measurement, the owner's scrolling) leave every row as it was:
    // then the rows drawn stay, and only the rest of the state is made again.
    ConversationViewState::Inputs inputs = ConversationViewState::inputsOf(store);
    // These three inputs decide whether the rows can be kept. An input that starts to affect how
    // rows look has to be added here and to `RowsSource`, or the rows on screen will go stale. On
    // the first pass `rowsSource_` is empty and the rows are made.
    const bool sameRows = rowsSource_ && rowsSource_->timelineGeneration == inputs.timelineGeneration &&
                          rowsSource_->verifiedOwnerMessageIDs == inputs.verifiedOwnerMessageIDs &&
                          rowsSource_->assistantName == inputs.assistantName;
    // Taken out of the old state before it is replaced: either handed on unchanged to the next
    // state, or kept for comparison with the newly made rows.
    std::vector<ConversationViewRow> drawnRows = std::move(state_.rows);
    ConversationViewState next;
    if (sameRows) {
        // Without a timeline there is nothing to make rows from, so this pass costs little even in
        // a long conversation; the kept rows are put back right after.
        inputs.storeTimeline = nullptr;
        inputs.timeline.clear();
        next = ConversationViewState::make(inputs, env_.rowClock);
        next.rows = std::move(drawnRows);
    } else {
        next = ConversationViewState::make(inputs, env_.rowClock, &rowMemo_);
        // The names and ids are moved out of `inputs` only now, after `make` has read them.
        rowsSource_ = RowsSource{inputs.timelineGeneration, std::move(inputs.verifiedOwnerMessageIDs),
                                 std::move(inputs.assistantName)};
    }
    state_ = std::move(next);

    for (QAbstractButton* segment : {conversationSegment_, activitySegment_}) {
        const bool chosen = (segment == activitySegment_) == state_.showsActivity;
        if (segment->isChecked() == chosen && segment->property("faced").toBool())
            continue;
        segment->setChecked(chosen);
        // The chosen segment wears the primary face, so it reads as chosen in either scheme.
        chosen ? pelorinPrimaryAction(segment) : pelorinSecondaryAction(segment);
        segment->setProperty("faced", true);
    }
    resumeFollowing_->setVisible(state_.showsResumeFollowing);
    newMessages_->parentWidget()->setVisible(state_.newMessagesTitle.has_value());
    if (state_.newMessagesTitle)
        newMessages_->setText(*state_.newMessagesTitle);

    // These calls compare `state_` with `built_`, so `built_` may be replaced only after the last
    // of them.
    applyOlder();
    applyNotices();
    // A new timeline generation can still produce equal rows, and then the rows' place is left
    // untouched.
    if (!built_ || (!sameRows && drawnRows != state_.rows))
        applyRows();
    applyEmpty();
    // What the other places were built for; the rows drawn are the state's own.
    std::vector<ConversationViewRow> rows = std::move(state_.rows);
    // The rows are out of `state_` during this copy, so a long list is not duplicated. `built_`
    // therefore holds no rows and cannot be used to compare them.
    built_ = state_;
    state_.rows = std::move(rows);

    // Tags coming measurements with the layout and conversation now drawn. It follows the apply
    // calls so that the tag does not run ahead of the widgets.
    measure_->setDrawn(store.layoutGeneration(), store.epoch());

    if (shown_) {
        // The tasks are handed their current keys on each pass while the pane is shown. The second
        // part of the activity key tells `followActivity` whether its loop may run.
        latestTask_.show(store.key());
        activityTask_.show({store.epoch(), env_.placeLoopsRun ? env_.placeLoopsRun() : true});
        // Remembering the handled request keeps later updates from pulling the focus back to the
        // composer while the store still holds the same request.
        if (store.composerFocusRequest() && store.composerFocusRequest() != handledFocusRequest_) {
            handledFocusRequest_ = store.composerFocusRequest();
            focusComposer();
        }
    }

    // Each published command runs on a later turn, once, when the store still holds it.
    if (const auto& request = store.scrollRequest(); request && request->id != postedRequest_) {
        postedRequest_ = request->id;
        const QUuid id = request->id;
        QMetaObject::invokeMethod(this, [this, id] { performScrollRequest(id); }, Qt::QueuedConnection);
    }
}

// Leaving early when nothing differs keeps the existing button alive through frequent updates,
// including its focus and a press in progress.
void ConversationView::applyOlder()
{
    if (built_ && built_->older == state_.older && built_->olderTitle == state_.olderTitle &&
        built_->olderEnabled == state_.olderEnabled)
        return;
    clearPlace(olderPlace_);
    auto* layout = olderPlace_->layout();
    switch (state_.older) {
    case ConversationViewState::Older::none:
        break;
    case ConversationViewState::Older::limitNotice:
        layout->addWidget(conversationNotice(ConversationViewState::limitNotice(), {}, olderPlace_));
        break;
    case ConversationViewState::Older::button:
        layout->addWidget(makeOlderButton(QStringLiteral("conversation.older"), olderPlace_));
        break;
    case ConversationViewState::Older::beginning: {
        auto* text = new PelorinText(QStringLiteral("Beginning of this conversation"),
                                     PelorinTypography::role(11, QFont::Normal), PelorinColorRole::textSecondary,
                                     olderPlace_);
        layout->addWidget(text);
        break;
    }
    }
    olderPlace_->setVisible(state_.older != ConversationViewState::Older::none);
}

// The three places are compared separately, so a change to the held-back notice does not rebuild
// the recovery button.
void ConversationView::applyNotices()
{
    if (!built_ || built_->notices != state_.notices) {
        clearPlace(noticesPlace_);
        for (const ConversationTranscriptNotice& notice : state_.notices)
            noticesPlace_->layout()->addWidget(conversationNotice(notice.text, notice.identifier, noticesPlace_));
        noticesPlace_->setVisible(!state_.notices.empty());
    }
    // The older button's title and enabled state count only when recovery shows that button. If
    // the title changes while `recoveryOlder` is false, the notice stays as it is.
    if (!built_ || built_->recoveryMessage != state_.recoveryMessage || built_->recoveryOlder != state_.recoveryOlder ||
        (state_.recoveryOlder && (built_->olderTitle != state_.olderTitle || built_->olderEnabled != state_.olderEnabled))) {
        clearPlace(recoveryPlace_);
        if (state_.recoveryMessage) {
            recoveryPlace_->layout()->addWidget(conversationNotice(*state_.recoveryMessage, {}, recoveryPlace_));
            if (state_.recoveryOlder)
                recoveryPlace_->layout()->addWidget(
                    makeOlderButton(QStringLiteral("conversation.olderRecovery"), recoveryPlace_));
        }
        recoveryPlace_->setVisible(state_.recoveryMessage.has_value());
    }
    if (!built_ || built_->heldBack != state_.heldBack) {
        clearPlace(heldBackPlace_);
        if (state_.heldBack)
            heldBackPlace_->layout()->addWidget(
                conversationNotice(*state_.heldBack, QStringLiteral("conversation.heldBack"), heldBackPlace_));
        heldBackPlace_->setVisible(state_.heldBack.has_value());
    }
}

void ConversationView::applyRows()
{
    rowsPlace_->setRows(state_.rows);
    // Hiding the place of an empty list also makes the frames callback report nothing.
    rowsPlace_->setVisible(!state_.rows.empty());
}

// Rebuilds only when the kind, texts or retry state change, so the same loading widget or
// checklist survives the updates in between. The checklist gets the store itself, and a factory
// that returns null leaves the place without content.
void ConversationView::applyEmpty()
{
    if (built_ && built_->empty == state_.empty && built_->emptyTitle == state_.emptyTitle &&
        built_->emptyMessage == state_.emptyMessage && built_->retryEnabled == state_.retryEnabled)
        return;
    clearPlace(emptyPlace_);
    auto* layout = emptyPlace_->layout();
    const QString icon = QStringLiteral("bubble.left.and.bubble.right");
    switch (state_.empty) {
    case ConversationViewState::Empty::none:
        break;
    case ConversationViewState::Empty::checklist:
        if (env_.paneSlots.checklist && store_)
            if (QWidget* checklist = env_.paneSlots.checklist(*store_, emptyPlace_))
                layout->addWidget(checklist);
        break;
    case ConversationViewState::Empty::unavailable: {
        auto* again = new QPushButton(QStringLiteral("Try again"));
        pelorinSecondaryAction(again);
        again->setEnabled(state_.retryEnabled);
        // The work belongs to `scope_` rather than to the button, which may be replaced while the
        // read is still running.
        connect(again, &QPushButton::clicked, this, [this] { scope_.spawn(&ConversationView::retry, scope_.token()); });
        layout->addWidget(new DesktopEmpty(state_.emptyTitle, state_.emptyMessage, icon, false,
                                           QStringLiteral("conversation.empty"), again, emptyPlace_));
        break;
    }
    case ConversationViewState::Empty::loading:
        layout->addWidget(new PelorinLoadingState(
            QStringLiteral("Reading the conversation"), env_.continuous, PelorinLoadingState::defaultSlowAfter,
            [this] { scope_.spawn(&ConversationView::retry, scope_.token()); }, emptyPlace_));
        break;
    case ConversationViewState::Empty::plain:
        layout->addWidget(new DesktopEmpty(state_.emptyTitle, state_.emptyMessage, icon, false,
                                           QStringLiteral("conversation.empty"), nullptr, emptyPlace_));
        break;
    }
    emptyPlace_->setVisible(state_.empty != ConversationViewState::Empty::none);
}

// Serves both the normal place and the recovery notice. Title and enabled state are fixed at
// creation, which is why both callers compare them and build a new button when they change.
QPushButton* ConversationView::makeOlderButton(const QString& identifier, QWidget* parent)
{
    auto* button = new QPushButton(state_.olderTitle, parent);
    button->setObjectName(identifier);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setEnabled(state_.olderEnabled);
    setSymbol(button, QStringLiteral("arrow.up"));
    connect(button, &QPushButton::clicked, this, [this] {
        scope_.spawn(&ConversationView::loadOlder, scope_.token());
    });
    return button;
}

// The epoch is captured by value, so input is reported for the conversation it was bound to and
// the store can tell old input from new. Call this again whenever `drawnEpoch_` changes.
void ConversationView::bindInput(const QUuid& epoch)
{
    const QPointer<LeadConversationStore> weak = store_;
    controller_->onUserInput = [weak, epoch] {
        if (weak)
            weak->noteUserScrollInput(epoch);
    };
}

// The signal goes out even when no composer was built. A focus proxy set on the place wins over
// its first direct child, letting a composer name the exact widget that takes the keys.
void ConversationView::focusComposer()
{
    emit composerFocusRequested();
    if (QWidget* composer = composerPlace_->focusProxy() ? composerPlace_->focusProxy()
                                                         : composerPlace_->findChild<QWidget*>({}, Qt::FindDirectChildrenOnly))
        composer->setFocus(Qt::OtherFocusReason);
}

void ConversationView::performScrollRequest(std::optional<QUuid> id)
{
    if (!id || !store_)
        return;
    LeadConversationStore& store = *store_;
    // This runs on a later turn, so the request may have been replaced or withdrawn since. If A
    // was queued and the store now holds B, the call for A ends here and B's own call does the
    // work.
    const auto current = store.scrollRequest();
    if (!current || current->id != *id)
        return;
    // A copy, because the store may change or clear its request while the command is being
    // delivered, and the closing call needs the same request.
    const ConversationScrollRequest request = *current;
    // Opens the delivery, which the store may refuse. Once it is accepted, each path below must
    // reach `endScrollCommandDelivery`, so do not return from inside the switch.
    if (!store.beginScrollCommandDelivery(request))
        return;
    bool performed = true;
    switch (request.target.kind) {
    case ConversationScrollTarget::Kind::message:
        if (!rowsPlace_->isHidden()) {
            // Applies pending layout first; otherwise the place's offset could belong to the
            // previous arrangement. With the place at 60 and the row's top at 400, the bar goes to
            // 460.
            content_->layout()->activate();
            if (const auto frame = rowsPlace_->frame(request.target.rowID))
                scroll_->verticalScrollBar()->setValue(rowsPlace_->mapTo(content_, QPoint(0, 0)).y() +
                                                       int(frame->top));
        }
        break;
    case ConversationScrollTarget::Kind::shift:
        // Only a shift depends on exact scrolling with no fallback. Its failure tells the store
        // that precision is gone and ends the delivery as not performed.
        if (!controller_->shift(request.target.shift)) {
            store.setPreciseScrolling(false);
            performed = false;
        }
        break;
    case ConversationScrollTarget::Kind::latest:
        if (!controller_->moveToLatest())
            scroll_->ensureWidgetVisible(bottom_, 0, 0);
        break;
    }
    // Moving the bar runs connected code synchronously, so the store pointer is tested again
    // before the delivery is closed.
    if (store_)
        store_->endScrollCommandDelivery(request, performed);
}

void ConversationView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A window coming back from being minimised sends another show event while `shown_` is still
    // true; the work below is for a real appearance only.
    if (!store_ || shown_)
        return;
    shown_ = true;
    LeadConversationStore& store = *store_;
    // `preciseChanged` reports changes only, so the current value is handed over here in case it
    // changed earlier.
    store.setPreciseScrolling(controller_->isPrecise());
    bindInput(store.epoch());
    store.synchronize();
    if (!store_)
        return;
    // Every appearance gives the composer the focus; the first for this store asks for it.
    if (store_->composerFocusRequest()) {
        // Marked as handled before `update()` runs below, so the same request does not move the
        // focus twice. The focus itself waits for a later turn, when the show event has finished.
        handledFocusRequest_ = store_->composerFocusRequest();
        QMetaObject::invokeMethod(this, [this] { focusComposer(); }, Qt::QueuedConnection);
    }
    // Comes after the check above and before `update()`, which then picks up any request this
    // claim makes.
    store_->claimInitialComposerFocus();
    update();
}

void ConversationView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous())
        return;  // a minimised window still shows the pane
    // Cleared so that the next show event runs its full course. Pending measurements are dropped
    // and both tasks are told that the pane is gone.
    shown_ = false;
    delivery_->cancel();
    latestTask_.hide();
    activityTask_.hide();
}

bool ConversationView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == scroll_->viewport() && event->type() == QEvent::Resize) {
        // The width has to be settled before the row window is refreshed, since row heights, and
        // with them the rows near the viewport, depend on it.
        fitContent();
        rowsPlace_->refreshWindow();
        if (store_) {
            const double height = static_cast<QResizeEvent*>(event)->size().height();
            // A resize that changes only the width is not reported to the store, as the height
            // equals the last one sent.
            if (height != reportedHeight_) {
                reportedHeight_ = height;
                store_->observeViewportHeight(height, drawnEpoch_);
            }
        }
    } else if (watched == content_ && event->type() == QEvent::LayoutRequest) {
        // Rows or notices changed their size needs; with automatic resizing off, the content would
        // otherwise keep its old height.
        fitContent();
    } else if (watched == content_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        // Scrolled or grown: other rows come near the viewport.
        rowsPlace_->refreshWindow();
    }
    return QWidget::eventFilter(watched, event);
}

void ConversationView::fitContent()
{
    // As wide as the viewport (or its least width) and as high as its rows need at that width, at
    // least as high as the viewport.
    QWidget* const viewport = scroll_->viewport();
    // For a viewport of 600 by 500, rows needing 1400 give a content of 600 by 1400, and rows
    // needing 300 give 600 by 500.
    const int width = std::max(viewport->width(), content_->minimumSizeHint().width());
    int height = content_->heightForWidth(width);
    // A negative answer means the layout has no height for width, so the plain size hint is used.
    if (height < 0)
        height = content_->sizeHint().height();
    const QSize size(width, std::max(height, viewport->height()));
    // Resizing can lead to further layout requests that come back here; stopping at an equal size
    // ends that cycle.
    if (content_->size() == size)
        return;
    // Following the newest message at the end of the content, the view stays at the end in the
    // frame that shows the change, rather than showing the rows where they were and moving to the
    // end once the store has heard of the new layout.
    QScrollBar* const bar = scroll_->verticalScrollBar();
    // Must be read before the resize, which moves the maximum. At 900 of 900 with 200 more
    // content, the maximum becomes 1100 and the bar follows; at 700 the owner's place is kept.
    // Content that fits has a maximum of 0 and does not count as being at the end.
    const bool atEnd = store_ && store_->isFollowingLatest() && bar->maximum() > 0 && bar->value() == bar->maximum();
    content_->resize(size);
    if (atEnd)
        bar->setValue(bar->maximum());
}

// The key only identifies the run; what is read is the store's current conversation. Passing false
// marks this as the ordinary read, where `retry` passes true.
QCoro::Task<> ConversationView::readLatest(std::optional<LeadConversationKey>, CancellationToken token)
{
    const QPointer<LeadConversationStore> store = store_;
    if (!store)
        co_return;
    co_await store->refreshLatest(false, token);
}

QCoro::Task<> ConversationView::followActivity(ActivityKey key, CancellationToken token)
{
    const QPointer<LeadConversationStore> store = store_;
    if (!store)
        co_return;
    // The reader is requested only while the store has none, so later runs reuse it. This happens
    // before the key's flag is tested, which means that a pane whose loops are off still gives the
    // store its reader.
    if (!store->hasActivityReader() && env_.activityReader)
        if (auto reader = env_.activityReader())
            store->setActivityReader(std::move(*reader));
    if (!key.second || !store->hasActivityReader())
        co_return;
    co_await store->followActivity(token);
}

QCoro::Task<> ConversationView::loadOlder(CancellationToken token)
{
    const QPointer<LeadConversationStore> store = store_;
    if (!store)
        co_return;
    co_await store->loadOlder(token);
}

// Reached from the "Try again" button and from the loading state's action. It returns quietly when
// the store has gone.
QCoro::Task<> ConversationView::retry(CancellationToken token)
{
    const QPointer<LeadConversationStore> store = store_;
    if (!store)
        co_return;
    co_await store->refreshLatest(true, token);
}

} // namespace pelorin
