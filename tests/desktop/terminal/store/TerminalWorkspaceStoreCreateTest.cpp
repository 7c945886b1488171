/*
 * Drives the workspace store through creating, splitting, closing and quick-opening terminal
 * sessions, then compares the record in memory with what the journal stored, and in some tests
 * with what a tmux server on the socket reports. The fixture's journal, process runner, clock and
 * folders are the shared state: tests change them to force a failure and count saves or commands
 * to show that nothing happened. A creation passes from request through claiming the server and
 * journaling the intention to publishing a launch, and its pane must be reconciled before another
 * creation is accepted. Tests that hold a creation task without awaiting it step in while the
 * server is still being claimed.
 */
#include "tests/desktop/terminal/store/TerminalSessionsFixture.h"

#include "desktop/terminal/TerminalNames.h"
#include "desktop/terminal/TerminalTmuxCommand.h"

#include <QFile>
#include <QTimeZone>
#include <QRegularExpression>

namespace pelorin::test::terminalsessions {
namespace {

using Node = TerminalSplitNode;
using Kind = TerminalPaneState::Kind;

// Compared word for word with the store's status message, so a new wording in the store has to be
// made here as well.
const QString alreadyCreating = QStringLiteral("A terminal session is already being created; try again in a moment.");
const QString chooseFolder = QStringLiteral("Choose an existing folder for the terminal to start in.");

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class StoreCreateTest : public StoreSessionsTest {};

// Follows one successful creation through everything it touches: session record, journal, tab,
// pane state, focus request, server ownership and launch request. No client is started here, so
// the session stays an intention to the end.
TEST_F(StoreCreateTest, JournalsTheIntentionPlacesThePaneAndPublishesTheCreatingClient)
{
    auto& s = ready();
    const auto pane = create(QStringLiteral("Build"));
    ASSERT_TRUE(pane) << status().toStdString();

    ASSERT_EQ(s.record().sessions.size(), 1u);
    const TerminalSessionRecord& record = s.record().sessions.front();
    EXPECT_EQ(record.id, *pane);
    // The title is lowercased between the prefix and four hex digits, as in pel-build-3fa9. The
    // digits cannot be foretold, so the name is matched by pattern and later checks reuse
    // record.name.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^pel-build-[0-9a-f]{4}$")).match(record.name).hasMatch())
        << record.name.toStdString();
    EXPECT_EQ(record.title, QStringLiteral("Build"));
    EXPECT_EQ(record.workingDirectory, work);
    // Both sides are cut to whole seconds, so a fraction in the fixture's clock makes no
    // difference.
    EXPECT_EQ(record.createdAt.toSecsSinceEpoch(),
              std::chrono::duration_cast<std::chrono::seconds>(clock.wall().now().time_since_epoch()).count());
    EXPECT_TRUE(record.isAwaitingConfirmation());
    // The flag is an optional, so this asks that it holds no value at all; a stored false would
    // fail here.
    EXPECT_FALSE(record.closedFromWorkspace);

    // Journaled as intended before tmux has the session.
    ASSERT_TRUE(journal->stored);
    // Sessions and socket file name must reach the journal together: the next start needs the name
    // to look for and the socket to look on.
    EXPECT_EQ(journal->stored->sessions, s.record().sessions);
    EXPECT_EQ(journal->stored->socketFileName, s.record().socketFileName);
    EXPECT_FALSE(sessionNames(s.socketPath()).contains(record.name));

    ASSERT_EQ(s.record().tabs.size(), 1u);
    const TerminalTabRecord& tab = s.record().tabs.front();
    EXPECT_EQ(tab.title, QStringLiteral("Build"));
    EXPECT_EQ(tab.panes, std::vector<QUuid>{*pane});
    EXPECT_EQ(tab.layout, Node::pane(*pane));
    EXPECT_EQ(tab.focusedPane, *pane);
    // A new tab takes the selection, and its one pane is both the tab's focused pane and the
    // target of the keyboard focus request.
    EXPECT_EQ(s.selectedTabID(), tab.id);
    EXPECT_EQ(paneState(*pane), TerminalPaneState::of(Kind::creating));
    ASSERT_TRUE(s.keyboardFocusRequest());
    EXPECT_EQ(s.keyboardFocusRequest()->paneID, *pane);
    EXPECT_EQ(s.statusMessage(), std::nullopt);
    EXPECT_FALSE(s.paneStatusMessages().contains(*pane));

    // The server is claimed for the workspace's owner token.
    QString owner;
    // tmux exits with 0 here only if the variable is set in the global environment, so the exit
    // code already shows that the server was claimed.
    ASSERT_EQ(runTmux(s.socketPath(), {QStringLiteral("show-environment"), QStringLiteral("-g"),
                                       QStringLiteral("PELORIN_OWNER")}, &owner), 0);
    // tmux prints NAME=value with a line end, hence the trim. QUuid writes lowercase digits while
    // the token is kept in uppercase, and the comparison is case-sensitive.
    EXPECT_EQ(owner.trimmed(),
              QStringLiteral("PELORIN_OWNER=") + s.record().ownerToken.toString(QUuid::WithoutBraces).toUpper());

    // at() below throws for a missing key, so the test has to stop here if no launch was
    // published.
    ASSERT_TRUE(s.launchRequests().contains(*pane));
    const TerminalLaunchSpec& spec = s.launchRequests().at(*pane);
    EXPECT_EQ(spec.paneID, *pane);
    EXPECT_EQ(spec.purpose, TerminalLaunchSpec::Purpose::create);
    EXPECT_EQ(spec.executable, tmuxPath);
    // The expected list comes from the same helper the product code offers, so this pins the
    // socket path and name handed to it. The shape of the list is looked at separately just below.
    EXPECT_EQ(spec.arguments, TerminalTmuxCommand::createSessionArguments(s.socketPath(), record.name));
    // The folder never reaches tmux, which would read it as a format; the client starts in it.
    EXPECT_FALSE(spec.arguments.contains(QStringLiteral("-c")));
    EXPECT_FALSE(spec.arguments.contains(work));
    EXPECT_EQ(spec.workingDirectory, work);
    EXPECT_TRUE(spec.environment.contains(QStringLiteral("TERM=xterm-256color")));
    // A tmux client that finds TMUX set takes itself to be nested and refuses to attach. The
    // pattern is anchored, so a variable whose name merely ends in TMUX is not counted.
    EXPECT_FALSE(spec.environment.filter(QRegularExpression(QStringLiteral("^TMUX="))).size());
    // The launch id doubles as the pane's renderer generation; a caller reporting that the client
    // launched passes this same id back.
    EXPECT_EQ(s.rendererGeneration(*pane), spec.id);
}

// Runs a table of folder and title pairs through creation. The title shown to the user and the
// tmux name derived from it follow different rules, so both are checked.
TEST_F(StoreCreateTest, TitlesAndNamesComeFromTheTitleOrTheFolder)
{
    ASSERT_TRUE(QDir(work).mkpath(QStringLiteral("src/api")));
    struct Case {
        QString folder;
        QString title;
        QString expectedTitle;
        QString namePrefix;
    };
    // A title of nothing but white space gives way to the folder's last part, api. "Build & Test"
    // is kept whole as title but shrinks to build-test in the name. "!!!" leaves no usable
    // character, so the name falls back to term, and so does the root folder, whose title is "/".
    const std::vector<Case> cases{
        {QStringLiteral("~/src/api"), QStringLiteral("  \n\t "), QStringLiteral("api"), QStringLiteral("pel-api-")},
        {work, QStringLiteral("Build & Test"), QStringLiteral("Build & Test"), QStringLiteral("pel-build-test-")},
        {work, QStringLiteral("!!!"), QStringLiteral("!!!"), QStringLiteral("pel-term-")},
        {QStringLiteral("/"), QString(), QStringLiteral("/"), QStringLiteral("pel-term-")},
    };
    auto& s = ready();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString() + " in " + c.folder.toStdString());
        const auto pane = createIn(c.folder, c.title);
        ASSERT_TRUE(pane) << status().toStdString();
        const TerminalSessionRecord& record = session(*pane);
        EXPECT_EQ(record.title, c.expectedTitle);
        EXPECT_TRUE(record.name.startsWith(c.namePrefix)) << record.name.toStdString();
        // Exactly four digits follow the prefix: pel-api- has 8 characters, so the whole name has
        // 12.
        EXPECT_EQ(record.name.size(), c.namePrefix.size() + 4);
        EXPECT_TRUE(TerminalSessionName::isValid(record.name));
        // The tilde is expanded before the folder is recorded, so the record holds an absolute
        // path even where the request did not.
        EXPECT_EQ(record.workingDirectory, c.folder == QStringLiteral("~/src/api") ? work + QStringLiteral("/src/api")
                                                                                 : c.folder);
        // Ends this round's creation. Without it the next round would be refused because a session
        // is still being created.
        awaitTask(s.reconcile(*pane));
    }
}

// Four hex digits allow 65536 names for one title. With all of them in the record, whatever suffix
// the first attempt picks collides, so the retry is reached on every run and not by luck.
TEST_F(StoreCreateTest, ANameTakenByAnyRecordIsTriedAgainWithTheAttemptNumber)
{
    // Every first-attempt name of the title is taken, by records that ended long ago.
    TerminalWorkspaceRecord saved = TerminalWorkspaceRecord::fresh();
    const QDateTime then = QDateTime::fromSecsSinceEpoch(1'700'000'000, QTimeZone::utc());
    saved.sessions.reserve(0x10000);
    // Padding to four digits matters: n = 10 must give pel-x-000a, since pel-x-a is no name the
    // store would pick and would leave a gap.
    for (int n = 0; n < 0x10000; ++n) {
        TerminalSessionRecord old;
        old.id = QUuid::createUuid();
        old.name = QStringLiteral("pel-x-%1").arg(n, 4, 16, QLatin1Char('0'));
        old.title = QStringLiteral("x");
        old.workingDirectory = work;
        old.createdAt = then;
        // Failed and ended records hold on to their names too; a name is not reused because its
        // session is gone.
        old.intent = TerminalSessionIntent::failed;
        old.endedAt = then;
        saved.sessions.push_back(std::move(old));
    }
    // Has to be in the journal before ready(), as the store takes its record from there when it
    // restores.
    journal->stored = saved;
    ready();

    const auto pane = create(QStringLiteral("x"));
    ASSERT_TRUE(pane) << status().toStdString();
    // The second attempt appends 1 after its four digits, as in pel-x-3fa91. Five characters
    // cannot collide with the saved four-digit names.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^pel-x-[0-9a-f]{4}1$")).match(session(*pane).name).hasMatch())
        << session(*pane).name.toStdString();
}

// Two refusals with different reasons: first a store that was never restored, then one whose
// journal cannot be read. The status message must name the reason that applies.
TEST_F(StoreCreateTest, RefusesWhileTheJournalOrTmuxCannotBeUsed)
{
    // Before restore tmux is still being looked for.
    store = std::make_unique<TerminalWorkspaceStore>(journal, runner, sockets, environment, false, clock.wall(),
                                                     [] { return QStringList{}; });
    // Called on the store itself, with restore deliberately left out.
    EXPECT_EQ(awaitTask(store->createSession(work, QStringLiteral("a"), std::nullopt, std::nullopt, std::nullopt)),
              std::nullopt);
    // The dependency may have no message of its own; the general sentence then stands in for it.
    EXPECT_EQ(status(), store->tmuxDependency().unavailableMessage().value_or(
                            QStringLiteral("Terminal sessions are unavailable.")));

    // An unreadable journal speaks first.
    journal->loadFailure = TerminalJournalFailure::corrupt(QStringLiteral("The saved terminal workspace is damaged."));
    // The load failure is set before this store is built and restored, so its first read of the
    // journal already fails.
    store = std::make_unique<TerminalWorkspaceStore>(journal, runner, sockets, environment, false, clock.wall(),
                                                     [] { return QStringList{}; });
    awaitTask(store->restore());
    ASSERT_FALSE(store->journalState().isReady());
    EXPECT_EQ(awaitTask(store->createSession(work, QStringLiteral("a"), std::nullopt, std::nullopt, std::nullopt)),
              std::nullopt);
    EXPECT_EQ(store->statusMessage(), store->journalMessage());
    EXPECT_TRUE(store->record().sessions.empty());
    // No save may follow a failed load: writing the empty record would replace the damaged file
    // and whatever could still be recovered from it.
    EXPECT_EQ(journal->saves, 0);
    EXPECT_EQ(runner->count(QStringLiteral("new-session")), 0);
}

// The creation marker outlives the createSession task. It is checked at three moments: while the
// first task is pending, after it returned a pane, and after that pane was reconciled.
TEST_F(StoreCreateTest, OneCreationAtATimeUntilTheNewPaneWasReconciledOnce)
{
    auto& s = ready();
    // A second request while the first waits for its claim fails fast.
    auto first = s.createSession(work, QStringLiteral("one"), std::nullopt, std::nullopt, std::nullopt);
    // The first task has started but has not been awaited, so it still holds the marker when this
    // request arrives. The refusal comes back without waiting for the first to finish.
    EXPECT_EQ(awaitTask(s.createSession(work, QStringLiteral("two"), std::nullopt, std::nullopt, std::nullopt)),
              std::nullopt);
    EXPECT_EQ(status(), alreadyCreating);
    // The task is moved into the wait, so first must not be used after this line.
    const auto one = awaitTask(std::move(first));
    ASSERT_TRUE(one);

    // The first has returned, but its pane has not been seen through yet.
    EXPECT_EQ(create(QStringLiteral("two")), std::nullopt);
    EXPECT_EQ(status(), alreadyCreating);
    EXPECT_EQ(s.record().sessions.size(), 1u);

    // Reconciling the pane once is what releases the marker, even though no client was launched
    // for it.
    awaitTask(s.reconcile(*one));
    EXPECT_TRUE(create(QStringLiteral("two")));
    EXPECT_EQ(s.record().sessions.size(), 2u);
}

TEST_F(StoreCreateTest, AFolderThatIsNoFolderIsRefusedBeforeAnyTmuxCommand)
{
    // A path that exists but is a plain file, for the case where checking existence alone would be
    // too little.
    QFile file(work + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    auto& s = ready();
    // Counted after ready(), so commands run while restoring are not held against the refusals.
    const std::size_t before = runner->commands.size();
    // An empty path, a missing one, a file, and a missing one behind a tilde, which shows that
    // expansion does not skip the check.
    for (const QString& folder : {QString(), work + QStringLiteral("/missing"), file.fileName(),
                                  QStringLiteral("~/missing")}) {
        SCOPED_TRACE(folder.toStdString());
        EXPECT_EQ(createIn(folder, QStringLiteral("x")), std::nullopt);
        EXPECT_EQ(status(), chooseFolder);
    }
    EXPECT_EQ(runner->commands.size(), before);
    EXPECT_TRUE(s.record().sessions.empty());
    // No creation marker was left behind.
    EXPECT_TRUE(create(QStringLiteral("x")));
}

// Creation must be all or nothing: when the save is refused, no tab, session, pane state, launch
// or renderer generation of the new pane may remain in memory.
TEST_F(StoreCreateTest, AJournalThatRefusesTheRecordLeavesEverythingAsItWas)
{
    auto& s = ready();
    const QUuid first = created(QStringLiteral("first"));
    // These are copies, not references. A reference into the store would change along with it and
    // the comparisons below could not fail.
    const TerminalWorkspaceRecord recordBefore = s.record();
    const auto selectedBefore = s.selectedTabID();
    const auto statesBefore = s.paneStates();
    const auto launchesBefore = s.launchRequests();
    const auto renderersBefore = s.rendererGenerations();
    const int savesBefore = journal->saves;

    journal->refusing = true;
    // Asks for a split and not a new tab, so an edit made too early would show in the existing
    // tab's layout as well as in the session list.
    EXPECT_EQ(create(QStringLiteral("second"), s.record().tabs.front().id, TerminalSplitDirection::vertical, first),
              std::nullopt);
    // One refused save takes the whole journal out of use, and the status shows the journal's own
    // message.
    EXPECT_EQ(s.journalState(), TerminalJournalState::unavailable(QStringLiteral("The disk is full.")));
    EXPECT_EQ(s.statusMessage(), s.journalMessage());
    EXPECT_EQ(s.record().tabs, recordBefore.tabs);
    EXPECT_EQ(s.record().sessions, recordBefore.sessions);
    EXPECT_EQ(s.selectedTabID(), selectedBefore);
    EXPECT_EQ(s.paneStates(), statesBefore);
    EXPECT_EQ(s.launchRequests(), launchesBefore);
    EXPECT_EQ(s.rendererGenerations(), renderersBefore);
    EXPECT_EQ(journal->saves, savesBefore);
    EXPECT_EQ(journal->stored->sessions, recordBefore.sessions);

    // From now on the journal is not ready, so nothing is even tried.
    journal->refusing = false;
    // The journal would accept a save again, so this refusal comes from the state the store
    // remembers and not from a second failed write.
    EXPECT_EQ(create(QStringLiteral("third")), std::nullopt);
    EXPECT_EQ(journal->saves, savesBefore);
}

// A server that does not carry our owner token may be avoided by moving to the next socket name,
// but only while no session of ours depends on the current one.
TEST_F(StoreCreateTest, AForeignServerMovesTheSocketOnlyWhileNoSessionLives)
{
    auto& s = ready();
    // The candidates follow from the workspace id, so the test can tell in advance which socket
    // the store will use and where it will move.
    const QStringList candidates = TerminalSocketLayout::collisionCandidates(s.record().workspaceID);
    ASSERT_EQ(s.record().socketFileName, candidates[0]);
    const QString foreign = QDir(sockets).filePath(candidates[0]);
    // Starts a server on our first socket without PELORIN_OWNER, which makes it foreign to the
    // store.
    ASSERT_EQ(runTmux(foreign, {QStringLiteral("new-session"), QStringLiteral("-d"), QStringLiteral("-s"),
                                QStringLiteral("theirs")}), 0);

    const auto pane = create(QStringLiteral("mine"));
    ASSERT_TRUE(pane) << status().toStdString();
    // The move has to be journaled as well; otherwise the next start would look for the session on
    // the foreign server.
    EXPECT_EQ(s.record().socketFileName, candidates[1]);
    EXPECT_EQ(journal->stored->socketFileName, candidates[1]);
    EXPECT_EQ(s.launchRequests().at(*pane).arguments,
              TerminalTmuxCommand::createSessionArguments(QDir(sockets).filePath(candidates[1]), session(*pane).name));
    // The other server got nothing of ours.
    EXPECT_EQ(sessionNames(foreign), QStringList{QStringLiteral("theirs")});
    // A non-zero exit means the variable is unset there: the store looked at the server without
    // claiming it.
    EXPECT_NE(runTmux(foreign, {QStringLiteral("show-environment"), QStringLiteral("-g"),
                                QStringLiteral("PELORIN_OWNER")}), 0);

    // Now a session lives behind candidates[1]; a foreign server there is refused, not dodged.
    awaitTask(s.reconcile(*pane));
    // Frees the socket path for the foreign server. The session record stays, and it is what now
    // ties the workspace to this socket.
    ASSERT_TRUE(killServer(s.socketPath()));
    const QString second = QDir(sockets).filePath(candidates[1]);
    ASSERT_EQ(runTmux(second, {QStringLiteral("new-session"), QStringLiteral("-d"), QStringLiteral("-s"),
                               QStringLiteral("theirs-too")}), 0);
    const int saves = journal->saves;
    EXPECT_EQ(create(QStringLiteral("again")), std::nullopt);
    EXPECT_EQ(status(), TerminalWorkspaceTexts::describeOwnershipFailure(
                            TerminalOwnershipError::of(TerminalOwnershipError::Kind::foreignServer)));
    // Moving on to another candidate would strand the recorded session, so the socket name stays
    // and nothing is saved.
    EXPECT_EQ(s.record().socketFileName, candidates[1]);
    EXPECT_EQ(s.record().sessions.size(), 1u);
    EXPECT_EQ(journal->saves, saves);
    EXPECT_EQ(sessionNames(second), QStringList{QStringLiteral("theirs-too")});
}

// Creation gives up control while the server is claimed, so the layout it was asked to split can
// change meanwhile. The store has to look for the pane again afterwards.
TEST_F(StoreCreateTest, APaneClosedWhileTheServerIsClaimedIsNotSplit)
{
    auto& s = ready();
    const QUuid first = created(QStringLiteral("first"));
    const QUuid tab = s.record().tabs.front().id;

    // Not awaited yet, so the close on the next line runs in the middle of this creation.
    auto split = s.createSession(work, QStringLiteral("second"), tab, TerminalSplitDirection::horizontal, first);
    s.closePane(first);
    // Read after closePane, which saves on its own account; only saves by the abandoned split
    // would count from here.
    const int saves = journal->saves;
    EXPECT_EQ(awaitTask(std::move(split)), std::nullopt);
    EXPECT_EQ(status(), QStringLiteral("The pane to split was closed."));
    EXPECT_EQ(journal->saves, saves);
    // The one record left is that of the closed pane; the second session was never recorded.
    EXPECT_EQ(s.record().sessions.size(), 1u);
    EXPECT_TRUE(s.record().tabs.empty());
    EXPECT_TRUE(s.launchRequests().empty());
}

// Splitting replaces the pane's leaf with a container of two, even when the parent already runs in
// the same direction.
TEST_F(StoreCreateTest, SplitsNestInsteadOfFlattening)
{
    auto& s = ready();
    const QUuid a = created(QStringLiteral("a"));
    const QUuid tab = s.record().tabs.front().id;
    // Without a direction or a pane, the tab's focused pane splits side by side.
    const QUuid b = created(QStringLiteral("b"), tab);
    EXPECT_EQ(s.record().tabs.front().layout, Node::horizontal({Node::pane(a), Node::pane(b)}));
    EXPECT_EQ(s.record().tabs.front().focusedPane, b);

    const QUuid c = created(QStringLiteral("c"), tab, TerminalSplitDirection::horizontal, b);
    // b becomes a row of b and c inside the row that held it. Flattening would give one row of a,
    // b and c.
    EXPECT_EQ(s.record().tabs.front().layout,
              Node::horizontal({Node::pane(a), Node::horizontal({Node::pane(b), Node::pane(c)})}));

    const QUuid d = created(QStringLiteral("d"), tab, TerminalSplitDirection::vertical, a);
    // Refers to an element of the tabs vector, so it must not be used once another tab is added
    // below.
    const TerminalTabRecord& split = s.record().tabs.front();
    EXPECT_EQ(split.layout, Node::horizontal({Node::vertical({Node::pane(a), Node::pane(d)}),
                                              Node::horizontal({Node::pane(b), Node::pane(c)})}));
    // The pane list keeps the order of creation, a b c d, while the layout reads a d b c. The two
    // must hold the same panes but not in the same order.
    EXPECT_EQ(split.panes, (std::vector<QUuid>{a, b, c, d}));
    EXPECT_EQ(split.focusedPane, d);
    // The tab keeps the title of the session it was opened with, whatever is split into it later.
    EXPECT_EQ(split.title, QStringLiteral("a"));
    EXPECT_EQ(s.record().tabs.size(), 1u);
    EXPECT_EQ(s.selectedTabID(), tab);
    EXPECT_EQ(journal->stored->tabs, s.record().tabs);

    // A tab id that names no tab opens a new tab, selected.
    const QUuid e = created(QStringLiteral("e"), QUuid::createUuid());
    ASSERT_EQ(s.record().tabs.size(), 2u);
    EXPECT_EQ(s.record().tabs.back().layout, Node::pane(e));
    EXPECT_EQ(s.selectedTabID(), s.record().tabs.back().id);
}

// Closes the panes one at a time until no tab is left. What becomes of a record depends on its
// intent: a confirmed session is marked closed and runs on, an unlaunched intention is marked
// failed.
TEST_F(StoreCreateTest, ClosingPanesEditsTheLayoutAndMarksTheRecords)
{
    auto& s = ready();
    const QUuid other = created(QStringLiteral("other"));
    const QUuid a = created(QStringLiteral("a"));
    const QUuid tab = s.record().tabs.back().id;
    const QUuid b = created(QStringLiteral("b"), tab);
    const QUuid c = created(QStringLiteral("c"), tab, TerminalSplitDirection::horizontal, b);
    // c is the focused pane of the selected tab.
    ASSERT_EQ(s.selectedTabID(), tab);
    ASSERT_EQ(s.record().tabs.back().focusedPane, c);

    // c's client ran: its session runs on, closed from the workspace. b's launch was never taken.
    launch(c);
    // The renderer generation is the id of the launch being reported; with tmux now holding the
    // session, the report turns the intention into a confirmed one.
    awaitTask(s.clientDidLaunch(c, s.rendererGeneration(c)));
    ASSERT_EQ(session(c).intent, TerminalSessionIntent::confirmed);
    // Copied, since the name is needed after closePane has edited the record.
    const QString cName = session(c).name;

    s.closePane(c);
    const TerminalTabRecord& edited = s.record().tabs.back();
    // The inner row of b and c is left with one child and collapses into it, so b moves up beside
    // a.
    EXPECT_EQ(edited.layout, Node::horizontal({Node::pane(a), Node::pane(b)}));
    EXPECT_EQ(edited.panes, (std::vector<QUuid>{a, b}));
    // Focus goes to a, the first pane of the layout, and not to b, which stood next to the closed
    // one.
    EXPECT_EQ(edited.focusedPane, a);
    ASSERT_TRUE(s.keyboardFocusRequest());
    EXPECT_EQ(s.keyboardFocusRequest()->paneID, a);
    EXPECT_EQ(session(c).closedFromWorkspace, true);
    EXPECT_EQ(session(c).intent, TerminalSessionIntent::confirmed);
    EXPECT_FALSE(paneState(c));
    EXPECT_TRUE(sessionNames(s.socketPath()).contains(cName)) << "closing never ends the session";
    EXPECT_EQ(journal->stored->sessions, s.record().sessions);

    s.closePane(b);
    EXPECT_EQ(session(b).intent, TerminalSessionIntent::failed);
    // A given-up intention has no running session, so the closed mark stays unset and the pane is
    // not offered as one running in the background.
    EXPECT_EQ(session(b).closedFromWorkspace, std::nullopt);
    EXPECT_EQ(s.record().tabs.back().layout, Node::pane(a));

    // The only pane of the selected tab: the tab goes and the first tab left is selected.
    s.closePane(a);
    ASSERT_EQ(s.record().tabs.size(), 1u);
    EXPECT_EQ(s.record().tabs.front().panes, std::vector<QUuid>{other});
    EXPECT_EQ(s.selectedTabID(), s.record().tabs.front().id);
    EXPECT_EQ(journal->stored->tabs, s.record().tabs);

    s.closePane(other);
    EXPECT_TRUE(s.record().tabs.empty());
    EXPECT_EQ(s.selectedTabID(), std::nullopt);
    // Closing removes panes and tabs but no session record: other, a, b and c are all still
    // listed.
    EXPECT_EQ(s.record().sessions.size(), 4u);

    // An unknown pane changes no record and writes nothing.
    const int saves = journal->saves;
    s.closePane(QUuid::createUuid());
    EXPECT_EQ(journal->saves, saves);
}

// A quick operation takes title and folder from the focused session. Without one, a new tab falls
// back to the sheet and a split is dropped silently.
TEST_F(StoreCreateTest, QuickOperationsOpenFromTheFocusedSession)
{
    auto& s = ready();
    // Nothing to start from: a new tab asks through the sheet, a split does nothing.
    EXPECT_EQ(awaitTask(s.quickSplit(TerminalSplitDirection::vertical)), std::nullopt);
    EXPECT_EQ(s.newSessionRequest(), std::nullopt);
    EXPECT_EQ(awaitTask(s.quickNewTab()), std::nullopt);
    ASSERT_TRUE(s.newSessionRequest());
    EXPECT_EQ(s.newSessionRequest()->mode, TerminalNewSessionRequest::Mode::newTab());
    // While the sheet is open no quick operation runs.
    EXPECT_EQ(awaitTask(s.quickNewTab()), std::nullopt);
    // Closing the sheet lets quick operations run again; the rest of the test depends on it.
    s.setNewSessionRequest(std::nullopt);

    const QUuid shell = created(QStringLiteral("Shell"));
    ASSERT_TRUE(QDir(work).mkpath(QStringLiteral("sub")));
    s.setPaneDirectory(shell, QStringLiteral("file://localhost") + work + QStringLiteral("/sub"));
    const auto split = awaitTask(s.quickSplit(TerminalSplitDirection::vertical));
    ASSERT_TRUE(split) << status().toStdString();
    EXPECT_EQ(session(*split).title, QStringLiteral("Shell 2"));
    // The pane reported its folder as a file URL with host localhost, which counts as this
    // machine, so the split starts in sub and not in the folder the session was created with.
    EXPECT_EQ(session(*split).workingDirectory, work + QStringLiteral("/sub"));
    EXPECT_EQ(s.record().tabs.front().layout, Node::vertical({Node::pane(shell), Node::pane(*split)}));
    awaitTask(s.reconcile(*split));

    // Another machine's folder is never taken for a local one.
    s.setPaneDirectory(*split, QStringLiteral("file://elsewhere.example") + work);
    const auto tab = awaitTask(s.quickNewTab());
    ASSERT_TRUE(tab) << status().toStdString();
    EXPECT_EQ(session(*tab).title, QStringLiteral("Shell 2 2"));
    // The URL named work on another host. Had it been believed, the folder would be work; instead
    // the recorded folder of the split, work/sub, is used.
    EXPECT_EQ(session(*tab).workingDirectory, work + QStringLiteral("/sub"));
    EXPECT_EQ(s.record().tabs.size(), 2u);
}

// A quick tab is named after the session it was made from, whose title is kept whole even when it
// ends in a number; the first number no session uses follows it.
TEST_F(StoreCreateTest, QuickTabsAreNamedAfterTheSessionTheyAreMadeFrom)
{
    auto& s = ready();
    const QUuid home = created(QStringLiteral("home"));
    // Looks up the selection anew on each call, so it names the tab just made.
    const auto titleOfSelected = [&] { return session(s.selectedTab()->focusedPane).title.toStdString(); };
    // Rows build on one another and must run in this order. The first three start from the tab
    // made before them, so a 2 is added each time. The last returns to the first tab, where "home
    // 2" is taken and 3 is the first free number.
    const struct {
        const char* name;
        std::function<void()> from;
        const char* title;
    } rows[] = {
        {"from home", [] {}, "home 2"},
        {"from the tab just made", [] {}, "home 2 2"},
        {"from that one again", [] {}, "home 2 2 2"},
        {"from home once more, whose second is taken", [&] { s.selectTab(1); }, "home 3"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        row.from();
        const auto tab = awaitTask(s.quickNewTab());
        ASSERT_TRUE(tab) << status().toStdString();
        EXPECT_EQ(titleOfSelected(), row.title);
        EXPECT_EQ(s.record().tabs.back().title.toStdString(), row.title);
        // Lets the next row create; the marker would otherwise turn it away.
        awaitTask(s.reconcile(*tab));
    }
    EXPECT_EQ(session(home).title, QStringLiteral("home"));
}

// A pending question about ending a session blocks the sheet without a message, even when its id
// names no session.
TEST_F(StoreCreateTest, RequestNewTabAsksOnlyWhenItMay)
{
    auto& s = ready();
    s.setPendingEndConfirmation(QUuid::createUuid());
    s.requestNewTab();
    EXPECT_EQ(s.newSessionRequest(), std::nullopt);
    EXPECT_EQ(s.statusMessage(), std::nullopt);
    s.setPendingEndConfirmation(std::nullopt);

    s.requestNewTab();
    ASSERT_TRUE(s.newSessionRequest());
    // Kept to show that asking again makes a new request with its own id, so two openings of the
    // sheet can be told apart.
    const QUuid firstID = s.newSessionRequest()->id;
    s.setNewSessionRequest(std::nullopt);
    s.requestNewTab();
    ASSERT_TRUE(s.newSessionRequest());
    EXPECT_NE(s.newSessionRequest()->id, firstID);
}

} // namespace
} // namespace pelorin::test::terminalsessions
