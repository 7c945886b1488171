/*
 * Shows the portfolio board as three areas drawn from one snapshot of values: notices on top, a
 * list of projects on the left and the selected project's detail on the right. Store changes, a
 * 15-second clock, a show event and openProject() all lead to redraw(), which composes a new
 * state_ and then draws the areas from it. A click on a row goes through select(), which redraws
 * the list and the detail from the state_ already held. Rows and the detail are reused by identity
 * across redraws, so focus and typed input survive a refresh. The work object is held weakly and
 * may go away before the pane, so code that uses it checks it first.
 */
#include "desktop/portfolio/views/DeskPortfolioPane.h"

#include "design/DesktopEmpty.h"
#include "client/core/async/OncePerTurn.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinColors.h"
#include "design/PelorinNotice.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"
#include "desktop/portfolio/DeskPortfolioStore.h"
#include "desktop/portfolio/DeskPortfolioWork.h"
#include "desktop/portfolio/views/DeskPortfolioDetail.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

// The list layout takes 12 on each side, so a row is at most 276 wide.
constexpr int listWidth = 300;

// One row of the plain list: the project's name over its computer and freshness.
class PortfolioRow : public QAbstractButton {
public:
    explicit PortfolioRow(QWidget* parent) : QAbstractButton(parent)
    {
        // The checked state is what paintEvent() draws as the selection. A click toggles it before
        // select() runs, and drawList() then sets it again from selected_, so clicking the
        // selected row leaves it selected.
        setCheckable(true);
        setFocusPolicy(Qt::StrongFocus);
        // A button's texts would draw in the button text colour; these keep their own.
        setBackgroundRole(QPalette::Window);
        setForegroundRole(QPalette::WindowText);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(10, 8, 10, 8);
        column->setSpacing(2);
        name_ = new PelorinText(QString(), PelorinTypography::font(13, QFont::DemiBold), PelorinColorRole::textPrimary, this);
        line_ = new PelorinText(QString(), PelorinTypography::font(12, QFont::Normal), PelorinColorRole::textSecondary, this);
        // The two texts cover much of the row, so mouse events pass through them and land on the
        // button itself.
        name_->setAttribute(Qt::WA_TransparentForMouseEvents);
        line_->setAttribute(Qt::WA_TransparentForMouseEvents);
        column->addWidget(name_);
        column->addWidget(line_);
    }

    // Fills the texts and leaves visibility alone. The name hides QWidget::show() for calls made
    // through PortfolioRow.
    void show(const DeskPortfolioBoardEntry& entry)
    {
        const QString line = DeskPortfolioBoardState::rowLine(entry.project);
        name_->setText(entry.project.name);
        line_->setText(line);
        line_->setColorRole(entry.project.freshness.isFresh() ? PelorinColorRole::textSecondary
                                                              : PelorinColorRole::attention);
        // The two texts are separate widgets, so the button carries both in its own name for a
        // screen reader, joined by a comma.
        setAccessibleName(entry.project.name + u", "_s + line);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A pen of width 1 is centred on its path, so the half-pixel inset keeps the focus ring
        // inside the widget. For a row 276 wide the path runs from 0.5 to 275.5 and the stroke
        // covers 0 to 276.
        const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (isChecked()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(PelorinColors::of(this, PelorinColorRole::raised));
            painter.drawRoundedRect(area, 8, 8);
        }
        if (hasFocus()) {
            painter.setPen(PelorinColors::of(this, PelorinColorRole::accent));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(area, 8, 8);
        }
    }

    // The height follows the fonts: both text heights plus 8 above, 8 below and 2 between them.
    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }

private:
    PelorinText* name_;
    PelorinText* line_;
};

} // namespace

DeskPortfolioPane::DeskPortfolioPane(DeskPortfolioWork& work, std::shared_ptr<DesktopServices> services,
                                     QWidget* parent)
    : QWidget(parent),
      work_(&work),
      services_(std::move(services)),
      ticking_([this](int key, CancellationToken token) { return tick(key, std::move(token)); })
{
    setObjectName(u"portfolio.pane"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    noticeBand_ = new QWidget(this);
    noticeBand_->setObjectName(u"portfolio.notices"_s);
    notices_ = new QVBoxLayout(noticeBand_);
    notices_->setContentsMargins(16, 12, 16, 0);
    notices_->setSpacing(8);
    // The band starts hidden to match the empty state_, so a first redraw() with nothing to report
    // has no notices to draw.
    noticeBand_->hide();
    column->addWidget(noticeBand_);

    auto* split = new QHBoxLayout;
    split->setContentsMargins(0, 0, 0, 0);
    split->setSpacing(0);
    listScroll_ = new QScrollArea(this);
    listScroll_->setObjectName(u"portfolio.list"_s);
    listScroll_->setWidgetResizable(true);
    listScroll_->setFrameShape(QFrame::NoFrame);
    listScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listScroll_->setFixedWidth(listWidth);
    list_ = new QWidget;
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(12, 12, 12, 12);
    listLayout_->setSpacing(4);
    // The stretch stays last and keeps the rows at the top. drawList() inserts rows by index from
    // 0, which places them before it.
    listLayout_->addStretch(1);
    listScroll_->setWidget(list_);
    listScroll_->viewport()->setAutoFillBackground(false);
    // setWidget() turns this property on for the widget it receives, so it has to be turned off
    // after that call.
    list_->setAutoFillBackground(false);
    split->addWidget(listScroll_);

    detailArea_ = new QStackedWidget(this);
    detailArea_->setObjectName(u"portfolio.detailArea"_s);
    empty_ = new DesktopEmpty(DeskPortfolioBoardState::emptyTitle(), DeskPortfolioBoardState::emptyMessage(),
                              u"square.stack.3d.up"_s, false, u"portfolio.empty"_s, nullptr, detailArea_);
    empty_->setObjectName(u"portfolio.empty"_s);
    noSelection_ = new DesktopEmpty(u"Select a project"_s,
                                    u"Its tasks, the items waiting for you and its project memory show here."_s,
                                    u"square.stack.3d.up"_s, false, u"portfolio.noSelection"_s, nullptr, detailArea_);
    noSelection_->setObjectName(u"portfolio.noSelection"_s);
    // These two pages stay in the stack for the life of the pane. drawDetail() adds the detail
    // beside them and deletes it when it no longer applies.
    detailArea_->addWidget(empty_);
    detailArea_->addWidget(noSelection_);
    split->addWidget(detailArea_, 1);
    column->addLayout(split, 1);

    // Several changes in one turn of the event loop end in one redraw. The connection's lambda
    // shares ownership of the helper and so keeps it alive.
    const auto later = std::make_shared<OncePerTurn>(this, [this] { redraw(); });
    connect(&work, &DeskStore::changed, this, [later] { later->request(); });
    redraw();
}

DeskPortfolioPane::~DeskPortfolioPane()
{
    // A pane destroyed while shown still owes the work object its paneHidden(). hideEvent() can't
    // deliver it, because this class's part of the object is gone by the time QWidget hides
    // itself.
    if (work_ && shown_)
        work_->paneHidden();
}

void DeskPortfolioPane::redraw()
{
    if (!work_)
        return;
    DeskPortfolioWork& work = *work_;
    const DeskPortfolioStore& store = work.store();
    DeskPortfolioBoardFacts facts;
    facts.snapshot = store.snapshot();
    facts.hosts = work.pairedHosts();
    // The desk and both of its callbacks are optional. Facts without a source keep their default
    // values.
    if (const auto& desk = work.desk()) {
        if (desk->connections)
            facts.connections = desk->connections();
        if (desk->inventoryUpdated)
            facts.inventoryUpdated = desk->inventoryUpdated();
    }
    facts.now = work.now();
    facts.commandMessage = store.commandMessage();
    facts.commandBusy = store.commandBusy();
    facts.recoveryNeeded = store.recoveryNeeded();
    facts.loading = store.loading();
    DeskPortfolioBoardState state = DeskPortfolioBoardState::make(facts);
    // The comparison has to come before state_ is replaced. Notices are rebuilt from scratch, so
    // skipping that when nothing changed keeps the check button, and any focus on it, alive
    // through the clock's redraws.
    const bool noticesChanged = state.notices != state_.notices || state.commandMessage != state_.commandMessage ||
                                state.offersCheck != state_.offersCheck || state.checkEnabled != state_.checkEnabled;
    state_ = std::move(state);
    if (requestedProject_) {
        // A requested project waits here until a row for it appears. It is then cleared, so later
        // redraws don't pull the selection back to it.
        if (const std::optional<QString> row = DeskPortfolioBoardState::rowFor(state_.entries, *requestedProject_)) {
            selected_ = row;
            requestedProject_.reset();
        }
    }
    // isHidden() reads the band's own flag. isVisible() would also be false while the whole pane
    // is hidden and would force a rebuild on each such redraw.
    if (noticesChanged || noticeBand_->isHidden() != (state_.notices.empty() && !state_.commandMessage && !state_.offersCheck))
        drawNotices();
    drawList();
    drawDetail();
}

void DeskPortfolioPane::select(const QString& rowId)
{
    // The owner's own choice cancels a pending openProject(), which could otherwise replace it
    // when that project turns up later.
    requestedProject_.reset();
    selected_ = rowId;
    drawList();
    drawDetail();
}

void DeskPortfolioPane::openProject(const QString& projectId)
{
    requestedProject_ = projectId;
    redraw();
}

QAbstractButton* DeskPortfolioPane::row(const QString& rowId) const
{
    const auto found = rows_.find(rowId);
    return found == rows_.end() ? nullptr : found->second;
}

QStringList DeskPortfolioPane::noticeNames() const
{
    // Only the layout's direct items are named, so the message and the check button count as one
    // entry, portfolio.command.
    QStringList names;
    for (int i = 0; i < notices_->count(); ++i) {
        if (QWidget* widget = notices_->itemAt(i)->widget())
            names << widget->objectName();
    }
    return names;
}

QStringList DeskPortfolioPane::noticeTexts() const
{
    QStringList texts;
    for (int i = 0; i < notices_->count(); ++i) {
        QWidget* widget = notices_->itemAt(i)->widget();
        // A notice is read directly, while the command row is searched for the notice inside it. A
        // row holding only the check button adds a name but no text: two notices plus such a row
        // give three names and two texts.
        if (auto* notice = qobject_cast<PelorinNotice*>(widget))
            texts << notice->message();
        else if (widget)
            for (const PelorinNotice* inner : widget->findChildren<PelorinNotice*>())
                texts << inner->message();
    }
    return texts;
}

void DeskPortfolioPane::drawNotices()
{
    // takeAt() hands over the layout item but not its widget, so both are disposed of. The widget
    // goes later, since code of its own may still be running further up the stack.
    while (QLayoutItem* item = notices_->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    // The old button goes with its row, so the pointer is cleared before a new one may be made.
    check_ = nullptr;
    for (const DeskPortfolioNotice& notice : state_.notices) {
        auto* shown = new PelorinNotice(notice.text, PelorinNotice::Kind::warning, noticeBand_);
        shown->setObjectName(u"portfolio.notice."_s + notice.id);
        notices_->addWidget(shown);
    }
    if (state_.commandMessage || state_.offersCheck) {
        auto* row = new QWidget(noticeBand_);
        row->setObjectName(u"portfolio.command"_s);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(12);
        if (state_.commandMessage) {
            // A saved change still unconfirmed is a warning; a settled one is news.
            auto* message = new PelorinNotice(*state_.commandMessage,
                                              state_.offersCheck ? PelorinNotice::Kind::warning
                                                                 : PelorinNotice::Kind::info,
                                              row);
            message->setObjectName(u"portfolio.commandMessage"_s);
            layout->addWidget(message, 1);
        } else {
            layout->addStretch(1);
        }
        if (state_.offersCheck) {
            check_ = new QPushButton(DeskPortfolioBoardState::checkTitle(), row);
            check_->setObjectName(u"portfolio.checkPrevious"_s);
            pelorinSecondaryAction(check_);
            check_->setEnabled(state_.checkEnabled);
            connect(check_, &QPushButton::clicked, this, [this] {
                if (work_)
                    work_->checkPrevious();
            });
            layout->addWidget(check_, 0, Qt::AlignVCenter);
        }
        notices_->addWidget(row);
    }
    noticeBand_->setVisible(notices_->count() > 0);
}

void DeskPortfolioPane::drawList()
{
    std::map<QString, QAbstractButton*> kept;
    int at = 0;
    for (const DeskPortfolioBoardEntry& entry : state_.entries) {
        // The first entry with an id wins. A repeated id would no longer be found in rows_ and
        // would get a second button that no map tracks.
        if (kept.contains(entry.id))
            continue;
        QAbstractButton* button = nullptr;
        if (const auto found = rows_.find(entry.id); found != rows_.end()) {
            button = found->second;
            rows_.erase(found);
        } else {
            auto* made = new PortfolioRow(list_);
            made->setObjectName(DeskPortfolioBoardState::rowIdentifier(entry.id));
            const QString id = entry.id;
            connect(made, &QAbstractButton::clicked, this, [this, id] { select(id); });
            button = made;
        }
        static_cast<PortfolioRow*>(button)->show(entry);
        button->setChecked(selected_ == entry.id);
        // Taking the button out and inserting it at the next index puts the rows in entry order.
        // With A, B and the stretch in the layout and B, A wanted, B moves to 0 and then A to 1,
        // giving B, A, stretch.
        listLayout_->removeWidget(button);
        listLayout_->insertWidget(at++, button);
        kept.emplace(entry.id, button);
    }
    // Buttons still in rows_ belong to entries that are gone. select() can run inside a row's
    // clicked signal, and this is sound there because state_ hasn't changed since the last draw:
    // the clicked button has already moved to kept.
    for (auto& [id, button] : rows_)
        delete button;
    rows_ = std::move(kept);
    listScroll_->setVisible(!state_.entries.empty());
}

void DeskPortfolioPane::drawDetail()
{
    // A selection whose row has disappeared finds no entry and shows a placeholder. selected_
    // itself is kept, so the detail returns if the row does.
    const DeskPortfolioBoardEntry* entry = selected_ ? state_.entry(*selected_) : nullptr;
    if (!entry || !work_) {
        if (detail_) {
            delete detail_;
            detail_ = nullptr;
        }
        empty_->titleText()->setText(DeskPortfolioBoardState::emptyTitle());
        detailArea_->setCurrentWidget(state_.entries.empty() ? static_cast<QWidget*>(empty_) : noSelection_);
        return;
    }
    DeskPortfolioDetail::Inputs inputs{entry->project, entry->tasks, entry->owners, work_->now()};
    // A new selection builds a new detail, which reads its project afresh.
    if (detail_ && detail_->inputs().project.host.id == entry->project.host.id &&
        detail_->inputs().project.projectId == entry->project.projectId) {
        // The same project on the same computer keeps its widget and gets fresh inputs. Both ids
        // are compared, so one project id on two computers counts as two projects.
        detail_->setInputs(std::move(inputs));
    } else {
        delete detail_;
        detail_ = new DeskPortfolioDetail(std::move(inputs), work_->store(), work_->memory(), services_, detailArea_);
        detailArea_->addWidget(detail_);
    }
    detailArea_->setCurrentWidget(detail_);
}

void DeskPortfolioPane::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // shown_ pairs each paneShown() with one paneHidden(), even if show events repeat without a
    // hide between them.
    if (!shown_ && work_) {
        shown_ = true;
        work_->paneShown();
    }
    ticking_.show(0);
    // The clock may have stood still while the pane was hidden, so ages are brought up to date at
    // once.
    redraw();
}

void DeskPortfolioPane::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    ticking_.hide();
    if (shown_ && work_) {
        shown_ = false;
        work_->paneHidden();
    }
}

QCoro::Task<> DeskPortfolioPane::tick(int key, CancellationToken token)
{
    static_cast<void>(key);
    // The pane may be destroyed during the wait. self is therefore checked after each sleep,
    // before any member is touched.
    const QPointer self(this);
    if (!work_)
        co_return;
    WallClock& wall = work_->wall();
    // Ages and the detail's reload period follow the clock between store changes.
    while (true) {
        const Slept slept = co_await wall.sleepFor(std::chrono::seconds(15), token);
        if (slept == Slept::cancelled || !self)
            co_return;
        redraw();
    }
}

} // namespace pelorin
