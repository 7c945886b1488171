/*
 * Exercises the Work pane's terminal tab over a real tmux: which terminals of a folder it lists,
 * how it words their state, and what its Show and new-terminal buttons do. Tests usually start
 * sessions with opened(), build a tab with tab() and read cards, notes and buttons back by object
 * name. The effects of a click show in two places: the coordinator's terminalInFront() and the
 * workspace store's record. Work that waits for the tmux process goes through eventually() in real
 * time, while the stores built here take their wall time from the virtual clock.
 */
#include "desktop/work/views/WorkTerminalTab.h"

#include "client/core/Codec.h"
#include "client/store/HostStore.h"
#include "design/PelorinNotice.h"
#include "design/PelorinText.h"
#include "desktop/coordinator/DesktopCoordinator.h"
#include "desktop/work/views/WorkTerminalGallery.h"
#include "platform/preferences/InMemoryPreferencesStore.h"
#include "platform/secrets/InMemorySecretStore.h"
#include "tests/desktop/MakeHost.h"
#include "tests/desktop/coordinator/RecordingStores.h"
#include "tests/design/GalleryPictures.h"
#include "tests/desktop/terminal/store/TerminalSessionsFixture.h"
#include "tests/desktop/terminal/store/TerminalStoreTestSupport.h"
#include "tests/desktop/work/views/WorkCoordinatorSessions.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace pelorin {
namespace {

using namespace Qt::StringLiterals;
using test::terminalsessions::PtyClient;
using test::terminalsessions::paneFolder;

// The form in which a terminal's id ends the object name of its Show button.
QString upperID(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// The real workspace store over a private tmux server, and a desk coordinator (over recording
// fakes) that the tab switches to its terminals.
class WorkTerminalTabTest : public test::WorkCoordinatorSessionsTest {
protected:
    void SetUp() override
    {
        WorkCoordinatorSessionsTest::SetUp();
        // A skip in the base SetUp() returns only from that function, so it has to be checked here
        // before the coordinator is started.
        if (IsSkipped())
            return;
        const Host alpha = test::makeHost("aaaaaaaa-0000-4000-8000-000000000001", "Alpha", "https://alpha.example");
        startCoordinator(alpha);
    }

    void TearDown() override
    {
        // The tabs refer to the coordinator and the store, so they go first. The coordinator
        // follows, its tasks settle, and the base class then takes down the rest.
        tabs.clear();
        coordinator.reset();
        clock.settle();
        WorkCoordinatorSessionsTest::TearDown();
    }

    QString folder(const QString& relative)
    {
        // Relative to the test's work folder. mkpath() creates missing parents and succeeds when
        // the folder already exists.
        const QString path = work + u'/' + relative;
        EXPECT_TRUE(QDir().mkpath(path));
        return path;
    }

    // A confirmed session started in `in`, its client running.
    QUuid opened(const QString& in, const QString& title)
    {
        // On failure the test is marked failed and a null id is returned, so the steps below do
        // not run on a pane that was not created.
        const auto pane = createIn(in, title);
        EXPECT_TRUE(pane) << status().toStdString();
        if (!pane)
            return {};
        // The steps build on one another: the pane is reconciled, launch() fills in the spec, and
        // clientDidLaunch() then names that launch by its id. Only after this does the session
        // have to be confirmed.
        test::awaitTask(store->reconcile(*pane));
        TerminalLaunchSpec spec;
        launch(*pane, &spec);
        test::awaitTask(store->clientDidLaunch(*pane, spec.id));
        EXPECT_EQ(session(*pane).intent, TerminalSessionIntent::confirmed);
        return *pane;
    }

    // `only` narrows the tab to one terminal and `on` replaces the fixture's store. The reference
    // stays valid when more tabs are added, because the vector holds pointers. The tab is returned
    // hidden, so that a test can look at it before it comes on screen.
    WorkTerminalTab& tab(const QString& in, std::optional<QUuid> only = std::nullopt, TerminalWorkspaceStore* on = nullptr)
    {
        tabs.push_back(std::make_unique<WorkTerminalTab>(*coordinator, on ? *on : *store, u"Site"_s, in, only));
        tabs.back()->resize(640, 480);
        return *tabs.back();
    }

    static QStringList titles(const std::vector<TerminalSessionRecord>& records)
    {
        QStringList out;
        for (const TerminalSessionRecord& record : records)
            out << record.title;
        return out;
    }

    // Lists the titles in the order in which Qt finds the labels among the children, which tests
    // compare with the journal's order.
    static QStringList cardTitles(const WorkTerminalTab& tab)
    {
        QStringList out;
        for (const QLabel* label : tab.findChildren<QLabel*>(u"workplace.terminal.title"_s))
            out << label->text();
        return out;
    }

    // Empty both when there is no note and when the note has no text.
    static QString emptyNote(const WorkTerminalTab& tab)
    {
        const auto* note = tab.findChild<QLabel*>(u"workplace.terminal.empty"_s);
        return note ? note->text() : QString();
    }

    // Null when the tab has no card for this terminal, so callers check it before they click.
    static QPushButton* showButton(const WorkTerminalTab& tab, const QUuid& id)
    {
        return tab.findChild<QPushButton*>(u"workplace.terminal.show."_s + upperID(id));
    }

    // Lets the main loop run until `done` (tmux is a real process, so this waits in real time).
    static bool eventually(const std::function<bool()>& done) { return QTest::qWaitFor(done, 10000); }

    std::vector<std::unique_ptr<WorkTerminalTab>> tabs;
};

TEST(WorkTerminalTabState, TheStateLineTakesTheFirstRuleThatApplies)
{
    struct Case {
        TerminalSessionIntent intent;
        bool receipt;
        std::optional<bool> closed;
        const char* expected;
    };
    // The second row is unconfirmed and closed at once, and being checked wins. In the last row
    // `closed` is unset, which counts the same as false.
    const Case cases[] = {
        {TerminalSessionIntent::intended, false, std::nullopt, "Being checked"},
        {TerminalSessionIntent::intended, false, true, "Being checked"},
        {TerminalSessionIntent::confirmed, true, true, "Closed here, may still be running"},
        {TerminalSessionIntent::confirmed, true, false, "Open"},
        {TerminalSessionIntent::confirmed, true, std::nullopt, "Open"},
    };
    for (const Case& c : cases) {
        TerminalSessionRecord record;
        record.intent = c.intent;
        if (c.receipt)
            record.receipt = TerminalSessionReceipt{u"$1"_s, 1'700'000'000, QDateTime::fromSecsSinceEpoch(1'700'000'000)};
        record.closedFromWorkspace = c.closed;
        EXPECT_EQ(WorkTerminalTab::stateText(record), QString::fromUtf8(c.expected));
    }
}

TEST_F(WorkTerminalTabTest, ListsTheLiveTerminalsOfAFolderAndBelowIt)
{
    ready();
    const QString p = folder(u"p"_s);
    const QString sub = folder(u"p/sub"_s);
    // Shares its first letter with `p` but is a sibling of it. A plain comparison of text prefixes
    // would wrongly list its terminal under `p`.
    const QString pp = folder(u"pp"_s);
    opened(p, u"in p"_s);
    opened(sub, u"in sub"_s);
    opened(pp, u"in pp"_s);
    // Sits in the folder but has ended, so it must be missing from every list below.
    const QUuid gone = opened(p, u"ended in p"_s);
    TerminalWorkspaceStoreTestSeam::markEnded(*store, gone, u"ended"_s);

    struct Case {
        QString folder;
        QStringList expected;
    };
    // The folder is tidied before it is compared: outer spaces, a trailing slash and `..` make no
    // difference, so "p/sub/.. " under the work folder lists the same as `p`. `~` leads to the
    // work folder here. The root lists everything alive, while an empty or a relative folder lists
    // nothing, and `P` does not match `p`.
    const Case cases[] = {
        {p, {u"in p"_s, u"in sub"_s}},
        {p + u"/"_s, {u"in p"_s, u"in sub"_s}},
        {u"~/p/"_s, {u"in p"_s, u"in sub"_s}},
        {u"  "_s + p + u"/sub/.. "_s, {u"in p"_s, u"in sub"_s}},
        {sub, {u"in sub"_s}},
        {pp, {u"in pp"_s}},
        {u"/"_s, {u"in p"_s, u"in sub"_s, u"in pp"_s}},
        {QString(), {}},
        {u"p"_s, {}},
        {work + u"/P"_s, {}},
    };
    for (const Case& c : cases) {
        // The static function is asked directly, so the folder rule is checked without any widget.
        EXPECT_EQ(titles(WorkTerminalTab::shown(*store, c.folder, std::nullopt)), c.expected) << c.folder.toStdString();
    }

    // On screen: one card each, in journal order, and the new-terminal button.
    WorkTerminalTab& shown = tab(p);
    shown.show();
    EXPECT_EQ(cardTitles(shown), (QStringList{u"in p"_s, u"in sub"_s}));
    const auto* state = shown.findChild<QLabel*>(u"workplace.terminal.state"_s);
    ASSERT_NE(state, nullptr);
    // The accessible name joins the state and the terminal's own folder. The first card is the
    // terminal in `p` itself, hence `p` and not `p/sub`.
    EXPECT_EQ(state->accessibleName(), u"Open · "_s + p);
    EXPECT_TRUE(emptyNote(shown).isEmpty());
    const auto* newButton = shown.findChild<QPushButton*>(u"workplace.terminal.new"_s);
    ASSERT_NE(newButton, nullptr);
    EXPECT_FALSE(newButton->isHidden());
    EXPECT_TRUE(newButton->isEnabled());
    EXPECT_EQ(shown.findChild<QLabel*>(u"workplace.terminal.folder"_s)->accessibleName(), p);

    // The pane keeps the tab for a new subject and it draws that one.
    shown.setSubject(u"Other"_s, pp, std::nullopt);
    // The tab was built for `p`, so only setSubject() can have brought in this card; the earlier
    // two must be gone.
    EXPECT_EQ(cardTitles(shown), QStringList{u"in pp"_s});
    EXPECT_EQ(shown.findChild<QLabel*>(u"workplace.terminal.folder"_s)->accessibleName(), pp);
    // A fresh id belongs to no terminal. The live one in the folder must not be shown in its
    // place.
    shown.setSubject(u"Other"_s, pp, QUuid::createUuid());
    EXPECT_TRUE(cardTitles(shown).isEmpty());
    EXPECT_EQ(emptyNote(shown), u"This terminal is no longer open."_s);
    // Still the pointer found above: the tab hides its button for such a subject and does not
    // replace it.
    EXPECT_TRUE(newButton->isHidden());
}

TEST_F(WorkTerminalTabTest, OnlyNarrowsTheTabToOneLiveTerminalOfTheFolder)
{
    ready();
    const QString p = folder(u"p"_s);
    const QString other = folder(u"other"_s);
    const QUuid first = opened(p, u"first"_s);
    opened(p, u"second"_s);
    // Alive but in another folder, so asking for it by id must not bring it into this tab.
    const QUuid outside = opened(other, u"outside"_s);
    const QUuid ended = opened(p, u"ended"_s);
    TerminalWorkspaceStoreTestSeam::markEnded(*store, ended, u"ended"_s);

    struct Case {
        QUuid only;
        QStringList expected;
    };
    // `only` adds to the folder and liveness rules and does not replace them: just the live
    // terminal in `p` is found. The ended one, the one outside and an unknown id each give an
    // empty tab.
    const Case cases[] = {{first, {u"first"_s}}, {ended, {}}, {outside, {}}, {QUuid::createUuid(), {}}};
    for (const Case& c : cases) {
        WorkTerminalTab& shown = tab(p, c.only);
        shown.show();
        EXPECT_EQ(cardTitles(shown), c.expected);
        // The note and the card exclude each other. With `only` set it speaks of this one
        // terminal, unlike the note for an empty folder further down.
        EXPECT_EQ(emptyNote(shown), c.expected.isEmpty() ? u"This terminal is no longer open."_s : QString());
        EXPECT_TRUE(shown.findChild<QPushButton*>(u"workplace.terminal.new"_s)->isHidden()) << "never a new terminal";
    }

    // Without a terminal in the folder and no `only`: the note that offers the button.
    WorkTerminalTab& empty = tab(folder(u"nothing-here"_s));
    empty.show();
    EXPECT_EQ(emptyNote(empty), u"No terminals are open in this folder. New terminal here opens one."_s);
    EXPECT_FALSE(empty.findChild<QPushButton*>(u"workplace.terminal.new"_s)->isHidden());
}

TEST_F(WorkTerminalTabTest, FollowsTheStoreAsTerminalsCloseAndEnd)
{
    ready();
    const QString p = folder(u"p"_s);
    const QUuid pane = opened(p, u"shell"_s);
    WorkTerminalTab& shown = tab(p);
    shown.show();
    ASSERT_EQ(cardTitles(shown), QStringList{u"shell"_s});

    // Closing the pane takes it out of the workspace but does not end its session, so the card
    // stays and only its state changes.
    store->closePane(pane);
    // Looked up after the close, since the tab may have drawn new labels.
    const auto* state = shown.findChild<QLabel*>(u"workplace.terminal.state"_s);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->accessibleName(), u"Closed here, may still be running · "_s + p);

    TerminalWorkspaceStoreTestSeam::markEnded(*store, pane, u"ended"_s);
    // The tab redraws on this signal, so it is emitted by hand once the record has been marked as
    // ended.
    emit store->changed();
    EXPECT_TRUE(cardTitles(shown).isEmpty());
    EXPECT_FALSE(emptyNote(shown).isEmpty());
}

TEST_F(WorkTerminalTabTest, ShowSelectsTheTabThatHoldsThePaneAndAsksForTheKeyboard)
{
    ready();
    const QString p = folder(u"p"_s);
    const QUuid first = opened(p, u"first"_s);
    const QUuid second = opened(p, u"second"_s);
    // Each opened() put its terminal in a tab of its own, so the two ids below belong to different
    // tabs.
    ASSERT_EQ(store->record().tabs.size(), 2u);
    const QUuid firstTab = store->record().tabs.at(0).id;
    const QUuid secondTab = store->record().tabs.at(1).id;
    // The first tab is selected beforehand, so that showing the second terminal has to change the
    // selection for the test to pass.
    store->selectTab(firstTab, false);
    ASSERT_EQ(store->selectedTabID(), firstTab);
    ASSERT_FALSE(coordinator->terminalInFront());

    WorkTerminalTab& shown = tab(p);
    shown.show();
    QPushButton* button = showButton(shown, second);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), u"Show"_s);
    EXPECT_EQ(button->accessibleName(), u"Show terminal second"_s);
    button->click();

    EXPECT_TRUE(coordinator->terminalInFront());
    EXPECT_EQ(store->selectedTabID(), secondTab);
    ASSERT_TRUE(store->keyboardFocusRequest());
    // Selecting the tab is not enough: the request has to name the pane itself, so that typing
    // reaches the right terminal.
    EXPECT_EQ(store->keyboardFocusRequest()->paneID, second);
    // The other card has to survive the click.
    EXPECT_NE(showButton(shown, first), nullptr);
}

TEST_F(WorkTerminalTabTest, ShowReopensASessionClosedFromTheWorkspace)
{
    ready();
    const QString p = folder(u"p"_s);
    const QUuid pane = opened(p, u"closed"_s);
    store->closePane(pane);
    // The session is still in the record but no tab holds its pane, so Show has no tab to select
    // and has to reopen it.
    ASSERT_FALSE(store->record().tab(pane));

    WorkTerminalTab& shown = tab(p);
    shown.show();
    QPushButton* button = showButton(shown, pane);
    ASSERT_NE(button, nullptr);
    button->click();
    EXPECT_TRUE(coordinator->terminalInFront()) << "the desk switches before the reopening ends";
    // Reopening needs the tmux process, so the tab appears some time after the click and is waited
    // for.
    EXPECT_TRUE(eventually([&] { return store->record().tab(pane).has_value(); }));
    // Once the session is reopened the flag may be false or unset; both mean it is not closed.
    EXPECT_FALSE(session(pane).closedFromWorkspace.value_or(false));
}

TEST_F(WorkTerminalTabTest, NewTerminalSwitchesFirstThenRestoresAndOpensInTheFolderAsGiven)
{
    // A folder whose name a shell would run: it reaches tmux only as the client's working folder.
    const QString odd = folder(u"it's a \"dir\" $(touch pwned); `touch pwned2`; x"_s);
    // A new store that has not been restored: it has no sessions yet, and tmux is looked for only
    // once the tab comes on screen.
    store = std::make_unique<TerminalWorkspaceStore>(journal, runner, sockets, environment, false, clock.wall(),
                                                     [] { return QStringList{}; });
    // Given as the caller knows it (a trailing "/"): the store, not the tab, decides what it means.
    WorkTerminalTab& shown = tab(odd + u"/"_s);
    QPushButton* newButton = shown.findChild<QPushButton*>(u"workplace.terminal.new"_s);
    ASSERT_TRUE(newButton);
    shown.show();
    ASSERT_TRUE(eventually([&] { return newButton->isEnabled(); })) << "once tmux is found";

    // Nothing runs the event loop between the click and the two checks after it. The switch
    // therefore has to happen within the click, with the session still to come.
    newButton->click();
    EXPECT_TRUE(coordinator->terminalInFront()) << "the terminals come to the front at once";
    EXPECT_TRUE(store->record().sessions.empty()) << "before the session exists";

    ASSERT_TRUE(eventually([&] { return !store->record().sessions.empty(); })) << status().toStdString();
    const TerminalSessionRecord record = store->record().sessions.front();
    // The record keeps the folder exactly as it was given, trailing slash included, and so does
    // the launch below.
    EXPECT_EQ(record.workingDirectory, odd + u"/"_s);
    // The new terminal takes its title from the subject's name that tab() passes in.
    EXPECT_EQ(record.title, u"Site"_s);
    ASSERT_EQ(store->record().tabs.size(), 1u) << "in a tab of its own";

    TerminalLaunchSpec spec;
    launch(record.id, &spec);
    EXPECT_EQ(spec.workingDirectory, odd + u"/"_s);
    // The folder must not appear in any argument, where a shell might read its quotes and
    // commands.
    EXPECT_FALSE(std::ranges::any_of(spec.arguments, [&](const QString& argument) { return argument.contains(odd); }));
    const QString path = paneFolder(store->socketPath(), record.name, odd);
    // Both sides are made canonical first, because tmux may report the folder with its symbolic
    // links resolved.
    EXPECT_EQ(QFileInfo(path).canonicalFilePath().toStdString(), QFileInfo(odd).canonicalFilePath().toStdString())
        << "tmux reports the pane in \"" << path.toStdString() << '"';
    // These files would exist if a shell had carried out one of the two `touch` commands in the
    // folder's name. The first is looked for in the work folder and in the odd folder, the second
    // in the work folder.
    EXPECT_FALSE(QFile::exists(work + u"/pwned"_s));
    EXPECT_FALSE(QFile::exists(odd + u"/pwned"_s));
    EXPECT_FALSE(QFile::exists(work + u"/pwned2"_s));

    // The tab lists it under the folder it was given.
    EXPECT_TRUE(eventually([&] { return cardTitles(shown) == QStringList{u"Site"_s}; }));
}

TEST_F(WorkTerminalTabTest, ComingOnScreenRestoresTheStore)
{
    store = std::make_unique<TerminalWorkspaceStore>(journal, runner, sockets, environment, false, clock.wall(),
                                                     [] { return QStringList{}; });
    // Built but not shown yet, so the next checks see the tab before the store has been restored.
    WorkTerminalTab& shown = tab(work);
    EXPECT_FALSE(shown.findChild<QPushButton*>(u"workplace.terminal.new"_s)->isEnabled()) << "tmux not checked yet";
    const auto* checking = shown.findChild<PelorinNotice*>(u"workplace.terminal.notice"_s);
    ASSERT_NE(checking, nullptr);
    // An unset message becomes an empty string, so the comparison fails instead of the test
    // crashing.
    EXPECT_EQ(checking->message(), TerminalTmuxDependency::checking().unavailableMessage().value_or(QString()));
    shown.show();
    EXPECT_TRUE(eventually([&] { return store->tmuxDependency().isAvailable(); }));
    // The same tab has to follow the store: the button comes alive and the notice disappears
    // without a new subject.
    EXPECT_TRUE(shown.findChild<QPushButton*>(u"workplace.terminal.new"_s)->isEnabled());
    EXPECT_EQ(shown.findChild<PelorinNotice*>(u"workplace.terminal.notice"_s), nullptr);
}

TEST_F(WorkTerminalTabTest, TheJournalsMessageComesBeforeTmuxAndEitherDisablesTheButtons)
{
    // A journal that held one terminal in the folder, read where tmux cannot be found.
    TerminalWorkspaceRecord saved;
    // The session lies in the folder the tab will show, so its card is listed even though tmux
    // cannot be run.
    TerminalSessionRecord kept;
    kept.id = QUuid::createUuid();
    kept.name = u"kept"_s;
    kept.title = u"kept"_s;
    kept.workingDirectory = work;
    kept.createdAt = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    kept.intent = TerminalSessionIntent::confirmed;
    kept.receipt = TerminalSessionReceipt{u"$1"_s, 1'700'000'000, QDateTime::fromSecsSinceEpoch(1'700'000'000)};
    saved.sessions.push_back(kept);
    saved.tabs.push_back(TerminalTabRecord{});
    saved.tabs.back().id = QUuid::createUuid();
    // Panes, layout and focus all name the one session, so the saved tab agrees with itself and
    // with the session list.
    saved.tabs.back().panes = {kept.id};
    saved.tabs.back().layout = TerminalSplitNode::pane(kept.id);
    saved.tabs.back().focusedPane = kept.id;
    journal->stored = saved;

    // tmux cannot be run: every probe fails.
    const auto noTmux = std::make_shared<test::ScriptedTerminalRunner>();
    auto missing = std::make_unique<TerminalWorkspaceStore>(journal, noTmux, sockets, environment, false, clock.wall(),
                                                            [] { return QStringList{}; });
    // Awaited before the tab is built, so the tab starts from the final result and not from the
    // state of still checking.
    test::awaitTask(missing->restore());
    const std::optional<QString> guidance = missing->tmuxDependency().unavailableMessage();
    ASSERT_TRUE(guidance);

    WorkTerminalTab& shown = tab(work, std::nullopt, missing.get());
    shown.show();
    const auto* notice = shown.findChild<PelorinNotice*>(u"workplace.terminal.notice"_s);
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->message(), *guidance);
    EXPECT_EQ(notice->kind(), PelorinNotice::Kind::warning);
    EXPECT_FALSE(shown.findChild<QPushButton*>(u"workplace.terminal.new"_s)->isEnabled());
    // A missing button is reported without leaving the test, so the part about the unreadable
    // journal still runs.
    if (QPushButton* button = showButton(shown, kept.id))
        EXPECT_FALSE(button->isEnabled());
    else
        ADD_FAILURE() << "the kept terminal is listed";

    // The journal cannot be read either: only its message is shown.
    journal->stored.reset();
    // The journal now fails to load, and the runner below still finds no tmux. Both messages apply
    // at once, which is what puts their order to the test.
    journal->loadFailure = TerminalJournalError{TerminalJournalFailure::unavailable(u"The disk is full."_s)};
    auto unreadable = std::make_unique<TerminalWorkspaceStore>(journal, noTmux, sockets, environment, false, clock.wall(),
                                                               [] { return QStringList{}; });
    test::awaitTask(unreadable->restore());
    ASSERT_TRUE(unreadable->journalMessage());
    WorkTerminalTab& both = tab(work, std::nullopt, unreadable.get());
    both.show();
    const auto* bothNotice = both.findChild<PelorinNotice*>(u"workplace.terminal.notice"_s);
    ASSERT_NE(bothNotice, nullptr);
    EXPECT_EQ(bothNotice->message(), *unreadable->journalMessage());
    // If the two messages were equal, the check above could not tell which of them is shown.
    EXPECT_NE(*unreadable->journalMessage(), *guidance);
    EXPECT_FALSE(both.findChild<QPushButton*>(u"workplace.terminal.new"_s)->isEnabled());
    // These tabs refer to the two stores local to this test, which are destroyed when it returns
    // and before TearDown() runs. The tabs have to go first.
    tabs.clear();
}

// The tab's gallery draws every picture, dark and light, and none is blank.
// PELORIN_WORK_TERMINAL_GALLERY_OUT names a folder to keep the pictures in, for people to look at.
TEST_F(WorkTerminalTabTest, EveryGalleryPictureShowsSomething)
{
    // A picture's name is made of the entry, the state and the theme. The three names below sample
    // different states and both themes.
    const QStringList names =
        test::drawGalleryPictures(gallery::workTerminalGallery(*coordinator), "PELORIN_WORK_TERMINAL_GALLERY_OUT");
    for (const char* expected : {"WorkTerminalTab.terminals.dark.png", "WorkTerminalTab.empty.light.png",
                                 "WorkTerminalTab.tmuxMissing.dark.png"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(expected))) << expected;
}

} // namespace
} // namespace pelorin
