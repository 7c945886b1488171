/*
 * Builds the body under a tab of the Work detail pane for a project, session, task or terminal.
 * `WorkDetailBody::make` picks a body by tab and item kind; afterwards `refresh` brings it newer
 * items and models, and it keeps its widgets as long as it can. Plain pages of facts share one
 * class, which takes a function that draws and one that names what it read of the model. Project,
 * terminal and question pages have classes of their own, which hold on to larger widgets between
 * refreshes. Widgets taken out go through `retireWidget`.
 */
#include "desktop/work/views/WorkDetailTabs.h"

#include "client/store/HostStore.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinSessionTitle.h"
#include "design/PelorinText.h"
#include "desktop/coordinator/DeskRuntimeFeed.h"
#include "desktop/machines/views/DashboardRecentWorkSection.h"
#include "desktop/portfolio/DeskPortfolioWork.h"
#include "desktop/portfolio/views/DeskPortfolioDetail.h"
#include "desktop/sessions/ManagedSessionRoute.h"
#include "desktop/sessions/SessionBrowserView.h"
#include "desktop/sessions/views/MacManagedSessionView.h"
#include "desktop/sessions/views/MacRuntimeReplayNotices.h"
#include "desktop/terminal/TerminalWorkspaceStore.h"
#include "desktop/work/WorkPlaceModel.h"
#include "desktop/work/views/WorkEvidenceRow.h"
#include "desktop/work/views/WorkFact.h"
#include "desktop/work/views/WorkNote.h"
#include "desktop/work/views/WorkQuestionsTab.h"
#include "desktop/work/views/WorkRecentWorkPanel.h"
#include "desktop/work/views/WorkSessionFacts.h"
#include "desktop/work/views/WorkTerminalTab.h"

#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace pelorin {

// Stored times may be in UTC; they are turned to the computer's zone before the locale formats
// them.
QString workDetailDate(const QDateTime& date, const QLocale& locale)
{
    return locale.toString(date.toLocalTime(), QLocale::ShortFormat);
}

int workTaskPercent(double reported)
{
    return static_cast<int>(std::lround(std::clamp(reported, 0.0, 100.0)));
}

QString workTaskPercentLabel(double reported)
{
    return QString::number(workTaskPercent(reported)) + QStringLiteral("% complete");
}

// Hiding and unparenting take the widget off the page at once; the deletion waits for the event
// loop, so a widget may be retired from within its own signal handler. A null widget is left
// alone. A raw pointer to a retired widget must be dropped by its holder.
void retireWidget(QWidget* widget)
{
    if (!widget)
        return;
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

namespace {

// Deleting a layout item does not delete its widget, so the widget is retired first. An inner
// layout is its own item: it is emptied by the recursive call and then deleted here. Spacers are
// just deleted. The layout itself stays and can be filled again.
void clear(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            retireWidget(widget);
        else if (QLayout* inner = item->layout())
            clear(inner);
        delete item;
    }
}

QVBoxLayout* vertical(QWidget* widget, int spacing, int margin = 0)
{
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(spacing);
    return column;
}

// Compares whole values, not ids: the same task with a new percent is a different item and gets
// drawn again. Each condition tests `y`, the last one declared, and `x` is tested in the return,
// so two kinds never match.
bool sameItem(const WorkDetailItem& a, const WorkDetailItem& b)
{
    if (const auto* x = a.as<WorkDetailItem::Project>(); const auto* y = b.as<WorkDetailItem::Project>())
        return x && x->project == y->project;
    if (const auto* x = a.as<WorkDetailItem::Session>(); const auto* y = b.as<WorkDetailItem::Session>())
        return x && x->session == y->session;
    if (const auto* x = a.as<WorkDetailItem::Task>(); const auto* y = b.as<WorkDetailItem::Task>())
        return x && x->project == y->project && x->task == y->task;
    if (const auto* x = a.as<WorkDetailItem::Terminal>(); const auto* y = b.as<WorkDetailItem::Terminal>())
        return x && x->record == y->record;
    return false;
}

// A scroll view with indicators around a page.
QScrollArea* scrolled(QWidget* page, QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The scroll area takes ownership of the page, which is why callers make it without a parent.
    scroll->setWidget(page);
    return scroll;
}

// A body of texts and buttons only: drawn again from scratch when the item or what it reads of
// the model changed, inside a scroll view that keeps its place.
class FactBody : public WorkDetailBody {
public:
    // Fills the column; returns what of the model beyond the item the drawing read.
    using Fill = std::function<void(QWidget& page, QVBoxLayout& column, const WorkDetailItem&, const WorkPlaceModel&)>;
    using Reads = std::function<QString(const WorkDetailItem&, const WorkPlaceModel&)>;

    // A fact stack is held to 650 pixels wide; without it the stack has no limit and takes a share
    // of the page's stretch. Drawing comes last, since it fills `column_` inside the finished
    // frame.
    FactBody(Fill fill, Reads reads, bool factStack, const WorkDetailItem& item, const WorkPlaceModel& model,
             QWidget* parent)
        : WorkDetailBody(parent), fill_(std::move(fill)), reads_(std::move(reads)), item_(item)
    {
        auto* outer = vertical(this, 0);
        auto* page = new QWidget;
        auto* pageColumn = vertical(page, 0, 24);
        stack_ = new QWidget(page);
        if (factStack)
            stack_->setMaximumWidth(650);
        column_ = vertical(stack_, 12);
        pageColumn->addWidget(stack_, factStack ? 0 : 1, Qt::AlignTop | Qt::AlignLeft);
        pageColumn->addStretch(1);
        outer->addWidget(scrolled(page, this));
        draw(item, model);
    }

    void refresh(const WorkDetailItem& item, const WorkPlaceModel& model) override
    {
        // Both tests are needed: the item can stay equal while the model changes under it, as when
        // a task gains a session. What `fill_` reads of the model but `reads_` leaves out does not
        // bring a redraw.
        if (sameItem(item, item_) && reads_(item, model) == read_)
            return;
        item_ = item;
        // Only the column is emptied; the stack, page and scroll area live on, and the next
        // drawing goes into the same column.
        clear(column_);
        draw(item, model);
    }

private:
    void draw(const WorkDetailItem& item, const WorkPlaceModel& model)
    {
        read_ = reads_(item, model);
        fill_(*stack_, *column_, item, model);
    }

    Fill fill_;
    Reads reads_;
    WorkDetailItem item_;
    QString read_;
    QWidget* stack_ = nullptr;
    QVBoxLayout* column_ = nullptr;
};

// For drawings that take everything from the item: the text is the same empty one each time, so
// only a changed item redraws them.
QString nothingMore(const WorkDetailItem&, const WorkPlaceModel&)
{
    return {};
}

void addFact(QWidget& page, QVBoxLayout& column, const QString& title, const std::optional<QString>& value)
{
    if (WorkFact* fact = WorkFact::make(title, value, &page))
        column.addWidget(fact);
}

// Empty when the item is no task or the model links no session to it. Serves twice: it tells the
// progress page when to redraw its button, and the terminal page which session its button opens.
QString taskSessionID(const WorkDetailItem& item, const WorkPlaceModel& model)
{
    const auto* task = item.as<WorkDetailItem::Task>();
    const UnifiedSession* session = task ? WorkDetailItem::taskSession(task->project, task->task, model) : nullptr;
    return session ? session->id() : QString();
}

QPushButton* openButton(const QString& text, const QString& identifier, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    pelorinSecondaryAction(button);
    button->setObjectName(identifier);
    return button;
}

// ---- progress ----------------------------------------------------------------------------------

class ProjectProgressBody : public WorkDetailBody {
public:
    ProjectProgressBody(const WorkDetailContext& context, const WorkDetailItem& item, const WorkPlaceModel& model,
                        QWidget* parent)
        : WorkDetailBody(parent), context_(context)
    {
        column_ = vertical(this, 0);
        counts_ = new PelorinText(QString(), PelorinTypography::font(12, QFont::Normal),
                                  PelorinColorRole::textSecondary, this);
        counts_->setObjectName(QStringLiteral("workplace.project.counts"));
        counts_->setWrapping();
        counts_->setContentsMargins(24, 12, 24, 0);
        column_->addWidget(counts_);
        refresh(item, model);
    }

    // Expects a project item, as the cast is not tested; `make` builds this body for projects
    // only. The counts are brought up to date on every path, before the portfolio is looked at.
    void refresh(const WorkDetailItem& item, const WorkPlaceModel& model) override
    {
        const DeskPortfolioProject& project = item.as<WorkDetailItem::Project>()->project;
        const std::optional<QString> counts = WorkDetailItem::projectCounts(project, model);
        counts_->setText(counts.value_or(QString()));
        counts_->setVisible(counts.has_value());
        DeskPortfolioWork* portfolio = context_.portfolio;
        if (!portfolio) {
            // Without a portfolio the counts are the whole page. The stretch holds them at the top
            // and goes in once, as a refresh would otherwise add another each time.
            if (!stretch_) {
                column_->addStretch(1);
                stretch_ = true;
            }
            return;
        }
        const QString key = project.id();
        DeskPortfolioDetail::Inputs inputs{project, {}, {}, model.now};
        if (const auto tasks = model.tasks.find(key); tasks != model.tasks.end())
            inputs.tasks.assign(tasks->second.begin(), tasks->second.end());
        if (const auto owners = model.owners.find(key); owners != model.owners.end())
            inputs.owners = owners->second;
        // The detail is made at the first refresh with a portfolio and given new inputs from then
        // on, so it is not rebuilt with each model.
        if (detail_) {
            detail_->setInputs(std::move(inputs));
            return;
        }
        detail_ = new DeskPortfolioDetail(std::move(inputs), portfolio->store(), portfolio->memory(),
                                          context_.services, this);
        column_->addWidget(detail_, 1);
    }

private:
    WorkDetailContext context_;
    QVBoxLayout* column_ = nullptr;
    PelorinText* counts_ = nullptr;
    DeskPortfolioDetail* detail_ = nullptr;
    bool stretch_ = false;
};

// The shown state reads the model's time.
QString sessionState(const WorkDetailItem& item, const WorkPlaceModel& model)
{
    return item.as<WorkDetailItem::Session>()->session.state(model.now);
}

// Draws with the model's time but redraws only when the session or its state text changes, as
// `sessionState` is the read that goes with it.
void sessionProgress(QWidget& page, QVBoxLayout& column, const WorkDetailItem& item, const WorkPlaceModel& model)
{
    column.addWidget(new WorkSessionFacts(item.as<WorkDetailItem::Session>()->session, model.now, &page));
}

// The closure copies `open`, so it does not depend on the caller's context outliving it.
FactBody::Fill taskProgress(const WorkDetailContext& context)
{
    return [open = context.open](QWidget& page, QVBoxLayout& column, const WorkDetailItem& item,
                                 const WorkPlaceModel& model) {
        const auto& [project, task] = *item.as<WorkDetailItem::Task>();
        // An absent percent draws no bar, while a reported 0 draws an empty one. For 62 the bar
        // stands at 62 and the label reads "62% complete".
        if (task.reportedPercent) {
            auto* progress = new QWidget(&page);
            progress->setObjectName(QStringLiteral("workplace.task.progress"));
            auto* lines = vertical(progress, 4);
            auto* bar = new QProgressBar(progress);
            bar->setRange(0, 100);
            bar->setValue(workTaskPercent(*task.reportedPercent));
            bar->setTextVisible(false);
            bar->setMaximumHeight(6);
            auto* label = new PelorinText(workTaskPercentLabel(*task.reportedPercent),
                                          PelorinTypography::font(12, QFont::Normal), PelorinColorRole::textPrimary,
                                          progress);
            // The bar's own text is off, so the label is lent to it for screen readers.
            bar->setAccessibleName(label->text());
            lines->addWidget(bar);
            lines->addWidget(label);
            column.addWidget(progress);
        }
        addFact(page, column, QStringLiteral("Status"), task.laneTitle);
        addFact(page, column, QStringLiteral("Worker"), task.worker);
        addFact(page, column, QStringLiteral("Model"), task.model);
        addFact(page, column, QStringLiteral("Account"), task.account);
        addFact(page, column, QStringLiteral("Priority"), task.priority);
        addFact(page, column, QStringLiteral("Next"), task.nextAction);
        addFact(page, column, QStringLiteral("Blocker"), task.blocker);
        addFact(page, column, QStringLiteral("Activity"), task.activity);
        addFact(page, column, QStringLiteral("Review"), task.reviewLabel);
        if (const UnifiedSession* session = WorkDetailItem::taskSession(project, task, model)) {
            auto* button = openButton(QStringLiteral("Open session"), QStringLiteral("workplace.task.openSession"), &page);
            // The id is copied, since the session pointer belongs to this drawing and the click
            // comes later.
            const QString id = session->id();
            QObject::connect(button, &QPushButton::clicked, button, [open, id] { open(WorkItemID::session(id)); });
            column.addWidget(button, 0, Qt::AlignLeft);
        }
    };
}

FactBody::Fill terminalProgress(const WorkDetailContext& context)
{
    return [context](QWidget& page, QVBoxLayout& column, const WorkDetailItem& item, const WorkPlaceModel&) {
        const TerminalSessionRecord& record = item.as<WorkDetailItem::Terminal>()->record;
        addFact(page, column, QStringLiteral("Folder"), record.workingDirectory);
        addFact(page, column, QStringLiteral("State"), WorkTerminalTab::stateText(record));
        if (context.coordinator && context.terminal)
            column.addWidget(new WorkTerminalShowButton(*context.coordinator, *context.terminal, record, &page), 0,
                             Qt::AlignLeft);
    };
}

// ---- history -----------------------------------------------------------------------------------

bool finished(DeskTaskMotion motion)
{
    // Cancelled counts as finished too: history lists tasks that ended, not just those that
    // succeeded. Queued, running and blocked tasks stay out.
    return motion == DeskTaskMotion::done || motion == DeskTaskMotion::verified || motion == DeskTaskMotion::cancelled;
}

class ProjectHistoryBody : public WorkDetailBody {
public:
    ProjectHistoryBody(const WorkDetailContext& context, const WorkDetailItem& item, const WorkPlaceModel& model,
                       QWidget* parent)
        : WorkDetailBody(parent), context_(context)
    {
        auto* outer = vertical(this, 0);
        auto* page = new QWidget;
        auto* pageColumn = vertical(page, 0, 24);
        auto* stack = new QWidget(page);
        stack->setMaximumWidth(650);
        auto* column = vertical(stack, 12);
        // The rows have a widget and column of their own, so clearing them leaves the panel below
        // untouched.
        rows_ = new QWidget(stack);
        rowsColumn_ = vertical(rows_, 12);
        column->addWidget(rows_);
        const DeskPortfolioProject& project = item.as<WorkDetailItem::Project>()->project;
        if (context_.coordinator) {
            panel_ = new WorkRecentWorkPanel(*context_.coordinator, context_.coordinator->dashboard(), project,
                                             model.now, DashboardRecentWorkSection::factory(*context_.coordinator),
                                             stack);
            column->addWidget(panel_);
        }
        pageColumn->addWidget(stack, 0, Qt::AlignTop | Qt::AlignLeft);
        pageColumn->addStretch(1);
        outer->addWidget(scrolled(page, this));
        refresh(item, model);
    }

    void refresh(const WorkDetailItem& item, const WorkPlaceModel& model) override
    {
        const DeskPortfolioProject& project = item.as<WorkDetailItem::Project>()->project;
        std::vector<DeskPortfolioTask> done;
        if (const auto tasks = model.tasks.find(project.id()); tasks != model.tasks.end())
            std::ranges::copy_if(tasks->second, std::back_inserter(done),
                                 [](const DeskPortfolioTask& task) { return finished(task.motion); });
        // Done before the comparison below, because the panel needs the newer time even when the
        // finished tasks are the same.
        if (panel_) {
            panel_->setProject(project);
            panel_->setNow(model.now);
        }
        // `shown_` is unset until the first drawing. An empty list therefore still draws its note
        // once; compared with a plain empty list it would pass for shown and leave the page blank.
        if (shown_ && *shown_ == done)
            return;
        shown_ = done;
        clear(rowsColumn_);
        for (const DeskPortfolioTask& task : done)
            rowsColumn_->addWidget(new WorkEvidenceRow(task, context_.services, rows_));
        if (done.empty())
            rowsColumn_->addWidget(new WorkNote(QStringLiteral("Nothing finished is reported for this project yet."),
                                                rows_));
    }

private:
    WorkDetailContext context_;
    QWidget* rows_ = nullptr;
    QVBoxLayout* rowsColumn_ = nullptr;
    WorkRecentWorkPanel* panel_ = nullptr;
    std::optional<std::vector<DeskPortfolioTask>> shown_;
};

FactBody::Fill sessionHistory(const WorkDetailContext& context)
{
    return [context](QWidget& page, QVBoxLayout& column, const WorkDetailItem& item, const WorkPlaceModel&) {
        const UnifiedSession& session = item.as<WorkDetailItem::Session>()->session;
        addFact(page, column, QStringLiteral("Reported by"), session.sources());
        addFact(page, column, QStringLiteral("Reading"), session.observation());
        const std::optional<QString> summary = session.summary();
        if (summary)
            addFact(page, column, QStringLiteral("Last known activity"), summary);
        const RuntimeSession* runtime = session.runtime();
        if (runtime && context.coordinator) {
            if (const std::shared_ptr<RuntimeStore> store = context.coordinator->runtime().runtimeStore())
                column.addWidget(new MacRuntimeReplayNotices(session.host, runtime->identity, *store, &page));
        }
        // Said only when both sources are silent: a session with a runtime or a summary does not
        // get this note.
        if (!runtime && !summary)
            column.addWidget(new WorkNote(QStringLiteral("This computer has not reported any history for this session."),
                                          &page));
    };
}

FactBody::Fill taskHistory(const WorkDetailContext& context)
{
    return [services = context.services](QWidget& page, QVBoxLayout& column, const WorkDetailItem& item,
                                         const WorkPlaceModel&) {
        column.addWidget(new WorkEvidenceRow(item.as<WorkDetailItem::Task>()->task, services, &page));
    };
}

FactBody::Fill terminalHistory(const WorkDetailContext& context)
{
    return [locale = context.locale](QWidget& page, QVBoxLayout& column, const WorkDetailItem& item,
                                     const WorkPlaceModel&) {
        const TerminalSessionRecord& record = item.as<WorkDetailItem::Terminal>()->record;
        addFact(page, column, QStringLiteral("Opened"), workDetailDate(record.createdAt, locale));
        if (record.receipt)
            addFact(page, column, QStringLiteral("Confirmed running"),
                    workDetailDate(record.receipt->confirmedAt, locale));
    };
}

// ---- terminal ----------------------------------------------------------------------------------

// One thing at a time: a note, a list of this computer's terminals, or a session's window. The
// list and the window are kept and given the newer subject while their kind and key stay.
class TerminalBody : public WorkDetailBody {
public:
    TerminalBody(const WorkDetailContext& context, const WorkDetailItem& item, const WorkPlaceModel& model,
                 QWidget* parent)
        : WorkDetailBody(parent), context_(context)
    {
        column_ = vertical(this, 0);
        refresh(item, model);
    }

    void refresh(const WorkDetailItem& item, const WorkPlaceModel& model) override
    {
        // A project with a folder on this computer gets the list of terminals there; any other
        // gets a note, blank if there is none to give.
        if (const auto* project = item.as<WorkDetailItem::Project>()) {
            if (const Project* folder = model.localProject(project->project))
                return terminals(project->project.name, folder->path, std::nullopt);
            return note(WorkDetailItem::projectTerminalNote(project->project, model).value_or(QString()));
        }
        if (const auto* session = item.as<WorkDetailItem::Session>())
            return showSession(session->session, model);
        if (item.as<WorkDetailItem::Task>())
            return task(item, model);
        // The other three kinds have returned, so this is a terminal; passing its id narrows the
        // list to that one.
        const TerminalSessionRecord& record = item.as<WorkDetailItem::Terminal>()->record;
        terminals(record.title, record.workingDirectory, record.id);
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        WorkDetailBody::showEvent(event);
        // Taken off screen, a session window retired its store for good: open the session afresh.
        auto* window = qobject_cast<MacManagedSessionView*>(shown_.data());
        // `refresh` may not have run since the window was hidden, so the check is made on showing
        // too. The kept session and the old window's own route are enough to open it again.
        if (kind_ == Kind::session && window && window->store().retired() && session_)
            openWindow(*session_, window->route());
    }

private:
    // `kind_` says what sort of widget is shown and `key_` which one; a match of both lets a
    // refresh keep it.
    enum class Kind { none, note, terminals, session, task };

    void openWindow(const UnifiedSession& session, const ManagedSessionRoute& route)
    {
        DeskWorkSite* desk = context_.coordinator.get();
        // Without a runtime store nothing is opened and the widget shown so far stays.
        const std::shared_ptr<RuntimeStore> runtime = desk ? desk->runtime().runtimeStore() : nullptr;
        if (!runtime)
            return;
        // The key is made with the connection revision, so a session window is replaced once
        // connections have changed, even for the same route.
        const QString key = SessionBrowserView::detailKey(route, desk->hosts().connectionRevision());
        // The new window is complete before `take` retires the old one, so `route` may come from
        // the old one.
        take(Kind::session, key, new MacManagedSessionView(*desk, runtime, session, route, {}, this));
    }

    void take(Kind kind, QString key, QWidget* widget)
    {
        // `shown_`, `kind_` and `key_` change together here and nowhere else, so they describe the
        // one widget in the column.
        retireWidget(shown_.data());
        kind_ = kind;
        key_ = std::move(key);
        shown_ = widget;
        column_->addWidget(widget);
        widget->show();
    }

    QWidget* padded(QWidget* inner)
    {
        auto* page = new QWidget(this);
        auto* column = vertical(page, 12, 24);
        // Moved under the page, so that retiring the page takes the inner widget with it.
        inner->setParent(page);
        column->addWidget(inner, 0, Qt::AlignTop | Qt::AlignLeft);
        column->addStretch(1);
        return page;
    }

    void note(const QString& text)
    {
        if (kind_ == Kind::note && key_ == text)
            return;
        auto* line = new WorkNote(text);
        line->setMaximumWidth(650);
        take(Kind::note, text, padded(line));
    }

    void terminals(const QString& title, const QString& folder, std::optional<QUuid> only)
    {
        if (!context_.coordinator || !context_.terminal) {
            // An empty widget takes the place of whatever was shown. When nothing is shown, or the
            // empty one already is, there is nothing to do.
            if (kind_ != Kind::none)
                take(Kind::none, {}, new QWidget(this));
            return;
        }
        if (kind_ == Kind::terminals) {
            if (auto* tab = qobject_cast<WorkTerminalTab*>(shown_.data())) {
                // One tab serves each subject in turn, so its key stays empty. It is told of a
                // subject only when title, folder or terminal differ.
                if (tab->title() != title || tab->folder() != folder || tab->only() != only)
                    tab->setSubject(title, folder, only);
                return;
            }
        }
        take(Kind::terminals, {},
             new WorkTerminalTab(*context_.coordinator, *context_.terminal, title, folder, only, this));
    }

    // Tries three things in order: a window on the session when a route and a runtime store are
    // found, then the terminals of its local folder, and last a note.
    void showSession(const UnifiedSession& session, const WorkPlaceModel& model)
    {
        DeskWorkSite* desk = context_.coordinator.get();
        const std::vector<Host> paired = desk ? desk->pairedHosts() : std::vector<Host>{};
        const std::optional<ManagedSessionRoute> route = ManagedSessionRoute::resolve(session, paired);
        const std::shared_ptr<RuntimeStore> runtime = route ? desk->runtime().runtimeStore() : nullptr;
        if (route && runtime) {
            // Kept for `showEvent`, which gets no item and must reopen the window from it.
            session_ = session;
            const QString key = SessionBrowserView::detailKey(*route, desk->hosts().connectionRevision());
            auto* window = qobject_cast<MacManagedSessionView*>(shown_.data());
            // Taken off screen, a window retires its store for good: a fresh one opens then.
            if (kind_ == Kind::session && key_ == key && window && !window->store().retired()) {
                window->setRow(session);
                return;
            }
            openWindow(session, *route);
            return;
        }
        session_.reset();
        if (const std::optional<QString> folder = WorkDetailItem::sessionLocalFolder(session, model))
            return terminals(PelorinSessionTitle::clean(session.title(), session.provider(), session.project()),
                             *folder, std::nullopt);
        note(WorkDetailItem::sessionTerminalNote(session));
    }

    void task(const WorkDetailItem& item, const WorkPlaceModel& model)
    {
        const QString sessionID = taskSessionID(item, model);
        if (sessionID.isEmpty())
            return note(WorkDetailItem::taskTerminalNote(false));
        // Everything on this page follows from the session's id, so an equal id leaves it as it
        // is.
        if (kind_ == Kind::task && key_ == sessionID)
            return;
        auto* inner = new QWidget;
        auto* column = vertical(inner, 12);
        column->addWidget(new WorkNote(WorkDetailItem::taskTerminalNote(true), inner));
        auto* button = openButton(QStringLiteral("Open its session"), QStringLiteral("workplace.task.openSessionTerminal"),
                                  inner);
        // The context and id are copied for the later click. The tab is chosen first, so that the
        // session opens on its terminal.
        connect(button, &QPushButton::clicked, button, [context = context_, sessionID] {
            context.chooseTab(WorkDetailTab::terminal);
            context.open(WorkItemID::session(sessionID));
        });
        column->addWidget(button, 0, Qt::AlignLeft);
        take(Kind::task, sessionID, padded(inner));
    }

    WorkDetailContext context_;
    QVBoxLayout* column_ = nullptr;
    Kind kind_ = Kind::none;
    // The window's detail key, the note's text or the task's session id; empty for terminals.
    QString key_;
    QPointer<QWidget> shown_;
    // The session whose window is shown.
    std::optional<UnifiedSession> session_;
};

// ---- questions ---------------------------------------------------------------------------------

QString questionKeys(const WorkDetailItem& item, const WorkPlaceModel& model)
{
    QStringList keys;
    // One line for each question, with its texts and staleness. With key K, a stale "Merge the
    // reader now?" without a summary gives "K|Merge the reader now?|1".
    for (const DeskQuestion& question : item.questions(model))
        keys << WorkQuestionsTab::handoffKey(question) + u'|' + question.item.title + u'|' + question.item.summary +
                    (question.stale ? u'1' : u'0');
    return keys.join(u'\n');
}

class QuestionsBody : public WorkDetailBody {
public:
    QuestionsBody(const WorkDetailContext& context, const WorkDetailItem& item, const WorkPlaceModel& model,
                  QWidget* parent)
        : WorkDetailBody(parent), context_(context)
    {
        column_ = vertical(this, 0);
        refresh(item, model);
    }

    void refresh(const WorkDetailItem& item, const WorkPlaceModel& model) override
    {
        QString key = questionKeys(item, model) + u'\n' + item.questionsEmptyMessage();
        // Host and project slug are part of the key, so a changed destination makes a new tab even
        // when the questions are the same.
        if (const auto destination = item.questionsDestination())
            key += u'\n' + destination->host.id.toString() + destination->host.baseURL + destination->projectSlug;
        // Without a coordinator there is no tab, so a refresh passes this test each time and ends
        // below.
        if (tab_ && key == key_)
            return;
        retireWidget(tab_);
        // Cleared at once: the retired tab is deleted later, and the return below would leave the
        // pointer dangling.
        tab_ = nullptr;
        key_ = key;
        if (!context_.coordinator)
            return;
        tab_ = new WorkQuestionsTab(*context_.coordinator, item.questions(model), item.questionsDestination(),
                                    item.questionsEmptyMessage(), this);
        column_->addWidget(tab_);
    }

private:
    WorkDetailContext context_;
    QVBoxLayout* column_ = nullptr;
    QString key_;
    WorkQuestionsTab* tab_ = nullptr;
};

} // namespace

// Builds the body for a tab and item, or null for a tab outside the enum. A task's, session's or
// terminal's facts share `FactBody`; the last return in the first two cases stands for terminals.
WorkDetailBody* WorkDetailBody::make(const WorkDetailContext& context, const WorkDetailItem& item,
                                     const WorkPlaceModel& model, WorkDetailTab tab, QWidget* parent)
{
    const auto made = [&]() -> WorkDetailBody* {
        const auto facts = [&](FactBody::Fill fill, FactBody::Reads reads = nothingMore, bool factStack = true) {
            return new FactBody(std::move(fill), std::move(reads), factStack, item, model, parent);
        };
        switch (tab) {
        case WorkDetailTab::progress:
            if (item.as<WorkDetailItem::Project>())
                return new ProjectProgressBody(context, item, model, parent);
            // Sessions and tasks read the model here: a session's state moves with time, and a
            // task's session may come or go, so each brings its own read.
            if (item.as<WorkDetailItem::Session>())
                return facts(sessionProgress, sessionState, false);
            if (item.as<WorkDetailItem::Task>())
                return facts(taskProgress(context), taskSessionID);
            return facts(terminalProgress(context));
        case WorkDetailTab::history:
            if (item.as<WorkDetailItem::Project>())
                return new ProjectHistoryBody(context, item, model, parent);
            if (item.as<WorkDetailItem::Session>())
                return facts(sessionHistory(context));
            if (item.as<WorkDetailItem::Task>())
                return facts(taskHistory(context));
            return facts(terminalHistory(context));
        case WorkDetailTab::terminal:
            return new TerminalBody(context, item, model, parent);
        case WorkDetailTab::questions:
            return new QuestionsBody(context, item, model, parent);
        }
        return nullptr;
    };
    // Named once here: fact pages and project history keep their scroll area through refreshes. A
    // name that is already set is left as it is.
    WorkDetailBody* body = made();
    // A page that scrolls takes the keyboard so that it can be scrolled: a screen reader hears it
    // by its tab, not as an unnamed container.
    for (QScrollArea* scroll : body ? body->findChildren<QScrollArea*>() : QList<QScrollArea*>())
        if (scroll->focusPolicy() != Qt::NoFocus && scroll->accessibleName().isEmpty())
            scroll->setAccessibleName(WorkDetailTabBar::title(tab));
    return body;
}

} // namespace pelorin
