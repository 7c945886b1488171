/*
 * Draws a computer's recent runs and sessions, with links to the conversation, the project tasks
 * and the evidence behind a session. Snapshot, coordinator sessions, time, project and locale are
 * boiled down to one DashboardRecentWorkState, and the widgets are rebuilt only when that state
 * differs from the one drawn. The evidence sheet lives outside this cycle: it belongs to the
 * window, and its record is shared between the sections of one factory, so a section can be
 * replaced while the sheet is open.
 */
#include "desktop/machines/views/DashboardRecentWorkSection.h"

#include "design/DesignAccessibility.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinColors.h"
#include "design/PelorinDisclosure.h"
#include "design/PelorinLayout.h"
#include "design/PelorinSheetKeys.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"
#include "desktop/coordinator/DeskNavigation.h"
#include "desktop/conversation/views/WorkProvenanceSheet.h"
#include "desktop/support/DeskLinkButton.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

// A separator one pixel high. The colour is looked up at each paint, so a repaint after a change
// of appearance picks up the new one.
class RecentWorkRule : public QWidget {
public:
    explicit RecentWorkRule(QWidget* parent) : QWidget(parent)
    {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), PelorinColors::of(this, PelorinColorRole::separator));
    }
};

PelorinText* recentWorkText(const QString& text, int size, QFont::Weight weight, PelorinColorRole color,
                            const QString& name, QWidget* parent)
{
    auto* made = new PelorinText(text, PelorinTypography::font(size, weight), color, parent);
    made->setWrapping();
    made->setObjectName(name);
    return made;
}

} // namespace

// Without an `evidence` argument the section makes a record of its own, so `evidence_` is never
// null after construction and the methods use it without a test. The coordinator is kept by
// reference and must outlive the section.
DashboardRecentWorkSection::DashboardRecentWorkSection(DeskRecentWorkSite& coordinator,
                                                       DashboardStore::Snapshot snapshot, QDateTime now,
                                                       std::optional<QString> projectId, QWidget* parent,
                                                       std::shared_ptr<DashboardRecentWorkEvidence> evidence)
    : QWidget(parent), coordinator_(coordinator), snapshot_(std::move(snapshot)), now_(std::move(now)),
      projectId_(std::move(projectId)),
      evidence_(evidence ? std::move(evidence) : std::make_shared<DashboardRecentWorkEvidence>())
{
    setObjectName(u"dashboard.recentWork"_s);
    // The stack has to exist before the first redraw, which fills it.
    stack_ = PelorinLayout::column(this, 12);
    stack_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    // The sessions live in the coordinator; a button's own change is drawn on the next turn, never
    // under the button that made it.
    coordinator_.followChanges(this, [this] { redraws_.request(); });
    redraw();
}

// Makes one evidence record and gives it to each section the returned function creates. A section
// drawn later therefore still knows the sheet that an earlier one opened. The function refers to
// the coordinator and must not outlive it.
std::function<QWidget*(const DashboardStore::Snapshot&, const QDateTime&, const QString&, QWidget*)>
DashboardRecentWorkSection::factory(DeskRecentWorkSite& coordinator)
{
    auto evidence = std::make_shared<DashboardRecentWorkEvidence>();
    return [&coordinator, evidence](const DashboardStore::Snapshot& snapshot, const QDateTime& now,
                                    const QString& projectId, QWidget* parent) -> QWidget* {
        // An empty id means no project at all, so it becomes `nullopt` and not a filter on an
        // empty name.
        std::optional<QString> project;
        if (!projectId.isEmpty())
            project = projectId;
        return new DashboardRecentWorkSection(coordinator, snapshot, now, std::move(project), parent, evidence);
    };
}

// `QWidget::setLocale` is not virtual, so a call through a QWidget pointer bypasses this one and
// redraws nothing. `locale_` is set first because the redraw reads it.
void DashboardRecentWorkSection::setLocale(const QLocale& locale)
{
    locale_ = locale;
    QWidget::setLocale(locale);
    redraw();
}

// The record holds the dialog, and the sheet is a child of it. Null when no dialog is open.
WorkProvenanceSheet* DashboardRecentWorkSection::evidenceSheet() const
{
    return evidence_->sheet ? evidence_->sheet->findChild<WorkProvenanceSheet*>() : nullptr;
}

// Works out the state afresh and leaves the widgets alone when nothing changed, which keeps
// keyboard focus and opened details as they are. `now_` is the time given at construction; a
// redraw does not move it on.
void DashboardRecentWorkSection::redraw()
{
    DashboardRecentWorkState next = DashboardRecentWorkState::make(
        snapshot_, coordinator_.inventory().unifiedSessions(), now_, projectId_, locale_);
    // `drawn_` covers the first call: a new state that happens to equal the default `state_` would
    // otherwise leave the section without even its header.
    if (drawn_ && next == state_)
        return;
    state_ = std::move(next);
    drawn_ = true;
    build();
}

void DashboardRecentWorkSection::build()
{
    // Hiding the control that holds the keyboard would hand it to whatever follows in the window.
    keyboard_.take(*this, this);
    // `takeAt` hands over only the layout item, so the widget needs its own removal. It is hidden
    // at once, so it does not show beside its replacement, and deleted later, so a signal it is
    // still sending can finish. The old widgets thus remain children of the section for a while.
    while (QLayoutItem* item = stack_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    stack_->addWidget(header());
    // The limited and status notices belong to the reported runs and are left out with them. The
    // empty text and the sessions below do not depend on this test.
    if (state_.reportsWork) {
        for (const DashboardRecentWorkState::Work& work : state_.work) {
            stack_->addWidget(workRow(work));
            stack_->addWidget(new RecentWorkRule(this));
        }
        if (state_.limitedNotice)
            stack_->addWidget(recentWorkText(*state_.limitedNotice, 12, QFont::Normal, PelorinColorRole::textSecondary,
                                             u"dashboard.recentWork.limited"_s, this));
        if (state_.statusNotice)
            stack_->addWidget(recentWorkText(*state_.statusNotice, 12, QFont::Normal, PelorinColorRole::attention,
                                             u"dashboard.recentWork.status"_s, this));
    }
    if (state_.empty)
        stack_->addWidget(recentWorkText(*state_.empty, 12, QFont::Normal, PelorinColorRole::textSecondary,
                                         u"dashboard.recentWork.empty"_s, this));
    for (const DashboardRecentWorkState::Session& session : state_.sessions) {
        stack_->addWidget(sessionRow(session));
        stack_->addWidget(new RecentWorkRule(this));
    }
    // Comes last, when the new controls exist and can take the keyboard back.
    keyboard_.giveBack(*this);
}

QWidget* DashboardRecentWorkSection::header()
{
    auto* header = new QWidget(this);
    header->setObjectName(u"dashboard.recentWork.header"_s);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    // The column is laid on a plain holder widget, which `texts->parentWidget()` then returns as
    // the parent of both texts.
    auto* texts = PelorinLayout::column(new QWidget(header), 4);
    auto* title = recentWorkText(u"Recent work"_s, 17, QFont::DemiBold, PelorinColorRole::textPrimary,
                                 u"dashboard.recentWork.title"_s, texts->parentWidget());
    setAccessibleTreatment(title, AccessibleTreatment::heading);
    texts->addWidget(title);
    texts->addWidget(recentWorkText(state_.subtitle, 12, QFont::Normal, PelorinColorRole::textSecondary,
                                    u"dashboard.recentWork.subtitle"_s, texts->parentWidget()));
    row->addWidget(texts->parentWidget(), 1, Qt::AlignVCenter);
    auto* open = new QPushButton(u"Open conversation"_s, header);
    open->setObjectName(u"dashboard.recentWork.openConversation"_s);
    pelorinSecondaryAction(open);
    connect(open, &QPushButton::clicked, this, &DashboardRecentWorkSection::openConversation);
    row->addWidget(open, 0, Qt::AlignVCenter);
    return header;
}

QWidget* DashboardRecentWorkSection::workRow(const DashboardRecentWorkState::Work& work)
{
    auto* row = new QWidget(this);
    // The run's id makes the name distinct: `run-1` gives `dashboard.work.run-1`.
    row->setObjectName(u"dashboard.work."_s + work.id);
    auto* lines = PelorinLayout::column(row, 4);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(recentWorkText(work.title, 13, QFont::Medium, PelorinColorRole::textPrimary,
                                  u"dashboard.recentWork.runTitle"_s, row),
                   1, Qt::AlignVCenter);
    top->addWidget(recentWorkText(work.phase, 12, QFont::Normal, PelorinColorRole::textSecondary,
                                  u"dashboard.recentWork.phase"_s, row),
                   0, Qt::AlignVCenter);
    lines->addLayout(top);

    if (work.project) {
        lines->addWidget(recentWorkText(*work.project, 12, QFont::Normal, PelorinColorRole::textPrimary,
                                        u"dashboard.recentWork.project"_s, row));
        auto* tasks = new DeskLinkButton(u"View project tasks"_s, PelorinTypography::font(12, QFont::Normal), row);
        tasks->setObjectName(u"dashboard.recentWork.viewProjectTasks"_s);
        connect(tasks, &QPushButton::clicked, this, &DashboardRecentWorkSection::viewProjectTasks);
        lines->addWidget(tasks, 0, Qt::AlignLeft);
    }
    if (work.taskReference) {
        // Made without a parent because it is handed to the disclosure below as its content.
        auto* reference = new PelorinText(*work.taskReference, PelorinTypography::font(PelorinTextRole::mono),
                                          PelorinColorRole::textSecondary);
        reference->setObjectName(u"dashboard.recentWork.taskReference"_s);
        // Selectable by mouse and keyboard, so the reference can be copied.
        reference->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        auto* details = new PelorinDisclosure(u"Technical details"_s, reference, 8, row);
        details->setObjectName(u"dashboard.recentWork.technicalDetails"_s);
        details->setTitleFont(PelorinTypography::font(11, QFont::Normal));
        lines->addWidget(details);
    }
    lines->addWidget(recentWorkText(work.computer, 12, QFont::Normal, PelorinColorRole::textSecondary,
                                    u"dashboard.recentWork.computer"_s, row));
    lines->addWidget(recentWorkText(work.lastUpdated, 12, QFont::Normal, PelorinColorRole::textSecondary,
                                    u"dashboard.recentWork.lastUpdated"_s, row));
    return row;
}

QWidget* DashboardRecentWorkSection::sessionRow(const DashboardRecentWorkState::Session& session)
{
    auto* row = new QWidget(this);
    // All session rows share this name; it is the evidence link below that carries the
    // observation's id.
    row->setObjectName(u"dashboard.recentWork.session"_s);
    auto* lines = PelorinLayout::column(row, 4);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(recentWorkText(session.observation.title, 13, QFont::Medium, PelorinColorRole::textPrimary,
                                  u"dashboard.recentWork.sessionTitle"_s, row),
                   1, Qt::AlignTop);
    top->addWidget(recentWorkText(session.state, 12, QFont::Normal, PelorinColorRole::textSecondary,
                                  u"dashboard.recentWork.sessionState"_s, row),
                   0, Qt::AlignTop);
    lines->addLayout(top);
    lines->addWidget(recentWorkText(session.evidence, 12, QFont::Normal, PelorinColorRole::textSecondary,
                                    u"dashboard.recentWork.sessionEvidence"_s, row));

    auto* basis = new DeskLinkButton(u"What this is based on"_s, PelorinTypography::font(12, QFont::Normal), row);
    // `inspect` searches the window for exactly this name to return the keyboard when the sheet
    // closes, so the two spellings must stay the same.
    basis->setObjectName(u"dashboard.work.evidence."_s + session.observation.id);
    basis->setAccessibleName(session.evidenceLabel);
    // The observation is captured by copy, because `session` refers into `state_`, which the next
    // changed redraw replaces.
    connect(basis, &QPushButton::clicked, this,
            [this, observation = session.observation] { inspect(observation); });
    lines->addWidget(basis, 0, Qt::AlignLeft);
    return row;
}

// Opens the evidence sheet for one observation, closing any sheet already open, so the shared
// record tracks a single dialog.
void DashboardRecentWorkSection::inspect(const LeadWorkObservation& observation)
{
    // Must come before the new observation is stored. `reject` emits `finished` before it returns,
    // and the handler below then clears the record; in the other order it would wipe the new
    // entry.
    if (QDialog* open = evidence_->sheet)
        open->reject();
    evidence_->inspected = observation;

    // The window holds the sheet, not the section: the pane draws its sections afresh as the desk
    // changes, and the sheet stays until the owner closes it.
    auto* dialog = new QDialog(window());
    dialog->setObjectName(u"dashboard.work.evidenceSheet"_s);
    pelorinSheetKeys(dialog);
    dialog->setWindowTitle(u"What this is based on"_s);
    // Blocks only the window that holds the sheet, not the application's other windows.
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    // The sheet's close callback may be called when the dialog is already gone; the guarded
    // pointer then makes it do nothing.
    const QPointer<QDialog> guard(dialog);
    layout->addWidget(new WorkProvenanceSheet(
        observation,
        [guard] {
            if (guard)
                guard->accept();
        },
        dialog));
    // The pane may have drawn the row afresh while the sheet was open: the keyboard goes back to
    // the row's link as it is now, not to whatever followed the one that went.
    connect(dialog, &QDialog::finished, dialog,
            [evidence = evidence_, dialog, link = u"dashboard.work.evidence."_s + observation.id] {
                // This handler is tied to the dialog and captures the record, not the section, so
                // it still works when the section that opened the sheet has been replaced. A
                // dialog that is no longer the recorded one leaves the record and the focus alone.
                if (evidence->sheet != dialog)
                    return;
                evidence->sheet.clear();
                evidence->inspected.reset();
                if (QWidget* window = dialog->parentWidget()) {
                    // Several links can match, since a rebuilt row's old link is hidden but may
                    // still await deletion. The visibility test skips those, and the first visible
                    // one gets the keyboard. If the row is gone, the focus is not set here.
                    for (QPushButton* opener : window->findChildren<QPushButton*>(link)) {
                        if (opener->isVisible()) {
                            opener->setFocus(Qt::OtherFocusReason);
                            break;
                        }
                    }
                }
            });
    evidence_->sheet = dialog;
    // `open` returns at once, so what has to happen on closing is done in the `finished` handler
    // and not after this line.
    dialog->open();
}

// With a sheet open, accepting it is enough, because its `finished` handler clears the record.
// Without one no handler will run, so the observation is reset here.
void DashboardRecentWorkSection::dismissEvidence()
{
    if (QDialog* open = evidence_->sheet) {
        open->accept();
        return;
    }
    evidence_->inspected.reset();
}

void DashboardRecentWorkSection::openConversation()
{
    DeskLocation location;
    // Keeps the place the desk is at and only adds the assistant sheet to it.
    location.place = coordinator_.place();
    location.sheet = DeskSheet::assistant;
    coordinator_.go(location);
}

void DashboardRecentWorkSection::viewProjectTasks()
{
    // The tasks are the portfolio's; the project is not carried over.
    coordinator_.setWorkPane(DeskWorkPane::portfolio);
    coordinator_.setPlace(DeskPlace::work);
    coordinator_.setDeskSheet(std::nullopt);
}

} // namespace pelorin
