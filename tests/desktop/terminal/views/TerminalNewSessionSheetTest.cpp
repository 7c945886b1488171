// The new-session sheet: its heading, where a session goes, and which folders it accepts.

#include "desktop/terminal/views/TerminalNewSessionSheet.h"

#include "tests/desktop/terminal/views/TerminalWorkspaceTestSupport.h"

#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <gmock/gmock.h>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;
using Mode = TerminalNewSessionRequest::Mode;

TEST(TerminalNewSessionSheetTest, HeadingAndTargetFollowTheRequest)
{
    const QUuid tab = QUuid::createUuid();
    EXPECT_EQ(TerminalNewSessionSheet::heading(Mode::newTab()), u"New Terminal Tab"_s);
    // A new tab has nothing to attach to, so its target equals a default-constructed one. A split
    // must carry both the tab it happens in and the direction, as the last expectation shows.
    EXPECT_EQ(TerminalNewSessionTarget::of(Mode::newTab()), TerminalNewSessionTarget{});
    const Mode split = Mode::split(tab, TerminalSplitDirection::vertical);
    EXPECT_EQ(TerminalNewSessionSheet::heading(split), u"Split into New Session"_s);
    EXPECT_EQ(TerminalNewSessionTarget::of(split), (TerminalNewSessionTarget{tab, TerminalSplitDirection::vertical}));
}

TEST(TerminalNewSessionSheetTest, AcceptsOnlyFoldersWithTheHomeForTilde)
{
    // The temporary folder's path is handed in as the home, so what `~` leads to doesn't depend on
    // the real home of whoever runs the test.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    ASSERT_TRUE(QDir(home.path()).mkpath(u"projects/site"_s));
    QFile file(home.filePath(u"notes.txt"_s));
    // Opening for writing creates the file, so this case is an existing path that isn't a folder.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // QFile::link takes the target first. `nowhere` is never created, so `broken` is a link that
    // leads to no folder, while `linked` leads to a real one and must pass.
    ASSERT_TRUE(QFile::link(home.filePath(u"nowhere"_s), home.filePath(u"broken"_s)));
    ASSERT_TRUE(QFile::link(home.filePath(u"projects"_s), home.filePath(u"linked"_s)));

    struct Case {
        QString directory;
        bool accepted;
    };
    // The tilde expands when it stands alone or before a slash: `~/projects/site` becomes the
    // nested folder made above, while `~/missing` expands too but finds nothing there.
    const Case cases[] = {
        {home.path(), true},
        {u"~"_s, true},
        {u"~/"_s, true},
        {u"~/projects/site"_s, true},
        {home.filePath(u"linked"_s), true},
        {u""_s, false},
        {home.filePath(u"notes.txt"_s), false},
        {home.filePath(u"missing"_s), false},
        {home.filePath(u"broken"_s), false},
        {u"~/missing"_s, false},
        // Only the owner's own home is meant by "~".
        {u"~root"_s, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TerminalNewSessionSheet::directoryExists(c.directory, home.path()), c.accepted)
            << c.directory.toStdString();
}

TEST(TerminalNewSessionSheetTest, CreateNeedsTheStoreAndAFolderAndCancelAsksNothing)
{
    TerminalStoreParts parts;
    const auto store = parts.make();
    TerminalViewDesktop desk;
    TerminalNewSessionSheet sheet(*store, {QUuid::createUuid(), Mode::newTab()}, desk.folders);
    EXPECT_TRUE(sheet.titleField()->text().isEmpty());
    EXPECT_EQ(sheet.directoryField()->text(), QDir::homePath());
    // Before restore tmux is still being checked: nothing can be created.
    EXPECT_FALSE(store->canCreateSessions());
    EXPECT_FALSE(sheet.createButton()->isEnabled());
    // A disabled button doesn't stop a direct call, so create() has to hold back by itself; the
    // empty call list shows that it gave up before anything was run.
    sheet.create();
    EXPECT_TRUE(parts.runner->calls.empty());

    sheet.open();
    sheet.cancelButton()->click();
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_TRUE(parts.runner->calls.empty());
}

TEST(TerminalNewSessionSheetTest, BrowseStartsInTheTypedFolderAndKeepsItWhenCancelled)
{
    TerminalStoreParts parts;
    const auto store = parts.make();
    TerminalViewDesktop desk;
    TerminalNewSessionSheet sheet(*store, {QUuid::createUuid(), Mode::newTab()}, desk.folders);
    sheet.directoryField()->setText(u"~/typed"_s);
    sheet.browse();
    // The chooser needs a real path, so the tilde is expanded for it, while the field keeps the
    // text as typed. No answer is set yet, which plays the part of a cancelled chooser.
    EXPECT_EQ(desk.folders.startedIn, QStringList{QDir::homePath() + u"/typed"_s});
    EXPECT_EQ(sheet.directoryField()->text(), u"~/typed"_s);

    desk.folders.answer = u"/srv/chosen"_s;
    sheet.browse();
    EXPECT_EQ(sheet.directoryField()->text(), u"/srv/chosen"_s);
}

} // namespace
} // namespace pelorin::test

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;

TEST(TerminalNewSessionSheetCreateTest, ClosesOnceTheStoreAnsweredEvenWhenItRefused)
{
    TerminalStoreParts parts;
    // A tmux that reports its version and refuses everything else.
    parts.runner->answer = [](const ScriptedTerminalRunner::Call& call) -> std::optional<TerminalProcessResult> {
        // The version query succeeds so that the store can come out of restore able to create
        // sessions. Each other command exits with 1 and an error text, so the refusal comes from
        // tmux and not from the sheet's own checks.
        if (call.arguments.contains(u"-V"_s))
            return TerminalProcessResult{0, "tmux 3.4\n", {}};
        return TerminalProcessResult{1, {}, "refused"};
    };
    QProcessEnvironment environment = parts.environment();
    environment.insert(u"VANTRA_TMUX"_s, u"/bin/sh"_s);
    const auto store = parts.make(false, environment);
    // Restore has to finish first: until then the button stays disabled and the key press below
    // would create nothing.
    test::awaitTask(store->restore());
    ASSERT_TRUE(store->canCreateSessions());

    TerminalViewDesktop desk;
    TerminalNewSessionSheet sheet(*store, {QUuid::createUuid(), TerminalNewSessionRequest::Mode::newTab()},
                                  desk.folders);
    sheet.directoryField()->setText(parts.folder.path());
    sheet.titleField()->setText(u"  server  "_s);
    ASSERT_TRUE(sheet.createButton()->isEnabled());
    sheet.open();
    const size_t before = parts.runner->calls.size();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&sheet, &enter);
    // Creation is asynchronous, so the loop runs events until the sheet hides. It gives up after
    // 50 rounds of at most 20 ms, about a second, and the checks below then fail instead of
    // hanging.
    for (int round = 0; round < 50 && sheet.isVisible(); ++round)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    // More calls than before the key press prove that the store really tried; a sheet that merely
    // closed would pass the visibility check too.
    EXPECT_GT(parts.runner->calls.size(), before);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    // The refusal is the store's to word; no session is placed.
    EXPECT_TRUE(store->statusMessage());
    EXPECT_TRUE(store->record().tabs.empty());
}

} // namespace
} // namespace pelorin::test
