/*
 * Shows a notice that opens and closes on a press of its header. What to show is decided in one
 * place, a function of the summary and the open flag, and render then applies that result to the
 * widgets. The setters return early when nothing changes and otherwise go through render, so the
 * widgets and the stored look stay in step. Most widgets are made once in the constructor; the
 * chevron and the note lines are replaced as needed.
 */
#include "desktop/questions/views/QuestionSourceSummaryView.h"

#include "design/ColorScheme.h"
#include "design/DesignAccessibility.h"
#include "design/PelorinColors.h"
#include "design/PelorinSymbol.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"
#include "desktop/questions/views/QuestionQueueAccessibility.h"
#include "desktop/questions/views/QuestionQueueRestyle.h"

#include <QBoxLayout>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

// A button drawn without chrome: its content is the face, and all of it is the hit area.
class SummaryHeaderButton : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Only the focus ring is painted here; the child widgets draw the content themselves.
        if (!hasFocus())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(PelorinColors::of(this, PelorinColorRole::accent), 1.5));
        // A pen 1.5 wide reaches 0.75 to each side of its path, so the inset of 1 keeps the whole
        // ring inside the button.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }
    // The button is as large as the row laid out in it. Without a layout the size is invalid,
    // which Qt takes as no recommendation.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }
};

// One line of a text that is cut with "…" at the width it gets.
class SummaryOneLine : public PelorinText {
public:
    using PelorinText::PelorinText;

    void setFullText(const QString& text, bool oneLine)
    {
        full_ = text;
        oneLine_ = oneLine;
        if (oneLine) {
            setWordWrap(false);
            // With the width ignored, a long headline cannot widen the notice: it gets the room
            // that is left and is cut to fit.
            setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        } else {
            setWrapping();
        }
        fit();
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        PelorinText::resizeEvent(event);
        fit();
    }

private:
    // Cuts from the full text, never from what is shown, so a wider line gets its words back. The
    // width is at least 1 even before the first layout, and an unchanged result does not set the
    // text again.
    void fit()
    {
        const QString shown = oneLine_ ? fontMetrics().elidedText(full_, Qt::ElideRight, qMax(width(), 1)) : full_;
        if (shown != text())
            setText(shown);
    }

    QString full_;
    bool oneLine_ = false;
};

} // namespace

// One note, closed, gives a single cut line with "More"; opened, the line wraps and the cue is
// "Less". Three notes, closed, give a semibold headline with a downward chevron and an empty list;
// opened, the chevron points up and all three are listed. A summary without notes takes the same
// path as one note.
QuestionSourceSummaryLook QuestionSourceSummaryLook::of(const QuestionSourceSummary& summary, bool expanded)
{
    QuestionSourceSummaryLook look;
    look.headline = summary.headline();
    const bool several = summary.notes.size() > 1;
    look.headlineStrong = several;
    look.oneLine = !several && !expanded;
    if (several)
        look.cueSymbol = expanded ? u"chevron.up"_s : u"chevron.down"_s;
    else
        look.cueText = expanded ? u"Less"_s : u"More"_s;
    look.accessibleValue = expanded ? u"Expanded"_s : u"Collapsed"_s;
    if (several && expanded)
        look.listed = summary.notes;
    return look;
}

QuestionSourceSummaryView::QuestionSourceSummaryView(QuestionSourceSummary summary, QWidget* parent)
    : QWidget(parent), summary_(std::move(summary))
{
    setObjectName(u"questions.sources"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);

    header_ = new SummaryHeaderButton(this);
    header_->setObjectName(u"questions.sources.summary"_s);
    setAccessibleValue(header_, u"Collapsed"_s);  // before anything asks for its interface
    header_->setAccessibleDescription(u"Shows or hides what could not be checked."_s);
    header_->setFocusPolicy(Qt::StrongFocus);
    header_->setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* warning = new PelorinSymbol(u"exclamationmark.triangle"_s, 13, PelorinColorRole::attention, header_);
    // The symbol is hidden from assistive technology; the header carries the name, value and
    // description for the whole row.
    setAccessibleTreatment(warning, AccessibleTreatment::hidden);
    row->addWidget(warning, 0, Qt::AlignTop);
    auto* headline = new SummaryOneLine(QString(), PelorinTypography::font(13, QFont::Normal),
                                        PelorinColorRole::textPrimary, header_);
    headline_ = headline;
    headline_->setObjectName(u"questions.sources.headline"_s);
    row->addWidget(headline_, 1, Qt::AlignTop);
    cueText_ = new PelorinText(QString(), PelorinTypography::font(12, QFont::Normal), PelorinColorRole::accent, header_);
    cueText_->setObjectName(u"questions.sources.cue"_s);
    row->addWidget(cueText_, 0, Qt::AlignTop);
    cueSymbol_ = new PelorinSymbol(u"chevron.down"_s, 12, PelorinColorRole::textSecondary, header_);
    cueSymbol_->setObjectName(u"questions.sources.chevron"_s);
    row->addWidget(cueSymbol_, 0, Qt::AlignTop);
    useLabelColours(header_);
    column->addWidget(header_);
    connect(header_, &QAbstractButton::clicked, this, [this] { setExpanded(!expanded_); });

    list_ = new QWidget(this);
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(6);
    column->addWidget(list_);
    // Fills in the texts, which are empty until now, and replaces the chevron made above with what
    // the summary calls for.
    render();
}

void QuestionSourceSummaryView::setSummary(QuestionSourceSummary summary)
{
    if (summary == summary_)
        return;
    summary_ = std::move(summary);
    render();
}

void QuestionSourceSummaryView::setExpanded(bool expanded)
{
    if (expanded == expanded_)
        return;
    expanded_ = expanded;
    render();
}

// Applies the current summary and open flag to the widgets. It can run any number of times.
void QuestionSourceSummaryView::render()
{
    const QuestionSourceSummaryLook look = QuestionSourceSummaryLook::of(summary_, expanded_);
    // Must be worked out before look_ is overwritten. The first call counts as a change even if
    // the list is empty.
    const bool listChanged = !drawn_ || look.listed != look_.listed;
    drawn_ = true;
    look_ = look;

    // The font comes before the text, because the cut is measured with the font in force at that
    // moment.
    headline_->setFont(PelorinTypography::font(13, look.headlineStrong ? QFont::DemiBold : QFont::Normal));
    static_cast<SummaryOneLine*>(headline_)->setFullText(look.headline, look.oneLine);
    cueText_->setVisible(look.cueText.has_value());
    cueText_->setText(look.cueText.value_or(QString()));
    // Deleting the symbol also takes it out of the header's layout. The pointer is cleared at
    // once, since a summary with a text cue gets no new symbol and would otherwise leave it
    // dangling.
    delete cueSymbol_;
    cueSymbol_ = nullptr;
    if (look.cueSymbol) {
        cueSymbol_ = new PelorinSymbol(*look.cueSymbol, 12, PelorinColorRole::textSecondary, header_);
        cueSymbol_->setObjectName(u"questions.sources.chevron"_s);
        // The cast holds because the constructor gives the header a horizontal box layout. The
        // symbol goes to the end of the row, after the hidden text cue.
        static_cast<QBoxLayout*>(header_->layout())->addWidget(cueSymbol_, 0, Qt::AlignTop);
    }
    // The name is the whole headline, even when the visible line is cut.
    header_->setAccessibleName(look.headline);
    setAccessibleValue(header_, look.accessibleValue);

    // The lines are rebuilt only when the listed notes differ, so a new headline alone leaves them
    // standing. Closing the notice empties the list and removes them.
    if (listChanged) {
        while (QLayoutItem* item = listLayout_->takeAt(0)) {
            // A layout item does not own its widget, so both are deleted, the widget first because
            // it is reached through the item.
            delete item->widget();
            delete item;
        }
        for (const QuestionSourceSummary::Note& note : look.listed) {
            auto* line = new QWidget(list_);
            line->setObjectName(u"questions.sources.note."_s + note.id);
            auto* lineRow = new QHBoxLayout(line);
            lineRow->setContentsMargins(0, 0, 0, 0);
            lineRow->setSpacing(6);
            lineRow->addWidget(new PelorinSymbol(u"exclamationmark.circle"_s, 12, PelorinColorRole::textSecondary, line),
                               0, Qt::AlignTop);
            auto* sentence = new PelorinText(note.sentence, PelorinTypography::font(12, QFont::Normal),
                                             PelorinColorRole::textSecondary, line);
            sentence->setWrapping();
            lineRow->addWidget(sentence, 1);
            line->setAccessibleName(note.sentence);
            setAccessibleTreatment(line, AccessibleTreatment::combined);
            listLayout_->addWidget(line);
            // A child added to a parent that is already on screen starts hidden, so it is shown
            // explicitly.
            line->show();
        }
    }
    // A hidden list takes no room in the column, so the closed notice is only as tall as its
    // header and margins.
    list_->setVisible(!look.listed.empty());
    // Opening or closing changes the height, so the surrounding layout is told to ask for the size
    // again.
    updateGeometry();
}

void QuestionSourceSummaryView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath face;
    face.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(face, PelorinColors::of(this, PelorinColorRole::raised));
}

bool QuestionSourceSummaryView::event(QEvent* event)
{
    if (event->type() == QEvent::ParentChange)
        restyleQuestionSheet(this);
    // Here update is QWidget's repaint: the face colour is looked up in paintEvent, so painting
    // again is enough to pick up a new one.
    if (isRestyleEvent(event))
        update();
    return QWidget::event(event);
}

} // namespace pelorin
