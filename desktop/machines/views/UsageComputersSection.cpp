/*
 * Shows the connected computer and, in an advanced group, the other registered computers with
 * buttons to edit, verify and measure them. setReading builds a state from the reading and the
 * frame's own state, and setState rebuilds the body through makeConnected, makeOthers and makeRow
 * when something shown has changed. The host records are kept beside the state in hosts_, and a
 * button looks its record up there by id when clicked. Long-running work gets callbacks from
 * runSections that hold the frame weakly, so a run can finish after the frame is gone.
 */
#include "desktop/machines/views/UsageComputersSection.h"

#include "design/DesktopNotice.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinChip.h"
#include "design/PelorinDisclosure.h"
#include "design/PelorinLayout.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"
#include "design/SymbolTable.h"
#include "desktop/machines/views/UsageSectionWidgets.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QPushButton>
#include <QVBoxLayout>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

// Stands in for a refresh when the frame no longer exists. Having co_return makes it a coroutine
// that finishes without waiting, so a caller can await the result in either case.
QCoro::Task<> nothingToRead()
{
    co_return;
}

PelorinChip::Tone chipTone(ComputeHostText::Tone tone)
{
    // Anything short of available asks for the owner's attention here.
    return tone == ComputeHostText::Tone::success ? PelorinChip::Tone::success : PelorinChip::Tone::attention;
}

} // namespace

UsageComputersSection::UsageComputersSection(DashboardMachineSections& frame, QWidget* parent)
    : DashboardMachineSection(parent), frame_(&frame)
{
    setObjectName(u"dashboard.computers"_s);
    setFont(PelorinTypography::font(12, QFont::Normal));
    column_ = PelorinLayout::column(this, 12);
    auto* heading = new QHBoxLayout;
    heading->setContentsMargins(0, 0, 0, 0);
    heading->addWidget(DashboardMachineSections::sectionTitle(QString::fromLatin1(UsageComputersSectionTexts::title),
                                                              QString::fromLatin1(UsageComputersSectionTexts::detail),
                                                              this));
    heading->addStretch(1);
    column_->addLayout(heading);
}

DashboardMachineSectionFactory UsageComputersSection::factory()
{
    return [](DashboardMachineSections& frame, QWidget* parent) -> DashboardMachineSection* {
        return new UsageComputersSection(frame, parent);
    };
}

// Each callback checks the weak pointer anew when it is called, so a run holding them sees the
// frame vanish as an empty answer: no state, no access, no target. Nothing here captures the
// section, which may be destroyed while a run is under way.
UsageComputerRunSections UsageComputersSection::runSections(DashboardMachineSections& frame)
{
    const QPointer<DashboardMachineSections> f(&frame);
    UsageComputerRunSections out;
    out.state = [f]() -> DashboardMachineSectionsState* { return f ? &f->state() : nullptr; };
    out.readingAccess = [f]() -> std::optional<QString> {
        // A frame that has not read anything yet answers the same as one that is gone.
        if (!f || !f->store().snapshot())
            return std::nullopt;
        return f->store().snapshot()->access;
    };
    out.target = [f]() -> std::optional<UsageComputerRunTarget> {
        if (!f)
            return std::nullopt;
        // Asked for once, so that host, token, transport and the current flag all describe the
        // same selection even if it changes later.
        std::optional<DashboardMachineAccess> access = f->selectedAccess();
        if (!access)
            return std::nullopt;
        return UsageComputerRunTarget{access->host, access->token, access->transport, access->isCurrent};
    };
    out.changed = [f] {
        if (f)
            f->stateChanged();
    };
    // Both branches must yield a task, hence the finished one when there is no frame.
    out.refresh = [f]() -> QCoro::Task<> { return f ? f->refresh() : nothingToRead(); };
    return out;
}

void UsageComputersSection::setReading(const DashboardStore::Snapshot& snapshot, const QDateTime& now)
{
    // The state depends on the frame's own part as well as on the reading, so without a frame
    // there is nothing to build and the last drawing stays.
    if (!frame_)
        return;
    // Stays empty when the reading has no overview. setState then clears the stored records, and
    // buttons still on screen find no host to act on.
    std::vector<ComputeHost> hosts;
    if (snapshot.overview)
        hosts = snapshot.overview->computers.rows;
    setState(UsageComputersSectionState::make(snapshot, frame_->state(), now), hosts);
}

void UsageComputersSection::setState(const UsageComputersSectionState& state,
                                     const std::vector<ComputeHost>& hosts)
{
    // The actions take the record as last read, also when nothing shown of it changed.
    hosts_ = hosts;
    // The frame owns this flag, and code outside the section can set it. Comparing it with the
    // group on screen forces a redraw when the flag was changed elsewhere although the state is
    // equal. A toggle made by hand writes the flag first, so the two agree and no redraw follows.
    const bool expanded = frame_ && frame_->state().advancedComputersExpanded;
    if (state_ && *state_ == state && advanced_ && advanced_->isOpen() == expanded)
        return;
    state_ = state;
    if (body_) {
        // The call can come from a click on a button in this very body, for instance through a run
        // that changes the frame's state. So the body is hidden now and deleted from the event
        // loop.
        body_->hide();
        body_->deleteLater();
    }
    // Assigned before the parts are made, because makeConnected parents its widgets to body_.
    body_ = new QWidget(this);
    QVBoxLayout* body = PelorinLayout::column(body_, 12);
    body->addWidget(makeConnected(state.connected));
    if (state.message) {
        auto* notice = new DesktopNotice(*state.message, PelorinNotice::Kind::info, body_);
        notice->setObjectName(u"dashboard.computers.message"_s);
        body->addWidget(notice);
    }
    body->addWidget(UsageSectionWidgets::divider(body_));

    advanced_ = new PelorinDisclosure(QString::fromLatin1(UsageComputersSectionTexts::advancedTitle), makeOthers(state),
                                      8, body_);
    advanced_->setObjectName(u"dashboard.advancedComputers"_s);
    advanced_->setTitleFont(PelorinTypography::font(13, QFont::Medium));
    // Opened before the connection is made, so that drawing does not write the flag back to the
    // frame.
    advanced_->setOpen(expanded);
    connect(advanced_, &PelorinDisclosure::openChanged, this, [this](bool open) {
        if (frame_)
            frame_->state().advancedComputersExpanded = open;
    });
    body->addWidget(advanced_);
    column_->addWidget(body_);
}

QWidget* UsageComputersSection::makeConnected(const std::optional<UsageConnectedComputerState>& connected)
{
    // Without a connected computer the whole block gives way to one line. connectedDetailsOpen_
    // keeps its value for when the block returns.
    if (!connected) {
        PelorinText* line = PelorinText::wrapping(QString::fromLatin1(UsageComputersSectionTexts::systemUnavailable),
                                                      12, QFont::Normal, PelorinColorRole::attention, body_);
        line->setObjectName(u"dashboard.computers.systemUnavailable"_s);
        return line;
    }
    auto* block = new QWidget(body_);
    block->setObjectName(u"dashboard.computers.connected"_s);
    QVBoxLayout* column = PelorinLayout::column(block, 4);
    column->addWidget(PelorinText::wrapping(QString::fromLatin1(UsageComputersSectionTexts::connectedTitle), 14,
                                                QFont::DemiBold, PelorinColorRole::textPrimary, block));
    PelorinText* summary =
        PelorinText::wrapping(connected->summary, 12, QFont::Normal, PelorinColorRole::textSecondary, block);
    summary->setObjectName(u"dashboard.computers.summary"_s);
    column->addWidget(summary);

    auto* content = new QWidget;
    QVBoxLayout* lines = PelorinLayout::column(content, 4);
    lines->setContentsMargins(0, 4, 0, 0);
    for (const UsageSectionLine& line : connected->details)
        lines->addWidget(UsageSectionWidgets::line(line, content));
    auto* details = new PelorinDisclosure(u"Details"_s, content, 4, block);
    details->setObjectName(u"dashboard.computers.details"_s);
    details->setTitleFont(PelorinTypography::font(12, QFont::Normal));
    details->setSpokenTitle(u"Connected computer details"_s);
    details->setOpen(connectedDetailsOpen_);
    connect(details, &PelorinDisclosure::openChanged, this, [this](bool open) { connectedDetailsOpen_ = open; });
    column->addWidget(details);
    return block;
}

// Builds the content of the advanced group, returned without a parent for the disclosure to place.
// It is built even while the group is closed, so rowButton finds the row buttons either way.
QWidget* UsageComputersSection::makeOthers(const UsageComputersSectionState& state)
{
    auto* others = new QWidget;
    others->setFont(PelorinTypography::font(13, QFont::Medium));
    QVBoxLayout* column = PelorinLayout::column(others, 12);
    column->setContentsMargins(0, 8, 0, 0);
    if (state.offersAdd) {
        auto* add = new QPushButton(u"Add computer"_s, others);
        add->setObjectName(u"dashboard.addComputer"_s);
        // The pixmap is rendered with the color and pixel ratio of this moment; a later change of
        // either shows when the section is next redrawn.
        add->setIcon(QIcon(SymbolTable::pixmap(u"plus"_s, QSize(14, 14),
                                               PelorinColors::of(this, PelorinColorRole::textPrimary),
                                               devicePixelRatioF())));
        pelorinSecondaryAction(add);
        connect(add, &QPushButton::clicked, this, [this] {
            // No host is passed here, where "Edit enrollment" passes the record to be edited.
            if (frame_)
                frame_->presentSheet(std::nullopt);
        });
        column->addWidget(add, 0, Qt::AlignLeft);
    }
    // An unreadable inventory is kept apart from an empty one: the line replaces the rows and the
    // empty text, while "Add computer" stays above it if offered.
    if (!state.inventoryAvailable) {
        PelorinText* line = PelorinText::wrapping(QString::fromLatin1(UsageComputersSectionTexts::inventoryUnavailable),
                                                      13, QFont::Medium, PelorinColorRole::attention, others);
        line->setObjectName(u"dashboard.computers.inventoryUnavailable"_s);
        column->addWidget(line);
        return others;
    }
    if (state.rows.empty()) {
        PelorinText* line = PelorinText::wrapping(UsageComputersSectionTexts::noComputers(), 12, QFont::Normal,
                                                      PelorinColorRole::textSecondary, others);
        line->setObjectName(u"dashboard.computers.empty"_s);
        column->addWidget(line);
    }
    for (const UsageComputerRowState& row : state.rows) {
        column->addWidget(makeRow(row, others));
        column->addWidget(UsageSectionWidgets::divider(others));
    }
    return others;
}

QWidget* UsageComputersSection::makeRow(const UsageComputerRowState& row, QWidget* parent)
{
    auto* made = new QWidget(parent);
    made->setObjectName(u"dashboard.computer."_s + row.id);
    QVBoxLayout* column = PelorinLayout::column(made, 8);
    column->setContentsMargins(0, 8, 0, 8);

    auto* titleLine = new QHBoxLayout;
    titleLine->setContentsMargins(0, 0, 0, 0);
    titleLine->setSpacing(8);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    names->addWidget(PelorinText::wrapping(row.label, 14, QFont::DemiBold, PelorinColorRole::textPrimary, made));
    names->addWidget(PelorinText::wrapping(row.subtitle, 12, QFont::Normal, PelorinColorRole::textSecondary, made));
    titleLine->addLayout(names, 1);
    auto* chip = new PelorinChip(row.chip.text, chipTone(row.chip.tone), made);
    titleLine->addWidget(chip, 0, Qt::AlignTop);
    column->addLayout(titleLine);

    auto* content = new QWidget;
    QVBoxLayout* lines = PelorinLayout::column(content, 4);
    lines->setContentsMargins(0, 4, 0, 0);
    for (const UsageSectionLine& line : row.details)
        lines->addWidget(UsageSectionWidgets::line(line, content));
    auto* details = new PelorinDisclosure(u"Details"_s, content, 4, made);
    details->setTitleFont(PelorinTypography::font(12, QFont::Normal));
    details->setSpokenTitle(u"Details of "_s + row.label);
    // value() answers false for an id not seen before and adds no entry. Entries are not removed
    // when a row leaves, so a computer that drops out of one reading and returns in the next has
    // its group as it was.
    details->setOpen(rowDetailsOpen_.value(row.id));
    // The handlers below keep this copy, since row belongs to the caller's state and is gone by
    // the time of a click.
    const QString id = row.id;
    connect(details, &PelorinDisclosure::openChanged, this, [this, id](bool open) { rowDetailsOpen_[id] = open; });
    column->addWidget(details);

    if (row.reason)
        column->addWidget(PelorinText::wrapping(*row.reason, 12, QFont::Normal, PelorinColorRole::attention, made));

    // Each action is offered on its own, while actionsEnabled applies to all that are. A handler
    // captures the id and not the record, because setState may replace hosts_ without redrawing;
    // the lookup on click then finds the newer record. If the computer has left the list or the
    // frame is gone, the click does nothing.
    if (row.offersEdit) {
        QPushButton* edit = makeAction(u"Edit enrollment"_s, u"dashboard.computer.edit."_s + id, row.actionsEnabled, made);
        connect(edit, &QPushButton::clicked, this, [this, id] {
            const ComputeHost* host = hostOf(id);
            if (frame_ && host)
                frame_->presentSheet(*host);
        });
        column->addWidget(edit, 0, Qt::AlignLeft);
    }
    if (row.offersVerify) {
        QPushButton* verify =
            makeAction(u"Verify SSH identity"_s, u"dashboard.computer.verify."_s + id, row.actionsEnabled, made);
        connect(verify, &QPushButton::clicked, this, [this, id] {
            const ComputeHost* host = hostOf(id);
            // The run gets callbacks made for this click, not a pointer to the section, whose row
            // may be redrawn as soon as the run reports a change.
            if (frame_ && host)
                UsageComputersSectionRuns::startVerify(runSections(*frame_), *host);
        });
        column->addWidget(verify, 0, Qt::AlignLeft);
    }
    if (row.offersMeasure) {
        QPushButton* measure =
            makeAction(u"Measure Linux system"_s, u"dashboard.computer.measure."_s + id, row.actionsEnabled, made);
        connect(measure, &QPushButton::clicked, this, [this, id] {
            const ComputeHost* host = hostOf(id);
            if (frame_ && host)
                UsageComputersSectionRuns::startMeasure(runSections(*frame_), *host);
        });
        column->addWidget(measure, 0, Qt::AlignLeft);
    }
    return made;
}

QPushButton* UsageComputersSection::makeAction(const QString& title, const QString& name, bool enabled,
                                               QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setObjectName(name);
    pelorinSecondaryAction(button);
    button->setEnabled(enabled);
    return button;
}

// The pointer leads into hosts_ and holds until the next setState replaces the vector, so use it
// at once and do not store it.
const ComputeHost* UsageComputersSection::hostOf(const QString& id) const
{
    for (const ComputeHost& host : hosts_) {
        if (host.id == id)
            return &host;
    }
    return nullptr;
}

QPushButton* UsageComputersSection::rowButton(const QString& kind, const QString& id) const
{
    if (!body_)
        return nullptr;
    // The name must match what makeRow gives: kind "verify" and id "abc" look for
    // "dashboard.computer.verify.abc". The search starts at the current body, so buttons of a
    // replaced body still awaiting deletion are not found.
    return body_->findChild<QPushButton*>(u"dashboard.computer."_s + kind + u'.' + id);
}

} // namespace pelorin
