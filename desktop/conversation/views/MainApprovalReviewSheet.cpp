/*
 * Draws one approval request as a dialog and reports what the owner does with it, without
 * answering anything itself. The constructor builds the fixed rows once; setState then shows,
 * hides and fills them from a MainApprovalReviewState. Allow, Deny and the checkbox leave as
 * signals, and a ticked checkbox changes nothing else on the sheet until a new state comes back
 * through setState. The request's text sits in a private widget that measures its wrapped lines
 * and fixes its own height, so the column layout needs to know nothing about the text.
 */
#include "desktop/conversation/views/MainApprovalReviewSheet.h"

#include "design/ColorScheme.h"
#include "design/DesignAccessibility.h"
#include "design/DesktopNotice.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinColors.h"
#include "design/PelorinScreen.h"
#include "design/PelorinSheetKeys.h"
#include "design/PelorinSpinner.h"
#include "design/PelorinSymbol.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"
#include "desktop/conversation/LeadConversationStore.h"
#include "desktop/conversation/views/ConversationRowViews.h"
#include "desktop/conversation/views/MainApprovalReview.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextDocument>

#include <cmath>

namespace pelorin {

namespace {

constexpr int sheetPadding = 24;
constexpr int detailsPadding = 8;
constexpr int detailsRadius = 8;

// The request's text on the surface colour in a rounded rectangle, as tall as its lines within
// the sheet's bounds, scrolling beyond them.
class ReviewDetailsArea : public QWidget {
public:
    explicit ReviewDetailsArea(QWidget* parent) : QWidget(parent)
    {
        auto* box = new QVBoxLayout(this);
        box->setContentsMargins(detailsPadding, detailsPadding, detailsPadding, detailsPadding);
        text_ = new QPlainTextEdit(this);
        text_->setReadOnly(true);
        // setReadOnly puts its own interaction flags in place, so this has to come after it for
        // selection by keyboard to survive.
        text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        text_->setFrameShape(QFrame::NoFrame);
        text_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Wrapping at the widget's width goes with the switched-off horizontal bar: long lines
        // fold instead of running out of sight, and the height depends on the width.
        text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        text_->setFont(PelorinTypography::font(PelorinTextRole::mono));
        // Both the viewport and the editor must stay unfilled, or they would cover the rounded
        // surface that paintEvent draws behind them.
        text_->viewport()->setAutoFillBackground(false);
        text_->setAutoFillBackground(false);
        text_->setStyleSheet(u"QPlainTextEdit { background: transparent; }"_s);
        box->addWidget(text_);
        // Watches the viewport rather than the editor, because its width is what remains for the
        // text once a vertical scroll bar has taken its share.
        text_->viewport()->installEventFilter(this);
        // The layout may stretch the width only; the height comes from fit().
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    QPlainTextEdit* text() const { return text_; }

    void setText(const QString& text)
    {
        // Setting the same text again would reset the reader's selection and scroll position.
        if (text_->toPlainText() == text)
            return;
        text_->setPlainText(text);
        // No real width is -1, so fit() cannot take its early return and measures the new text
        // even at an unchanged width.
        fittedWidth_ = -1;
        fit();
    }

protected:
    bool event(QEvent* event) override
    {
        // The editor draws its text from its palette, so the colour has to be set again when the
        // style changes. The background needs only a repaint, since paintEvent looks its colour up
        // each time.
        if (isRestyleEvent(event)) {
            QPalette palette = text_->palette();
            palette.setColor(QPalette::Text, PelorinColors::of(this, PelorinColorRole::textPrimary));
            text_->setPalette(palette);
            update();
        }
        return QWidget::event(event);
    }

    // The text's own width decides the wrapping; it settles after this area's layout.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only observes: the event goes on to the viewport, which still needs it for its own
        // layout.
        if (event->type() == QEvent::Resize && watched == text_->viewport())
            fit();
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), detailsRadius, detailsRadius);
        painter.fillPath(path, PelorinColors::of(this, PelorinColorRole::surface));
    }

private:
    // As tall as the request wrapped at the text's width, within the sheet's bounds; measured again
    // only when the width or the text changed.
    void fit()
    {
        const int width = text_->viewport()->width();
        if (width == fittedWidth_)
            return;
        // Stored before the height is set, because the new height can resize the viewport again.
        // That second call finds the same width and returns, which ends the loop.
        fittedWidth_ = width;
        // A plain text editor's own document reports its height in lines, not pixels, so a
        // separate document with the same margin, font and text does the measuring.
        QTextDocument measure;
        measure.setDocumentMargin(text_->document()->documentMargin());
        measure.setDefaultFont(text_->font());
        measure.setPlainText(text_->toPlainText());
        // A viewport without a width yet is measured as one pixel wide, since a negative text
        // width would switch wrapping off.
        measure.setTextWidth(std::max(width, 1));
        // A measured height of 100.2 gives 101 + 16 + 4 = 121, which is used as it is. A height of
        // 30 gives 50 and is raised to 80; a height of 500 gives 520 and is held at 420, where the
        // editor scrolls.
        const int wanted = int(std::ceil(measure.size().height())) + 2 * detailsPadding + 4;
        setFixedHeight(std::clamp(wanted, MainApprovalReviewSheet::detailsMinimumHeight,
                                  MainApprovalReviewSheet::detailsMaximumHeight));
    }

    QPlainTextEdit* text_;
    int fittedWidth_ = -1;
};

} // namespace

// Rows are added in the order they appear from top to bottom. The child widgets belong to the
// sheet through Qt's parent links, so the member pointers are never deleted here, apart from the
// notice that setState replaces.
MainApprovalReviewSheet::MainApprovalReviewSheet(QWidget* parent) : QDialog(parent, Qt::Sheet)
{
    pelorinSheetKeys(this);
    setObjectName(u"conversation.approval.review.sheet"_s);
    setWindowTitle(u"Review request"_s);
    setMinimumWidth(minimumWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(sheetPadding, sheetPadding, sheetPadding, sheetPadding);
    column->setSpacing(14);

    title_ = new PelorinText(QString(), PelorinTypography::font(17, QFont::DemiBold), PelorinColorRole::textPrimary,
                             this);
    title_->setObjectName(u"conversation.approval.review.title"_s);
    title_->setWrapping();
    setAccessibleTreatment(title_, AccessibleTreatment::heading);
    column->addWidget(title_);

    tool_ = new PelorinText(QString(), PelorinTypography::font(12, QFont::Normal), PelorinColorRole::textSecondary,
                            this);
    tool_->setObjectName(u"conversation.approval.review.tool"_s);
    tool_->setWrapping();
    tool_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(tool_);

    reading_ = new QWidget(this);
    reading_->setObjectName(u"conversation.approval.review.reading"_s);
    auto* readingRow = new QHBoxLayout(reading_);
    readingRow->setContentsMargins(0, 0, 0, 0);
    readingRow->setSpacing(8);
    readingRow->addWidget(new PelorinSpinner(14, reading_));
    readingRow->addWidget(new PelorinText(QString::fromUtf8(MainApprovalReviewText::reading),
                                          PelorinTypography::font(12, QFont::Normal), PelorinColorRole::textSecondary,
                                          reading_));
    readingRow->addStretch();
    reading_->setAccessibleName(QString::fromUtf8(MainApprovalReviewText::reading));
    column->addWidget(reading_);

    auto* area = new ReviewDetailsArea(this);
    // The same object is kept as a plain QWidget, because its class is private to this source;
    // setState casts it back.
    detailsArea_ = area;
    details_ = area->text();
    details_->setObjectName(u"conversation.approval.review.details"_s);
    column->addWidget(detailsArea_);

    unsafe_ = new QWidget(this);
    unsafe_->setObjectName(u"conversation.approval.review.unsafe"_s);
    auto* unsafeRow = new QHBoxLayout(unsafe_);
    unsafeRow->setContentsMargins(0, 0, 0, 0);
    unsafeRow->setSpacing(6);
    unsafeRow->addWidget(new PelorinSymbol(u"exclamationmark.triangle.fill"_s, 12, PelorinColorRole::danger, unsafe_),
                         0, Qt::AlignTop);
    auto* unsafeText = new PelorinText(QString::fromUtf8(MainApprovalReviewText::unsafe),
                                       PelorinTypography::font(11, QFont::Normal), PelorinColorRole::danger, unsafe_);
    unsafeText->setWrapping();
    unsafeRow->addWidget(unsafeText, 1);
    unsafe_->setAccessibleName(QString::fromUtf8(MainApprovalReviewText::unsafe));
    setAccessibleTreatment(unsafe_, AccessibleTreatment::combined);
    column->addWidget(unsafe_);

    // Groups the checkbox with the notice that setState inserts above it, so that one call hides
    // both.
    ackBlock_ = new QWidget(this);
    ackColumn_ = new QVBoxLayout(ackBlock_);
    ackColumn_->setContentsMargins(0, 0, 0, 0);
    ackColumn_->setSpacing(6);
    acknowledge_ = new QCheckBox(ackBlock_);
    acknowledge_->setObjectName(u"conversation.approval.review.acknowledge"_s);
    acknowledge_->setFont(PelorinTypography::font(12, QFont::Normal));
    ackColumn_->addWidget(acknowledge_);
    // Reports only a value that differs from the drawn state. state_ is left alone here, so Allow
    // keeps its old setting until the listener answers with setState.
    connect(acknowledge_, &QCheckBox::toggled, this, [this](bool on) {
        if (on != state_.acknowledged)
            emit acknowledgedChanged(on);
    });
    column->addWidget(ackBlock_);

    // Takes up the spare height, which keeps the rows at the top and the buttons at the bottom
    // edge.
    column->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch();
    allow_ = new QPushButton(u"Allow"_s, this);
    allow_->setObjectName(u"conversation.approval.review.allow"_s);
    pelorinPrimaryAction(allow_);
    deny_ = new QPushButton(u"Deny"_s, this);
    deny_->setObjectName(u"conversation.approval.review.deny"_s);
    pelorinSecondaryAction(deny_);
    close_ = new QPushButton(u"Close"_s, this);
    close_->setObjectName(u"conversation.approval.review.close"_s);
    pelorinSecondaryAction(close_);
    for (QPushButton* button : {allow_, deny_, close_}) {
        // Return must not pick an answer for the owner.
        button->setAutoDefault(false);
        buttons->addWidget(button, 0, Qt::AlignVCenter);
    }
    column->addLayout(buttons);
    // Looks at the state again and does not rely on the button being disabled, so no click can ask
    // for Allow while the state forbids it.
    connect(allow_, &QPushButton::clicked, this, [this] {
        if (state_.allowShown && state_.canAllow)
            emit allowRequested();
    });
    // Deny has no condition: it can be pressed while the request is still being read and without
    // the acknowledgement.
    connect(deny_, &QPushButton::clicked, this, &MainApprovalReviewSheet::denyRequested);
    // Closing gives no answer; neither allowRequested nor denyRequested is emitted.
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);

    resize(560, 480);
    pelorinScreen(this);
    // Puts a new sheet into the reading state: the spinner row is visible, the details, warning
    // and acknowledgement are hidden, and Allow is visible but disabled.
    setState(MainApprovalReviewState{});
}

bool MainApprovalReviewSheet::event(QEvent* event)
{
    // Made before it is placed (the gallery draws it in place), it takes its new ancestors' scheme.
    if (event->type() == QEvent::ParentChange)
        restyleDescendants(this);
    return QDialog::event(event);
}

// Brings every changing widget in line with the given state, so callers pass a complete state and
// never a difference.
void MainApprovalReviewSheet::setState(const MainApprovalReviewState& state)
{
    // The first call must draw even when it passes a default state, which equals the initial
    // state_; drawn_ tells that case apart.
    if (drawn_ && state == state_)
        return;
    drawn_ = true;
    // Stored before the widgets change, so that the handlers compare against the new state.
    state_ = state;

    title_->setText(state.title);
    title_->setAccessibleName(state.title);
    tool_->setText(state.toolLine);
    reading_->setVisible(state.area == MainApprovalReviewState::Area::reading);
    const bool detailed = state.area == MainApprovalReviewState::Area::details;
    detailsArea_->setVisible(detailed);
    // The cast holds because the constructor stores nothing but a ReviewDetailsArea here. Outside
    // the details area the text is emptied, so no earlier request stays behind in the hidden
    // editor.
    static_cast<ReviewDetailsArea*>(detailsArea_)->setText(detailed ? state.details : QString());
    unsafe_->setVisible(detailed && state.unsafe);

    // Both parts are required: a notice without a checkbox text, or the reverse, shows nothing.
    const bool acknowledging = state.notice && state.acknowledgement;
    // A notice is replaced when its message changes and kept otherwise. The message is compared
    // only when acknowledging holds, so the optional has a value there.
    if (notice_ && (!acknowledging || notice_->message() != *state.notice)) {
        delete notice_;
        notice_ = nullptr;
    }
    if (acknowledging && !notice_) {
        notice_ = new DesktopNotice(*state.notice, PelorinNotice::Kind::info, ackBlock_);
        // Index 0 puts the notice above the checkbox, which has been in the column since
        // construction.
        ackColumn_->insertWidget(0, notice_);
    }
    acknowledge_->setText(state.acknowledgement.value_or(QString()));
    {
        // Setting the box from the state is not an act of the owner, so its toggled signal is held
        // back until this scope ends.
        const QSignalBlocker quiet(acknowledge_);
        acknowledge_->setChecked(state.acknowledged);
    }
    ackBlock_->setVisible(acknowledging);

    allow_->setVisible(state.allowShown);
    allow_->setEnabled(state.allowShown && state.canAllow);
}

} // namespace pelorin
