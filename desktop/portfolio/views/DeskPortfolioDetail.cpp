/*
 * Draws one project as a scrolling column: header, owner items, verified tasks, task rows and the
 * project memory. New inputs rebuild everything but the memory view, while a change of the
 * portfolio store only redraws the owner-control slots. While the detail is visible, followKeys()
 * hands reload keys to keyed tasks, which read the controls and the memory through the two stores.
 * The set of open task ids outlives the rows, so a rebuild opens the same tasks again. A value
 * chosen in an inline editor goes through submit() to the store, and the slot then shows whatever
 * the store publishes.
 */
#include "desktop/portfolio/views/DeskPortfolioDetail.h"

#include "design/DesignAccessibility.h"
#include "client/core/async/OncePerTurn.h"
#include "design/PelorinCard.h"
#include "design/PelorinChip.h"
#include "design/PelorinLayout.h"
#include "design/PelorinSymbol.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"
#include "desktop/portfolio/DeskPortfolioSnapshot.h"
#include "desktop/portfolio/DeskPortfolioStore.h"
#include "desktop/portfolio/DeskProjectMemoryStore.h"
#include "desktop/portfolio/views/DeskPortfolioInlineEditor.h"
#include "desktop/portfolio/views/DeskProjectMemoryView.h"
#include "desktop/support/DeskLinkButton.h"
#include "desktop/support/DesktopServices.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

QFont typeFace(double size, QFont::Weight weight)
{
    return PelorinTypography::font(size, weight);
}

PelorinText* plainText(const QString& value, double size, QFont::Weight weight, PelorinColorRole color, QWidget* parent)
{
    // Wrapping lets a long title or value grow downwards; the detail has its horizontal scroll bar
    // switched off, so extra width could not be reached.
    auto* label = new PelorinText(value, typeFace(size, weight), color, parent);
    label->setWrapping();
    return label;
}

// A title over content on a card at the base level.
QWidget* section(const QString& title, QWidget* content, const QString& name, QWidget* parent)
{
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* heading = plainText(title, 17, QFont::DemiBold, PelorinColorRole::textPrimary, column);
    setAccessibleTreatment(heading, AccessibleTreatment::heading);
    layout->addWidget(heading);
    // The content arrives without a parent. Adding it to a layout already installed on the column
    // makes it the column's child, so it is deleted with it.
    layout->addWidget(content);
    PelorinCard* card = pelorinCard(column, PelorinCardLevel::surface, 16);
    card->setParent(parent);
    card->setObjectName(name);
    return card;
}

// The small filled circle before a running task's motion word.
class RunningDot : public QWidget {
public:
    explicit RunningDot(QWidget* parent) : QWidget(parent)
    {
        setFixedSize(6, 6);
        setObjectName(QStringLiteral("portfolio.task.running"));
        // The motion word next to the dot says the same thing, so a screen reader is not given the
        // dot as well.
        setAccessibleTreatment(this, AccessibleTreatment::hidden);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // Looked up at each paint instead of being stored, so a repaint picks up the colour that
        // applies by then.
        painter.setBrush(PelorinColors::of(this, PelorinColorRole::success));
        painter.drawEllipse(QRectF(rect()));
    }
};

// The row that opens and closes a task: a disclosure arrow, the title and the motion word. The
// labels inside let presses through to it.
class TaskHeader : public QAbstractButton {
public:
    TaskHeader(const DeskPortfolioTask& task, QWidget* parent) : QAbstractButton(parent)
    {
        setCheckable(true);
        setFocusPolicy(Qt::StrongFocus);
        // A button's texts would draw in the button text colour; these keep their own.
        setBackgroundRole(QPalette::Window);
        setForegroundRole(QPalette::WindowText);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        arrow_ = new PelorinSymbol(u"chevron.right"_s, 12, PelorinColorRole::textSecondary, this);
        setAccessibleTreatment(arrow_, AccessibleTreatment::hidden);
        row->addWidget(arrow_, 0, Qt::AlignVCenter);
        title_ = plainText(task.title, 14, QFont::DemiBold, PelorinColorRole::textPrimary, this);
        row->addWidget(title_, 1, Qt::AlignVCenter);
        row->addSpacing(8);
        auto* motion = new QHBoxLayout;
        motion->setSpacing(4);
        if (task.motion == DeskTaskMotion::running) {
            dot_ = new RunningDot(this);
            motion->addWidget(dot_, 0, Qt::AlignVCenter);
        }
        motion_ = new PelorinText(DeskPortfolioDetailState::motionWord(task.motion), typeFace(12, QFont::DemiBold),
                                  DeskPortfolioDetailState::motionColor(task.motion), this);
        motion_->setObjectName(u"portfolio.task.motion"_s);
        motion->addWidget(motion_, 0, Qt::AlignVCenter);
        row->addLayout(motion);
        // Runs after the last child is made, because findChildren() returns only what exists now.
        // A child added later has to set the attribute itself, or it would swallow presses meant
        // for the row.
        for (QWidget* child : findChildren<QWidget*>())
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Hangs on toggled rather than clicked, so the arrow also turns when setChecked() is
        // called from code, as on a rebuild. The symbol is replaced, not changed, so arrow_ must
        // move on to the new one, which needs the mouse attribute again.
        connect(this, &QAbstractButton::toggled, this, [this](bool open) {
            PelorinSymbol* replaced = PelorinSymbol::place(*static_cast<QBoxLayout*>(layout()), arrow_,
                                                           open ? u"chevron.down"_s : u"chevron.right"_s, 12,
                                                           PelorinColorRole::textSecondary, this);
            arrow_ = replaced;
            arrow_->setAttribute(Qt::WA_TransparentForMouseEvents);
        });
    }

    PelorinText* motionText() const { return motion_; }
    QWidget* dot() const { return dot_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The child widgets paint themselves; all the button adds is a frame while it has the
        // keyboard focus.
        if (!hasFocus())
            return;
        QPainter painter(this);
        painter.setPen(PelorinColors::of(this, PelorinColorRole::accent));
        // The half-pixel inset keeps a pen one pixel wide inside the widget: at a width of 200 the
        // line runs from 0.5 to 199.5 and its stroke covers 0 to 200.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }

    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }

private:
    PelorinSymbol* arrow_;
    PelorinText* title_;
    // Stays null unless the task was running when the header was built.
    QWidget* dot_ = nullptr;
    PelorinText* motion_;
};

} // namespace

// An owner-control slot: an editor, the store's issue for the key, or nothing.
struct DeskPortfolioDetail::Slot {
    // Empty for the project's own control, otherwise the task whose control the slot shows.
    std::optional<QString> taskId;
    // The widgets belong to their Qt parents. Destroying a Slot deletes none of them, so it has to
    // be dropped whenever the widgets around it are.
    QWidget* place = nullptr;
    DeskPortfolioInlineEditor* editor = nullptr;
    // The identity the current editor was built under; redrawSlot() compares it with the store's
    // present one to decide whether that editor may stay.
    std::optional<DeskPortfolioEditorIdentity> identity;
    PelorinText* issue = nullptr;
};

// The frame and header last as long as the row. The detail and slot exist only while the task is
// open: fillTaskDetail() makes both and setTaskOpen() drops both.
struct DeskPortfolioDetail::TaskRow {
    QWidget* frame = nullptr;
    TaskHeader* header = nullptr;
    QWidget* detail = nullptr;
    std::unique_ptr<Slot> slot;
};

DeskPortfolioDetail::DeskPortfolioDetail(Inputs inputs, DeskPortfolioStore& store, DeskProjectMemoryStore& memoryStore,
                                         std::shared_ptr<DesktopServices> services, QWidget* parent)
    : QScrollArea(parent),
      inputs_(std::move(inputs)),
      store_(&store),
      memoryStore_(&memoryStore),
      services_(std::move(services)),
      projectReload_([this](QString key, CancellationToken token) { return reload(std::move(key), std::move(token)); })
{
    setObjectName(DeskPortfolioDetailState::identifier(inputs_.project));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    content_ = new QWidget;
    content_->setObjectName(u"portfolio.detail.content"_s);
    auto* around = new QHBoxLayout(content_);
    around->setContentsMargins(24, 24, 24, 24);
    around->setSpacing(0);
    column_ = new QWidget(content_);
    column_->setMaximumWidth(760);
    columnLayout_ = PelorinLayout::column(column_, 16);
    around->addWidget(column_, 1, Qt::AlignTop);
    around->addStretch(0);
    setWidget(content_);
    viewport()->setAutoFillBackground(false);
    content_->setAutoFillBackground(false);

    // The connected lambda is the lasting holder of this helper, so it lives as long as the
    // connection. A store change touches the slots and the reload keys only; the header, lists and
    // rows change through setInputs().
    const auto later = std::make_shared<OncePerTurn>(this, [this] {
        redrawSlots();
        followKeys();
    });
    connect(&store, &DeskPortfolioStore::changed, this, [later] { later->request(); });

    rebuild();
}

// Defined here because Slot and TaskRow are complete types only in this file, and destroying the
// pointers that own them needs the full types.
DeskPortfolioDetail::~DeskPortfolioDetail() = default;

void DeskPortfolioDetail::setInputs(Inputs inputs)
{
    // Compared before the move below empties the argument. The time is left out on purpose of the
    // comparison's result: a later now alone keeps the widgets, and with them an editor in use,
    // yet still reaches followKeys(), because the reload keys are made from it.
    const bool same = inputs.project == inputs_.project && inputs.tasks == inputs_.tasks &&
                      inputs.owners == inputs_.owners;
    inputs_ = std::move(inputs);
    if (!same)
        rebuild();
    followKeys();
}

QString DeskPortfolioDetail::reloadKey() const
{
    // Without a store there is no snapshot to make a key from, so the key is empty.
    if (!store_)
        return QString();
    return DeskPortfolioDetailState::reloadKey(inputs_.project, store_->snapshot(), inputs_.now);
}

void DeskPortfolioDetail::rebuild()
{
    // Everything but the project memory is drawn again from the inputs; the memory view keeps its
    // own state (goal statuses picked) for as long as the detail lives.
    QWidget* header = nullptr;
    // No member holds the header, so it is recognised by its object name as the first item of the
    // column. On the first build the column is still empty and there is nothing to take out.
    if (QLayoutItem* first = columnLayout_->count() > 0 ? columnLayout_->itemAt(0) : nullptr;
        first && first->widget() && first->widget()->objectName() == u"portfolio.header"_s)
        header = first->widget();
    for (QWidget* part : {header, owner_, verified_, taskList_, empty_}) {
        if (!part)
            continue;
        // Deletion waits for the event loop, so each part leaves the layout and is hidden right
        // away; otherwise old and new parts would be visible together. Deleting later also lets a
        // rebuild be set off from a signal of one of these widgets.
        columnLayout_->removeWidget(part);
        part->hide();
        part->deleteLater();
    }
    owner_ = verified_ = taskList_ = empty_ = nullptr;
    // These point into the widgets just given up and must go before the build steps: buildHeader()
    // makes a new project slot, and buildTasks() skips any id still in rows_, so leftover rows
    // would leave the new list without those tasks.
    projectSlot_.reset();
    rows_.clear();

    // Only the memory view and the stretch can still be in the column, so counting from 0 puts the
    // new parts above them. With owner items and tasks but nothing verified, the header gets 0,
    // the owners 1 and the tasks 2, which leaves the memory view at 3.
    int at = 0;
    columnLayout_->insertWidget(at++, buildHeader(column_));
    if (!inputs_.owners.empty())
        columnLayout_->insertWidget(at++, owner_ = buildOwners(column_));
    if (!DeskPortfolioDetailState::verifiedTasks(inputs_.tasks).empty())
        columnLayout_->insertWidget(at++, verified_ = buildVerified(column_));
    if (!inputs_.tasks.empty())
        columnLayout_->insertWidget(at++, taskList_ = buildTasks(column_));
    if (inputs_.owners.empty() && inputs_.tasks.empty()) {
        empty_ = plainText(DeskPortfolioDetailState::emptyLine(), 13, QFont::Normal, PelorinColorRole::textSecondary, column_);
        empty_->setObjectName(u"portfolio.detail.empty"_s);
        columnLayout_->insertWidget(at++, empty_);
    }
    if (memory_)
        memory_->setProject(inputs_.project);
    // Happens once in the life of the detail. Later rebuilds only hand the view the new project,
    // so the view and the stretch behind it are not added again.
    if (!memory_ && memoryStore_) {
        memory_ = new DeskProjectMemoryView(inputs_.project, *memoryStore_, column_);
        columnLayout_->addWidget(memory_);
        columnLayout_->addStretch(1);
    }
    // Fills the project slot, which buildHeader() left empty. Slots of tasks opened again were
    // drawn by fillTaskDetail() already and are merely refreshed.
    redrawSlots();
}

QWidget* DeskPortfolioDetail::buildHeader(QWidget* parent)
{
    const DeskPortfolioProject& project = inputs_.project;
    auto* header = new QWidget(parent);
    header->setObjectName(u"portfolio.header"_s);
    auto* layout = PelorinLayout::column(header, 8);

    auto* name = plainText(project.name, 26, QFont::DemiBold, PelorinColorRole::textPrimary, header);
    name->setObjectName(u"portfolio.header.name"_s);
    setAccessibleTreatment(name, AccessibleTreatment::heading);
    layout->addWidget(name);

    auto* computer = plainText(project.host.displayName(), 14, QFont::DemiBold, PelorinColorRole::textSecondary, header);
    computer->setObjectName(u"portfolio.header.computer"_s);
    // Qt shows a tool tip that looks like markup as rich text, and a computer's name is free text,
    // so it goes through plainToolTip().
    computer->setToolTip(plainToolTip(project.host.name));
    layout->addWidget(computer);

    if (const std::optional<QString> priority = DeskPortfolioDetailState::priorityLine(project)) {
        auto* line = plainText(*priority, 13, QFont::Normal, PelorinColorRole::textSecondary, header);
        line->setObjectName(u"portfolio.header.priority"_s);
        layout->addWidget(line);
    }

    projectSlot_ = std::make_unique<Slot>();
    projectSlot_->place = new QWidget(header);
    projectSlot_->place->setObjectName(u"portfolio.slot.project"_s);
    // redrawSlot() relies on this layout being there and casts it to a QVBoxLayout. The place is
    // hidden while it holds neither an editor nor an issue, and a hidden widget takes no room or
    // spacing in the header.
    PelorinLayout::column(projectSlot_->place, 0);
    layout->addWidget(projectSlot_->place);

    auto* state = new QHBoxLayout;
    state->setSpacing(8);
    PelorinChip* chip = project.enabled ? new PelorinChip(u"On"_s, PelorinChip::Tone::success, header)
                                        : new PelorinChip(u"Off"_s, PelorinChip::Tone::neutral, header);
    chip->setObjectName(u"portfolio.header.state"_s);
    if (!project.enabled)
        chip->setToolTip(DeskPortfolioDetailState::offTooltip());
    state->addWidget(chip, 0, Qt::AlignVCenter);
    auto* freshness = new PelorinText(project.freshness.label(), typeFace(13, QFont::DemiBold),
                                      project.freshness.isFresh() ? PelorinColorRole::success
                                                                  : PelorinColorRole::attention,
                                      header);
    freshness->setObjectName(u"portfolio.header.freshness"_s);
    freshness->setAccessibleName(project.freshness.spoken());
    state->addWidget(freshness, 0, Qt::AlignVCenter);
    state->addStretch(1);
    layout->addLayout(state);
    return header;
}

QWidget* DeskPortfolioDetail::buildOwners(QWidget* parent)
{
    auto* content = new QWidget;
    auto* layout = PelorinLayout::column(content, 12);
    for (const DeskOwnerItem& item : inputs_.owners) {
        auto* entry = new QWidget(content);
        entry->setObjectName(u"portfolio.owner."_s + item.id);
        auto* lines = PelorinLayout::column(entry, 4);
        // The date line of a note and the blocking line of a question appear only when there is
        // something to say; the priority of a question is shown in every case.
        if (const auto* note = std::get_if<DeskOwnerItem::Note>(&item.kind)) {
            lines->addWidget(plainText(note->text, 13, QFont::Normal, PelorinColorRole::textPrimary, entry));
            if (note->added)
                lines->addWidget(
                    plainText(u"Added "_s + *note->added, 12, QFont::Normal, PelorinColorRole::textSecondary, entry));
        } else if (const auto* question = std::get_if<DeskOwnerItem::Question>(&item.kind)) {
            lines->addWidget(plainText(question->text, 14, QFont::DemiBold, PelorinColorRole::textPrimary, entry));
            lines->addWidget(plainText(u"Priority "_s + QString::number(question->priority), 12, QFont::Normal,
                                  PelorinColorRole::textSecondary, entry));
            if (!question->blocks.isEmpty())
                lines->addWidget(plainText(question->blocks, 13, QFont::Normal, PelorinColorRole::attention, entry));
        }
        layout->addWidget(entry);
    }
    return section(u"Owner"_s, content, u"portfolio.section.owner"_s, parent);
}

QWidget* DeskPortfolioDetail::buildVerified(QWidget* parent)
{
    auto* content = new QWidget;
    auto* layout = PelorinLayout::column(content, 12);
    // Verified tasks are listed here in addition to their rows under Tasks, since buildTasks()
    // goes through the whole list.
    for (const DeskPortfolioTask& task : DeskPortfolioDetailState::verifiedTasks(inputs_.tasks)) {
        auto* entry = new QWidget(content);
        entry->setObjectName(u"portfolio.verified."_s + task.taskId);
        auto* lines = PelorinLayout::column(entry, 4);
        auto* top = new QHBoxLayout;
        top->setSpacing(8);
        top->addWidget(plainText(task.title, 14, QFont::DemiBold, PelorinColorRole::textPrimary, entry), 0,
                       Qt::AlignVCenter);
        top->addWidget(new PelorinChip(u"Verified"_s, PelorinChip::Tone::success, entry), 0, Qt::AlignVCenter);
        top->addStretch(1);
        lines->addLayout(top);
        if (QWidget* link = pullRequest(task, entry))
            lines->addWidget(link, 0, Qt::AlignLeft);
        layout->addWidget(entry);
    }
    return section(u"Verified"_s, content, u"portfolio.section.verified"_s, parent);
}

QWidget* DeskPortfolioDetail::buildTasks(QWidget* parent)
{
    auto* content = new QWidget;
    auto* layout = PelorinLayout::column(content, 12);
    for (const DeskPortfolioTask& task : inputs_.tasks) {
        // The first task with an id wins: ids a, b, a give two rows. setTaskOpen() also looks up
        // the first match in the inputs, so a row and its detail come from the same task.
        if (rows_.contains(task.taskId))
            continue;
        auto row = std::make_unique<TaskRow>();
        row->frame = new QWidget(content);
        auto* lines = PelorinLayout::column(row->frame, 0);
        row->header = new TaskHeader(task, row->frame);
        row->header->setObjectName(DeskPortfolioDetailState::taskIdentifier(inputs_.project, task.taskId));
        row->header->setAccessibleName(DeskPortfolioDetailState::taskAccessibleName(task, inputs_.project.host));
        lines->addWidget(row->header);
        layout->addWidget(row->frame);
        // Copied for the lambda, because task refers into inputs_, which setInputs() replaces.
        const QString taskId = task.taskId;
        connect(row->header, &QAbstractButton::toggled, this, [this, taskId](bool open) { setTaskOpen(taskId, open); });
        TaskRow& kept = *row;
        rows_.emplace(task.taskId, std::move(row));
        // The row has to be in rows_ by now: setChecked() emits toggled at once, and setTaskOpen()
        // looks the row up there and fills it. The call after it then finds the detail made and
        // returns. The reference stays valid because the map took over the pointer, not the row
        // itself.
        if (open_.contains(task.taskId)) {
            kept.header->setChecked(true);
            fillTaskDetail(kept, task);
        }
    }
    return section(u"Tasks"_s, content, u"portfolio.section.tasks"_s, parent);
}

void DeskPortfolioDetail::fillTaskDetail(TaskRow& row, const DeskPortfolioTask& task)
{
    // Makes repeated calls harmless, which the nested toggles in setTaskOpen() and buildTasks()
    // count on.
    if (row.detail)
        return;
    row.detail = new QWidget(row.frame);
    row.detail->setObjectName(u"portfolio.taskDetail."_s + task.taskId);
    auto* layout = PelorinLayout::column(row.detail, 8);
    // The left margin of 18 is the header's arrow size of 12 plus its spacing of 6, which lines
    // the fields up with the title.
    layout->setContentsMargins(18, 4 + 8, 0, 0);
    for (const DeskPortfolioField& field : DeskPortfolioDetailState::fields(task)) {
        auto* labelled = new QWidget(row.detail);
        auto* lines = PelorinLayout::column(labelled, 2);
        lines->addWidget(plainText(field.label, 11, QFont::DemiBold, PelorinColorRole::textSecondary, labelled));
        auto* value = plainText(field.value, 13, QFont::Normal, PelorinColorRole::textPrimary, labelled);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        lines->addWidget(value);
        labelled->setAccessibleName(field.label);
        layout->addWidget(labelled);
    }
    if (QWidget* link = pullRequest(task, row.detail))
        layout->addWidget(link, 0, Qt::AlignLeft);
    row.slot = std::make_unique<Slot>();
    row.slot->taskId = task.taskId;
    row.slot->place = new QWidget(row.detail);
    row.slot->place->setObjectName(u"portfolio.slot.task."_s + task.taskId);
    PelorinLayout::column(row.slot->place, 0);
    layout->addWidget(row.slot->place);
    static_cast<QVBoxLayout*>(row.frame->layout())->addWidget(row.detail);
    // Shows what the store holds now instead of leaving the slot blank until its next change.
    redrawSlot(*row.slot);
}

// Gives the link, a warning line or null, so callers test the result before adding it. A usable
// address takes precedence over the insecure mark.
QWidget* DeskPortfolioDetail::pullRequest(const DeskPortfolioTask& task, QWidget* parent)
{
    if (task.prURL) {
        auto* link = new DeskLinkButton(u"Pull request"_s, u"arrow.triangle.pull"_s, typeFace(13, QFont::Normal), parent);
        link->setObjectName(u"portfolio.pullRequest."_s + task.taskId);
        link->setToolTip(plainToolTip(task.prURL->toString()));
        // The address is copied because the task may be replaced while the button lives. The
        // services are held weakly: a button does not keep them alive, and a click after they are
        // gone does nothing.
        const QUrl url = *task.prURL;
        std::weak_ptr<DesktopServices> services = services_;
        connect(link, &QPushButton::clicked, link, [services, url] {
            // Only https addresses with a host ever reach here (DeskPortfolioLink).
            if (const auto desktop = services.lock())
                desktop->openUrl(url);
        });
        return link;
    }
    if (task.insecurePullRequest) {
        auto* warning = plainText(DeskPortfolioDetailState::insecurePullRequestLine(), 13, QFont::Normal,
                             PelorinColorRole::attention, parent);
        warning->setObjectName(u"portfolio.pullRequest.insecure."_s + task.taskId);
        return warning;
    }
    return nullptr;
}

void DeskPortfolioDetail::setTaskOpen(const QString& taskId, bool open)
{
    const auto found = rows_.find(taskId);
    // Remembered even when no row has this id; the task then opens as soon as a later build brings
    // it.
    if (open)
        open_.insert(taskId);
    else
        open_.erase(taskId);
    if (found != rows_.end()) {
        TaskRow& row = *found->second;
        // Ends the recursion. Opening a closed row from code calls setChecked(true), whose signal
        // enters this method again; there the header already matches, so the inner call fills the
        // detail and the outer fill returns early. On closing, the inner call clears the detail
        // and the outer one finds none.
        if (row.header->isChecked() != open)
            row.header->setChecked(open);
        if (open) {
            const auto task = std::ranges::find(inputs_.tasks, taskId, &DeskPortfolioTask::taskId);
            if (task != inputs_.tasks.end())
                fillTaskDetail(row, *task);
        } else if (row.detail) {
            // The slot goes first because it points into the detail. Clearing the pointer lets the
            // next opening build a fresh detail; an editor with an unsent choice goes away with
            // the old one.
            row.slot.reset();
            row.detail->deleteLater();
            row.detail = nullptr;
        }
    }
    followKeys();
}

QWidget* DeskPortfolioDetail::controlSlot(const std::optional<QString>& taskId) const
{
    // Without a task id the project's own slot is meant. A task that is unknown or closed has no
    // slot and gives null, as it does in editor().
    if (!taskId)
        return projectSlot_ ? projectSlot_->place : nullptr;
    const auto found = rows_.find(*taskId);
    return found != rows_.end() && found->second->slot ? found->second->slot->place : nullptr;
}

DeskPortfolioInlineEditor* DeskPortfolioDetail::editor(const std::optional<QString>& taskId) const
{
    if (!taskId)
        return projectSlot_ ? projectSlot_->editor : nullptr;
    const auto found = rows_.find(*taskId);
    return found != rows_.end() && found->second->slot ? found->second->slot->editor : nullptr;
}

void DeskPortfolioDetail::redrawSlots()
{
    if (projectSlot_)
        redrawSlot(*projectSlot_);
    for (auto& [id, row] : rows_) {
        if (row->slot)
            redrawSlot(*row->slot);
    }
}

void DeskPortfolioDetail::redrawSlot(Slot& slot)
{
    if (!store_)
        return;
    const DeskPortfolioSlotState state =
        DeskPortfolioDetailState::slot(DeskPortfolioDetailState::slotFacts(*store_, inputs_.project, slot.taskId));
    auto* layout = static_cast<QVBoxLayout*>(slot.place->layout());
    // A new identity (another read of the control) gives a new editor, with its selection reset.
    if (slot.editor && (!state.editor || slot.identity != state.identity)) {
        // Deleting at once also takes the editor out of the layout, so the old and the new one
        // never stand in the slot together.
        delete slot.editor;
        slot.editor = nullptr;
        slot.identity.reset();
    }
    if (state.editor) {
        if (slot.editor) {
            slot.editor->setModel(*state.editor);
        } else {
            // The callback holds copies and a guarded pointer, never the Slot: a rebuild destroys
            // the Slot while its editor may still be waiting for deletion.
            const std::optional<QString> taskId = slot.taskId;
            const QPointer<DeskPortfolioDetail> self(this);
            slot.editor = new DeskPortfolioInlineEditor(
                *state.editor,
                [self, taskId](const QString& value) {
                    if (self)
                        self->submit(taskId, value);
                },
                slot.place);
            slot.identity = state.identity;
            layout->addWidget(slot.editor);
        }
    }
    if (state.issue) {
        if (!slot.issue) {
            slot.issue = new PelorinText(QString(), typeFace(12, QFont::Normal), PelorinColorRole::attention, slot.place);
            slot.issue->setWrapping();
            layout->addWidget(slot.issue);
        }
        slot.issue->setText(*state.issue);
        slot.issue->setObjectName(u"portfolio.control.issue."_s +
                                  DeskPortfolioStore::controlKey(inputs_.project.host, inputs_.project.projectId,
                                                                 slot.taskId));
    } else if (slot.issue) {
        delete slot.issue;
        slot.issue = nullptr;
    }
    slot.place->setVisible(slot.editor || slot.issue);
}

namespace {

// Everything is taken by value, so it lives in the coroutine's own frame. References to the
// detail's members could dangle once submit() has returned and the detail is gone while the change
// is still under way.
QCoro::Task<> changeControl(QPointer<DeskPortfolioStore> store, Host host, QString projectId,
                            std::optional<QString> taskId, QString value)
{
    if (!store)
        co_return;
    co_await store->change(host, projectId, taskId, value);
}

} // namespace

// The computer and project are those shown at this moment; selecting another project during the
// wait does not redirect the change.
void DeskPortfolioDetail::submit(std::optional<QString> taskId, QString value)
{
    // The store reports the outcome; the detail neither waits for it nor cancels it.
    spawn(&changeControl, store_, inputs_.project.host, inputs_.project.projectId, std::move(taskId), std::move(value));
}

void DeskPortfolioDetail::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    // While hidden, followKeys() returns without doing anything, so keys that moved in the
    // meantime are caught up with here.
    followKeys();
}

void DeskPortfolioDetail::hideEvent(QHideEvent* event)
{
    QScrollArea::hideEvent(event);
    projectReload_.hide();
    taskReloads_.clear();
}

// Called after whatever can move a key: new inputs, a store change, a task opened or closed, the
// detail being shown.
void DeskPortfolioDetail::followKeys()
{
    if (!isVisible() || !store_)
        return;
    projectReload_.show(reloadKey());
    // An open row reads its own control; closed rows read nothing.
    for (auto it = taskReloads_.begin(); it != taskReloads_.end();) {
        if (open_.contains(it->first) && rows_.contains(it->first))
            ++it;
        else
            it = taskReloads_.erase(it);
    }
    for (const QString& taskId : open_) {
        if (!rows_.contains(taskId))
            continue;
        // The lookup creates an empty entry for a task seen for the first time. Later calls find
        // the same keyed task and just pass it the current key.
        auto& task = taskReloads_[taskId];
        if (!task)
            task = std::make_unique<DeskKeyedTask<QString>>([this, taskId](QString key, CancellationToken token) {
                return reloadTask(taskId, std::move(key), std::move(token));
            });
        task->show(DeskPortfolioDetailState::taskReloadKey(inputs_.project, taskId, store_->snapshot(), inputs_.now));
    }
}

QCoro::Task<> DeskPortfolioDetail::reload(QString key, CancellationToken token)
{
    static_cast<void>(key);
    const QPointer self(this);
    const QPointer<DeskPortfolioStore> store = store_;
    const QPointer<DeskProjectMemoryStore> memory = memoryStore_;
    // Copied before the first wait: by the time the control is read, inputs_ may describe another
    // project or the detail may be gone.
    const Host host = inputs_.project.host;
    const QString projectId = inputs_.project.projectId;
    // A named value, not a temporary in the co_await, for the reason given at
    // DeskProjectMemoryStore::ask().
    const std::optional<QString> noTask;
    if (store)
        co_await store->loadControl(host, projectId, noTask);
    // self comes first, as the detail may have been destroyed during the wait. The token matters
    // because load() selects its project in the memory store: an outdated run would switch the
    // memory back to the project left behind and clear what is shown.
    if (!self || token.isCancelled() || !memory)
        co_return;
    co_await memory->load(host, projectId);
}

QCoro::Task<> DeskPortfolioDetail::reloadTask(QString taskId, QString key, CancellationToken token)
{
    static_cast<void>(key);
    const QPointer<DeskPortfolioStore> store = store_;
    const Host host = inputs_.project.host;
    const QString projectId = inputs_.project.projectId;
    const std::optional<QString> task = taskId;
    if (!store || token.isCancelled())
        co_return;
    // The last step, and nothing after it touches the detail, so unlike reload() this needs no
    // guard for the detail itself.
    co_await store->loadControl(host, projectId, task);
}

} // namespace pelorin
