/*
 * Shows one project's memory and lets the owner add to it: the brief with its guardrails and
 * goals, a form, and the history. The store holds the content and the form's values; the view
 * keeps only its widgets, the open or closed state of the advanced fields and the goal statuses
 * picked but not yet recorded. build() makes the widgets once, and render() then fills and shows
 * or hides them from the store after each change. Edits go straight to the store, while button
 * presses start store operations that run on their own and report back through the store's change
 * signal. The rendering_ flag and blocked signals keep values written by render() from returning
 * as edits.
 */
#include "desktop/portfolio/views/DeskProjectMemoryView.h"

#include "client/core/IsoDateTime.h"
#include "client/core/async/TaskScope.h"
#include "design/DesignAccessibility.h"
#include "design/KeyedWidgets.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinColors.h"
#include "design/PelorinLayout.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"
#include "desktop/portfolio/DeskProjectMemoryStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace pelorin {
namespace {

using namespace Qt::StringLiterals;

QFont memoryFont(double size, QFont::Weight weight = QFont::Normal)
{
    return PelorinTypography::font(size, weight);
}

PelorinText* memoryHeading(const QString& text, QWidget* parent)
{
    auto* heading = new PelorinText(text, memoryFont(14, QFont::DemiBold), PelorinColorRole::textPrimary, parent);
    setAccessibleTreatment(heading, AccessibleTreatment::heading);
    return heading;
}

PelorinText* memoryLine(const QString& text, double size, PelorinColorRole color, QWidget* parent)
{
    auto* line = new PelorinText(text, memoryFont(size), color, parent);
    line->setWrapping();
    return line;
}

void memorySelectable(QLabel* label)
{
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

QString memoryRevisionTip(qint64 revision)
{
    // The revision is shown only in tooltips, for instance "Revision 7".
    return u"Revision "_s + QString::number(revision);
}

// The locale's long date without the weekday and with the month's short name: "Dec 17, 2026".
QString memoryAbbreviatedDate(const QDate& date, const QLocale& locale)
{
    QString format = locale.dateFormat(QLocale::LongFormat);
    // The longest form goes first, so the weekday takes its comma and space with it. "dddd, MMMM
    // d, yyyy" becomes "MMMM d, yyyy"; removing the bare "dddd" first would leave ", " at the
    // front.
    format.remove(u"dddd, "_s).remove(u"dddd "_s).remove(u"dddd"_s);
    // Four letters give the full month name and three the short one, while the order of day, month
    // and year stays the locale's. "dddd, d. MMMM yyyy" ends as "d. MMM yyyy".
    format.replace(u"MMMM"_s, u"MMM"_s);
    return locale.toString(date, format.trimmed());
}

// The editor's face: a raised rounded rectangle behind a text editor with its own background off.
class MemoryDraftFace : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath face;
        face.addRoundedRect(QRectF(rect()), 10, 10);
        painter.fillPath(face, PelorinColors::of(this, PelorinColorRole::raised));
    }
};

// Store operations started by one press each and left to run to their end: the view neither
// waits for them nor keeps them.
using MemoryOperation = QCoro::Task<> (DeskProjectMemoryStore::*)(Host, QString);

// The arguments are taken by value because the coroutine can outlive the click, and even the view,
// that started it. A store already gone when it starts makes it finish without doing anything.
QCoro::Task<> memoryRun(QPointer<DeskProjectMemoryStore> store, MemoryOperation operation, Host host, QString projectId)
{
    if (store)
        co_await (store.data()->*operation)(host, projectId);
}

// Separate from memoryRun() because setStatus() takes two more arguments. The goal is a copy, so
// the row may be updated or deleted while the operation waits.
QCoro::Task<> memorySetStatus(QPointer<DeskProjectMemoryStore> store, Host host, QString projectId,
                              DeskProjectGoal goal, QString status)
{
    if (store)
        co_await store->setStatus(host, projectId, goal, status);
}

} // namespace

// ---- one goal --------------------------------------------------------------------------------------

class DeskProjectMemoryView::GoalRow : public QWidget {
public:
    // Builds the row without filling goal_, so present() has to follow before the row is used. The
    // view reference stays valid because renderGoals() places the row inside the view's own
    // widgets.
    GoalRow(DeskProjectMemoryView& view, const DeskProjectGoal& goal) : view_(view)
    {
        auto* column = PelorinLayout::column(this, 4);
        text_ = memoryLine(goal.text, 13, PelorinColorRole::textPrimary, this);
        memorySelectable(text_);
        column->addWidget(text_);
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        status_ = new PelorinText(QString(), memoryFont(12), PelorinColorRole::textPrimary, this);
        row->addWidget(status_, 0, Qt::AlignVCenter);
        row->addSpacing(4);
        row->addWidget(new PelorinText(u"Status"_s, memoryFont(12), PelorinColorRole::textSecondary, this), 0,
                       Qt::AlignVCenter);
        picker_ = new QComboBox(this);
        picker_->setAccessibleName(u"Status"_s);
        picker_->setFixedWidth(125);
        // The label is for reading and the item data holds the raw status. "outstanding" is shown
        // as "Outstanding", but lookups and the store get the raw word.
        for (const QString& status : DeskProjectMemoryView::statuses())
            picker_->addItem(DeskProjectMemoryView::capitalised(status), status);
        row->addWidget(picker_, 0, Qt::AlignVCenter);
        record_ = new QPushButton(u"Record"_s, this);
        // goalPicker() finds a row by this name, so the prefix has to be the same in both places.
        record_->setObjectName(u"projectMemory.goal.record."_s + goal.id);
        pelorinSecondaryAction(record_);
        row->addWidget(record_, 0, Qt::AlignVCenter);
        row->addStretch(1);
        column->addLayout(row);

        // activated comes only from the owner's choice, not from setCurrentIndex(), so a refresh
        // is never taken for a pick.
        connect(picker_, &QComboBox::activated, this, [this](int index) {
            view_.pickStatus(goal_.id, picker_->itemData(index).toString());
        });
        connect(record_, &QPushButton::clicked, this, [this] { view_.recordStatus(goal_, pickerValue()); });
    }

    void present(const DeskProjectGoal& goal, bool busy)
    {
        // goal_ has to be set before pickerValue() is called, because that looks up the pick by
        // goal_.id and falls back to goal_.status.
        goal_ = goal;
        text_->setText(goal.text);
        status_->setText(DeskProjectMemoryView::capitalised(goal.status));
        const QString value = pickerValue();
        const QSignalBlocker blocker(picker_);
        // A status that isn't in the list gives index -1, which leaves the picker blank instead of
        // showing a wrong status.
        picker_->setCurrentIndex(picker_->findData(value));
        // There is something to record only when the picker differs from the goal. A goal in
        // "review" with "outstanding" picked enables the button; once the store reports
        // "outstanding" the two match and it is disabled again.
        record_->setEnabled(!busy && value != goal.status);
    }

    // What the picker shows: the owner's pick, else the goal's own status.
    QString pickerValue() const
    {
        const auto& picked = view_.goalStatuses();
        const auto found = picked.find(goal_.id);
        return found != picked.end() ? found->second : goal_.status;
    }

    QComboBox* picker() const { return picker_; }
    QPushButton* record() const { return record_; }

private:
    DeskProjectMemoryView& view_;
    DeskProjectGoal goal_;
    PelorinText* text_;
    PelorinText* status_;
    QComboBox* picker_;
    QPushButton* record_;
};

// ---- one history entry -----------------------------------------------------------------------------

class DeskProjectMemoryView::EntryBlock : public QWidget {
public:
    explicit EntryBlock(QWidget* parent = nullptr) : QWidget(parent)
    {
        auto* column = PelorinLayout::column(this, 3);
        line_ = memoryLine(QString(), 12, PelorinColorRole::textSecondary, this);
        column->addWidget(line_);
        text_ = memoryLine(QString(), 13, PelorinColorRole::textPrimary, this);
        memorySelectable(text_);
        column->addWidget(text_);
        // The loop goes over the addresses of the three members, so it can assign each pointer and
        // give all three the same monospaced, wrapping and selectable setup.
        for (PelorinText** detail : {&task_, &commit_, &links_}) {
            *detail = new PelorinText(QString(), PelorinTextRole::mono, PelorinColorRole::textPrimary, this);
            (*detail)->setWrapping();
            memorySelectable(*detail);
            column->addWidget(*detail);
        }
    }

    void present(const DeskProjectMemoryEntry& entry)
    {
        line_->setText(DeskProjectMemoryView::historyLine(entry));
        line_->setToolTip(memoryRevisionTip(entry.revision));
        text_->setText(entry.text);
        task_->setText(entry.taskId ? u"Task "_s + *entry.taskId : QString());
        // A missing task, commit or link list hides its line, so the column leaves no gap for it.
        // Blocks are reused for updated entries, so visibility is set both ways each time.
        task_->setVisible(entry.taskId.has_value());
        commit_->setText(entry.commitSha ? u"Commit "_s + *entry.commitSha : QString());
        commit_->setVisible(entry.commitSha.has_value());
        QStringList links;
        for (const QString& link : entry.evidence)
            links.push_back(link);
        links_->setText(u"Links "_s + links.join(u", "_s));
        links_->setVisible(!entry.evidence.empty());
    }

private:
    PelorinText* line_;
    PelorinText* text_;
    PelorinText* task_;
    PelorinText* commit_;
    PelorinText* links_;
};

// ---- the widgets -----------------------------------------------------------------------------------

struct DeskProjectMemoryView::Parts {
    // The raw pointers are null until build() sets them, and Qt's parent widgets own what they
    // point to. The KeyedWidgets members map a goal id or revision to its widget, so a refresh can
    // update widgets in place.
    PelorinText* title = nullptr;
    QPushButton* refresh = nullptr;
    PelorinText* issue = nullptr;
    PelorinText* noBrief = nullptr;
    QWidget* brief = nullptr;
    PelorinText* original = nullptr;
    PelorinText* required = nullptr;
    QWidget* guardrails = nullptr;
    QVBoxLayout* guardrailLines = nullptr;
    KeyedWidgets<PelorinText> guardrailTexts;
    PelorinText* noGoals = nullptr;
    QWidget* goals = nullptr;
    QVBoxLayout* goalRows = nullptr;
    KeyedWidgets<GoalRow> goalWidgets;
    QPushButton* olderGoals = nullptr;
    PelorinText* formHeading = nullptr;
    QCheckBox* enforce = nullptr;
    QWidget* kindRow = nullptr;
    QComboBox* kind = nullptr;
    QToolButton* advancedToggle = nullptr;
    QWidget* advanced = nullptr;
    QLineEdit* task = nullptr;
    QLineEdit* commit = nullptr;
    QPlainTextEdit* links = nullptr;
    QPlainTextEdit* draft = nullptr;
    QPushButton* save = nullptr;
    QWidget* history = nullptr;
    QVBoxLayout* historyEntries = nullptr;
    KeyedWidgets<EntryBlock> entryWidgets;
    QPushButton* olderHistory = nullptr;
};

DeskProjectMemoryView::DeskProjectMemoryView(DeskPortfolioProject project, DeskProjectMemoryStore& store,
                                             QWidget* parent)
    : QWidget(parent),
      project_(std::move(project)),
      store_(&store),
      redraw_(this, [this] { render(); }),
      parts_(std::make_unique<Parts>())
{
    setObjectName(u"projectMemory.section"_s);
    // The order matters: render() writes through the pointers that build() sets, and the first
    // render shows what the store already holds before any change is announced.
    build();
    connect(&store, &DeskProjectMemoryStore::changed, this, [this] { redraw_.request(); });
    render();
}

// Defined here because Parts is a complete type only in this file, and destroying the unique_ptr
// needs that.
DeskProjectMemoryView::~DeskProjectMemoryView() = default;

void DeskProjectMemoryView::setProject(DeskPortfolioProject project)
{
    // No redraw is needed, because the drawn content comes from the store. The project supplies
    // the host and id for store operations, which read them at the moment of the press.
    project_ = std::move(project);
}

const std::vector<QString>& DeskProjectMemoryView::kinds()
{
    // These raw words are what the store receives through the picker's item data. The owner sees
    // them capitalised.
    static const std::vector<QString> all{u"goal"_s,       u"scope"_s,        u"guardrail"_s,
                                          u"acceptance"_s, u"architecture"_s, u"history"_s};
    return all;
}

const std::vector<QString>& DeskProjectMemoryView::statuses()
{
    return DeskProjectMemoryStore::statuses();
}

QString DeskProjectMemoryView::capitalised(const QString& text)
{
    // The text is lowered first, so only the first letter of each word ends up large: "scope
    // CHANGE" becomes "Scope Change". Only white space starts a new word, so "scope_change" would
    // become "Scope_change".
    QString out = text.toLower();
    bool start = true;
    for (QChar& c : out) {
        if (c.isSpace()) {
            start = true;
        } else if (start) {
            c = c.toUpper();
            start = false;
        }
    }
    return out;
}

QString DeskProjectMemoryView::historyLine(const DeskProjectMemoryEntry& entry, const QLocale& locale,
                                           const QTimeZone& zone)
{
    QString label;
    // The first two kinds have fixed labels. The general rule would turn "goal_status" into "Goal
    // Status" and "original" into just "Original". An entry without a kind is called "Change" so
    // the line doesn't start with a bare separator.
    if (entry.kind == u"original")
        label = u"Original scope"_s;
    else if (entry.kind == u"goal_status")
        label = u"Goal status"_s;
    else if (entry.kind.isEmpty())
        label = u"Change"_s;
    else
        label = capitalised(QString(entry.kind).replace(u'_', u' '));

    // Any source that starts with "owner:" gets the same fixed words, whatever follows the colon.
    // Others, such as "agent:builder", are shown as they are.
    const QString author = entry.source.startsWith(u"owner:") ? u"Added from Pelorin Desk"_s : entry.source;

    // A time that can't be parsed is shown exactly as received, so the entry doesn't lose it.
    QString time = entry.at;
    if (const auto moment = parseIsoDateTime(entry.at)) {
        // The zone is applied before the date and time are split, because it can change the day:
        // 23:30 UTC is 00:30 on the next day at UTC+1.
        const QDateTime local = moment->toTimeZone(zone);
        time = memoryAbbreviatedDate(local.date(), locale) + u", "_s +
               locale.toString(local.time(), QLocale::ShortFormat);
    }
    return label + u" \u00B7 "_s + author + u" \u00B7 "_s + time;
}

void DeskProjectMemoryView::build()
{
    // Makes every fixed widget once, in reading order, whether or not it applies yet. Which ones
    // show depends on the memory and is left to render(); only the advanced fields are shown and
    // hidden by their own toggle.
    Parts& p = *parts_;
    auto* column = PelorinLayout::column(this, 12);
    column->setAlignment(Qt::AlignTop);

    // Header.
    auto* header = new QHBoxLayout;
    p.title = new PelorinText(u"Project Brief & Goals"_s, memoryFont(17, QFont::DemiBold),
                              PelorinColorRole::textPrimary, this);
    setAccessibleTreatment(p.title, AccessibleTreatment::heading);
    header->addWidget(p.title, 0, Qt::AlignVCenter);
    header->addStretch(1);
    p.refresh = new QPushButton(u"Refresh"_s, this);
    p.refresh->setObjectName(u"projectMemory.refresh"_s);
    pelorinSecondaryAction(p.refresh);
    header->addWidget(p.refresh, 0, Qt::AlignVCenter);
    column->addLayout(header);

    p.issue = memoryLine(QString(), 13, PelorinColorRole::attention, this);
    p.issue->setObjectName(u"projectMemory.issue"_s);
    column->addWidget(p.issue);

    // The brief.
    p.noBrief = memoryLine(u"No Project Brief has been recorded for this project."_s, 13,
                           PelorinColorRole::textSecondary, this);
    column->addWidget(p.noBrief);

    // Everything that needs an existing memory sits in this one widget, so render() can hide it
    // with a single call.
    p.brief = new QWidget(this);
    auto* brief = PelorinLayout::column(p.brief, 12);
    brief->addWidget(memoryHeading(u"Original scope"_s, p.brief));
    p.original = memoryLine(QString(), 13, PelorinColorRole::textPrimary, p.brief);
    p.original->setObjectName(u"projectMemory.original"_s);
    memorySelectable(p.original);
    brief->addWidget(p.original);
    p.required = memoryLine(u"Required for future work on this project"_s, 12, PelorinColorRole::attention, p.brief);
    brief->addWidget(p.required);

    p.guardrails = new QWidget(p.brief);
    auto* guardrails = PelorinLayout::column(p.guardrails, 12);
    guardrails->addWidget(memoryHeading(u"Guardrails"_s, p.guardrails));
    // The lines get a list of their own inside the section. The layout that the keyed widgets are
    // placed in then holds nothing but them, and the heading stays outside it.
    auto* guardrailList = new QWidget(p.guardrails);
    p.guardrailLines = PelorinLayout::column(guardrailList, 12);
    guardrails->addWidget(guardrailList);
    brief->addWidget(p.guardrails);

    brief->addWidget(memoryHeading(u"Goals"_s, p.brief));
    p.noGoals = memoryLine(u"No goals recorded."_s, 13, PelorinColorRole::textSecondary, p.brief);
    brief->addWidget(p.noGoals);
    p.goals = new QWidget(p.brief);
    p.goalRows = PelorinLayout::column(p.goals, 12);
    brief->addWidget(p.goals);
    p.olderGoals = new QPushButton(u"Older goals"_s, p.brief);
    p.olderGoals->setObjectName(u"projectMemory.olderGoals"_s);
    pelorinSecondaryAction(p.olderGoals);
    brief->addWidget(p.olderGoals, 0, Qt::AlignLeft);
    column->addWidget(p.brief);

    // The form.
    p.formHeading = memoryHeading(QString(), this);
    column->addWidget(p.formHeading);

    p.enforce = new QCheckBox(u"Require this brief for future work on this project"_s, this);
    p.enforce->setFont(memoryFont(13));
    column->addWidget(p.enforce, 0, Qt::AlignLeft);

    p.kindRow = new QWidget(this);
    auto* kindLine = new QHBoxLayout(p.kindRow);
    kindLine->setContentsMargins(0, 0, 0, 0);
    kindLine->setSpacing(8);
    kindLine->addWidget(new PelorinText(u"Addition"_s, memoryFont(13), PelorinColorRole::textPrimary, p.kindRow));
    p.kind = new QComboBox(p.kindRow);
    p.kind->setAccessibleName(u"Addition"_s);
    p.kind->setFixedWidth(180);
    for (const QString& kind : kinds())
        p.kind->addItem(capitalised(kind), kind);
    kindLine->addWidget(p.kind);
    kindLine->addStretch(1);
    column->addWidget(p.kindRow);

    auto* advancedGroup = new QWidget(this);
    auto* advancedColumn = PelorinLayout::column(advancedGroup, 0);
    p.advancedToggle = new QToolButton(advancedGroup);
    p.advancedToggle->setText(u"Advanced"_s);
    p.advancedToggle->setAccessibleName(u"Advanced"_s);
    p.advancedToggle->setFont(memoryFont(13));
    p.advancedToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    p.advancedToggle->setAutoRaise(true);
    // The arrow points right while the fields are closed, which matches their hidden start below.
    // The toggle's handler changes both together.
    p.advancedToggle->setArrowType(Qt::RightArrow);
    advancedColumn->addWidget(p.advancedToggle, 0, Qt::AlignLeft);
    p.advanced = new QWidget(advancedGroup);
    auto* advanced = PelorinLayout::column(p.advanced, 6);
    advanced->setContentsMargins(0, 6, 0, 0);
    advanced->addWidget(memoryLine(
        u"Optional. These tie this entry to the work it came from: the task, the commit, or supporting links. "
        u"Leave them empty if you don\u2019t have them."_s,
        12, PelorinColorRole::textSecondary, p.advanced));
    p.task = new QLineEdit(p.advanced);
    p.task->setPlaceholderText(u"Link to a task (optional)"_s);
    p.task->setAccessibleName(u"Link to a task (optional)"_s);
    p.task->setFont(memoryFont(13));
    advanced->addWidget(p.task);
    p.commit = new QLineEdit(p.advanced);
    p.commit->setPlaceholderText(u"Commit (optional)"_s);
    p.commit->setAccessibleName(u"Commit (optional)"_s);
    p.commit->setFont(memoryFont(13));
    advanced->addWidget(p.commit);
    p.links = new QPlainTextEdit(p.advanced);
    p.links->setPlaceholderText(u"Supporting links, one per line (optional)"_s);
    p.links->setAccessibleName(u"Supporting links, one per line (optional)"_s);
    p.links->setFont(memoryFont(13));
    // Tab moves to the next field instead of inserting a tab character, so the form can be walked
    // through by keyboard.
    p.links->setTabChangesFocus(true);
    p.links->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    advanced->addWidget(p.links);
    p.advanced->setVisible(false);
    advancedColumn->addWidget(p.advanced);
    column->addWidget(advancedGroup);

    auto* face = new MemoryDraftFace(this);
    auto* faceColumn = PelorinLayout::column(face, 0);
    faceColumn->setContentsMargins(8, 8, 8, 8);
    p.draft = new QPlainTextEdit(face);
    p.draft->setObjectName(u"projectMemory.draft"_s);
    p.draft->setFrameShape(QFrame::NoFrame);
    p.draft->setTabChangesFocus(true);
    p.draft->setFont(memoryFont(13));
    // Both the viewport's fill and the palette's base colour are turned off, so the rounded face
    // behind the editor shows through.
    p.draft->viewport()->setAutoFillBackground(false);
    QPalette clear = p.draft->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    p.draft->setPalette(clear);
    faceColumn->addWidget(p.draft);
    column->addWidget(face);

    p.save = new QPushButton(this);
    p.save->setObjectName(u"projectMemory.save"_s);
    pelorinPrimaryAction(p.save);
    column->addWidget(p.save, 0, Qt::AlignLeft);

    // History.
    p.history = new QWidget(this);
    auto* history = PelorinLayout::column(p.history, 12);
    history->addWidget(memoryHeading(u"History"_s, p.history));
    auto* entries = new QWidget(p.history);
    p.historyEntries = PelorinLayout::column(entries, 12);
    history->addWidget(entries);
    p.olderHistory = new QPushButton(u"Older history"_s, p.history);
    pelorinSecondaryAction(p.olderHistory);
    history->addWidget(p.olderHistory, 0, Qt::AlignLeft);
    column->addWidget(p.history);

    // What the owner does.
    connect(p.refresh, &QPushButton::clicked, this, [this] {
        // The handler only starts the load. Its outcome reaches the view through the store's
        // change signal, which requests a render.
        spawn(&memoryRun, store_, &DeskProjectMemoryStore::load, project_.host, project_.projectId);
    });
    connect(p.olderGoals, &QPushButton::clicked, this, [this] {
        spawn(&memoryRun, store_, &DeskProjectMemoryStore::loadMoreGoals, project_.host, project_.projectId);
    });
    connect(p.olderHistory, &QPushButton::clicked, this, [this] {
        spawn(&memoryRun, store_, &DeskProjectMemoryStore::loadMore, project_.host, project_.projectId);
    });
    connect(p.save, &QPushButton::clicked, this, [this] {
        spawn(&memoryRun, store_, &DeskProjectMemoryStore::save, project_.host, project_.projectId);
    });
    connect(p.advancedToggle, &QToolButton::clicked, this, [this] {
        // isVisibleTo() tells whether the fields are open even while the view itself is hidden.
        // isVisible() would then report open fields as closed.
        const bool open = !parts_->advanced->isVisibleTo(this);
        parts_->advancedToggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        parts_->advanced->setVisible(open);
    });
    // clicked is used instead of toggled because setChecked() in render() emits toggled as well
    // and would send the store its own value back.
    connect(p.enforce, &QCheckBox::clicked, this, [this](bool on) {
        if (store_)
            store_->setEnforce(on);
    });
    connect(p.kind, &QComboBox::activated, this, [this](int index) {
        if (store_)
            store_->setKind(parts_->kind->itemData(index).toString());
    });
    // textEdited is emitted for typing but not for setText(), so the line fields need no check of
    // rendering_.
    connect(p.task, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (store_)
            store_->setTaskId(text);
    });
    connect(p.commit, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (store_)
            store_->setCommitSha(text);
    });
    connect(p.links, &QPlainTextEdit::textChanged, this, [this] {
        // The height has to follow the text whoever changed it, so this runs before the check
        // below.
        fitEvidence();
        // A plain text editor has no signal for the owner's edits alone; setPlainText() emits
        // textChanged too. The flag keeps a value that render() just wrote from going back to the
        // store as an edit.
        if (!rendering_ && store_)
            store_->setEvidenceRefs(parts_->links->toPlainText());
    });
    connect(p.draft, &QPlainTextEdit::textChanged, this, [this] {
        fitDraft();
        if (!rendering_ && store_)
            store_->setDraft(parts_->draft->toPlainText());
    });
    // Empty editors haven't emitted textChanged yet, so their first heights are set by hand.
    fitEvidence();
    fitDraft();
}

void DeskProjectMemoryView::pickStatus(const QString& goalId, const QString& status)
{
    // The pick is kept by goal id and replaces an earlier one for that goal. It stays in the view
    // until Record is pressed, and redrawing the goals updates that button.
    goalStatuses_[goalId] = status;
    renderGoals();
}

void DeskProjectMemoryView::recordStatus(const DeskProjectGoal& goal, const QString& status)
{
    spawn(&memorySetStatus, store_, project_.host, project_.projectId, goal, status);
}

void DeskProjectMemoryView::render()
{
    if (!store_)
        return;
    const DeskProjectMemoryStore& store = *store_;
    Parts& p = *parts_;
    // Set before the first editor is written and cleared at the end. No path returns in between;
    // otherwise later typing in the two plain text editors would be ignored.
    rendering_ = true;
    const auto& memory = store.memory();

    p.title->setToolTip(memory ? memoryRevisionTip(memory->revision) : u"Project Brief & Goals"_s);

    p.issue->setText(store.issue().value_or(QString()));
    p.issue->setVisible(store.issue().has_value());

    // Three cases: before the first load neither part shows, after a load without a memory this
    // line does, and with a memory the brief does. An unread project is thus never described as
    // having no brief.
    p.noBrief->setVisible(!memory && store.loaded());
    p.brief->setVisible(memory.has_value());
    if (memory) {
        p.original->setText(memory->original.text);
        p.required->setVisible(memory->enforce);
        p.guardrails->setVisible(!store.guardrails().empty());
        // The revision is the key. The second function updates a line that already exists and the
        // third makes one for a new key, so a refresh doesn't recreate the lines, or drop text
        // selected in them, without need.
        p.guardrailTexts.show(
            store.guardrails(), [](const DeskProjectMemoryEntry& entry) { return QString::number(entry.revision); },
            [](PelorinText& line, const DeskProjectMemoryEntry& entry) {
                line.setText(entry.text);
                line.setToolTip(memoryRevisionTip(entry.revision));
            },
            [&p](const DeskProjectMemoryEntry& entry) {
                auto* line = memoryLine(entry.text, 13, PelorinColorRole::textPrimary, p.guardrails);
                memorySelectable(line);
                line->setToolTip(memoryRevisionTip(entry.revision));
                return line;
            });
        p.guardrailTexts.placeIn(*p.guardrailLines);
        p.noGoals->setVisible(store.goals().empty());
        p.olderGoals->setVisible(store.goalsHasMore());
    }
    // Runs without a memory too, so goal rows follow the store's list even when the brief is
    // hidden.
    renderGoals();

    p.formHeading->setText(memory ? u"Add to project memory"_s : u"Create original scope"_s);
    p.draft->setAccessibleName(p.formHeading->text());
    // The requirement can be chosen only while creating the brief. Once a memory exists, the brief
    // shows it as a line of text and the kind picker takes this box's place.
    p.enforce->setVisible(!memory);
    p.enforce->setChecked(store.enforce());
    p.kindRow->setVisible(memory.has_value());
    {
        const QSignalBlocker blocker(p.kind);
        p.kind->setCurrentIndex(p.kind->findData(store.kind()));
    }
    // A field keeps its cursor unless its text really changed under it.
    if (p.task->text() != store.taskId())
        p.task->setText(store.taskId());
    if (p.commit->text() != store.commitSha())
        p.commit->setText(store.commitSha());
    if (p.links->toPlainText() != store.evidenceRefs())
        p.links->setPlainText(store.evidenceRefs());
    // setPlainText() moves the cursor to the start and clears the undo history. While the owner
    // types, the store already holds the same text, so the editor is left alone.
    if (p.draft->toPlainText() != store.draft())
        p.draft->setPlainText(store.draft());

    p.save->setText(memory ? u"Append change"_s : u"Save original scope"_s);
    // Saving needs a finished load, because only then is it known whether this creates a brief or
    // appends to one. It also needs an idle store and a draft with more in it than spaces and line
    // breaks.
    p.save->setEnabled(store.loaded() && !store.busy() && !store.draft().trimmed().isEmpty());

    renderHistory();
    rendering_ = false;
}

void DeskProjectMemoryView::renderGoals()
{
    // pickStatus() comes here without going through render(), so the store is checked again.
    if (!store_)
        return;
    Parts& p = *parts_;
    const bool busy = store_->busy();
    p.goalWidgets.show(
        store_->goals(), [](const DeskProjectGoal& goal) { return goal.id; },
        [busy](GoalRow& row, const DeskProjectGoal& goal) { row.present(goal, busy); },
        [this, busy, &p](const DeskProjectGoal& goal) {
            auto* row = new GoalRow(*this, goal);
            // The constructor takes no parent widget, so the row is given one here, before
            // placeIn() puts it in the layout.
            row->setParent(p.goals);
            row->present(goal, busy);
            return row;
        });
    p.goalWidgets.placeIn(*p.goalRows);
}

void DeskProjectMemoryView::renderHistory()
{
    Parts& p = *parts_;
    // The store isn't checked here: render() has done so before it calls this.
    const auto& history = store_->history();
    p.history->setVisible(!history.empty());
    p.entryWidgets.show(
        history, [](const DeskProjectMemoryEntry& entry) { return QString::number(entry.revision); },
        [](EntryBlock& block, const DeskProjectMemoryEntry& entry) { block.present(entry); },
        [&p](const DeskProjectMemoryEntry& entry) {
            auto* block = new EntryBlock(p.history);
            block->present(entry);
            return block;
        });
    p.entryWidgets.placeIn(*p.historyEntries);
    // The button needs both a shown history and a position from which older entries can be read.
    p.olderHistory->setVisible(!history.empty() && store_->nextHistoryBefore().has_value());
}

void DeskProjectMemoryView::fitEvidence()
{
    // Grows from one line to three with its text.
    QPlainTextEdit* links = parts_->links;
    const int line = links->fontMetrics().lineSpacing();
    // A plain text document gives its height in lines, not pixels, and wrapped lines count. With a
    // line spacing of 16, a margin of 4 and a frame of 1, five lines are limited to three: 48 + 8
    // + 2 = 58.
    const int lines = std::clamp(int(links->document()->size().height()), 1, 3);
    const int frame = int(links->document()->documentMargin() * 2) + links->frameWidth() * 2;
    links->setFixedHeight(lines * line + frame);
}

void DeskProjectMemoryView::fitDraft()
{
    // At least 88 high with its padding, growing with the text up to twelve lines, then scrolling.
    QPlainTextEdit* draft = parts_->draft;
    const int line = draft->fontMetrics().lineSpacing();
    const int lines = std::clamp(int(draft->document()->size().height()), 1, 12);
    const int frame = int(draft->document()->documentMargin() * 2) + draft->frameWidth() * 2;
    // The face adds 8 above and below, so the editor's own minimum is 72. With a line spacing of
    // 16, a margin of 4 and no frame, one line needs 24 and gets 72, five lines get 88, and twenty
    // are limited to twelve and get 200.
    draft->setFixedHeight(std::max(88 - 2 * 8, lines * line + frame));
}

QPlainTextEdit* DeskProjectMemoryView::draftEditor() const { return parts_->draft; }
QPushButton* DeskProjectMemoryView::saveButton() const { return parts_->save; }
QCheckBox* DeskProjectMemoryView::enforceSwitch() const { return parts_->enforce; }
QComboBox* DeskProjectMemoryView::kindPicker() const { return parts_->kind; }
QToolButton* DeskProjectMemoryView::advancedToggle() const { return parts_->advancedToggle; }
QLineEdit* DeskProjectMemoryView::taskField() const { return parts_->task; }
QLineEdit* DeskProjectMemoryView::commitField() const { return parts_->commit; }
QPlainTextEdit* DeskProjectMemoryView::linksField() const { return parts_->links; }
QPushButton* DeskProjectMemoryView::olderHistoryButton() const { return parts_->olderHistory; }
PelorinText* DeskProjectMemoryView::titleText() const { return parts_->title; }

QComboBox* DeskProjectMemoryView::goalPicker(const QString& goalId) const
{
    for (GoalRow* row : parts_->goalWidgets.shown()) {
        // The row is recognised by its Record button's name, which contains the goal id. A goal
        // that isn't shown gives null.
        if (row->record()->objectName() == u"projectMemory.goal.record."_s + goalId)
            return row->picker();
    }
    return nullptr;
}

} // namespace pelorin
