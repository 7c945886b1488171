/*
 * Shows one question with its delivery, options and written answer, and turns the owner's clicks,
 * keys and typing into signals. The constructor builds the fixed parts once; setState then stores
 * a state, fills the parts, shows or hides them, and has applyRows and replaceNotice create and
 * delete the option rows and notices. Choices and edits are not written into state_ here: they
 * leave as signals and come back with a later setState. The pane itself keeps whether the heading
 * and the original are unfolded, and where the keyboard belongs, which is settled at the end of
 * each setState.
 */
#include "desktop/questions/views/QuestionDetailPane.h"

#include "design/ColorScheme.h"
#include "design/DesignAccessibility.h"
#include "design/DesktopEmpty.h"
#include "design/DesktopNotice.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinColors.h"
#include "design/PelorinSpinner.h"
#include "design/PelorinSurface.h"
#include "design/PelorinSymbol.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"
#include "desktop/questions/views/QuestionOptionView.h"
#include "desktop/support/DeskLinkButton.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QBoxLayout>
#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

// Limits the text, not the block: the paddings are added on top, so the content widget may grow to
// 740 + 2 * 32 = 804 pixels.
constexpr int detailContentMaximumWidth = 740;
constexpr int detailPaddingX = 32;
constexpr int detailPaddingY = 24;
constexpr int detailHeadingLines = 3;
constexpr int answerEditorMinimumHeight = 80;
constexpr int answerEditorMaximumHeight = 240;
constexpr int answerEditorPadding = 8;

// A rounded face in the surface colour: the delivery and recommendation cards (radius 14) and
// the answer editor's face (radius 12).
class DetailFace : public QWidget {
public:
    DetailFace(double radius, QWidget* parent) : QWidget(parent), radius_(radius) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), radius_, radius_);
        // The colour is looked up at paint time, so a restyle needs no more than the update() in
        // event().
        painter.fillPath(path, PelorinColors::of(this, PelorinColorRole::surface));
    }

    bool event(QEvent* event) override
    {
        if (isRestyleEvent(event))
            update();
        return QWidget::event(event);
    }

private:
    double radius_;
};

// The hairline between the scrolling content and the action bar.
class DetailDivider : public QWidget {
public:
    explicit DetailDivider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), PelorinColors::of(this, PelorinColorRole::separator));
    }

    bool event(QEvent* event) override
    {
        if (isRestyleEvent(event))
            update();
        return QWidget::event(event);
    }
};

PelorinText* detailText(QFont font, PelorinColorRole color, QWidget* parent)
{
    auto* text = new PelorinText(QString(), std::move(font), color, parent);
    text->setWrapping();
    return text;
}

// Passing the holder to the constructor installs the layout on it, so this works once per widget:
// Qt refuses a second layout where one is set. The margins are zeroed because Qt would otherwise
// take them from the style.
QBoxLayout* detailStack(QWidget* holder, int spacing, QBoxLayout::Direction direction = QBoxLayout::TopToBottom)
{
    auto* layout = new QBoxLayout(direction, holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// The base is transparent so that the DetailFace behind the field shows through. The colours are
// copied into the palette, not looked up when painting, so they would go stale on a restyle;
// event() therefore calls this again for both fields.
void colourAnswerEditor(QWidget* editor, const QWidget* scheme)
{
    QPalette p = editor->palette();
    p.setColor(QPalette::Text, PelorinColors::of(scheme, PelorinColorRole::textPrimary));
    p.setColor(QPalette::PlaceholderText, PelorinColors::of(scheme, PelorinColorRole::textSecondary));
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Highlight, PelorinColors::of(scheme, PelorinColorRole::accent));
    p.setColor(QPalette::HighlightedText, PelorinColors::of(scheme, PelorinColorRole::onAccent));
    editor->setPalette(p);
}

} // namespace

QuestionDetailPane::QuestionDetailPane(QWidget* parent) : QWidget(parent)
{
    setObjectName(u"question.detail"_s);
    QBoxLayout* frame = detailStack(this, 0);

    // ---- the scrolling content ----
    scroll_ = new QScrollArea(this);
    // The controls it holds take the keyboard; the page itself is no stop of its own.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* page = new QWidget(scroll_);
    page->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    // The content takes the width until it reaches its maximum, and what is left goes to the two
    // stretches. In a viewport of 1000 pixels the content gets 804 and the stretches share 196,
    // which centres it.
    QBoxLayout* centring = detailStack(page, 0, QBoxLayout::LeftToRight);
    auto* content = new QWidget(page);
    content->setMaximumWidth(detailContentMaximumWidth + 2 * detailPaddingX);
    centring->addStretch(0);
    centring->addWidget(content, 1);
    centring->addStretch(0);
    column_ = detailStack(content, 16);
    column_->setContentsMargins(detailPaddingX, detailPaddingY, detailPaddingX, detailPaddingY);
    scroll_->setWidget(page);
    frame->addWidget(scroll_, 1);

    origin_ = detailText(PelorinTypography::font(12, QFont::Normal), PelorinColorRole::textSecondary, content);
    origin_->setObjectName(u"question.origin"_s);
    column_->addWidget(origin_);

    stale_ = new DesktopNotice(QString::fromUtf8(QuestionDetailText::staleNotice), PelorinNotice::Kind::info, content);
    stale_->setObjectName(u"question.stale"_s);
    column_->addWidget(stale_);

    // Delivery of an answer already sent.
    delivery_ = new DetailFace(14, content);
    delivery_->setObjectName(u"question.delivery"_s);
    QBoxLayout* deliveryColumn = detailStack(delivery_, 8);
    deliveryColumn->setContentsMargins(18, 18, 18, 18);
    auto* titleRow = new QWidget(delivery_);
    deliveryTitleRow_ = detailStack(titleRow, 8, QBoxLayout::LeftToRight);
    deliveryTitle_ = detailText(PelorinTypography::font(18, QFont::DemiBold), PelorinColorRole::textPrimary, titleRow);
    deliveryTitleRow_->addWidget(deliveryTitle_, 1, Qt::AlignVCenter);
    deliveryColumn->addWidget(titleRow);
    deliveryExplanation_ =
        detailText(PelorinTypography::font(13, QFont::Normal), PelorinColorRole::textSecondary, delivery_);
    deliveryColumn->addWidget(deliveryExplanation_);
    deliveryCheck_ = new QPushButton(QString::fromUtf8(QuestionDetailText::checkDelivery), delivery_);
    deliveryCheck_->setObjectName(u"question.delivery.check"_s);
    pelorinSecondaryAction(deliveryCheck_);
    deliveryColumn->addWidget(deliveryCheck_, 0, Qt::AlignLeft);
    column_->addWidget(delivery_);
    connect(deliveryCheck_, &QPushButton::clicked, this, &QuestionDetailPane::deliveryCheckRequested);

    requestHeadline_ =
        detailText(PelorinTypography::font(15, QFont::DemiBold), PelorinColorRole::textSecondary, content);
    requestHeadline_->setObjectName(u"question.headline"_s);
    column_->addWidget(requestHeadline_);

    // The heading, cut after three lines until the owner asks for all of it.
    headingBlock_ = new QWidget(content);
    QBoxLayout* headingColumn = detailStack(headingBlock_, 4);
    heading_ = detailText(PelorinTypography::font(22, QFont::DemiBold), PelorinColorRole::textPrimary, headingBlock_);
    heading_->setObjectName(u"question.detail.prompt"_s);
    setAccessibleTreatment(heading_, AccessibleTreatment::heading);
    headingColumn->addWidget(heading_);
    headingToggle_ = new DeskLinkButton(QString::fromUtf8(QuestionDetailText::showAll),
                                        PelorinTypography::font(12, QFont::Normal), headingBlock_);
    headingToggle_->setObjectName(u"question.heading.toggle"_s);
    headingColumn->addWidget(headingToggle_, 0, Qt::AlignLeft);
    column_->addWidget(headingBlock_);
    // Unfolding is the pane's own state and sends no signal; applyHeading lays out the text
    // already in state_ again.
    connect(headingToggle_, &QPushButton::clicked, this, [this] {
        headingExpanded_ = !headingExpanded_;
        applyHeading();
    });

    reason_ = detailText(PelorinTypography::font(13, QFont::Normal), PelorinColorRole::textSecondary, content);
    reason_->setObjectName(u"question.reason"_s);
    column_->addWidget(reason_);

    steps_ = new QWidget(content);
    steps_->setObjectName(u"question.steps"_s);
    QBoxLayout* stepRow = detailStack(steps_, 12, QBoxLayout::LeftToRight);
    previous_ = new QPushButton(QString::fromUtf8(QuestionDetailText::previous), steps_);
    previous_->setObjectName(u"question.step.previous"_s);
    pelorinSecondaryAction(previous_);
    stepText_ = new PelorinText(QString(), PelorinTypography::font(13, QFont::Normal), PelorinColorRole::textPrimary,
                                steps_);
    stepText_->setObjectName(u"question.step"_s);
    next_ = new QPushButton(QString::fromUtf8(QuestionDetailText::next), steps_);
    next_->setObjectName(u"question.step.next"_s);
    pelorinSecondaryAction(next_);
    stepRow->addWidget(previous_, 0, Qt::AlignVCenter);
    stepRow->addWidget(stepText_, 0, Qt::AlignVCenter);
    stepRow->addWidget(next_, 0, Qt::AlignVCenter);
    stepRow->addStretch(1);
    column_->addWidget(steps_);
    connect(previous_, &QPushButton::clicked, this, &QuestionDetailPane::previousRequested);
    connect(next_, &QPushButton::clicked, this, &QuestionDetailPane::nextRequested);

    recommendation_ = new DetailFace(14, content);
    recommendation_->setObjectName(u"question.recommendation"_s);
    QBoxLayout* recommendationColumn = detailStack(recommendation_, 6);
    recommendationColumn->setContentsMargins(16, 16, 16, 16);
    auto* recommendationLabel = new QWidget(recommendation_);
    QBoxLayout* recommendationRow = detailStack(recommendationLabel, 6, QBoxLayout::LeftToRight);
    auto* sparkle = new PelorinSymbol(u"sparkle"_s, 13, PelorinColorRole::accent, recommendationLabel);
    setAccessibleTreatment(sparkle, AccessibleTreatment::hidden);
    recommendationRow->addWidget(sparkle, 0, Qt::AlignVCenter);
    recommendationTitle_ = new PelorinText(QString(), PelorinTypography::font(13, QFont::DemiBold),
                                           PelorinColorRole::accent, recommendationLabel);
    recommendationRow->addWidget(recommendationTitle_, 0, Qt::AlignVCenter);
    recommendationRow->addStretch(1);
    recommendationColumn->addWidget(recommendationLabel);
    recommendationReason_ =
        detailText(PelorinTypography::font(14, QFont::Normal), PelorinColorRole::textPrimary, recommendation_);
    recommendationColumn->addWidget(recommendationReason_);
    column_->addWidget(recommendation_);

    options_ = new QWidget(content);
    // Options and suggestions each get a holder of their own, because applyRows places rows by
    // index from 0 and would push other widgets about in a shared layout.
    optionList_ = detailStack(options_, 16);
    column_->addWidget(options_);
    suggestions_ = new QWidget(content);
    suggestionList_ = detailStack(suggestions_, 16);
    column_->addWidget(suggestions_);

    advice_ = new QWidget(content);
    QBoxLayout* adviceColumn = detailStack(advice_, 6);
    adviceButton_ = new QPushButton(QString::fromUtf8(QuestionDetailText::getRecommendation), advice_);
    adviceButton_->setObjectName(u"question.advice"_s);
    pelorinSecondaryAction(adviceButton_);
    adviceColumn->addWidget(adviceButton_, 0, Qt::AlignLeft);
    adviceMessage_ = detailText(PelorinTypography::font(12, QFont::Normal), PelorinColorRole::textSecondary, advice_);
    adviceMessage_->setObjectName(u"question.advice.message"_s);
    adviceColumn->addWidget(adviceMessage_);
    column_->addWidget(advice_);
    connect(adviceButton_, &QPushButton::clicked, this, &QuestionDetailPane::adviceRequested);

    // The written answer: a masked field for a private question, otherwise an editor in which
    // Return starts a new line.
    freeText_ = new QWidget(content);
    QBoxLayout* freeColumn = detailStack(freeText_, 8);
    freeTextTitle_ = new PelorinText(QString(), PelorinTypography::font(13, QFont::DemiBold),
                                     PelorinColorRole::textPrimary, freeText_);
    freeColumn->addWidget(freeTextTitle_);
    secretFrame_ = new DetailFace(12, freeText_);
    QBoxLayout* secretFramed = detailStack(secretFrame_, 0);
    secretFramed->setContentsMargins(answerEditorPadding, answerEditorPadding, answerEditorPadding, answerEditorPadding);
    secret_ = new QLineEdit(secretFrame_);
    secret_->setFrame(false);
    secret_->setFont(PelorinTypography::font(13, QFont::Normal));
    secret_->setObjectName(u"question.privateAnswer"_s);
    // Besides masking the text, this echo mode keeps cut and copy from taking it out of the field.
    // The hints below ask the input method not to store or suggest what is typed.
    secret_->setEchoMode(QLineEdit::Password);
    secret_->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    secret_->setPlaceholderText(QString::fromUtf8(QuestionDetailText::privateAnswer));
    secret_->setAccessibleName(QString::fromUtf8(QuestionDetailText::privateAnswer));
    secret_->setContextMenuPolicy(Qt::NoContextMenu);
    secretFramed->addWidget(secret_);
    freeColumn->addWidget(secretFrame_);
    editorFrame_ = new DetailFace(12, freeText_);
    QBoxLayout* framed = detailStack(editorFrame_, 0);
    framed->setContentsMargins(answerEditorPadding, answerEditorPadding, answerEditorPadding, answerEditorPadding);
    editor_ = new QPlainTextEdit(editorFrame_);
    editor_->setFrameShape(QFrame::NoFrame);
    editor_->setAutoFillBackground(false);
    editor_->viewport()->setAutoFillBackground(false);
    editor_->setFont(PelorinTypography::font(13, QFont::Normal));
    // Tab moves on to the next control instead of being typed, so the keyboard can leave the
    // editor.
    editor_->setTabChangesFocus(true);
    editor_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    editor_->setFixedHeight(answerEditorMinimumHeight);
    editor_->setAccessibleDescription(QString::fromUtf8(QuestionDetailText::answerHint));
    framed->addWidget(editor_);
    freeColumn->addWidget(editorFrame_);
    column_->addWidget(freeText_);
    colourAnswerEditor(editor_, this);
    colourAnswerEditor(secret_, this);
    connect(editor_, &QPlainTextEdit::textChanged, this, [this] {
        // The document reports restyles as changes too; only a new text is an edit.
        const QString text = editor_->toPlainText();
        // setState stores state_ before it writes to the editor, so a text that comes from the
        // draft equals the one compared here. applying_ covers the writes themselves: setPlainText
        // and clear also emit textChanged, which would otherwise send the pane's own changes out
        // as the owner's.
        if (!applying_ && (!state_.freeText || text != state_.freeText->text))
            emit answerEdited(text);
    });
    // At least 80 pixels, growing with the answer up to 240; a longer one scrolls inside.
    connect(editor_->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this](const QSizeF& size) {
                const int height = int(std::ceil(size.height())) + 2 * editor_->frameWidth();
                editor_->setFixedHeight(std::clamp(height, answerEditorMinimumHeight, answerEditorMaximumHeight));
            });
    // textEdited comes from the owner's editing and not from setText, unlike the editor's
    // textChanged, so no comparison with the state is needed.
    connect(secret_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!applying_)
            emit answerEdited(text);
    });

    truncated_ =
        new DesktopNotice(QString::fromUtf8(QuestionDetailText::truncatedNotice), PelorinNotice::Kind::info, content);
    truncated_->setObjectName(u"question.truncated"_s);
    column_->addWidget(truncated_);

    plain_ = detailText(PelorinTypography::font(12, QFont::Normal), PelorinColorRole::textPrimary, content);
    plain_->setObjectName(u"question.original.plain"_s);
    plain_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column_->addWidget(plain_);

    // This block has no member of its own; setState reaches it as the toggle's parent, to show or
    // hide the toggle and the text together.
    auto* originalBlock = new QWidget(content);
    QBoxLayout* originalColumn = detailStack(originalBlock, 8);
    originalToggle_ = new DeskLinkButton(QString::fromUtf8(QuestionDetailText::originalRequest), u"chevron.right"_s,
                                         DeskLinkButton::linkFont(), originalBlock);
    originalToggle_->setObjectName(u"question.original.toggle"_s);
    originalColumn->addWidget(originalToggle_, 0, Qt::AlignLeft);
    original_ = detailText(PelorinTypography::font(12, QFont::Normal), PelorinColorRole::textPrimary, originalBlock);
    original_->setObjectName(u"question.original"_s);
    original_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    originalColumn->addWidget(original_);
    column_->addWidget(originalBlock);
    connect(originalToggle_, &QPushButton::clicked, this, [this] {
        originalOpen_ = !originalOpen_;
        applyOriginal();
    });

    verifying_ = new QWidget(content);
    verifying_->setObjectName(u"question.verifying"_s);
    QBoxLayout* verifyingRow = detailStack(verifying_, 8, QBoxLayout::LeftToRight);
    auto* spinner = new PelorinSpinner(16, verifying_);
    setAccessibleTreatment(spinner, AccessibleTreatment::hidden);
    verifyingRow->addWidget(spinner, 0, Qt::AlignVCenter);
    verifyingRow->addWidget(new PelorinText(QString::fromUtf8(QuestionDetailText::verifying),
                                            PelorinTypography::font(13, QFont::Normal),
                                            PelorinColorRole::textSecondary, verifying_),
                            0, Qt::AlignVCenter);
    verifyingRow->addStretch(1);
    verifying_->setAccessibleName(QString::fromUtf8(QuestionDetailText::verifying));
    setAccessibleTreatment(verifying_, AccessibleTreatment::combined);
    column_->addWidget(verifying_);

    auto* tryAgain = new QPushButton(QString::fromUtf8(QuestionDetailText::tryAgain));
    tryAgain->setObjectName(u"question.tryAgain"_s);
    pelorinPrimaryAction(tryAgain);
    connect(tryAgain, &QPushButton::clicked, this, &QuestionDetailPane::reloadRequested);
    couldNotOpen_ = new DesktopEmpty(QString::fromUtf8(QuestionDetailText::couldNotOpenTitle),
                                     QString::fromUtf8(QuestionDetailText::couldNotOpenMessage),
                                     u"exclamationmark.bubble"_s, false, std::nullopt, tryAgain, content);
    couldNotOpen_->setObjectName(u"question.couldNotOpen"_s);
    column_->addWidget(couldNotOpen_);
    gone_ = new DesktopEmpty(QString::fromUtf8(QuestionDetailText::goneTitle),
                             QString::fromUtf8(QuestionDetailText::goneMessage), u"tray"_s, false, std::nullopt,
                             nullptr, content);
    gone_->setObjectName(u"question.gone"_s);
    column_->addWidget(gone_);
    // Takes up the spare height, so the visible parts stay at the top when the content is shorter
    // than the view.
    column_->addStretch(1);

    // ---- the action bar under the content ----
    divider_ = new DetailDivider(this);
    frame->addWidget(divider_);
    bar_ = new PelorinSurface(this);
    bar_->setObjectName(u"question.actions"_s);
    barColumn_ = detailStack(bar_, 8);
    barColumn_->setContentsMargins(detailPaddingX, 12, detailPaddingX, 12);
    auto* buttons = new QWidget(bar_);
    QBoxLayout* buttonRow = detailStack(buttons, 10, QBoxLayout::LeftToRight);
    send_ = new QPushButton(QString::fromUtf8(QuestionDetailText::send), buttons);
    send_->setObjectName(u"question.send"_s);
    send_->setToolTip(u"Ctrl+Return"_s);
    pelorinPrimaryAction(send_);
    refresh_ = new QPushButton(QString::fromUtf8(QuestionDetailText::refresh), buttons);
    refresh_->setObjectName(u"question.refresh"_s);
    pelorinSecondaryAction(refresh_);
    buttonRow->addWidget(send_, 0, Qt::AlignVCenter);
    buttonRow->addWidget(refresh_, 0, Qt::AlignVCenter);
    buttonRow->addStretch(1);
    barColumn_->addWidget(buttons);
    auto* footnote = detailText(PelorinTypography::font(12, QFont::Normal), PelorinColorRole::textSecondary, bar_);
    footnote->setText(QString::fromUtf8(QuestionDetailText::draftOnly));
    barColumn_->addWidget(footnote);
    frame->addWidget(bar_);
    connect(send_, &QPushButton::clicked, this, &QuestionDetailPane::requestSend);
    connect(refresh_, &QPushButton::clicked, this, &QuestionDetailPane::reloadRequested);

    // Ctrl+Return sends from anywhere in the pane, the answer editor included, and only while
    // Send is enabled; a plain Return in the editor stays a new line.
    sendKey_ = new QShortcut(this);
    sendKey_->setKeys({QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    sendKey_->setContext(Qt::WidgetWithChildrenShortcut);
    connect(sendKey_, &QShortcut::activated, this, &QuestionDetailPane::requestSend);

    // Brings the parts in line with an empty state before the pane is first seen. It has to come
    // last, because setState uses the widgets made above and sendKey_ as well.
    setState(QuestionDetailState{});
}

// Follows the order of state_.options, not that of the map, which sorts by id. at() throws
// std::out_of_range for an id without a row, and applyRows makes rows just for an open state, so
// with options in the state this may be called only while it is open.
std::vector<QuestionOptionView*> QuestionDetailPane::optionRows() const
{
    std::vector<QuestionOptionView*> rows;
    for (const QuestionOptionState& option : state_.options)
        rows.push_back(optionRows_.at(option.id));
    return rows;
}

std::vector<QuestionOptionView*> QuestionDetailPane::suggestionRows() const
{
    std::vector<QuestionOptionView*> rows;
    for (const QuestionOptionState& suggestion : state_.suggestions)
        rows.push_back(suggestionRows_.at(suggestion.id));
    return rows;
}

// Whether `state` turns off the control the keyboard is on, or takes it away.
bool QuestionDetailPane::turnsOffUnderKeyboard(const QuestionDetailState& state) const
{
    // isAncestorOf is false for the pane itself, so a pane that already holds the keyboard does
    // not take it a second time.
    const QWidget* focused = QApplication::focusWidget();
    if (!focused || !isAncestorOf(focused))
        return false;
    const bool open = state.phase == QuestionDetailState::Phase::open;
    // These two vanish with the bar or outside the open phase, and otherwise go off by their own
    // flag. With Send focused and a bar whose sendEnabled is false the result is true, whatever
    // refreshEnabled says.
    if (focused == send_ || focused == refresh_) {
        const std::optional<QuestionDetailState::ActionBar>& bar = state.actionBar;
        return !open || !bar || !(focused == send_ ? bar->sendEnabled : bar->refreshEnabled);
    }
    // Other controls, such as the editor or the step buttons, are left to Qt's own focus handling.
    if (!qobject_cast<const QuestionOptionView*>(focused))
        return false;
    // A row is matched by its object name, so this relies on the row carrying its state's
    // identifier as that name. The states searched are the new ones, while the rows on screen are
    // still the old.
    for (const std::vector<QuestionOptionState>* rows : {&state.options, &state.suggestions})
        for (const QuestionOptionState& row : *rows)
            if (row.identifier == focused->objectName())
                return !open || !row.enabled;
    // The new state has no such row, so applyRows is about to delete it.
    return true;
}

// The order matters: the keyboard is taken before a control goes off, the old state_ is compared
// before it is overwritten, and the new one is stored before applyHeading, the editor's handler
// and settleKeyboard read it. The fixed parts get their visibility afresh in each call, so a part
// left over from the former phase does not stay on screen.
void QuestionDetailPane::setState(const QuestionDetailState& state)
{
    using Phase = QuestionDetailState::Phase;
    // The pane holds the keyboard while the control under it is off, as while the answer is sent:
    // Qt would pass it on to the queue beside, where the next arrow opens another question.
    if (turnsOffUnderKeyboard(state))
        keyboard_.take(*this, this);
    // Another question, or another step of it, starts with its heading cut and its original closed.
    if (drawn_ && (state.selectedID != state_.selectedID || state.step != state_.step))
        headingExpanded_ = false;
    // A step within the same request leaves the original as the owner set it. drawn_ turns true in
    // the constructor's own call, so later calls do compare with the state before.
    if (drawn_ && state.selectedID != state_.selectedID)
        originalOpen_ = false;
    drawn_ = true;
    state_ = state;

    const bool gone = state.phase == Phase::gone;
    const bool open = state.phase == Phase::open;

    origin_->setVisible(!gone);
    origin_->setText(state.origin);
    stale_->setVisible(!gone && state.staleNotice);
    status_ = replaceNotice(status_, gone ? std::nullopt : state.status, column_, delivery_, u"question.status"_s);

    delivery_->setVisible(!gone && state.delivery.has_value());
    if (state.delivery) {
        const QuestionDetailState::Delivery& d = *state.delivery;
        deliverySymbol_ = PelorinSymbol::place(*deliveryTitleRow_, deliverySymbol_, d.symbol, 18,
                                               PelorinColorRole::textPrimary, delivery_);
        deliveryTitle_->setText(d.title);
        deliveryExplanation_->setText(d.explanation);
    }

    requestHeadline_->setVisible(open && state.requestHeadline.has_value());
    requestHeadline_->setText(state.requestHeadline.value_or(QString()));
    headingBlock_->setVisible(!gone && state.heading.has_value());
    applyHeading();
    reason_->setVisible(open && state.reason.has_value());
    reason_->setText(state.reason.value_or(QString()));

    steps_->setVisible(open && state.steps.has_value());
    if (state.steps) {
        stepText_->setText(state.steps->text);
        previous_->setEnabled(state.steps->previousEnabled);
        next_->setEnabled(state.steps->nextEnabled);
    }

    recommendation_->setVisible(open && state.recommendation.has_value());
    if (state.recommendation) {
        recommendationTitle_->setText(state.recommendation->title);
        recommendationReason_->setText(state.recommendation->reason);
    }

    // Outside the open phase an empty list goes in, so the rows are deleted and not just hidden.
    // The last argument picks which signal a new row sends when clicked.
    applyRows(optionList_, optionRows_, open ? state.options : std::vector<QuestionOptionState>{}, false);
    options_->setVisible(open && !state.options.empty());
    applyRows(suggestionList_, suggestionRows_, open ? state.suggestions : std::vector<QuestionOptionState>{}, true);
    suggestions_->setVisible(open && !state.suggestions.empty());

    advice_->setVisible(open && state.advice.has_value());
    if (state.advice) {
        adviceButton_->setEnabled(state.advice->enabled);
        adviceMessage_->setVisible(state.advice->message.has_value());
        adviceMessage_->setText(state.advice->message.value_or(QString()));
    }

    freeText_->setVisible(open && state.freeText.has_value());
    if (state.freeText)
        applyAnswer(*state.freeText);
    // Only a plain answer shown on screen answers to the editor's name; a private one has none.
    editor_->setObjectName(open && state.freeText && !state.freeText->secret ? u"question.answer"_s : QString());

    expiry_ = replaceNotice(expiry_, open ? state.expiry : std::nullopt, column_, truncated_, u"question.expiry"_s);
    truncated_->setVisible(open && state.truncated);
    plain_->setVisible(open && state.plainRequest.has_value());
    plain_->setText(state.plainRequest.value_or(QString()));
    originalToggle_->parentWidget()->setVisible(open && state.original.has_value());
    original_->setText(state.original.value_or(QString()));
    applyOriginal();

    verifying_->setVisible(state.phase == Phase::verifying);
    couldNotOpen_->setVisible(state.phase == Phase::couldNotOpen);
    gone_->setVisible(gone);

    const bool bar = open && state.actionBar.has_value();
    divider_->setVisible(bar);
    bar_->setVisible(bar);
    if (state.actionBar) {
        const QuestionDetailState::ActionBar& actions = *state.actionBar;
        // Send's parent is the row of buttons, so the notice goes in right above the buttons.
        validation_ = replaceNotice(validation_, actions.validation, barColumn_, send_->parentWidget(),
                                    u"question.validation"_s);
        send_->setText(actions.sendTitle);
        send_->setEnabled(actions.sendEnabled);
        refresh_->setEnabled(actions.refreshEnabled);
    } else {
        // With no message replaceNotice returns before it uses the layout or the name, so null and
        // empty will do. Send is turned off as well, because requestSend and the shortcut go by
        // its flag.
        validation_ = replaceNotice(validation_, std::nullopt, barColumn_, nullptr, QString());
        send_->setEnabled(false);
    }
    sendKey_->setEnabled(bar && send_->isEnabled());
    // Comes after the last change to the enabled and visible flags, so that the control is judged
    // by its final state. settleKeyboard has to follow, because it reads a pane that still has the
    // focus as a sign that the former control did not get it back.
    keyboard_.giveBack(*this);
    settleKeyboard();
}

// A state without an action bar counts as settled unless it is verifying. settleKeyboard does
// nothing while this is true and gets its next chance with the following setState.
bool QuestionDetailPane::busy() const
{
    // Refresh is off exactly while an answer is sent or the question read again.
    return state_.phase == QuestionDetailState::Phase::verifying ||
           (state_.actionBar && !state_.actionBar->refreshEnabled);
}

// Goes through the answers in screen order: options, suggestions, then the written answer.
// isVisibleTo(this) takes hidden parents into account, so the editor is passed over when its frame
// is hidden, yet it also works before the window is shown. A read-only field still counts as
// enabled in Qt and needs its own check. Null when nothing can be answered.
QWidget* QuestionDetailPane::firstAnswer() const
{
    std::vector<QWidget*> answers;
    for (QuestionOptionView* row : optionRows())
        answers.push_back(row);
    for (QuestionOptionView* row : suggestionRows())
        answers.push_back(row);
    answers.push_back(editor_);
    answers.push_back(secret_);
    for (QWidget* answer : answers) {
        const bool readOnly = (answer == editor_ && editor_->isReadOnly()) || (answer == secret_ && secret_->isReadOnly());
        if (answer->isVisibleTo(this) && answer->isEnabled() && !readOnly)
            return answer;
    }
    return nullptr;
}

// Remembers which widget had the keyboard when the question was asked for, then tries at once. If
// the pane is busy, arrival_ waits for the setState that ends it; a null pointer leaves no arrival
// to act on.
void QuestionDetailPane::placeKeyboardWhenOpen(QWidget* from)
{
    arrival_ = from;
    settleKeyboard();
}

// Handles two cases: an arrival, where the keyboard moves into the question just opened, and a
// pane left holding the focus, which has to pass it on. The window is asked for its focus widget,
// not the application, since the window still names one while it is inactive.
void QuestionDetailPane::settleKeyboard()
{
    if (busy())
        return;
    QWidget* const holder = window()->focusWidget();
    if (arrival_) {
        // Compared before arrival_ is cleared. If the owner has moved the focus meanwhile, it
        // stays where they put it. The arrival is used up either way, so a later state does not
        // pull the focus into an answer.
        const bool untouched = holder == arrival_;
        arrival_.clear();
        if (untouched && state_.phase == QuestionDetailState::Phase::open) {
            if (QWidget* answer = firstAnswer())
                answer->setFocus(Qt::OtherFocusReason);
        }
        return;
    }
    // The pane still holds the keyboard: the control it left stays off once the send is over.
    if (holder != this)
        return;
    // An unresolved delivery sends the keyboard to the check button; otherwise whoever listens to
    // keyboardReleased decides where it goes.
    if (state_.delivery && state_.delivery->unresolved && deliveryCheck_->isVisibleTo(this))
        deliveryCheck_->setFocus(Qt::OtherFocusReason);  // what the sheet asks the owner to do next
    else
        emit keyboardReleased();
}

void QuestionDetailPane::applyHeading()
{
    const std::optional<QuestionDetailState::Heading>& heading = state_.heading;
    heading_->setText(heading ? heading->text : QString());
    heading_->setToolTip(plainToolTip(heading ? heading->text : QString()));
    // The cut is a height limit, not a shorter text: with a line spacing of 28 pixels it is 28 * 3
    // + 1 = 85. Expanding lifts it to Qt's largest widget size. The tooltip has the full text in
    // both cases.
    heading_->setMaximumHeight(headingExpanded_ ? QWIDGETSIZE_MAX
                                                : heading_->fontMetrics().lineSpacing() * detailHeadingLines + 1);
    headingToggle_->setVisible(heading && heading->toggles);
    headingToggle_->setText(
        QString::fromUtf8(headingExpanded_ ? QuestionDetailText::showLess : QuestionDetailText::showAll));
}

void QuestionDetailPane::applyOriginal()
{
    original_->setVisible(originalOpen_);
    originalToggle_->setAccessibleDescription(originalOpen_ ? u"Expanded"_s : u"Collapsed"_s);
}

// Makes the list match the states and reuses what it can. With rows a, b and states b, c: b is
// found and moved to index 0, c is created and put at 1, and a, still left in the old map, is
// deleted at the end. Ids must be distinct within the states, because the new map holds one row
// for each id.
void QuestionDetailPane::applyRows(QBoxLayout* list, std::map<QString, QuestionOptionView*>& rows,
                                   const std::vector<QuestionOptionState>& states, bool suggestions)
{
    // Rows are kept by id, so a row keeps its focus while the draft around it changes.
    std::map<QString, QuestionOptionView*> kept;
    int at = 0;
    for (const QuestionOptionState& option : states) {
        QuestionOptionView* row = nullptr;
        if (auto found = rows.find(option.id); found != rows.end()) {
            row = found->second;
            rows.erase(found);
        } else {
            row = new QuestionOptionView(list->parentWidget());
            // Copied, because the lambda outlives the states passed in. A row can keep its first
            // id for life, since it is looked up again by that same id.
            const QString id = option.id;
            connect(row, &QAbstractButton::clicked, this, [this, id, suggestions] {
                if (suggestions)
                    emit suggestionChosen(id);
                else
                    emit optionChosen(id);
            });
        }
        row->setState(option);
        // A new row has index -1 and a reordered one a different place; a row already in place is
        // left alone. Taking it out first keeps one widget from being in the layout twice.
        if (list->indexOf(row) != at) {
            list->removeWidget(row);
            list->insertWidget(at, row);
        }
        // Qt does not by itself show a child that is added to an already visible parent.
        row->show();
        kept[option.id] = row;
        ++at;
    }
    for (auto& [id, row] : rows)
        delete row;
    rows = std::move(kept);
}

// Writes the draft into the field in use and empties the other, so an answer does not pass between
// the masked field and the plain one. A text that already matches is not written again:
// setPlainText would reset the cursor and the undo history with each key the owner types.
void QuestionDetailPane::applyAnswer(const QuestionDetailState::FreeText& freeText)
{
    freeTextTitle_->setText(freeText.title);
    secretFrame_->setVisible(freeText.secret);
    editorFrame_->setVisible(!freeText.secret);
    // The answer as the draft holds it; what the owner is typing already is, so only a change
    // from elsewhere (another question, a suggestion, a refused write) moves the text.
    applying_ = true;
    if (freeText.secret) {
        if (secret_->text() != freeText.text)
            secret_->setText(freeText.text);
        if (!editor_->toPlainText().isEmpty())
            editor_->clear();
    } else {
        if (editor_->toPlainText() != freeText.text) {
            editor_->setPlainText(freeText.text);
            editor_->moveCursor(QTextCursor::End);
        }
        if (!secret_->text().isEmpty())
            secret_->clear();
    }
    applying_ = false;
    // Read-only instead of disabled, so the focus can stay in the field while the answer cannot be
    // changed.
    secret_->setReadOnly(!freeText.writable);
    editor_->setReadOnly(!freeText.writable);
    editor_->setAccessibleName(freeText.label);
}

// Returns the notice now on screen, or null without a message. The caller must store the result,
// because the notice passed in may have been deleted. An unchanged message keeps its widget and
// its place, and a null notice is accepted, since deleting null does nothing.
DesktopNotice* QuestionDetailPane::replaceNotice(DesktopNotice* notice, const std::optional<QString>& message,
                                                 QBoxLayout* layout, QWidget* before, const QString& identifier)
{
    if (notice && message && notice->message() == *message)
        return notice;
    delete notice;
    if (!message)
        return nullptr;
    auto* made = new DesktopNotice(*message, PelorinNotice::Kind::info, layout->parentWidget());
    made->setObjectName(identifier);
    made->setAccessibleName(*message);
    // Looked up after the old notice is gone, because its removal shifts the indexes. With
    // origin_, stale_, status_ and delivery_ at 0 to 3, deleting the status puts delivery_ at 2,
    // and the new notice goes in at 2, right above it. Without a widget to precede, -1 makes
    // insertWidget append.
    const int at = before ? layout->indexOf(before) : -1;
    layout->insertWidget(at, made);
    made->show();
    return made;
}

// Shared by the button and the shortcut, so both pass the same check. It just asks; the outcome
// arrives with a later setState.
void QuestionDetailPane::requestSend()
{
    if (bar_->isVisibleTo(this) && send_->isEnabled())
        emit sendRequested();
}

bool QuestionDetailPane::event(QEvent* event)
{
    // Parts measured before the pane was placed took the scheme they found then; only the pane
    // hears of the move, so it tells them.
    if (event->type() == QEvent::ParentChange) {
        // findChildren goes through the whole tree below the pane, not just its direct children.
        // sendEvent delivers before it returns, so the event can live on the stack.
        for (QWidget* child : findChildren<QWidget*>()) {
            QEvent changed(colorSchemeChangeEvent());
            QCoreApplication::sendEvent(child, &changed);
        }
    }
    if (isRestyleEvent(event)) {
        colourAnswerEditor(editor_, this);
        colourAnswerEditor(secret_, this);
    }
    return QWidget::event(event);
}

} // namespace pelorin
