/*
 * Lays out the questions sheet, the queue on the left and the detail on the right, and draws it
 * from a QuestionQueueState. setState() compares the new state with the last one and passes only
 * the changed parts to the show functions, which keep existing widgets where they can. Presses and
 * arrow keys go out as signals and change nothing here; the choice comes back in the next state.
 * Rows and headers live in maps by key, and placeInOrder() brings their column into the state's
 * order.
 */
#include "desktop/questions/views/QuestionQueueContent.h"

#include "client/core/async/TaskScope.h"
#include "design/AccessibleEventAnnouncer.h"
#include "design/AccessibleList.h"
#include "design/ColorScheme.h"
#include "design/DesignAccessibility.h"
#include "design/DeskScreenHeader.h"
#include "design/DesktopEmpty.h"
#include "client/core/async/OncePerTurn.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinColors.h"
#include "design/PelorinNotice.h"
#include "design/PelorinSymbol.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"
#include "design/SymbolTable.h"
#include "desktop/questions/QuestionWorkspace.h"
#include "desktop/questions/views/ProjectQuestionsEntry.h"
#include "desktop/questions/views/QuestionAlertsStatusView.h"
#include "desktop/questions/views/QuestionDetailPane.h"
#include "desktop/questions/views/QuestionDetailView.h"
#include "desktop/questions/views/QuestionQueueRestyle.h"
#include "desktop/questions/views/QuestionQueueView.h"
#include "desktop/questions/views/QuestionSourceSummaryView.h"
#include "desktop/support/DesktopServices.h"

#include <QAbstractButton>
#include <QHash>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>

#include <algorithm>
#include <vector>

namespace pelorin {

namespace {

constexpr int queueMinimumWidth = 240;
constexpr int queueIdealWidth = 300;
constexpr int queueMaximumWidth = 340;
constexpr int detailMinimumWidth = 370;
// More new rows than this are shown under a hidden column.
constexpr std::size_t manyNewRows = 16;

// One question of the queue: its headline and where it comes from, on the accent's tint while
// it is the open one. Rows never take focus; the list does. A queue holds a row for every question
// of every computer, so a row is one widget that draws its texts itself: each row shown, hidden,
// laid out or disabled is one widget, not four.
class QueueRowButton : public QAbstractButton {
public:
    QueueRowButton(const QuestionQueueRowState& row, QWidget* parent) : QAbstractButton(parent), row_(row)
    {
        // Named after itemID, while the content's map of rows is keyed by id.
        setObjectName(u"question."_s + row.itemID);
        // An item of the queue's list, before anything asks for its interface.
        setAccessibleListItem(this, parent, [this] { click(); });
        setAccessibleChosen(this, row.selected);
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        setText(row.headline);
        // Spoken as one phrase, joined by commas: the headline, then the last-known words if the
        // row is stale, then the meta text. The drawn row shows staleness only by its clock.
        QStringList spoken{row.headline};
        if (row.stale)
            spoken << QString::fromUtf8(QuestionQueueText::lastKnown);
        spoken << row.meta;
        setAccessibleName(spoken.join(u", "_s));
        useLabelColours(this);
    }

    // Whether this row shows `row` but for its choice, which it takes on in place.
    bool shows(const QuestionQueueRowState& row) const
    {
        // The copy takes this row's own choice before the comparison, so a difference in selected
        // alone still counts as the same row. Anything else that differs makes the caller build a
        // new one.
        QuestionQueueRowState chosen = row;
        chosen.selected = row_.selected;
        return chosen == row_;
    }
    void setSelected(bool selected)
    {
        if (selected == row_.selected)
            return;
        row_.selected = selected;
        setAccessibleChosen(this, selected);
        update();
    }

    // Its height comes from heightForWidth at the width it gets; these are only bounds, the least
    // height a row can have, so that laying the queue out wraps each row's texts once, at its width.
    QSize sizeHint() const override { return {queueIdealWidth, leastHeight()}; }
    // The least width has room for the paddings, the clock and its gap: 2 * 12 + 11 + 4 = 39.
    QSize minimumSizeHint() const override { return {2 * padding + symbolSize + gap, leastHeight()}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // With a headline 34 high and a line of 14 the row is 12 + 34 + 4 + 14 + 12 = 76 high.
        const Measure& measure = measured(width);
        return padding + measure.headline.height() + gap + measure.line.height() + padding;
    }

protected:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
            // The kept measures were made with the old font metrics. They go before
            // updateGeometry(), which makes the layout ask for the height again.
            measures_.clear();
            updateGeometry();
        }
        return QAbstractButton::event(event);
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // A row being pressed gets the fainter tint, 0.06 against 0.11 for the open one; a row
        // that is both gets the stronger.
        if (row_.selected || isDown()) {
            painter.setRenderHint(QPainter::Antialiasing);
            QPainterPath face;
            face.addRoundedRect(QRectF(rect()), 10, 10);
            painter.fillPath(
                face, withOpacity(PelorinColors::of(this, PelorinColorRole::accent), row_.selected ? 0.11 : 0.06));
        }
        // Laid out from the leading edge: mirrored where text runs from the right.
        const auto place = [this](const QRect& area) { return QStyle::visualRect(layoutDirection(), rect(), area); };
        // Only the drawing flags are mirrored. Measuring keeps the left-aligned flags, since only
        // the height of its result is used.
        const int flags =
            int(QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft)) | Qt::AlignTop | Qt::TextWordWrap;
        // The same measure that gave the row its height, so the texts fall where the layout made
        // room for them.
        const Measure& measure = measured(width());
        painter.setFont(headlineFont());
        painter.setPen(PelorinColors::of(this, PelorinColorRole::textPrimary));
        const QRect headline = place(measure.headline.translated(padding, padding));
        painter.save();
        // measure() may have cut the headline's height to three lines; the clip keeps the rest
        // from running into the line below, and restore() lifts it before that line is drawn.
        painter.setClipRect(headline);
        painter.drawText(headline, flags, row_.headline);
        painter.restore();
        const QPoint line(padding, padding + measure.headline.height() + gap);
        if (row_.stale) {
            // The ratio is that of the device being painted on, which can be a pixmap rather than
            // the screen.
            const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : devicePixelRatioF();
            painter.drawPixmap(place(QRect(line, QSize(symbolSize, symbolSize))).topLeft(),
                               SymbolTable::pixmap(u"clock"_s, QSize(symbolSize, symbolSize),
                                                   PelorinColors::of(this, PelorinColorRole::textSecondary), ratio));
        }
        painter.setFont(metaFont());
        painter.setPen(PelorinColors::of(this, PelorinColorRole::textSecondary));
        painter.drawText(place(measure.meta.translated(line)), flags, row_.meta);
    }

private:
    static constexpr int padding = 12;
    static constexpr int gap = 4;  // between the headline and its line, and the clock and the meta
    static constexpr int symbolSize = 11;
    static constexpr int textFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;  // for measuring

    static QFont headlineFont() { return PelorinTypography::font(14, QFont::DemiBold); }
    // Each text on one line.
    int leastHeight() const
    {
        // The clock can be taller than the meta text, so a stale row's line is at least 11 high.
        const int line = std::max(QFontMetrics(metaFont(), this).height(), row_.stale ? symbolSize : 0);
        return padding + QFontMetrics(headlineFont(), this).height() + gap + line + padding;
    }
    static QFont metaFont() { return PelorinTypography::font(11, QFont::Normal); }

    // Where the texts go at a width, each from its own corner: the headline at most three lines
    // high (the rest cut off), the line below it the clock of a stale row and the meta text.
    struct Measure {
        QRect headline;
        QRect meta;  // within the line
        QRect line;
    };
    // Laying a column out asks each row at its width and at its ideal one, many times a pass: the
    // few last widths are kept.
    const Measure& measured(int width) const
    {
        // The reference returned stays good only until the next width that is not kept, since
        // adding or erasing an entry moves the others. Callers use it at once and do not store it.
        for (const auto& [known, measure] : measures_)
            if (known == width)
                return measure;
        // The entry dropped is the one added first, not the one used least recently.
        if (measures_.size() == 4)
            measures_.erase(measures_.begin());
        measures_.emplace_back(width, measure(width));
        return measures_.back().second;
    }
    Measure measure(int width) const
    {
        // At a width of 300 the inner width is 276, and the meta text of a stale row gets 276 - 15
        // = 261. The lower bound of 1 keeps the wrapping box valid in a very narrow column.
        const int inner = std::max(1, width - 2 * padding);
        const QFontMetrics headlineMetrics(headlineFont(), this);
        // The box is far taller than any headline needs, so only the width limits the text and the
        // height that comes back is the wrapped one.
        QRect headline = headlineMetrics.boundingRect(QRect(0, 0, inner, 1 << 20), textFlags, row_.headline);
        // The full width replaces the text's own, so that drawing wraps just as measuring did and
        // right-to-left text can align to the far edge.
        headline.setWidth(inner);
        headline.setHeight(std::min(headline.height(), 3 * headlineMetrics.lineSpacing() + 2));
        const int metaLeft = row_.stale ? symbolSize + gap : 0;
        const int metaWidth = std::max(1, inner - metaLeft);
        QRect meta = QFontMetrics(metaFont(), this).boundingRect(QRect(0, 0, metaWidth, 1 << 20), textFlags, row_.meta);
        // Starts at the line's top, to the right of the clock if there is one; paintEvent() moves
        // it to the line's place.
        meta = QRect(metaLeft, 0, metaWidth, meta.height());
        const QRect line(0, 0, inner, std::max(meta.height(), row_.stale ? symbolSize : 0));
        return {headline, meta, line};
    }

    QuestionQueueRowState row_;
    // Mutable because heightForWidth() is const and fills it.
    mutable std::vector<std::pair<int, Measure>> measures_;  // by width, newest last
};

// A plain button: its title in the accent, no face.
QPushButton* plainButton(const QString& title, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(PelorinTypography::font(13, QFont::Normal));
    QPalette palette = button->palette();
    // The accent is fixed in the palette at this moment; QuestionQueueContent::event() sets it
    // anew when the look changes.
    palette.setColor(QPalette::ButtonText, PelorinColors::of(parent, PelorinColorRole::accent));
    button->setPalette(palette);
    button->setStyleSheet(u"QPushButton { border: none; padding: 0; text-align: left; }"_s);
    return button;
}

// Puts the column's widgets in `order` by moving the fewest: those outside the longest run already
// in order. An answered question moving to the checked ones moves one row, not every row after it.
void placeInOrder(QVBoxLayout& column, const std::vector<QWidget*>& order)
{
    // The places are those before any move. Later steps use this map only to tell whether a widget
    // was in the column at all.
    QHash<const QWidget*, int> at;
    at.reserve(column.count());
    for (int i = 0; i < column.count(); ++i)
        at.insert(column.itemAt(i)->widget(), i);
    // The longest increasing run of present places (patience sorting), as indexes into `order`.
    std::vector<std::size_t> tails;
    // For each index into order, the one before it in the best run ending there, or -1 at a run's
    // start.
    std::vector<std::ptrdiff_t> before(order.size(), -1);
    for (std::size_t k = 0; k < order.size(); ++k) {
        // A widget not yet in the column has no place and takes no part in the run; it is inserted
        // at the end.
        const int place = at.value(order[k], -1);
        if (place < 0)
            continue;
        // tails holds, for each run length, the run that ends at the smallest place. For a column
        // A B C D and the order B C D A the places are 1, 2, 3, 0: B, C and D each lengthen the
        // run, and A only takes over the first slot.
        const auto slot = std::lower_bound(tails.begin(), tails.end(), place,
                                           [&](std::size_t kept, int p) { return at.value(order[kept]) < p; });
        if (slot != tails.begin())
            before[k] = std::ptrdiff_t(*std::prev(slot));
        if (slot == tails.end())
            tails.push_back(k);
        else
            *slot = k;
    }
    std::vector<bool> stays(order.size(), false);
    // Follows the links back from the last tail, since tails itself need not be a run once a slot
    // was taken over. In the example it marks D, C and B, so A alone moves.
    for (std::ptrdiff_t k = tails.empty() ? -1 : std::ptrdiff_t(tails.back()); k >= 0; k = before[std::size_t(k)])
        stays[std::size_t(k)] = true;
    for (std::size_t k = 0; k < order.size(); ++k) {
        // takeAt() gives up the layout item, not the widget, so deleting it leaves the widget
        // alive. The index is looked up afresh because each removal shifts the ones behind it.
        if (!stays[k] && at.contains(order[k]))
            delete column.takeAt(column.indexOf(order[k]));
    }
    for (std::size_t k = 0; k < order.size(); ++k) {
        // Going upwards, all before k is already in place, so k is the right index: A goes in at
        // 3, behind B C D. This holds only if the column has no widget outside order.
        if (!stays[k])
            column.insertWidget(int(k), order[k]);
    }
}

} // namespace

QuestionQueueList::QuestionQueueList(QWidget* parent) : QScrollArea(parent)
{
    setObjectName(u"questions.queue"_s);
    // The scroller takes the focus for the whole queue, as its rows take none.
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so rows wrap instead of needing the horizontal
    // bar, which is off.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
}

void QuestionQueueList::keyPressEvent(QKeyEvent* event)
{
    // Up and Down ask for another question instead of scrolling, and Left and Right are accepted
    // without effect. Other keys keep the scroll area's handling.
    switch (event->key()) {
    case Qt::Key_Up:
        emit stepRequested(Step::previous);
        event->accept();
        return;
    case Qt::Key_Down:
        emit stepRequested(Step::next);
        event->accept();
        return;
    case Qt::Key_Left:
    case Qt::Key_Right:
        event->accept();
        return;
    default:
        QScrollArea::keyPressEvent(event);
    }
}

QuestionQueueContent::QuestionQueueContent(Parts parts, QWidget* parent) : QWidget(parent), parts_(std::move(parts))
{
    setObjectName(u"questions.sheet"_s);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    outer->addWidget(split);

    auto* queueColumn = new QWidget(split);
    queueColumn->setObjectName(u"questions.queueColumn"_s);
    queueColumn->setMinimumWidth(queueMinimumWidth);
    queueColumn->setMaximumWidth(queueMaximumWidth);
    auto* column = new QVBoxLayout(queueColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new DeskScreenHeader(u"Questions"_s, std::nullopt, nullptr, queueColumn);
    header->setContentsMargins(24, 24, 24, 8);
    column->addWidget(header);

    list_ = new QuestionQueueList(queueColumn);
    // Made without a parent: setWidget() below hands it to the scroll area, which then owns it.
    auto* listContent = new QWidget;
    listContent->setObjectName(u"questions.queue.content"_s);
    listColumn_ = new QVBoxLayout(listContent);
    listColumn_->setContentsMargins(0, 0, 0, 12);
    listColumn_->setSpacing(12);
    listColumn_->addWidget(buildIntro(listContent));

    summaryPlace_ = new QWidget(listContent);
    auto* summaryLayout = new QVBoxLayout(summaryPlace_);
    summaryLayout->setContentsMargins(12, 0, 12, 0);
    // Hidden until there is a summary, so that the column leaves no space for an empty place.
    summaryPlace_->hide();
    listColumn_->addWidget(summaryPlace_);

    stale_ = new QWidget(listContent);
    stale_->setObjectName(u"questions.stale"_s);
    auto* staleColumn = new QVBoxLayout(stale_);
    staleColumn->setContentsMargins(12, 0, 12, 0);
    staleColumn->setSpacing(8);
    staleColumn->addWidget(
        new PelorinNotice(QString::fromUtf8(QuestionQueueText::staleNotice), PelorinNotice::Kind::warning, stale_));
    auto* refresh = new QPushButton(u"Refresh"_s, stale_);
    refresh->setObjectName(u"questions.stale.refresh"_s);
    pelorinSecondaryAction(refresh);
    refresh_ = refresh;
    staleColumn->addWidget(refresh, 0, Qt::AlignLeft);
    stale_->hide();
    listColumn_->addWidget(stale_);
    connect(refresh_, &QAbstractButton::clicked, this, &QuestionQueueContent::refreshRequested);

    sections_ = new QWidget(listContent);
    sections_->setObjectName(u"questions.sections"_s);
    // The queue reads as one list of its section headers and rows, in the order shown, the
    // keyboard taken for it by the scroller around it.
    sections_->setAccessibleName(u"Questions"_s);
    list_->setAccessibleName(u"Questions"_s);
    setAccessibleList(
        sections_,
        [this] {
            // Collected anew at each call from the layout, which holds the order shown. isHidden()
            // asks about the widget itself, so rows still count while the sheet or the column
            // around them is hidden. The layout is tested because it is installed only after this
            // call.
            std::vector<QWidget*> shown;
            QLayout* layout = sections_->layout();
            for (int i = 0; layout && i < layout->count(); ++i) {
                if (QWidget* widget = layout->itemAt(i)->widget(); widget && !widget->isHidden())
                    shown.push_back(widget);
            }
            return shown;
        },
        list_);
    auto* sectionsColumn = new QVBoxLayout(sections_);
    sectionsColumn->setContentsMargins(12, 0, 12, 0);
    sectionsColumn->setSpacing(4);
    listColumn_->addWidget(sections_);
    // Takes up the height left over, so a short queue stays at the top.
    listColumn_->addStretch(1);
    list_->setWidget(listContent);
    column->addWidget(list_, 1);
    connect(list_, &QuestionQueueList::stepRequested, this, &QuestionQueueContent::stepRequested);

    auto* detail = new QWidget(split);
    detail->setObjectName(u"questions.detailPane"_s);
    detail->setMinimumWidth(detailMinimumWidth);
    detailColumn_ = new QVBoxLayout(detail);
    detailColumn_->setContentsMargins(0, 0, 0, 0);

    split->addWidget(queueColumn);
    split->addWidget(detail);
    // Index 0 is the queue and 1 the detail, as added above; extra width goes to the detail.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({queueIdealWidth, 1000});
}

QWidget* QuestionQueueContent::buildIntro(QWidget* parent)
{
    auto* intro = new QWidget(parent);
    intro->setObjectName(u"questions.intro"_s);
    // Kept as a member because showEntry() later inserts the link here, between the spacer and the
    // alerts status.
    introColumn_ = new QVBoxLayout(intro);
    introColumn_->setContentsMargins(24, 12, 24, 12);
    introColumn_->setSpacing(8);

    project_ = new QWidget(intro);
    project_->setObjectName(u"handoff.project"_s);
    auto* projectColumn = new QVBoxLayout(project_);
    projectColumn->setContentsMargins(0, 0, 0, 0);
    projectColumn->setSpacing(4);
    projectTitle_ = new PelorinText(QString(), PelorinTypography::font(14, QFont::DemiBold),
                                    PelorinColorRole::textPrimary, project_);
    projectTitle_->setObjectName(u"handoff.project.title"_s);
    projectTitle_->setWrapping();
    projectTitle_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    projectColumn->addWidget(projectTitle_);
    projectComputer_ = new PelorinText(QString(), PelorinTypography::font(12, QFont::Normal),
                                       PelorinColorRole::textSecondary, project_);
    projectComputer_->setObjectName(u"handoff.project.computer"_s);
    projectComputer_->setWrapping();
    projectColumn->addWidget(projectComputer_);
    auto* showAll = plainButton(u"Show all questions"_s, project_);
    showAll->setObjectName(u"handoff.project.clear"_s);
    showAll_ = showAll;
    projectColumn->addWidget(showAll, 0, Qt::AlignLeft);
    connect(showAll_, &QAbstractButton::clicked, this, &QuestionQueueContent::showAllRequested);
    project_->hide();
    introColumn_->addWidget(project_);

    entrySpace_ = new QWidget(intro);
    entrySpace_->setFixedHeight(0);  // with the column's spacing, 8 above the link
    entrySpace_->hide();
    introColumn_->addWidget(entrySpace_);

    // The alerts status is optional; without its maker the intro ends at the spacer.
    if (parts_.alertsStatus)
        introColumn_->addWidget(parts_.alertsStatus(intro));
    return intro;
}

void QuestionQueueContent::setState(const QuestionQueueState& state)
{
    const bool first = !drawn_;
    // A copy of the old state, taken before state_ is overwritten, for the comparisons below. On
    // the first call they cannot be trusted to find a difference, as a part may equal its default,
    // so first forces each part to be drawn once.
    const QuestionQueueState before = state_;
    drawn_ = true;
    state_ = state;
    if (first || before.project != state.project)
        showProject(state.project);
    if (first || before.webDeckURL != state.webDeckURL)
        showEntry(state.webDeckURL);
    if (first || before.sources != state.sources)
        showSummary(state.sources);
    stale_->setVisible(state.staleNotice);
    // A change of rowsEnabled alone also goes through here, as the rows are enabled one by one.
    if (first || before.sections != state.sections || before.rowsEnabled != state.rowsEnabled)
        showSections(state.sections, state.rowsEnabled);
    if (first || before.detail != state.detail)
        showDetail(state.detail);
}

void QuestionQueueContent::showProject(const std::optional<QuestionQueueProject>& project)
{
    // Without a project the texts keep their old words, which is harmless while the block around
    // them is hidden.
    project_->setVisible(project.has_value());
    if (!project)
        return;
    projectTitle_->setText(project->title);
    projectTitle_->setToolTip(plainToolTip(project->slug));
    projectComputer_->setText(project->computer);
}

void QuestionQueueContent::showEntry(const std::optional<QUrl>& url)
{
    if (!url) {
        // Deleting a null pointer does nothing, so no test is needed. The spacer is hidden along
        // with the link.
        delete entry_;
        entry_ = nullptr;
        entrySpace_->hide();
        return;
    }
    // A different address goes into the existing link, which keeps its place in the column.
    if (entry_) {
        entry_->setUrl(*url);
        return;
    }
    entry_ = new ProjectQuestionsEntry(*url, parts_.services, entrySpace_->parentWidget());
    // Right after the spacer, whose position is looked up rather than assumed.
    introColumn_->insertWidget(introColumn_->indexOf(entrySpace_) + 1, entry_);
    entrySpace_->show();
    entry_->show();
}

void QuestionQueueContent::showSummary(const std::optional<QuestionSourceSummary>& summary)
{
    if (!summary) {
        delete summary_;
        summary_ = nullptr;
        summaryPlace_->hide();
        return;
    }
    if (summary_) {
        // A notice already shown takes the new summary in place; it is built anew only after it
        // has been gone.
        summary_->setSummary(*summary);
        return;
    }
    // A new notice starts closed.
    summary_ = new QuestionSourceSummaryView(*summary, summaryPlace_);
    summaryPlace_->layout()->addWidget(summary_);
    summaryPlace_->show();
}

// The sections as keyed widgets: a row or header already drawn stays, taking on its new choice and
// place, and only what is new is built. A read of many computers changes a few rows of many.
void QuestionQueueContent::showSections(const std::vector<QuestionQueueSection>& sections, bool enabled)
{
    // Indexed by the number of the section's kind, so the names must follow the order of its
    // enumerators, and a new kind needs a name here.
    static const char* const names[] = {"waiting", "checking", "projectRequests", "needsVerification", "lapsed"};
    std::map<QString, QAbstractButton*> rows;
    std::map<int, PelorinText*> headers;
    std::vector<QWidget*> order;
    std::vector<QWidget*> built;
    for (const QuestionQueueSection& section : sections) {
        PelorinText* header =
            headers_.contains(int(section.kind)) ? headers_.extract(int(section.kind)).mapped() : nullptr;
        if (!header) {
            header = new PelorinText(section.header, PelorinTextRole::captionStrong, PelorinColorRole::textSecondary,
                                     sections_);
            header->setObjectName(u"questions.section."_s + QString::fromLatin1(names[int(section.kind)]));
            setAccessibleTreatment(header, AccessibleTreatment::heading);
            built.push_back(header);
        } else if (header->text() != section.header) {
            header->setText(section.header);
        }
        // The first header starts flush; later ones get 12 above them. Set each time, as a section
        // may become the first when another disappears.
        header->setContentsMargins(12, order.empty() ? 0 : 12, 12, 2);
        headers.emplace(int(section.kind), header);
        order.push_back(header);
        for (const QuestionQueueRowState& row : section.rows) {
            // Rows are found by id across all sections, so one that moves to another section keeps
            // its widget. The ids must be unique in the whole state, because the maps hold one
            // widget for each.
            auto* button =
                static_cast<QueueRowButton*>(rows_.contains(row.id) ? rows_.extract(row.id).mapped() : nullptr);
            // Changed words or staleness mean a new widget, since the row takes its texts and
            // accessible name only when constructed.
            if (button && !button->shows(row)) {
                delete button;
                button = nullptr;
            }
            if (button) {
                button->setSelected(row.selected);
            } else {
                button = new QueueRowButton(row, sections_);
                // The id is captured by value because row belongs to the caller's state. A click
                // also gives the list the focus, so the arrow keys go on from there.
                connect(button, &QAbstractButton::clicked, this, [this, id = row.id] {
                    list_->setFocus(Qt::MouseFocusReason);
                    emit rowPressed(id);
                });
                built.push_back(button);
            }
            button->setEnabled(enabled);
            rows.emplace(row.id, button);
            order.push_back(button);
        }
    }
    // Must come before placeInOrder(): a deleted widget leaves its layout, and one that stayed
    // would shift the indexes counted there.
    for (const auto& [id, button] : rows_)
        delete button;
    for (const auto& [kind, header] : headers_)
        delete header;
    rows_ = std::move(rows);
    headers_ = std::move(headers);

    placeInOrder(*static_cast<QVBoxLayout*>(sections_->layout()), order);
    // A child shown under a shown parent lays out every shown ancestor at once. A few new rows are
    // shown so; many are shown while their column is hidden, so the column is laid out once, not
    // once for each (hiding and showing it again touches every row).
    const bool once = sections_->isVisible() && built.size() > manyNewRows;
    if (once)
        sections_->hide();
    // A child made under a parent that is already visible stays hidden until it is shown.
    for (QWidget* widget : built)
        widget->show();
    if (once)
        sections_->show();
}

void QuestionQueueContent::showDetail(const QuestionQueueDetail& detail)
{
    // Going from one question to another keeps the pane, because which question is open is not
    // passed through here. The property marks the pane made for questions, so the empty message is
    // replaced when a question opens.
    const bool keepQuestion = detailShown_ && detail.kind == QuestionQueueDetail::Case::question &&
                              drawn_ && detailShown_->property("questionPane").toBool();
    if (keepQuestion)
        return;
    delete detailShown_;
    detailShown_ = nullptr;
    QWidget* pane = detailColumn_->parentWidget();
    if (detail.kind == QuestionQueueDetail::Case::question) {
        // Without a maker for the detail a blank widget fills the place.
        detailShown_ = parts_.detail ? parts_.detail(pane) : new QWidget(pane);
        detailShown_->setProperty("questionPane", true);
    } else {
        // Built anew for each change of the message, as the old one was deleted above.
        auto* empty =
            new DesktopEmpty(detail.title, detail.message, u"text.bubble"_s, false, std::nullopt, nullptr, pane);
        empty->setObjectName(u"questions.empty"_s);
        detailShown_ = empty;
    }
    detailColumn_->addWidget(detailShown_);
    detailShown_->show();
}

QAbstractButton* QuestionQueueContent::row(const QString& id) const
{
    // Null if no row with this id is drawn.
    const auto found = rows_.find(id);
    return found == rows_.end() ? nullptr : found->second;
}

QStringList QuestionQueueContent::sectionHeaders() const
{
    QStringList headers;
    // Read from the last state given, not from the header widgets.
    for (const QuestionQueueSection& section : state_.sections)
        headers << section.header;
    return headers;
}

bool QuestionQueueContent::event(QEvent* event)
{
    if (event->type() == QEvent::ParentChange)
        restyleQuestionSheet(this);
    // showAll_ is tested because events can arrive before buildIntro() has made the button. Its
    // accent sits in its own palette, so it has to be set again here.
    if (isRestyleEvent(event) && showAll_) {
        QPalette palette = showAll_->palette();
        palette.setColor(QPalette::ButtonText, PelorinColors::of(this, PelorinColorRole::accent));
        showAll_->setPalette(palette);
    }
    return QWidget::event(event);
}

} // namespace pelorin
