#include "desktop/questions/views/QuestionQueueView.h"

#include "client/core/async/TaskScope.h"
#include "design/AccessibleEventAnnouncer.h"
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
#include "desktop/questions/QuestionWorkspace.h"
#include "desktop/questions/views/ProjectQuestionsEntry.h"
#include "desktop/questions/views/QuestionAlertsStatusView.h"
#include "desktop/questions/views/QuestionDetailPane.h"
#include "desktop/questions/views/QuestionDetailView.h"
#include "desktop/questions/views/QuestionQueueAccessibility.h"
#include "desktop/questions/views/QuestionQueueRestyle.h"
#include "desktop/questions/views/QuestionSourceSummaryView.h"
#include "desktop/support/DesktopServices.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSplitter>

namespace pelorin {

using namespace Qt::StringLiterals;
using Step = QuestionKeyboardNavigation::Step;

namespace {

constexpr int queueMinimumWidth = 240;
constexpr int queueIdealWidth = 300;
constexpr int queueMaximumWidth = 340;
constexpr int detailMinimumWidth = 370;

// One question of the queue: its headline and where it comes from, on the accent's tint while
// it is the open one. Rows never take focus; the list does.
class QueueRowButton : public QAbstractButton {
public:
    QueueRowButton(const QuestionQueueRowState& row, QWidget* parent) : QAbstractButton(parent), row_(row)
    {
        setObjectName(u"question."_s + row.itemID);
        setAccessibleSelected(this, row.selected);  // before anything asks for its interface
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(12, 12, 12, 12);
        column->setSpacing(4);
        auto* headline = new PelorinText(row.headline, PelorinTypography::font(14, QFont::DemiBold),
                                         PelorinColorRole::textPrimary, this);
        headline->setObjectName(u"question.headline"_s);
        headline->setWrapping();
        // At most three lines.
        headline->setMaximumHeight(3 * headline->fontMetrics().lineSpacing() + 2);
        column->addWidget(headline);
        auto* line = new QHBoxLayout;
        line->setSpacing(4);
        if (row.stale) {
            auto* clock = new PelorinSymbol(u"clock"_s, 11, PelorinColorRole::textSecondary, this);
            clock->setObjectName(u"question.lastKnown"_s);
            clock->setAccessibleName(u"Last known"_s);
            line->addWidget(clock, 0, Qt::AlignTop);
        }
        auto* meta = new PelorinText(row.meta, PelorinTypography::font(11, QFont::Normal),
                                     PelorinColorRole::textSecondary, this);
        meta->setObjectName(u"question.meta"_s);
        meta->setWrapping();
        line->addWidget(meta, 1);
        column->addLayout(line);
        setText(row.headline);
        QStringList spoken{row.headline};
        if (row.stale)
            spoken << u"Last known"_s;
        spoken << row.meta;
        setAccessibleName(spoken.join(u", "_s));
        useLabelColours(this);
    }

    // Whether this row shows `row` but for its choice, which it takes on in place.
    bool shows(const QuestionQueueRowState& row) const
    {
        QuestionQueueRowState chosen = row;
        chosen.selected = row_.selected;
        return chosen == row_;
    }
    void setSelected(bool selected)
    {
        if (selected == row_.selected)
            return;
        row_.selected = selected;
        setAccessibleSelected(this, selected);
        update();
    }

    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return layout()->totalHeightForWidth(width); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!row_.selected && !isDown())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath face;
        face.addRoundedRect(QRectF(rect()), 10, 10);
        painter.fillPath(face, withOpacity(PelorinColors::of(this, PelorinColorRole::accent), row_.selected ? 0.11 : 0.06));
    }

private:
    QuestionQueueRowState row_;
};

// A plain button: its title in the accent, no face.
QPushButton* plainButton(const QString& title, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(PelorinTypography::font(13, QFont::Normal));
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, PelorinColors::of(parent, PelorinColorRole::accent));
    button->setPalette(palette);
    button->setStyleSheet(u"QPushButton { border: none; padding: 0; text-align: left; }"_s);
    return button;
}

// The queue's store jobs: each runs to its end whatever becomes of the sheet.
QCoro::Task<> selectFromQueue(QPointer<QuestionWorkspace> workspace, QString id)
{
    if (!workspace)
        co_return;
    co_await workspace->select(std::move(id));
}

QCoro::Task<> openFromKeys(QPointer<QuestionWorkspace> workspace, QString id, QString headline,
                           std::shared_ptr<Announcer> announcer)
{
    if (!workspace)
        co_return;
    co_await workspace->select(std::move(id));
    if (!headline.isEmpty() && announcer)
        announcer->announce(headline);
}

QCoro::Task<> refreshStaleComputers(QPointer<DecisionInboxStore> inbox, std::vector<Host> hosts)
{
    for (Host& host : hosts) {
        if (!inbox)
            co_return;
        co_await inbox->refreshHost(std::move(host));
    }
}

} // namespace

// ---- The list ------------------------------------------------------------------------------------

QuestionQueueList::QuestionQueueList(QWidget* parent) : QScrollArea(parent)
{
    setObjectName(u"questions.queue"_s);
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
}

void QuestionQueueList::keyPressEvent(QKeyEvent* event)
{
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

// ---- The sheet as drawn --------------------------------------------------------------------------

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
    auto* listContent = new QWidget;
    listContent->setObjectName(u"questions.queue.content"_s);
    listColumn_ = new QVBoxLayout(listContent);
    listColumn_->setContentsMargins(0, 0, 0, 12);
    listColumn_->setSpacing(12);
    listColumn_->addWidget(buildIntro(listContent));

    summaryPlace_ = new QWidget(listContent);
    auto* summaryLayout = new QVBoxLayout(summaryPlace_);
    summaryLayout->setContentsMargins(12, 0, 12, 0);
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
    auto* sectionsColumn = new QVBoxLayout(sections_);
    sectionsColumn->setContentsMargins(12, 0, 12, 0);
    sectionsColumn->setSpacing(4);
    listColumn_->addWidget(sections_);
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
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({queueIdealWidth, 1000});
}

QWidget* QuestionQueueContent::buildIntro(QWidget* parent)
{
    auto* intro = new QWidget(parent);
    intro->setObjectName(u"questions.intro"_s);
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

    if (parts_.alertsStatus)
        introColumn_->addWidget(parts_.alertsStatus(intro));
    return intro;
}

void QuestionQueueContent::setState(const QuestionQueueState& state)
{
    const bool first = !drawn_;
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
    if (first || before.sections != state.sections || before.rowsEnabled != state.rowsEnabled)
        showSections(state.sections, state.rowsEnabled);
    if (first || before.detail != state.detail)
        showDetail(state.detail);
}

void QuestionQueueContent::showProject(const std::optional<QuestionQueueProject>& project)
{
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
        delete entry_;
        entry_ = nullptr;
        entrySpace_->hide();
        return;
    }
    if (entry_) {
        entry_->setUrl(*url);
        return;
    }
    entry_ = new ProjectQuestionsEntry(*url, parts_.services, entrySpace_->parentWidget());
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
    static const char* const names[] = {"waiting", "checking", "projectRequests", "needsVerification", "lapsed"};
    std::map<QString, QAbstractButton*> rows;
    std::map<int, PelorinText*> headers;
    std::vector<QWidget*> order;
    std::vector<QWidget*> built;
    for (const QuestionQueueSection& section : sections) {
        PelorinText* header = headers_.contains(int(section.kind)) ? headers_.extract(int(section.kind)).mapped() : nullptr;
        if (!header) {
            header = new PelorinText(section.header, PelorinTextRole::captionStrong, PelorinColorRole::textSecondary,
                                     sections_);
            header->setObjectName(u"questions.section."_s + QString::fromLatin1(names[int(section.kind)]));
            setAccessibleTreatment(header, AccessibleTreatment::heading);
            built.push_back(header);
        } else if (header->text() != section.header) {
            header->setText(section.header);
        }
        header->setContentsMargins(12, order.empty() ? 0 : 12, 12, 2);
        headers.emplace(int(section.kind), header);
        order.push_back(header);
        for (const QuestionQueueRowState& row : section.rows) {
            auto* button = static_cast<QueueRowButton*>(rows_.contains(row.id) ? rows_.extract(row.id).mapped() : nullptr);
            if (button && !button->shows(row)) {
                delete button;
                button = nullptr;
            }
            if (button) {
                button->setSelected(row.selected);
            } else {
                button = new QueueRowButton(row, sections_);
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
    for (const auto& [id, button] : rows_)
        delete button;
    for (const auto& [kind, header] : headers_)
        delete header;
    rows_ = std::move(rows);
    headers_ = std::move(headers);

    auto* column = static_cast<QVBoxLayout*>(sections_->layout());
    bool inOrder = column->count() == qsizetype(order.size());
    for (int i = 0; inOrder && i < column->count(); ++i)
        inOrder = column->itemAt(i)->widget() == order[std::size_t(i)];
    if (!inOrder) {
        while (QLayoutItem* item = column->takeAt(0))
            delete item;
        for (QWidget* widget : order)
            column->addWidget(widget);
    }
    if (built.empty())
        return;
    // A child shown under a shown parent lays out every shown ancestor at once; the new ones are
    // shown while their parent is hidden, so the column is laid out once, not once for each.
    const bool shown = sections_->isVisible();
    if (shown)
        sections_->hide();
    for (QWidget* widget : built)
        widget->show();
    if (shown)
        sections_->show();
}

void QuestionQueueContent::showDetail(const QuestionQueueDetail& detail)
{
    const bool keepQuestion = detailShown_ && detail.kind == QuestionQueueDetail::Case::question &&
                              drawn_ && detailShown_->property("questionPane").toBool();
    if (keepQuestion)
        return;
    delete detailShown_;
    detailShown_ = nullptr;
    QWidget* pane = detailColumn_->parentWidget();
    if (detail.kind == QuestionQueueDetail::Case::question) {
        detailShown_ = parts_.detail ? parts_.detail(pane) : new QWidget(pane);
        detailShown_->setProperty("questionPane", true);
    } else {
        auto* empty = new DesktopEmpty(detail.title, detail.message, u"text.bubble"_s, false, std::nullopt, nullptr, pane);
        empty->setObjectName(u"questions.empty"_s);
        detailShown_ = empty;
    }
    detailColumn_->addWidget(detailShown_);
    detailShown_->show();
}

QAbstractButton* QuestionQueueContent::row(const QString& id) const
{
    const auto found = rows_.find(id);
    return found == rows_.end() ? nullptr : found->second;
}

QStringList QuestionQueueContent::sectionHeaders() const
{
    QStringList headers;
    for (const QuestionQueueSection& section : state_.sections)
        headers << section.header;
    return headers;
}

bool QuestionQueueContent::event(QEvent* event)
{
    if (event->type() == QEvent::ParentChange)
        restyleQuestionSheet(this);
    if (isRestyleEvent(event) && showAll_) {
        QPalette palette = showAll_->palette();
        palette.setColor(QPalette::ButtonText, PelorinColors::of(this, PelorinColorRole::accent));
        showAll_->setPalette(palette);
    }
    return QWidget::event(event);
}

// ---- The sheet over the workspace ----------------------------------------------------------------

QuestionQueueView::QuestionQueueView(QuestionWorkspace& workspace, std::optional<QUrl> webDeckURL, QWidget* parent,
                                     Environment environment)
    : QWidget(parent), workspace_(&workspace), webDeckURL_(std::move(webDeckURL))
{
    setObjectName(u"questions"_s);
    announcer_ = environment.announcer ? environment.announcer : std::make_shared<AccessibleEventAnnouncer>(this);
    QuestionQueueContent::Parts parts;
    parts.services = environment.services ? environment.services : std::make_shared<SystemDesktopServices>();
    parts.detail = [this, weak = QPointer<QuestionWorkspace>(&workspace)](QWidget* place) -> QWidget* {
        if (!weak)
            return new QWidget(place);
        auto* detail = new QuestionDetailView(*weak, place);
        // Once the answer is sent the owner chooses the next question, from the queue.
        connect(detail->pane(), &QuestionDetailPane::keyboardReleased, this,
                [this] { content_->list()->setFocus(Qt::OtherFocusReason); });
        return detail;
    };
    parts.alertsStatus = environment.alertsStatus ? environment.alertsStatus : [](QWidget* place) -> QWidget* {
        return new QuestionAlertsStatusView(std::nullopt, u"questions.notifications"_s, place);
    };
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    content_ = new QuestionQueueContent(std::move(parts), this);
    box->addWidget(content_);

    connect(content_, &QuestionQueueContent::rowPressed, this, [this](const QString& id) {
        if (workspace_ && !workspace_->sending())
            spawn(&selectFromQueue, workspace_, id);
    });
    connect(content_, &QuestionQueueContent::stepRequested, this, [this](Step step) {
        if (!workspace_)
            return;
        // The queue as it stands at the key press, not as last drawn.
        const std::optional<QuestionQueueRowState> target = freshState().keyTarget(step);
        if (target)
            spawn(&openFromKeys, workspace_, target->id, target->headline, announcer_);
    });
    connect(content_, &QuestionQueueContent::refreshRequested, this, [this] {
        if (!workspace_)
            return;
        std::vector<Host> hosts = freshState().staleHosts;
        if (!hosts.empty())
            spawn(&refreshStaleComputers, QPointer<DecisionInboxStore>(&workspace_->inbox()), std::move(hosts));
    });
    connect(content_, &QuestionQueueContent::showAllRequested, this, [this] {
        if (workspace_)
            workspace_->setProjectDestination(std::nullopt);
    });

    update();
    auto updates = std::make_shared<OncePerTurn>(this, [this] { updateWhenShown(); });
    connect(&workspace, &DeskStore::changed, this, [updates] { updates->request(); });
}

QuestionQueueState QuestionQueueView::freshState() const
{
    return QuestionQueueState::make(QuestionQueueFacts::of(*workspace_), webDeckURL_);
}

void QuestionQueueView::update()
{
    if (workspace_)
        content_->setState(freshState());
}

// With many computers the questions change with every read; a queue not shown rebuilds none of
// its rows until it is.
void QuestionQueueView::updateWhenShown()
{
    if (!isVisible()) {
        behind_ = true;
        return;
    }
    behind_ = false;
    update();
}

void QuestionQueueView::setWebDeckURL(std::optional<QUrl> url)
{
    if (url == webDeckURL_)
        return;
    webDeckURL_ = std::move(url);
    update();
}

void QuestionQueueView::followWebDeckURL(std::function<std::optional<QUrl>()> source)
{
    webDeckSource_ = std::move(source);
    if (webDeckSource_)
        setWebDeckURL(webDeckSource_());
}

void QuestionQueueView::showEvent(QShowEvent* event)
{
    if (std::exchange(behind_, false))
        update();
    if (webDeckSource_)
        setWebDeckURL(webDeckSource_());
    QWidget::showEvent(event);
    // The sheet opens with the keyboard in its queue, and on the question it was opened for once
    // that shows. What opened it chooses the question just after: the pane is asked a turn later.
    content_->list()->setFocus(Qt::OtherFocusReason);
    QMetaObject::invokeMethod(this, [this] { keyboardToOpenQuestion(); }, Qt::QueuedConnection);
}

void QuestionQueueView::keyboardToOpenQuestion()
{
    if (!isVisible() || !workspace_)
        return;
    update();
    if (auto* detail = qobject_cast<QuestionDetailView*>(content_->detailPane())) {
        detail->update();
        detail->pane()->placeKeyboardWhenOpen(content_->list());
    }
}

} // namespace pelorin
