/*
 * Builds the menu actions once, in the constructor; afterwards only their enabled state changes,
 * in refresh(). setCoordinator() swaps the coordinator and moves the change connection to it, so a
 * change there leads through DeskCommandState back to the actions. The handlers read coordinator_
 * when triggered, so they act on the one set at that moment and do nothing without one.
 */
#include "desktop/shell/DeskCommandGroups.h"

#include "desktop/shell/DeskManagedLaunch.h"
#include "desktop/shell/DeskShellCoordinator.h"
#include "desktop/terminal/views/TerminalCommands.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace pelorin {

DeskCommandGroups::DeskCommandGroups(QMenuBar* menuBar, QMenu* fileMenu) : QObject(menuBar)
{
    newSession_ = new QAction(tr("New Zorevu Session"), this);
    newSession_->setObjectName(QStringLiteral("desk.command.newSession"));
    newSession_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    connect(newSession_, &QAction::triggered, this, [this, menuBar] {
        if (!coordinator_)
            return;
        // Read before the request, which moves the coordinator to Work's sessions: a location
        // taken afterwards would name that pane.
        const DeskLocation origin{coordinator_->place(), coordinator_->workPane(), coordinator_->settingsPane(),
                                  coordinator_->deskSheet()};
        requestNewSession(*coordinator_);
        // The window's sheet, if it opened, knows where the window was, to go back there if closed unused.
        if (DeskManagedLaunch* launch = DeskManagedLaunch::of(menuBar))
            launch->cameFrom(origin);
    });
    // Read before anything is inserted, so the anchor is the menu's former first item. An empty
    // menu gives a null anchor, with which insertAction() appends.
    const auto existing = fileMenu->actions();
    QAction* const afterNewItems = existing.isEmpty() ? nullptr : existing.first();
    fileMenu->insertAction(afterNewItems, newSession_);
    terminal_ = new TerminalCommandGroups(fileMenu, afterNewItems, this);

    go_ = menuBar->addMenu(tr("Go"));
    go_->setObjectName(QStringLiteral("desk.menu.go"));
    for (const DeskSection& section : DeskSection::all()) {
        auto* action = go_->addAction(section.title);
        action->setObjectName(QStringLiteral("desk.command.go.") + section.tag);
        // Digit 2 gives Qt::Key_0 + 2, which is Qt::Key_2, and so Ctrl+Alt+2. A section without a
        // digit gets no shortcut.
        if (const auto digit = section.digit())
            action->setShortcut(
                QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key(Qt::Key_0 + *digit))));
        connect(action, &QAction::triggered, this, [this, section] {
            if (coordinator_)
                coordinator_->show(section);
        });
        sections_.push_back(action);
    }
    go_->addSeparator();
    questions_ = go_->addAction(tr("Questions"));
    questions_->setObjectName(QStringLiteral("desk.command.questions"));
    connect(questions_, &QAction::triggered, this, [this] {
        if (coordinator_ && !coordinator_->pairedHosts().empty())
            coordinator_->go(DeskLocation{DeskPlace::today, std::nullopt, std::nullopt, DeskSheet::questions});
    });
    refresh();
}

void DeskCommandGroups::setCoordinator(DeskShellCoordinator* coordinator)
{
    // Otherwise a replaced coordinator would go on calling refresh(), and setting the same one
    // twice would run it twice per change.
    QObject::disconnect(changed_);
    coordinator_ = coordinator;
    if (coordinator)
        changed_ = connect(coordinator, &DeskShellCoordinator::changed, this, &DeskCommandGroups::refresh);
    refresh();
}

void DeskCommandGroups::requestNewSession(DeskShellCoordinator& coordinator)
{
    if (coordinator.pairedHosts().empty())
        return;
    coordinator.go(DeskLocation{DeskPlace::work, DeskWorkPane::sessions, std::nullopt, std::nullopt});
    coordinator.setNewSessionRequested(true);
}

void DeskCommandGroups::refresh()
{
    const DeskCommandState state = DeskCommandState::make(coordinator_.data());
    newSession_->setEnabled(state.newSession);
    // Matched to sections_ by position, so this order has to stay that of DeskSection::all(). The
    // loop ends at the shorter of the two.
    const bool enabled[] = {state.today, state.work, state.settings};
    for (std::size_t i = 0; i < sections_.size() && i < std::size(enabled); ++i)
        sections_[i]->setEnabled(enabled[i]);
    questions_->setEnabled(state.questions);
}

} // namespace pelorin
