/*
 * Builds the gallery's pictures of the terminal workspace, its find bar, its pane cards and its
 * questions. Each picture is a name, a function that makes its widget, a width and, where needed,
 * a step that works on the finished widget. A workspace picture runs a TerminalWorkspaceStore over
 * a journal and a tmux that answer from memory; building it spawns the store's restore, and the
 * later step waits for that restore before it refreshes the view. The objects behind the store are
 * gathered in a GalleryTerminal hung under the picture's root widget, which is how the later step
 * finds them again.
 */
#include "desktop/terminal/views/TerminalWorkspaceGallery.h"

#include "client/core/async/TaskScope.h"
#include "client/core/async/VirtualClock.h"
#include "design/RecordingAnnouncer.h"
#include "desktop/projects/FolderChooser.h"
#include "desktop/support/DesktopServices.h"
#include "desktop/terminal/TerminalWorkspaceStore.h"
#include "desktop/terminal/views/TerminalHistorySearchView.h"
#include "desktop/terminal/views/TerminalNewSessionSheet.h"
#include "desktop/terminal/views/TerminalPaneContainer.h"
#include "desktop/terminal/views/TerminalWorkspaceView.h"
#include "desktop/terminal/views/TerminalWorkspaceViewSupport.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QTimeZone>
#include <QMessageBox>
#include <QVBoxLayout>

namespace pelorin::gallery {
namespace {

using namespace Qt::StringLiterals;

constexpr int workspaceWidth = 760;
constexpr int workspaceHeight = 560;

// Fixed ids let sessions, tabs, panes and requests refer to each other by a small number. The
// number fills the last group in decimal, padded with zeros to 12 digits, so 11 ends in
// 000000000011. It must not be negative: the minus sign would make text that does not parse as a
// UUID.
QUuid galleryID(int n)
{
    return QUuid::fromString(u"6A11E000-0000-4000-8000-%1"_s.arg(n, 12, 10, QLatin1Char('0')));
}

// A tmux that answers from a list of live sessions, or is not there at all.
class GalleryTmux final : public TerminalProcessRunning {
public:
    // When false, each run fails before its arguments are looked at, the version query included.
    bool installed = true;
    // Set by relaunchedWorkspace to the record's owner token, upper case and without braces.
    // Pictures without a loaded record leave it empty.
    QString owner;
    QStringList liveSessions;  // "name\tid\tcreated"

    // Chooses its answer by a word found anywhere in the arguments, tested in the order below. The
    // program, the environment and the cancellation token are ignored, and nothing here suspends,
    // so the answer is ready as soon as it is asked for.
    QCoro::Task<Expected<TerminalProcessResult, TerminalOwnershipError>> run(QString, QStringList arguments,
                                                                            std::optional<QString>,
                                                                            TerminalEnvironmentOverrides,
                                                                            CancellationToken) override
    {
        TerminalProcessResult result;
        if (!installed) {
            // This is a failure to run at all, unlike the last branch, where a process ran and
            // ended with status 1.
            co_return Unexpected{TerminalOwnershipError::processFailed(-1, u"not installed"_s)};
        } else if (arguments.contains(u"-V"_s)) {
            result.standardOutput = "tmux 3.4\n";
        } else if (arguments.contains(u"show-environment"_s)) {
            result.standardOutput = ("PELORIN_OWNER=" + owner + "\n").toUtf8();
        } else if (arguments.contains(u"list-sessions"_s)) {
            // Every session line ends in a newline; with no live sessions the output is a single
            // newline.
            result.standardOutput = (liveSessions.join(u'\n') + u'\n').toUtf8();
        } else {
            // Any other command is refused, so no action taken on a picture's store can make or
            // end a session through this tmux.
            result.exitStatus = 1;
            result.standardError = "not in the gallery";
        }
        co_return result;
    }
};

// One object plays both the journal and its archive. load() returns whatever the picture put in
// `answer`, however often it is asked; save() reports success by returning no error and drops the
// record, so what a picture loads does not change.
class GalleryJournal final : public TerminalJournalStoring, public TerminalJournalArchiving {
public:
    Expected<TerminalJournalOutcome, TerminalJournalError> answer = TerminalJournalOutcome::absent();

    Expected<TerminalJournalOutcome, TerminalJournalError> load() override { return answer; }
    std::optional<TerminalJournalError> save(const TerminalWorkspaceRecord&) override { return std::nullopt; }
    TerminalJournalArchiving* archiving() override { return this; }
    // Gives a path as if the move had worked; there is no file behind `answer` to move.
    Expected<QString, TerminalJournalError> archiveUnreadableJournal() override { return u"/dev/null"_s; }
};

// Opening reports failure, while copying and messages do nothing, so using a picture's buttons
// through these calls leaves the desktop and its clipboard alone.
class GalleryDesktop final : public DesktopServices {
public:
    bool openUrl(const QUrl&) override { return false; }
    bool showFolder(const QString&) override { return false; }
    void copyText(const QString&) override {}
    void showMessage(QWidget*, const QString&, const QString&) override {}
};

// Answers without a folder and without showing a dialog.
class GalleryFolders final : public FolderChooser {
public:
    std::optional<QString> chooseFolder(QWidget*) override { return std::nullopt; }
};

// Everything one picture's store needs, kept as long as the picture's widgets.
struct GalleryTerminal : QObject {
    std::shared_ptr<GalleryJournal> journal = std::make_shared<GalleryJournal>();
    std::shared_ptr<GalleryTmux> tmux = std::make_shared<GalleryTmux>();
    GalleryDesktop desktop;
    GalleryFolders folders;
    RecordingAnnouncer announcer;
    // Null until make() runs. It is declared after the journal, tmux, desktop, folders and
    // announcer, so it is destroyed before them.
    std::unique_ptr<TerminalWorkspaceStore> store;
    // Set by galleryRestore once the restore has finished, and polled by waitForRestore.
    bool restored = false;

    TerminalViewServices services() { return {desktop, folders, announcer}; }

    // The environment starts empty and gets just two entries, so the picture does not depend on
    // the variables of the process that draws it. Time comes from the given clock for the same
    // reason.
    void make(VirtualClock& clock)
    {
        QProcessEnvironment environment;
        environment.insert(u"HOME"_s, u"/home/owner"_s);
        environment.insert(u"VANTRA_TMUX"_s, u"/bin/sh"_s);
        store = std::make_unique<TerminalWorkspaceStore>(journal, tmux, u"/nonexistent/pelorin-gallery"_s, environment,
                                                         false, clock.wall(), clock.continuous(),
                                                         [] { return QStringList{u"localhost"_s}; });
    }
};

// The pointer is guarded because the picture can be deleted while the restore is awaited; it is
// checked again after the wait, before the flag is written.
QCoro::Task<> galleryRestore(QPointer<GalleryTerminal> terminal)
{
    if (!terminal)
        co_return;
    co_await terminal->store->restore();
    if (terminal)
        terminal->restored = true;
}

// Looks at direct children only, so the GalleryTerminal must be parented to the picture's root
// widget itself. The struct has no Q_OBJECT, so dynamic_cast tells it apart where qobject_cast
// could not. Null when the picture has none.
GalleryTerminal* terminalOf(QObject* content)
{
    for (QObject* child : content->children()) {
        if (auto* terminal = dynamic_cast<GalleryTerminal*>(child))
            return terminal;
    }
    return nullptr;
}

// Runs the event loop until the restore is done or five seconds have passed. After a timeout the
// picture goes on with whatever the store holds by then. The last processEvents() delivers what
// the end of the restore has queued.
void waitForRestore(QObject* content)
{
    GalleryTerminal* terminal = terminalOf(content);
    const QDeadlineTimer deadline(5000);
    while (terminal && !terminal->restored && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    QApplication::processEvents();
}

// Session 1 titled "server" gets the name "pel-server-a1b1" and, when confirmed, a receipt with
// tmux id "$1" and epoch 1781000001. An unconfirmed session has no receipt, so its `receipt` must
// not be dereferenced.
TerminalSessionRecord gallerySession(int n, const QString& title, bool confirmed)
{
    TerminalSessionRecord session;
    session.id = galleryID(n);
    session.name = u"pel-%1-a1b%2"_s.arg(title.toLower().replace(u' ', u'-')).arg(n);
    session.title = title;
    session.workingDirectory = u"/home/owner/projects/site"_s;
    session.createdAt = QDateTime::fromSecsSinceEpoch(1781000000, QTimeZone::utc());
    session.intent = confirmed ? TerminalSessionIntent::confirmed : TerminalSessionIntent::intended;
    if (confirmed)
        session.receipt = TerminalSessionReceipt{u"$%1"_s.arg(n), 1781000000 + n, session.createdAt};
    return session;
}

// After a relaunch: "Build" split three ways (two sessions still running, one gone) and "Logs".
TerminalWorkspaceRecord relaunchedWorkspace(GalleryTmux& tmux, bool withClosed)
{
    TerminalWorkspaceRecord record = TerminalWorkspaceRecord::fresh();
    // The tmux reports the same owner that the record carries, in the text form its
    // show-environment answer uses.
    tmux.owner = record.ownerToken.toString(QUuid::WithoutBraces).toUpper();
    const auto server = gallerySession(1, u"server"_s, true);
    const auto tests = gallerySession(2, u"tests"_s, true);
    const auto shell = gallerySession(3, u"shell"_s, true);
    const auto logs = gallerySession(4, u"logs"_s, true);
    record.sessions = {server, tests, shell, logs};
    // "shell" is left out on purpose: it has a receipt in the record but no line in the session
    // list, which makes it the one that is gone. The lines repeat the receipts exactly; for
    // "server" that is pel-server-a1b1, $1 and 1781000001, parted by tabs.
    for (const auto& live : {server, tests, logs})
        tmux.liveSessions << live.name + u'\t' + live.receipt->tmuxSessionID + u'\t'
                                 + QString::number(live.receipt->sessionCreatedEpoch);
    TerminalTabRecord build;
    build.id = galleryID(11);
    build.title = u"Build"_s;
    // These are the same three ids as the leaves of the layout below: "server" on one side,
    // "tests" above "shell" on the other.
    build.panes = {server.id, tests.id, shell.id};
    build.layout = TerminalSplitNode::horizontal(
        {TerminalSplitNode::pane(server.id),
         TerminalSplitNode::vertical({TerminalSplitNode::pane(tests.id), TerminalSplitNode::pane(shell.id)})});
    build.focusedPane = server.id;
    TerminalTabRecord logsTab;
    logsTab.id = galleryID(12);
    logsTab.title = u"Logs"_s;
    logsTab.panes = {logs.id};
    logsTab.layout = TerminalSplitNode::pane(logs.id);
    logsTab.focusedPane = logs.id;
    record.tabs = {build, logsTab};
    // The closed sessions belong to no tab. "deploy" is confirmed and still listed by tmux;
    // "watcher" has no receipt and no line there, so the bar has one of each kind to show.
    if (withClosed) {
        auto deploy = gallerySession(5, u"deploy"_s, true);
        deploy.closedFromWorkspace = true;
        auto watcher = gallerySession(6, u"watcher"_s, false);
        watcher.closedFromWorkspace = true;
        record.sessions.push_back(deploy);
        record.sessions.push_back(watcher);
        // The "$5" must match the receipt id that gallerySession gives for number 5.
        tmux.liveSessions << deploy.name + u"\t$5\t"_s + QString::number(deploy.receipt->sessionCreatedEpoch);
    }
    return record;
}

// `setUp` runs before the store exists and fills the journal and tmux; `afterRestore` gets the
// store once the wait is over. The clock is kept by reference, so it must outlive the returned
// state.
GalleryState workspaceState(VirtualClock& clock, const QString& name, std::function<void(GalleryTerminal&)> setUp,
                            std::function<void(TerminalWorkspaceStore&)> afterRestore = {})
{
    return {name,
            [&clock, setUp] {
                auto* frame = new QWidget;
                frame->setFixedHeight(workspaceHeight);
                auto* layout = new QVBoxLayout(frame);
                layout->setContentsMargins(0, 0, 0, 0);
                auto* terminal = new GalleryTerminal;
                setUp(*terminal);
                terminal->make(clock);
                auto* view = new TerminalWorkspaceView(*terminal->store, terminal->services(), frame);
                layout->addWidget(view);
                // After the view, so the view goes first.
                terminal->setParent(frame);
                // setActive(true) below asks the store for the same restore; this call is the one
                // that records when it is done.
                spawn(&galleryRestore, QPointer<GalleryTerminal>(terminal));
                view->setActive(true);
                return static_cast<QWidget*>(frame);
            },
            workspaceWidth,
            [afterRestore](QWidget* frame) {
                // The wait comes first, so that what `afterRestore` sets lands on a restored
                // store. The explicit refresh then brings the view up to date without waiting for
                // the one that the store's signal asks for.
                waitForRestore(frame);
                GalleryTerminal* terminal = terminalOf(frame);
                if (terminal && afterRestore)
                    afterRestore(*terminal->store);
                if (auto* view = frame->findChild<TerminalWorkspaceView*>())
                    view->refresh();
                QApplication::processEvents();
            }};
}

// The pane's card as it stands over a pane of the terminal's size.
GalleryState paneCardState(const QString& name, std::optional<TerminalPaneState> state)
{
    return {name,
            [state] {
                auto* pane = new TerminalFill(PelorinColorRole::canvas, 1.0);
                pane->setFixedHeight(300);
                auto* layout = new QVBoxLayout(pane);
                layout->setContentsMargins(0, 0, 0, 0);
                // A null layer leaves the bare canvas.
                if (QWidget* layer = TerminalPaneContainer::makeStateLayer(TerminalPaneLook::of(state), galleryID(1), pane))
                    layout->addWidget(layer);
                return static_cast<QWidget*>(pane);
            },
            520};
}

} // namespace

// Only lists the pictures; their widgets are made when a state's function is called. The clock
// must therefore outlive the returned entries.
std::vector<GalleryEntry> terminalWorkspaceGallery(VirtualClock& clock)
{
    std::vector<GalleryState> workspace{
        workspaceState(clock, u"empty"_s, [](GalleryTerminal&) {}),
        workspaceState(clock, u"tmuxMissing"_s, [](GalleryTerminal& t) { t.tmux->installed = false; }),
        workspaceState(clock, u"journalAndTmux"_s,
                       [](GalleryTerminal& t) {
                           // Both sources fail here, so the journal's problem and tmux's problem
                           // are shown together.
                           t.tmux->installed = false;
                           t.journal->answer = Unexpected{TerminalJournalError{TerminalJournalFailure::corrupt(
                               u"The saved terminal workspace is not valid JSON."_s)}};
                       }),
        workspaceState(clock, u"tabsWithSplit"_s,
                       [](GalleryTerminal& t) {
                           t.journal->answer = TerminalJournalOutcome::loaded(relaunchedWorkspace(*t.tmux, false));
                       }),
        workspaceState(clock, u"closedSessions"_s,
                       [](GalleryTerminal& t) {
                           t.journal->answer = TerminalJournalOutcome::loaded(relaunchedWorkspace(*t.tmux, true));
                       }),
        workspaceState(
            clock, u"statusNotice"_s,
            [](GalleryTerminal& t) { t.journal->answer = TerminalJournalOutcome::loaded(relaunchedWorkspace(*t.tmux, false)); },
            [](TerminalWorkspaceStore& store) {
                store.setStatusMessage(u"The folder “/home/owner/old” does not exist. Choose another folder."_s);
            }),
    };

    // The detached and unavailable states carry a message of their own; "unavailable" and
    // "unconfirmedNotFound" are the same kind and differ by that message alone.
    std::vector<GalleryState> cards{
        paneCardState(u"detached"_s, TerminalPaneState::detached(TerminalWorkspaceTexts::sessionKeepsRunningMessage())),
        paneCardState(u"unavailable"_s,
                      TerminalPaneState::unavailable(TerminalWorkspaceTexts::couldNotVerifyMessage())),
        paneCardState(u"unconfirmedNotFound"_s,
                      TerminalPaneState::unavailable(TerminalWorkspaceTexts::notFoundUnconfirmedMessage())),
        paneCardState(u"idle"_s, TerminalPaneState::of(TerminalPaneState::Kind::idle)),
        paneCardState(u"checking"_s, TerminalPaneState::of(TerminalPaneState::Kind::checking)),
        paneCardState(u"creating"_s, TerminalPaneState::of(TerminalPaneState::Kind::creating)),
        paneCardState(u"attaching"_s, TerminalPaneState::of(TerminalPaneState::Kind::attaching)),
        paneCardState(u"missing"_s, TerminalPaneState::of(TerminalPaneState::Kind::missing)),
        paneCardState(u"ended"_s, TerminalPaneState::of(TerminalPaneState::Kind::ended)),
    };

    std::vector<GalleryState> questions{
        {u"newTab"_s,
         [&clock] {
             auto* terminal = new GalleryTerminal;
             terminal->make(clock);
             auto* sheet = new TerminalNewSessionSheet(*terminal->store, {galleryID(20), {}}, terminal->folders);
             // A dialog is a window by default; this flag makes it an ordinary widget that can be
             // drawn inside the gallery.
             sheet->setWindowFlags(Qt::Widget);
             sheet->titleField()->setText(u"server"_s);
             // A folder every Debian system has, so the sheet can create.
             sheet->directoryField()->setText(u"/usr/local"_s);
             // The sheet now owns the store it refers to. Children go in ~QObject, after the
             // sheet's own destructor has run, so the store outlasts it.
             terminal->setParent(sheet);
             spawn(&galleryRestore, QPointer<GalleryTerminal>(terminal));
             return static_cast<QWidget*>(sheet);
         },
         460,
         [](QWidget* sheet) {
             // The sheet was built before the restore finished, so it is refreshed to take in the
             // store's present state.
             waitForRestore(sheet);
             static_cast<TerminalNewSessionSheet*>(sheet)->refresh();
         }},
        {u"split"_s,
         [&clock] {
             auto* terminal = new GalleryTerminal;
             terminal->make(clock);
             // No restore is spawned and no later step follows, so this sheet is shown as it
             // stands when built.
             auto* sheet = new TerminalNewSessionSheet(
                 *terminal->store,
                 {galleryID(21), TerminalNewSessionRequest::Mode::split(galleryID(11), TerminalSplitDirection::vertical)},
                 terminal->folders);
             sheet->setWindowFlags(Qt::Widget);
             terminal->setParent(sheet);
             return static_cast<QWidget*>(sheet);
         },
         460},
        {u"endConfirmation"_s,
         [] {
             // The same builder serves the live view. Without that view's connections, the buttons
             // here answer to no store.
             QMessageBox* box = TerminalWorkspaceView::makeEndConfirmation(
                 TerminalWorkspaceViewState::endConfirmationTitleFor(u"deploy"_s), nullptr);
             box->setWindowFlags(Qt::Widget);
             return static_cast<QWidget*>(box);
         },
         460},
    };

    std::vector<GalleryState> find{
        {u"open"_s,
         [] {
             auto* view = new TerminalHistorySearchView;
             view->setFixedHeight(260);
             view->feed("$ make test\r\n[ 12%] Building terminal views\r\n[ 48%] Linking tests\r\n"
                        "error: 1 test failed\r\n$ ");
             return static_cast<QWidget*>(view);
         },
         560,
         [](QWidget* content) {
             auto* view = static_cast<TerminalHistorySearchView*>(content);
             // The find bar is opened before its field is filled. "error" occurs once in the text
             // fed above.
             view->performFindPanelAction(static_cast<int>(TerminalFindAction::showFindInterface));
             view->searchField()->setText(u"error"_s);
         }},
    };

    return {{u"TerminalWorkspace"_s, std::move(workspace)},
            {u"TerminalFindBar"_s, std::move(find)},
            {u"TerminalPaneCard"_s, std::move(cards)},
            {u"TerminalQuestions"_s, std::move(questions)}};
}

} // namespace pelorin::gallery
