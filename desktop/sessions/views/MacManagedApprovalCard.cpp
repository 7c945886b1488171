/*
 * Shows one pending approval as a card and hands presses and edits to callbacks. Data runs one
 * way: setInputs() stores the inputs, refresh() derives state_ from them and the clock's time, and
 * render() copies state_ into the widgets. Option clicks and typed answers change the draft in
 * inputs_ and take the same path before the owner is told. A coroutine also calls refresh() on a
 * schedule, so the card can lapse without new inputs; it starts with the first setInputs() and
 * restarts when the expiry differs. Question blocks and grant lines are built anew just when their
 * content differs.
 */
#include "desktop/sessions/views/MacManagedApprovalCard.h"

#include "design/Announcer.h"
#include "design/DesktopNotice.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinColors.h"
#include "design/PelorinLayout.h"
#include "design/PelorinSpinner.h"
#include "design/PelorinSymbol.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"
#include "desktop/coordinator/DeskDeadlineSchedule.h"

#include <QApplication>
#include <QBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

constexpr double cardCornerRadius = 12;
constexpr double cardFillOpacity = 0.1;
constexpr double cardStrokeOpacity = 0.35;
// Used twice: as the cap in ManagedRequestScroll::sizeHint() and as the scroll area's maximum
// height. The two must agree, or the layout would reserve a height the box cannot take.
constexpr int requestMaximumHeight = 160;
constexpr double cardBackstopSeconds = 15;
// The answer field grows with its text from one line to this many, then scrolls.
constexpr int answerMaximumLines = 4;

QFont monoFont()
{
    return PelorinTypography::font(PelorinTextRole::mono);
}

QFont systemFont(double size, QFont::Weight weight = QFont::Normal)
{
    return PelorinTypography::font(size, weight);
}

// The role is looked up by size and weight, and the weight is set once more so the result has the
// asked weight whatever the role's font carries.
QFont roleFont(double size, QFont::Weight weight)
{
    QFont font = PelorinTypography::font(PelorinTypography::role(size, weight));
    font.setWeight(weight);
    return font;
}

void selectable(PelorinText* text)
{
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

// Empties a layout and deletes what it held. Widgets are deleted at once, not later, so pointers
// to them are dangling when this returns and the caller has to drop them.
void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            delete widget;
        else if (QLayout* inner = item->layout())
            clearLayout(inner);
        // takeAt() gave up ownership of the item, so it is freed here. For a nested layout the
        // item is the layout itself, which is why it is emptied first.
        delete item;
    }
}

// The request box's face, painted at draw time so it follows the window's scheme.
class ManagedRequestFace : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath face;
        face.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(face, PelorinColors::of(this, PelorinColorRole::surface));
    }
};

// As tall as the request at the width it has, up to the box's limit, then it scrolls.
class ManagedRequestScroll : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

    // The height follows the wrapped text at the current width. With no frame, a request 100 high
    // gives 100, and one 400 high gives 160 and scrolls.
    QSize sizeHint() const override
    {
        const QSize base = QScrollArea::sizeHint();
        const QWidget* content = widget();
        if (!content)
            return base;
        // Wrapping depends on the width, so the viewport's real width is preferred; the content's
        // own hint stands in while the viewport has none.
        const int width = viewport()->width() > 0 ? viewport()->width() : content->sizeHint().width();
        const int height = content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
        return {base.width(), std::min(height + 2 * frameWidth(), requestMaximumHeight)};
    }
    // A minimum width of zero lets the card become narrow, while the minimum height keeps the
    // column from squeezing the box below its hint.
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    // A new width wraps the text differently, so the layout is told to ask for the size hint
    // again; otherwise the box would keep the height of the old width.
    void resizeEvent(QResizeEvent* event) override
    {
        QScrollArea::resizeEvent(event);
        updateGeometry();
    }
};

} // namespace

// Builds the fixed widgets from top to bottom and leaves them without request data; render()
// fills, shows and hides them. The clock and the announcer are kept by reference, so both must
// outlive the card.
MacManagedApprovalCard::MacManagedApprovalCard(WallClock& clock, Announcer& announcer, QWidget* parent)
    : QWidget(parent), clock_(clock), announcer_(announcer)
{
    setObjectName(u"managed.approval.card"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);

    titleRow_ = new QWidget(this);
    titleRow_->setObjectName(u"managed.approval.title"_s);
    titleLayout_ = new QHBoxLayout(titleRow_);
    titleLayout_->setContentsMargins(0, 0, 0, 0);
    titleLayout_->setSpacing(8);
    title_ = new PelorinText({}, roleFont(15, QFont::DemiBold), PelorinColorRole::textPrimary, titleRow_);
    title_->setWrapping();
    titleLayout_->addWidget(title_, 1);
    column->addWidget(titleRow_);

    tool_ = new PelorinText({}, systemFont(12), PelorinColorRole::textSecondary, this);
    tool_->setObjectName(u"managed.approval.tool"_s);
    selectable(tool_);
    column->addWidget(tool_);

    notice_ = new DesktopNotice(ManagedApprovalCardState::truncationNotice, PelorinNotice::Kind::info, this);
    notice_->setObjectName(u"managed.approval.truncated"_s);
    column->addWidget(notice_);

    questionsBox_ = new QWidget(this);
    questionsLayout_ = PelorinLayout::column(questionsBox_, 12);
    column->addWidget(questionsBox_);

    requestBox_ = new QWidget(this);
    auto* requestColumn = PelorinLayout::column(requestBox_, 6);
    scroll_ = new ManagedRequestScroll(requestBox_);
    auto* scroll = scroll_;
    scroll->setObjectName(u"managed.approval.requestScroll"_s);
    // The content takes the viewport's width, so the request wraps there; with the horizontal bar
    // off, a wider content could not be reached by scrolling sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMaximumHeight(requestMaximumHeight);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* face = new ManagedRequestFace;
    auto* faceColumn = new QVBoxLayout(face);
    faceColumn->setContentsMargins(8, 8, 8, 8);
    request_ = new PelorinText({}, monoFont(), PelorinColorRole::textPrimary, face);
    request_->setObjectName(u"managed.approval.request"_s);
    request_->setWrapping();
    selectable(request_);
    faceColumn->addWidget(request_);
    // The face already has its layout here, as QScrollArea needs for sizing a widget it is given.
    scroll->setWidget(face);
    scroll->viewport()->setAutoFillBackground(false);
    // Has to come after setWidget(), which turns the fill on. A filled square background would
    // show behind the rounded corners that ManagedRequestFace paints.
    face->setAutoFillBackground(false);
    requestColumn->addWidget(scroll);
    disclosure_ = new QToolButton(requestBox_);
    disclosure_->setObjectName(u"managed.approval.technicalDetails"_s);
    disclosure_->setText(u"Technical details"_s);
    disclosure_->setFont(systemFont(12));
    disclosure_->setCheckable(true);
    disclosure_->setAutoRaise(true);
    disclosure_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    disclosure_->setArrowType(Qt::RightArrow);
    requestColumn->addWidget(disclosure_, 0, Qt::AlignLeft);
    raw_ = new PelorinText({}, monoFont(), PelorinColorRole::textPrimary, requestBox_);
    raw_->setObjectName(u"managed.approval.rawRequest"_s);
    raw_->setWrapping();
    selectable(raw_);
    raw_->hide();
    requestColumn->addWidget(raw_);
    // The button's checked state is the record of whether the details are open. render() reads it
    // again, so an opened request stays open when the card redraws.
    connect(disclosure_, &QToolButton::toggled, this, [this](bool open) {
        disclosure_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        raw_->setVisible(open);
    });
    column->addWidget(requestBox_);

    grant_ = new QWidget(this);
    grant_->setObjectName(u"managed.approval.sessionGrant"_s);
    grantLines_ = PelorinLayout::column(grant_, 4);
    column->addWidget(grant_);

    waiting_ = new QWidget(this);
    waiting_->setObjectName(u"managed.approval.waiting"_s);
    auto* waitingRow = new QHBoxLayout(waiting_);
    waitingRow->setContentsMargins(0, 0, 0, 0);
    waitingRow->setSpacing(8);
    waitingRow->addWidget(new PelorinSpinner(14, waiting_));
    auto* waitingText =
        new PelorinText(ManagedApprovalCardState::waitingLine, systemFont(12), PelorinColorRole::textPrimary, waiting_);
    waitingText->setWrapping();
    waitingRow->addWidget(waitingText, 1);
    column->addWidget(waiting_);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(10);
    allow_ = new QPushButton(this);
    allow_->setObjectName(u"managed.approval.allow"_s);
    pelorinPrimaryAction(allow_);
    allowSession_ = new QPushButton(u"Allow for This Session"_s, this);
    allowSession_->setObjectName(u"managed.approval.allowSession"_s);
    // The same sentence goes to the tooltip and to the accessible description, so screen reader
    // users learn the extent of the grant as well.
    allowSession_->setToolTip(ManagedApprovalCardState::grantFootnote);
    allowSession_->setAccessibleDescription(ManagedApprovalCardState::grantFootnote);
    pelorinSecondaryAction(allowSession_);
    deny_ = new QPushButton(u"Deny"_s, this);
    deny_->setObjectName(u"managed.approval.deny"_s);
    pelorinSecondaryAction(deny_);
    expiry_ = new PelorinText({}, systemFont(11), PelorinColorRole::textSecondary, this);
    expiry_->setObjectName(u"managed.approval.expiry"_s);
    expiry_->setWrapping();
    expiry_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    actions->addWidget(allow_);
    actions->addWidget(allowSession_);
    actions->addWidget(deny_);
    actions->addStretch(1);
    actions->addWidget(expiry_, 1);
    column->addLayout(actions);

    // Each press looks again at "now" first, so a request that just ran out cannot be answered.
    const auto press = [this](QPushButton* button, QString decision) {
        connect(button, &QPushButton::clicked, this, [this, button, decision] {
            // refresh() goes through render(), so the enabled flags tested next belong to this
            // moment. If the expiry passed just before the click, live turns false, the button
            // goes off and no reply is sent.
            refresh();
            const bool allowed = button == deny_ ? state_.denyEnabled : button->isEnabled();
            if (!allowed || !onReply_)
                return;
            // Answers travel with "allow" alone; the other two decisions send an empty map. The
            // card does not mark itself as pending here: that arrives through setInputs().
            onReply_(decision, decision == u"allow"_s ? state_.answers : std::map<QString, QString>{});
        });
    };
    press(allow_, u"allow"_s);
    // The decision word differs from the button's label: "Allow for This Session" is sent as
    // "allowAlways".
    press(allowSession_, u"allowAlways"_s);
    press(deny_, u"deny"_s);
    // Vertically the size hint is also the minimum, so a surrounding layout does not cut off the
    // buttons at the bottom.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
}

// Whole milliseconds since the epoch, as a double so that it compares directly with the approval's
// expiresAt.
double MacManagedApprovalCard::nowMs() const
{
    return double(std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now().time_since_epoch()).count());
}

// Takes a new set of inputs and draws it at once. Pending flags, drafts and records may change
// often, so the timer loop is left running unless the expiry differs or this is the first call.
void MacManagedApprovalCard::setInputs(ManagedApprovalCardInputs inputs)
{
    // Must be worked out before the next two lines: one overwrites the old expiry, and refresh()
    // sets shown_.
    const bool newClock = !shown_ || inputs.detail.approval.expiresAt != inputs_.detail.approval.expiresAt;
    inputs_ = std::move(inputs);
    refresh();
    // Comes after the assignment because runClock() reads the expiry from inputs_, and after
    // refresh() because the loop skips its first entry, counting on the card being drawn.
    if (newClock)
        restartClock();
}

// Each redraw comes through here: new inputs, a timer tick, a press or an edit. state_ is replaced
// as a whole before render(), which reads the request from nowhere else.
void MacManagedApprovalCard::refresh()
{
    state_ = ManagedApprovalCardState::make(inputs_, nowMs());
    // Losing currency while on screen is said aloud once; the first showing is not a change.
    if (lastCurrent_ && *lastCurrent_ && !state_.current)
        announcer_.announce(ManagedApprovalCardState::lapsedTitle(inputs_.detail, nowMs()));
    // Remembering the last value limits the announcement to the step from current to lapsed: empty
    // to false is silent, true to false speaks, and false to false is silent again.
    lastCurrent_ = state_.current;
    shown_ = true;
    render();
}

// Ends the running loop before starting the next. Without the cancel, the old loop would go on
// waking for the former expiry beside the new one.
void MacManagedApprovalCard::restartClock()
{
    if (clockRun_)
        clockRun_->cancel();
    // The new source is made from the scope's token and takes the place of the cancelled one, so
    // clockRun_ belongs to the latest loop.
    clockRun_.emplace(tasks_.token());
    tasks_.spawn(&MacManagedApprovalCard::runClock, clockRun_->token());
}

// Sleeps until the next scheduled time, refreshes, and repeats until cancelled. The expiry is read
// once at the start, so a different one takes effect just through restartClock().
QCoro::Task<> MacManagedApprovalCard::runClock(CancellationToken token)
{
    const QPointer self(this);
    std::vector<std::optional<DeskDeadlineTicks::time_point>> deadlines;
    const double expiresAt = inputs_.detail.approval.expiresAt;
    // An infinite or NaN expiry cannot be turned into a time point. It is left out, and the loop
    // then runs on the 15-second backstop alone.
    if (std::isfinite(expiresAt))
        deadlines.emplace_back(DeskDeadlineTicks::time_point(
            std::chrono::duration_cast<DeskDeadlineTicks::time_point::duration>(
                std::chrono::duration<double, std::milli>(expiresAt))));
    DeskDeadlineTicks ticks = DeskDeadlineSchedule{std::move(deadlines), cardBackstopSeconds}.entries(clock_.now());
    ticks.next();  // the start, already drawn
    for (;;) {
        const Slept slept = co_await clock_.sleepUntil(ticks.next(), token);
        // The card may have been deleted during the sleep, so self is tested before a member is
        // touched. The token is asked too, since cancellation can arrive when the sleep has
        // already ended normally.
        if (!self || slept == Slept::cancelled || token.isCancelled())
            co_return;
        refresh();
    }
}

// Whether this drawing turns off the control the keyboard is on.
bool MacManagedApprovalCard::turnsOffUnderKeyboard() const
{
    // The focus widget belongs to the whole application. One outside this card matches none of the
    // buttons and is no descendant of the questions box, so the answer is false.
    const QWidget* focused = QApplication::focusWidget();
    if (!focused)
        return false;
    if (focused == allow_)
        return !state_.allowEnabled;
    // This button is hidden when no session grant is offered, and hiding a focused widget moves
    // the focus just as disabling does.
    if (focused == allowSession_)
        return !state_.allowEnabled || !state_.offersSession;
    if (focused == deny_)
        return !state_.denyEnabled;
    // Option buttons and answer fields are enabled exactly while the card is live, so one test
    // covers them.
    return !state_.live && questionsBox_->isAncestorOf(focused);
}

// Copies state_ into the widgets. The order matters at both ends: the keyboard is held before a
// control is turned off and given back after the last one has its new state.
void MacManagedApprovalCard::render()
{
    const ManagedApprovalCardState& s = state_;
    // The card holds the keyboard while the control under it is off, as while its answer is sent:
    // Qt would pass it on to the request below, whose controls the next key would press.
    if (turnsOffUnderKeyboard())
        keyboard_.take(*this, this);
    title_->setText(s.title);
    titleRow_->setAccessibleName(s.title);
    // The symbol placed last time is passed in, and the returned pointer is kept for the next
    // call.
    titleSymbol_ = PelorinSymbol::place(*titleLayout_, titleSymbol_, s.symbol, 16, PelorinColorRole::attention,
                                        titleRow_);
    tool_->setVisible(s.toolLine.has_value());
    tool_->setText(s.toolLine.value_or(QString()));
    notice_->setVisible(s.truncated);

    rebuildQuestions();
    questionsBox_->setVisible(!s.questions.empty());
    // The questions and the request text exclude each other. A question request whose questions
    // could not be read has an empty list and shows its text here.
    requestBox_->setVisible(s.questions.empty());
    if (s.questions.empty()) {
        request_->setText(s.requestText);
        // New text can need another height at the same width, and no resize event would report
        // that.
        scroll_->updateGeometry();
        disclosure_->setVisible(s.technicalDetails.has_value());
        raw_->setText(s.technicalDetails.value_or(QString()));
        // Needs both: details to show and the disclosure open. Setting visibility from the details
        // alone would open the raw text on each redraw.
        raw_->setVisible(s.technicalDetails.has_value() && disclosure_->isChecked());
    }

    // The lines are rebuilt just when one of these three differs, so a timer redraw does not wipe
    // out text the user has selected for copying.
    if (s.grantLines != builtGrant_ || s.grantTitle != builtGrantTitle_ || s.grantDescription != builtGrantDescription_) {
        clearLayout(grantLines_);
        grantLines_->addWidget(new PelorinText(ManagedApprovalCardState::grantHeading, systemFont(12, QFont::DemiBold),
                                               PelorinColorRole::textPrimary, grant_));
        for (const QString& line : s.grantLines) {
            auto* bullet = new PelorinText(u"• "_s + line, monoFont(), PelorinColorRole::textPrimary, grant_);
            bullet->setWrapping();
            selectable(bullet);
            grantLines_->addWidget(bullet);
        }
        // Title and description are each optional, and an absent one adds no empty row.
        for (const auto& extra : {s.grantTitle, s.grantDescription}) {
            if (!extra)
                continue;
            auto* text = new PelorinText(*extra, systemFont(11), PelorinColorRole::textSecondary, grant_);
            text->setWrapping();
            grantLines_->addWidget(text);
        }
        auto* footnote = new PelorinText(ManagedApprovalCardState::grantFootnote, systemFont(11),
                                         PelorinColorRole::textSecondary, grant_);
        footnote->setWrapping();
        grantLines_->addWidget(footnote);
        // What was built is recorded for the next comparison. Without this the lines would be
        // deleted and made again at each redraw.
        builtGrant_ = s.grantLines;
        builtGrantTitle_ = s.grantTitle;
        builtGrantDescription_ = s.grantDescription;
    }
    grant_->setVisible(s.offersSession);
    waiting_->setVisible(s.waiting);

    allow_->setText(s.primaryLabel);
    allow_->setEnabled(s.allowEnabled);
    allowSession_->setVisible(s.offersSession);
    // Both allow buttons share one flag, so whatever blocks a single approval blocks the session
    // grant too.
    allowSession_->setEnabled(s.allowEnabled);
    deny_->setEnabled(s.denyEnabled);
    expiry_->setText(s.expiryLine);
    keyboard_.giveBack(*this);
}

// Works in two steps: blocks are rebuilt if their shape differs, then each one gets its current
// values. After typing "yes" just the typed text differs, so the field survives with its cursor.
void MacManagedApprovalCard::rebuildQuestions()
{
    // Shape means what buildQuestion() bakes into widgets. Chosen, typed, symbol and enabled are
    // left out because updateQuestion() sets them in place; counting them would delete an option
    // button inside its own click signal.
    const auto sameShape = [](const ManagedQuestionBlockState& a, const ManagedQuestionBlockState& b) {
        if (a.question != b.question || a.header != b.header || a.multiSelect != b.multiSelect
            || a.placeholder != b.placeholder || a.options.size() != b.options.size())
            return false;
        for (std::size_t i = 0; i < a.options.size(); ++i)
            if (a.options[i].label != b.options[i].label || a.options[i].description != b.options[i].description)
                return false;
        return true;
    };
    bool rebuild = builtQuestions_.size() != state_.questions.size();
    // The sizes are equal if this loop runs at all, so the index is valid in both lists; it stops
    // at the first difference.
    for (std::size_t i = 0; !rebuild && i < state_.questions.size(); ++i)
        rebuild = !sameShape(builtQuestions_[i], state_.questions[i]);
    if (rebuild) {
        clearLayout(questionsLayout_);
        // The widgets behind these pointers were just deleted, so the list is emptied before new
        // entries are added.
        questionWidgets_.clear();
        for (const ManagedQuestionBlockState& block : state_.questions)
            buildQuestion(block);
    }
    for (std::size_t i = 0; i < state_.questions.size(); ++i)
        updateQuestion(i, state_.questions[i]);
    builtQuestions_ = state_.questions;
}

// Makes the widgets of one question and appends them to questionWidgets_. Blocks must be built in
// the order of state_.questions, since updateQuestion() finds them by index.
void MacManagedApprovalCard::buildQuestion(const ManagedQuestionBlockState& block)
{
    auto* box = new QWidget(questionsBox_);
    box->setObjectName(u"managed.approval.question"_s);
    box->setAccessibleName(block.question);
    auto* column = PelorinLayout::column(box, 6);
    if (block.header) {
        QFont font = roleFont(10, QFont::DemiBold);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
        column->addWidget(new PelorinText(*block.header, font, PelorinColorRole::textSecondary, box));
    }
    auto* question = new PelorinText(block.question, roleFont(14, QFont::Medium), PelorinColorRole::textPrimary, box);
    question->setWrapping();
    selectable(question);
    column->addWidget(question);
    if (block.multiSelect)
        column->addWidget(
            new PelorinText(u"Choose all that apply."_s, systemFont(11), PelorinColorRole::textSecondary, box));

    QuestionWidgets widgets;
    for (const ManagedQuestionBlockState::Option& option : block.options) {
        auto* button = new QPushButton(box);
        button->setObjectName(u"managed.approval.option"_s);
        button->setAccessibleName(option.label);
        button->setFlat(true);
        // A click toggles the button by itself, but the draft decides: the refresh that follows an
        // accepted choice sets the checked state again from it.
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(button);
        row->setContentsMargins(4, 4, 4, 4);
        row->setSpacing(8);
        auto* texts = new QWidget(button);
        auto* textColumn = PelorinLayout::column(texts, 2);
        auto* label = new PelorinText(option.label, systemFont(13), PelorinColorRole::textPrimary, texts);
        label->setWrapping();
        textColumn->addWidget(label);
        if (option.description) {
            auto* description = new PelorinText(*option.description, systemFont(11), PelorinColorRole::textSecondary, texts);
            description->setWrapping();
            textColumn->addWidget(description);
        }
        texts->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(texts, 1);
        // The whole face is one target: the texts let presses through to the button.
        const int height = row->sizeHint().height();
        // A push button takes its size hint from its own text and icon, both empty here, and not
        // from a layout placed inside it. Without this minimum the label and description would be
        // cut off.
        button->setMinimumHeight(height);
        // The click handler keeps copies of the strings, because the block it was built from is
        // replaced at each refresh.
        const QString questionText = block.question;
        const QString labelText = option.label;
        connect(button, &QPushButton::clicked, this, [this, questionText, labelText] { choose(questionText, labelText); });
        column->addWidget(button);
        widgets.options.push_back(button);
        // A placeholder keeps the three lists the same length. The symbol itself is placed by
        // updateQuestion(), which rebuildQuestions() runs right after building.
        widgets.symbols.push_back(nullptr);
        widgets.optionRows.push_back(row);
    }

    auto* answer = new QPlainTextEdit(box);
    answer->setObjectName(u"managed.approval.answer"_s);
    answer->setPlaceholderText(block.placeholder);
    // Tab moves on to the next control instead of entering a tab character, so the buttons can be
    // reached by keyboard.
    answer->setTabChangesFocus(true);
    const int lineHeight = answer->fontMetrics().lineSpacing();
    // The frame, the document's margin on both sides, and a little room so one line needs no scroll bar.
    const int frame = 2 * (answer->frameWidth() + int(answer->document()->documentMargin())) + 6;
    answer->setMinimumHeight(lineHeight + frame);
    answer->setMaximumHeight(lineHeight * answerMaximumLines + frame);
    // Starts at one line. With a line spacing of 16, a frame width of 1 and a margin of 4, frame
    // is 2 * (1 + 4) + 6 = 16, so one line is 32 high and four lines are 80.
    answer->setFixedHeight(lineHeight + frame);
    const QString questionText = block.question;
    connect(answer, &QPlainTextEdit::textChanged, this, [this, answer, questionText, lineHeight, frame] {
        // A plain text edit's document reports its height in lines, not pixels. Six lines are held
        // to four, and at least one is kept.
        const int lines = std::clamp(int(answer->document()->size().height()), 1, answerMaximumLines);
        answer->setFixedHeight(lineHeight * lines + frame);
        type(questionText, answer->toPlainText());
    });
    column->addWidget(answer);
    widgets.answer = answer;
    questionsLayout_->addWidget(box);
    questionWidgets_.push_back(std::move(widgets));
}

// Brings existing widgets in line with the block. It relies on rebuildQuestions() having matched
// the shapes, so that each option has its button, row and symbol slot at the same index.
void MacManagedApprovalCard::updateQuestion(std::size_t index, const ManagedQuestionBlockState& block)
{
    QuestionWidgets& widgets = questionWidgets_[index];
    for (std::size_t i = 0; i < block.options.size(); ++i) {
        QPushButton* button = widgets.options[i];
        const auto& option = block.options[i];
        // setChecked() does not emit clicked, so this cannot lead back into choose().
        button->setChecked(option.chosen);
        button->setEnabled(block.enabled);
        widgets.symbols[i] = PelorinSymbol::place(*widgets.optionRows[i], widgets.symbols[i], option.symbol, 16,
                                                  option.chosen ? PelorinColorRole::accent
                                                                : PelorinColorRole::textSecondary,
                                                  button, Qt::AlignTop);
    }
    QPlainTextEdit* answer = widgets.answer;
    answer->setEnabled(block.enabled);
    // While the user types, field and draft already agree and the text is left alone; setting it
    // again would move the cursor to the start and drop the undo history.
    if (answer->toPlainText() != block.typed) {
        // Setting the text emits textChanged, which would reach type() and erase the options
        // chosen for this question.
        const QSignalBlocker quiet(answer);
        answer->setPlainText(block.typed);
    }
}

// Handles a click on an option. The question is found by its text, the first match wins, and a
// question that is no longer in the request changes nothing.
void MacManagedApprovalCard::choose(const QString& question, const QString& label)
{
    if (!state_.live)
        return;
    const auto questions = inputs_.detail.questions();
    if (!questions)
        return;
    for (const ManagedQuestion& asked : *questions) {
        if (asked.question != question)
            continue;
        // The edit is made on a copy, so inputs_ changes in one place, editDraft().
        ManagedQuestionDraft draft = inputs_.draft;
        draft.choose(label, asked);
        editDraft(std::move(draft));
        return;
    }
}

void MacManagedApprovalCard::type(const QString& question, const QString& text)
{
    if (!state_.live)
        return;
    ManagedQuestionDraft draft = inputs_.draft;
    // The text is stored as typed, untrimmed. Clearing the field leaves an empty entry, not a
    // missing one.
    draft.typed[question] = text;
    // A typed answer and chosen options never stand together for one question.
    draft.chosen.erase(question);
    editDraft(std::move(draft));
}

void MacManagedApprovalCard::editDraft(ManagedQuestionDraft draft)
{
    // The card shows the edit at once; the window keeps the draft and may hand it back later.
    inputs_.draft = draft;
    // Refreshing before the callback means that state() already holds the new answers and button
    // flags when the owner hears of the edit.
    refresh();
    if (onDraftChanged_)
        onDraftChanged_(inputs_.draft);
}

// Paints the card's rounded face behind its children. Fill and outline are the same colour at
// different opacities, looked up at each paint.
void MacManagedApprovalCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = PelorinColors::of(this, PelorinColorRole::attention);
    QColor stroke = fill;
    fill.setAlphaF(float(cardFillOpacity));
    stroke.setAlphaF(float(cardStrokeOpacity));
    QPainterPath face;
    // The half-pixel inset puts the centre of the one-pixel outline inside the widget; on the bare
    // edge, half of the line would be clipped.
    face.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cardCornerRadius, cardCornerRadius);
    painter.fillPath(face, fill);
    painter.setPen(QPen(stroke, 1));
    painter.drawPath(face);
}

} // namespace pelorin
