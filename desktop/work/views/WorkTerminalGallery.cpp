/*
 * Builds sample pictures of the terminal tab over a real workspace store fed by a fake tmux and a
 * fake journal. Each state's setup fills the journal with a workspace record and the tmux with
 * matching live sessions; the picture's builder then creates the store, waits for it to restore,
 * and puts the tab on top. The record and the tmux answers come from the same session values, so
 * both sides agree unless a state changes one on purpose. The store and its fakes live in one
 * object that is destroyed with the picture's frame.
 */
#include "desktop/work/views/WorkTerminalGallery.h"

#include "client/core/async/TaskScope.h"
#include "desktop/terminal/TerminalWorkspaceStore.h"
#include "desktop/work/views/WorkTerminalTab.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QTimeZone>
#include <QVBoxLayout>

namespace pelorin::gallery {
namespace {

using namespace Qt::StringLiterals;

const QString& siteFolder()
{
    static const QString folder = u"/home/owner/projects/site"_s;
    return folder;
}

// Pads n with zeros to the twelve digits of the last group, so 5 ends in 000000000005. The ids
// stay the same from run to run.
QUuid workTerminalID(int n)
{
    return QUuid::fromString(u"7B22F000-0000-4000-8000-%1"_s.arg(n, 12, 10, QLatin1Char('0')));
}

// A tmux that answers from a list of live sessions, or is not there at all.
class WorkGalleryTmux final : public TerminalProcessRunning {
public:
    bool installed = true;
    QString owner;
    QStringList liveSessions;  // "name\tid\tcreated"

    // Looks only at the arguments and ignores the program and environment. A missing tmux is
    // tested first, so it fails every call, the version query included. A command not listed here
    // gets exit status 1, not an empty success.
    QCoro::Task<Expected<TerminalProcessResult, TerminalOwnershipError>> run(QString, QStringList arguments,
                                                                            std::optional<QString>,
                                                                            TerminalEnvironmentOverrides,
                                                                            CancellationToken) override
    {
        TerminalProcessResult result;
        if (!installed)
            co_return Unexpected{TerminalOwnershipError::processFailed(-1, u"not installed"_s)};
        if (arguments.contains(u"-V"_s)) {
            result.standardOutput = "tmux 3.4\n";
        } else if (arguments.contains(u"show-environment"_s)) {
            result.standardOutput = ("PELORIN_OWNER=" + owner + "\n").toUtf8();
        } else if (arguments.contains(u"list-sessions"_s)) {
            result.standardOutput = (liveSessions.join(u'\n') + u'\n').toUtf8();
        } else {
            result.exitStatus = 1;
            result.standardError = "not in the gallery";
        }
        co_return result;
    }
};

// Loading returns the answer the state prepared, and saving reports success but keeps nothing, so
// the store cannot alter the sample or touch the disk through it.
class WorkGalleryJournal final : public TerminalJournalStoring {
public:
    Expected<TerminalJournalOutcome, TerminalJournalError> answer = TerminalJournalOutcome::absent();

    Expected<TerminalJournalOutcome, TerminalJournalError> load() override { return answer; }
    std::optional<TerminalJournalError> save(const TerminalWorkspaceRecord&) override { return std::nullopt; }
};

// Session 1 titled "site server" is named "pel-site-server-c2d1" and, if confirmed, gets the
// receipt "$1" with creation time 1781000001. An unconfirmed one has no receipt, so its receipt
// must not be dereferenced.
TerminalSessionRecord workGallerySession(int n, const QString& title, const QString& folder, bool confirmed)
{
    TerminalSessionRecord session;
    session.id = workTerminalID(n);
    session.name = u"pel-%1-c2d%2"_s.arg(title.toLower().replace(u' ', u'-')).arg(n);
    session.title = title;
    session.workingDirectory = folder;
    session.createdAt = QDateTime::fromSecsSinceEpoch(1781000000, QTimeZone::utc());
    session.intent = confirmed ? TerminalSessionIntent::confirmed : TerminalSessionIntent::intended;
    if (confirmed)
        session.receipt = TerminalSessionReceipt{u"$%1"_s.arg(n), 1781000000 + n, session.createdAt};
    return session;
}

TerminalTabRecord workGalleryTab(int n, const TerminalSessionRecord& session)
{
    TerminalTabRecord tab;
    // Adding 100 keeps tab ids apart from session ids: tab 4 uses 104, while its session uses 4.
    tab.id = workTerminalID(100 + n);
    tab.title = session.title;
    tab.panes = {session.id};
    tab.layout = TerminalSplitNode::pane(session.id);
    tab.focusedPane = session.id;
    return tab;
}

// The site's server and tests running, its deploy closed from its tab but still running, a
// terminal still being checked, and one in another folder that the tab leaves out.
TerminalWorkspaceRecord siteWorkspace(WorkGalleryTmux& tmux)
{
    TerminalWorkspaceRecord record = TerminalWorkspaceRecord::fresh();
    // The fake tmux reports the same owner token as the record, which is created fresh for each
    // call, so the two must be set together.
    tmux.owner = record.ownerToken.toString(QUuid::WithoutBraces).toUpper();
    const auto server = workGallerySession(1, u"site server"_s, siteFolder(), true);
    const auto tests = workGallerySession(2, u"site tests"_s, siteFolder() + u"/packages/reader"_s, true);
    auto deploy = workGallerySession(3, u"deploy"_s, siteFolder(), true);
    deploy.closedFromWorkspace = true;
    const auto notes = workGallerySession(4, u"notes"_s, u"/home/owner/projects/notes"_s, true);
    record.sessions = {server, tests, deploy, notes};
    // Each line is built from the session's own receipt, giving for the server
    // "pel-site-server-c2d1", "$1" and 1781000001 separated by tabs. Only confirmed sessions may
    // stand in this list, as the receipt is dereferenced.
    for (const auto& live : {server, tests, deploy, notes})
        tmux.liveSessions << live.name + u'\t' + live.receipt->tmuxSessionID + u'\t'
                                 + QString::number(live.receipt->sessionCreatedEpoch);
    record.tabs = {workGalleryTab(1, server), workGalleryTab(2, tests), workGalleryTab(4, notes)};
    return record;
}

// What one picture's store needs, kept as long as the picture's widgets.
struct WorkGalleryTerminal : QObject {
    std::shared_ptr<WorkGalleryJournal> journal = std::make_shared<WorkGalleryJournal>();
    std::shared_ptr<WorkGalleryTmux> tmux = std::make_shared<WorkGalleryTmux>();
    std::unique_ptr<TerminalWorkspaceStore> store;
    bool restored = false;
};

QCoro::Task<> workGalleryRestore(QPointer<WorkGalleryTerminal> terminal)
{
    if (!terminal)
        co_return;
    co_await terminal->store->restore();
    // The picture may be gone by the time the restore finishes, so the guarded pointer is tested
    // again before the flag is set.
    if (terminal)
        terminal->restored = true;
}

// A session created in the picture, which the store has not confirmed yet: "Being checked".
void addUnconfirmed(TerminalWorkspaceRecord& record)
{
    // It is added to the record only and not to the live sessions, so the fake tmux never lists
    // it.
    const auto checking = workGallerySession(5, u"build watcher"_s, siteFolder(), false);
    record.sessions.push_back(checking);
    record.tabs.push_back(workGalleryTab(5, checking));
}

// Returns a description whose lambda builds the widgets when called. The folder and the setup are
// copied into it, but the coordinator is held by reference and must outlive the state.
GalleryState tabState(DeskWorkSite& coordinator, const QString& name, const QString& folder,
                      std::function<void(WorkGalleryTerminal&)> setUp)
{
    return {name,
            [&coordinator, folder, setUp] {
                auto* frame = new QWidget;
                frame->setMinimumHeight(420);
                auto* layout = new QVBoxLayout(frame);
                layout->setContentsMargins(0, 0, 0, 0);
                // Left without a parent for now: Qt deletes children in the order they were added,
                // so parenting it here would destroy the store before the tab that uses it.
                auto* terminal = new WorkGalleryTerminal;
                // The journal's answer must be in place before the restore below loads it.
                setUp(*terminal);
                QProcessEnvironment environment;
                environment.insert(u"HOME"_s, u"/home/owner"_s);
                environment.insert(u"VANTRA_TMUX"_s, u"/bin/sh"_s);
                terminal->store = std::make_unique<TerminalWorkspaceStore>(
                    terminal->journal, terminal->tmux, u"/nonexistent/pelorin-work-gallery"_s, environment, false,
                    coordinator.wall(), coordinator.continuous(), [] { return QStringList{u"localhost"_s}; });
                spawn(&workGalleryRestore, QPointer<WorkGalleryTerminal>(terminal));
                // The builder has to return a finished widget, while the restore is a coroutine,
                // so events are processed here until it ends. After five seconds the tab is built
                // with whatever the store holds by then.
                const QDeadlineTimer deadline(5000);
                while (!terminal->restored && !deadline.hasExpired())
                    QApplication::processEvents(QEventLoop::AllEvents, 20);
                layout->addWidget(
                    new WorkTerminalTab(coordinator, *terminal->store, u"Site"_s, folder, std::nullopt, frame));
                // After the tab, so the tab goes first.
                terminal->setParent(frame);
                return static_cast<QWidget*>(frame);
            },
            720};
}

} // namespace

std::vector<GalleryEntry> workTerminalGallery(DeskWorkSite& coordinator)
{
    GalleryEntry entry{u"WorkTerminalTab"_s, {}};
    entry.states.push_back(tabState(coordinator, u"terminals"_s, siteFolder(), [](WorkGalleryTerminal& t) {
        TerminalWorkspaceRecord record = siteWorkspace(*t.tmux);
        addUnconfirmed(record);
        t.journal->answer = TerminalJournalOutcome::loaded(record);
    }));
    // The same sessions are present, but none of their folders is atlas or lies inside it, so the
    // tab has nothing to list for this project.
    entry.states.push_back(tabState(coordinator, u"empty"_s, u"/home/owner/projects/atlas"_s, [](WorkGalleryTerminal& t) {
        t.journal->answer = TerminalJournalOutcome::loaded(siteWorkspace(*t.tmux));
    }));
    entry.states.push_back(tabState(coordinator, u"tmuxMissing"_s, siteFolder(), [](WorkGalleryTerminal& t) {
        t.journal->answer = TerminalJournalOutcome::loaded(siteWorkspace(*t.tmux));
        // The record still names its sessions, but every tmux call now fails, which shows the tab
        // with known work and no tmux to confirm it.
        t.tmux->installed = false;
    }));
    return {entry};
}

} // namespace pelorin::gallery
