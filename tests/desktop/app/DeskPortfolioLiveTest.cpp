// Work in the desk as it ships, against the gateway double's project ledger, driven through the
// X server: the paired computer's project in the Work list, a project's priority changed from its
// detail (one execute reaches the computer, and the detail comes back with the new value), an
// addition to the project's memory, a read that fails between the owner's choice and Apply, and a
// change whose reply failed, which keeps every editor disabled until "Check previous change"
// settles it.

#include "tests/desktop/app/LiveDesk.h"

#include <QDateTime>
#include <QStandardPaths>

namespace pelorin::test::live {
namespace {

class LivePortfolioTest : public LiveDeskInputTest {
protected:
    LivePortfolioTest() { failurePicture = QStringLiteral("portfolio-failed.png"); }

    // One project with one task, both changeable, and a brief in its memory.
    static void serveLedger()
    {
        const QJsonObject task{{"id", "t-form"},         {"title", "Rebuild the contact form"},
                               {"priority", "P2"},       {"priorityRevision", 1},
                               {"status", "doing"}};
        const QJsonObject project{{"id", "web"},
                                  {"name", "Website relaunch"},
                                  {"enabled", true},
                                  {"status", "active"},
                                  {"weight", 3},
                                  {"weightRevision", 1},
                                  {"notes", QJsonArray{QJsonObject{{"noteId", "n1"},
                                                                   {"text", "Keep the old URLs working."},
                                                                   {"addedAt", "yesterday"}}}},
                                  {"tasks", QJsonArray{task}}};
        gateway->control("POST", "/portfolio/ledger",
                         QJsonObject{{"projects", QJsonArray{project}},
                                     {"decisions", QJsonArray{}},
                                     {"capabilities", QJsonObject{{"priority", true}, {"weight", true}}}});
        const QJsonObject original{{"revision", 1},
                                   {"requestId", "0b8a3c3e-0000-4000-8000-000000000001"},
                                   {"kind", "original"},
                                   {"text", "Relaunch the website, keeping every public URL."},
                                   {"source", "owner:mac-desk"},
                                   {"evidence", QJsonArray{}},
                                   {"at", "2026-11-02T09:15:00Z"}};
        gateway->control("POST", "/portfolio/memory",
                         QJsonObject{{"projectId", "web"},
                                     {"memory", QJsonObject{{"projectId", "web"},
                                                            {"revision", 1},
                                                            {"digest", QString(64, u'a')},
                                                            {"enforce", false},
                                                            {"original", original},
                                                            {"guardrails", QJsonArray{}},
                                                            {"entries", QJsonArray{original}},
                                                            {"goals", QJsonArray{}},
                                                            {"goalsHasMore", false},
                                                            {"hasMore", false}}}});
    }

    static QJsonObject ledgerLog() { return gateway->control("GET", "/portfolio/requests"); }

    // Execute posts of every operation, and how many operations there were.
    static int executePosts()
    {
        int posts = 0;
        const QJsonObject executes = ledgerLog().value("executes").toObject();
        for (const QString& id : executes.keys())
            posts += executes.value(id).toInt();
        return posts;
    }

    static QJsonArray executeOperations() { return QJsonArray::fromStringList(ledgerLog().value("executes").toObject().keys()); }

    QString key(const QString& task = {}) const
    {
        const QString host = upperUuidText(paired.id) + QStringLiteral("/3:web/");
        return task.isEmpty() ? host + u'-' : host + QString::number(task.toUtf8().size()) + u':' + task;
    }

    std::optional<Seen> apply(const QString& task = {}) const
    {
        return named(QStringLiteral("portfolio.control.apply.") + key(task));
    }

    bool applyEnabled(const QString& task = {}) const
    {
        for (const QJsonValue value : probedWindow(home.path("probe")).value("widgets").toArray()) {
            const QJsonObject widget = value.toObject();
            if (widget.value("name").toString() == QStringLiteral("portfolio.control.apply.") + key(task))
                return widget.value("enabled").toBool();
        }
        return false;
    }

    // What the project's slot and the notices above the board show, for a failure's message.
    std::string slotShown() const
    {
        QStringList seen;
        for (const QJsonValue value : probedWindow(home.path("probe")).value("widgets").toArray()) {
            const QJsonObject widget = value.toObject();
            const QString name = widget.value("name").toString();
            const bool slot = name.startsWith(QStringLiteral("portfolio.control.")) && name.endsWith(key());
            if (slot || name.startsWith(QStringLiteral("workplace.notice")) || name == QStringLiteral("workplace.commandNotice"))
                seen << name + QStringLiteral(" \"") + widget.value("text").toString() + QStringLiteral("\" ") +
                            widget.value("accessibleName").toString() +
                            (widget.value("enabled").toBool() ? QString() : QStringLiteral(" (disabled)"));
        }
        return seen.isEmpty() ? std::string("nothing of the slot") : seen.join(QStringLiteral("; ")).toStdString();
    }

    // What of the changes reached the computer: each execute it logged, with whether it carried a
    // token, and every connection it could not open.
    static std::string changesSeen()
    {
        QStringList seen;
        for (const QJsonValue value : gateway->requests()) {
            const QJsonObject request = value.toObject();
            if (!request.value("url").toString().contains(QStringLiteral("desk/execute")))
                continue;
            const bool token = !loggedHeader(request, QStringLiteral("Authorization")).isEmpty();
            seen << QStringLiteral("execute at %1%2").arg(request.value("at").toInteger()).arg(token ? "" : " without a token");
        }
        for (const QJsonValue value : gateway->connections()) {
            const QJsonObject connection = value.toObject();
            if (connection.value("event").toString() == QStringLiteral("tlsError"))
                seen << QStringLiteral("TLS error: ") + connection.value("message").toString();
        }
        return seen.isEmpty() ? std::string("no execute, no TLS error") : seen.join(QStringLiteral("; ")).toStdString();
    }

    // Chooses a value from a slot's menu as the owner does: the menu opened with a click, the value
    // typed, Return.
    void choose(const QString& window, const QString& value, const QString& task = {})
    {
        const auto picker = named(QStringLiteral("portfolio.control.picker.") + key(task));
        ASSERT_TRUE(picker) << "no menu in the slot";
        click(window, *picker);
        deskLooked();  // the menu it opened takes the typing
        xdotool(display.display(), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), value});
        xdotool(display.display(), {QStringLiteral("key"), QStringLiteral("Return")});
    }

    // Whether the project's editor shows `value` as the computer's priority.
    bool showsPriority(const QString& value) const
    {
        const auto current = named(QStringLiteral("portfolio.control.current.") + key());
        return current && current->text == QStringLiteral("Project priority: ") + value;
    }

    // Whether Apply offers `value` for the project: the editor holds it as chosen, and nothing keeps
    // the change back.
    bool offers(const QString& value) const
    {
        const auto shown = apply();
        return shown && shown->accessibleName == QStringLiteral("Apply project priority ") + value && applyEnabled();
    }

    // Chooses `value` and waits until Apply offers it.
    void chooseOffered(const QString& window, const QString& value)
    {
        choose(window, value);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(eventually([&] { return offers(value); }))
            << "choosing " << value.toStdString() << " never offered Apply";
    }

    // Presses Apply until a change reaches the computer. A read of the computer that fails meanwhile
    // takes the editor away, and it comes back at the reported value when the board is read again:
    // the owner then chooses the value again.
    ::testing::AssertionResult applyChosen(const QString& window, const QString& value)
    {
        const auto sent = [] { return executePosts() > 0; };
        for (int round = 0; round < 3 && !sent(); ++round) {
            if (clickUntilOpened(window, QStringLiteral("portfolio.control.apply.") + key(), sent) ||
                !eventually([&] { return apply().has_value(); }))
                break;
            if (!offers(value)) {
                choose(window, value);
                if (!eventually([&] { return offers(value); }))
                    break;
            }
        }
        if (sent())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "Apply never sent the change; the slot shows: " << slotShown()
                                             << "; the computer saw: " << changesSeen();
    }

    // Whether a notice above the board reads `text`.
    bool noticeReads(const QString& text) const
    {
        return find([&](const Seen& widget) { return widget.text.contains(text); }).has_value();
    }

    // Opens Work and the project's detail beside its list, with the project's editor on screen.
    void openProject(const QString& window)
    {
        const QString header = QStringLiteral("workplace.row.project|") + upperUuidText(paired.id) + QStringLiteral("/web");
        ASSERT_TRUE(clickUntilOpened(window, QStringLiteral("desk.place.work"), [&] { return named(header).has_value(); }))
            << "Work never listed the project";
        keepPicture(QStringLiteral("portfolio-1-board.png"));
        ASSERT_TRUE(clickUntilOpened(window, header, [&] { return apply().has_value(); }))
            << "the project's detail never showed its priority editor";
    }

    // Pairs the computer, starts the desk and opens the project's detail in it; `window` names the
    // desk's window.
    void openProjectOnNewDesk(QString& window)
    {
        startPairedDesk(paired, window);
        if (HasFatalFailure())
            return;
        openProject(window);
    }

    const Host paired{QUuid::createUuid(), QStringLiteral("Studio Box"), gateway->origin(GatewayDouble::Listener::gateway)};
};

TEST_F(LivePortfolioTest, OnePriorityChangeSendsOneExecuteAndAMemoryAdditionReachesTheComputer)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
    serveLedger();
    QString window;
    openProjectOnNewDesk(window);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(eventually([&] { return showsPriority(QStringLiteral("3")); }))
        << "the editor never showed the reported priority";
    EXPECT_FALSE(applyEnabled()) << "nothing chosen yet";
    keepPicture(QStringLiteral("portfolio-2-detail.png"));

    // The owner chooses 4 and applies it.
    chooseOffered(window, QStringLiteral("4"));
    if (HasFatalFailure())
        return;
    keepPicture(QStringLiteral("portfolio-3-chosen.png"));
    // Pressed where it stands until the change is sent: a press the detail's redraw swallowed sends
    // nothing, and a second press once it is sent finds Apply disabled. So is every press below.
    ASSERT_TRUE(applyChosen(window, QStringLiteral("4")));
    ASSERT_TRUE(eventually([&] { return showsPriority(QStringLiteral("4")); }))
        << "the detail never came back with the new priority; executes sent: " << executePosts()
        << "; the slot shows: " << slotShown();
    ASSERT_TRUE(eventually([&] { return noticeReads(QStringLiteral("Change confirmed. Reading the current portfolio.")); }))
        << "the change was never confirmed";
    keepPicture(QStringLiteral("portfolio-4-confirmed.png"));
    EXPECT_EQ(executePosts(), 1) << "one change, one execute";
    EXPECT_EQ(executeOperations().size(), 1);
    EXPECT_EQ(ledgerLog().value("applied").toObject().value(executeOperations().first().toString()).toInt(), 1);
    // The journal is empty once the receipt confirmed the change.
    const QString journal = QDir(stateFolder()).filePath(QStringLiteral("PortfolioPending.json"));
    if (QFile::exists(journal)) {
        QFile file(journal);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll().trimmed(), QByteArray("null"));
    }

    // An addition to the project's memory, typed into its editor and appended.
    ASSERT_TRUE(scrolledTo(window, QStringLiteral("projectMemory.draft"), QStringLiteral("portfolio.detail.")))
        << "the project memory's editor is not on screen";
    ASSERT_TRUE(clickUntilOpened(window, QStringLiteral("projectMemory.draft"), [&] {
        const std::optional<QJsonObject> holder = focused();
        return holder && holder->value("name").toString() == QStringLiteral("projectMemory.draft");
    })) << "the project memory's editor never took the keyboard";
    xdotool(display.display(), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                     QStringLiteral("The blog moves to a later phase.")});
    ASSERT_TRUE(eventually([&] {
        const auto shown = named(QStringLiteral("projectMemory.draft"));
        return shown && shown->text == QStringLiteral("The blog moves to a later phase.");
    })) << "the typed addition never reached the editor";
    keepPicture(QStringLiteral("portfolio-5-memory-draft.png"));
    ASSERT_TRUE(scrolledTo(window, QStringLiteral("projectMemory.save"), QStringLiteral("portfolio.detail.")));
    const auto written = [&] {
        for (const QJsonValue entry : ledgerLog().value("requests").toArray()) {
            const QJsonObject request = entry.toObject();
            if (request.value("route").toString() == QStringLiteral("memory/write") &&
                request.value("body").toString().contains(QStringLiteral("The blog moves to a later phase.")))
                return true;
        }
        return false;
    };
    clickUntilOpened(window, QStringLiteral("projectMemory.save"), written);
    ASSERT_TRUE(eventually(written)) << "the addition never reached the computer";
    ASSERT_TRUE(eventually([&] {
        for (const Seen& widget : widgets())
            if (widget.text == QStringLiteral("The blog moves to a later phase.") && widget.className != QStringLiteral("QPlainTextEdit"))
                return true;
        return false;
    })) << "the addition never showed in the history";
    keepPicture(QStringLiteral("portfolio-6-memory-added.png"));
    const QJsonObject writes = ledgerLog().value("memoryApplied").toObject();
    EXPECT_EQ(writes.size(), 1);
    EXPECT_EQ(executePosts(), 1) << "nothing else was executed";
}

TEST_F(LivePortfolioTest, EditorsStayDisabledWhileAChangeAwaitsCheckingUntilTheCheckSettlesIt)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
    serveLedger();
    // The first execute fails on the computer's side: whether it took effect is unknown.
    gateway->control("POST", "/portfolio/fault",
                     QJsonObject{{"route", "brackwell/desk/execute"}, {"kind", "status"}, {"status", 500},
                                 {"json", QJsonObject{{"error", "internal"}}}, {"times", 1}});
    QString window;
    openProjectOnNewDesk(window);
    if (HasFatalFailure())
        return;
    chooseOffered(window, QStringLiteral("5"));
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(applyChosen(window, QStringLiteral("5")));
    ASSERT_TRUE(eventually([&] { return named(QStringLiteral("workplace.checkPreviousChange")).has_value(); }))
        << "the failed change never offered its check";
    EXPECT_TRUE(noticeReads(
        QStringLiteral("The change may have reached the computer. Desk will check what happened to it before retrying.")));
    EXPECT_EQ(executePosts(), 1);

    // The journal keeps the command; the editors that come back with a new read stay disabled
    // whatever is chosen.
    const QString journal = QDir(stateFolder()).filePath(QStringLiteral("PortfolioPending.json"));
    ASSERT_TRUE(QFile::exists(journal));
    ASSERT_TRUE(eventually([&] { return apply().has_value(); })) << "the detail never read the control again";
    choose(window, QStringLiteral("1"));
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(deskLooked(3)) << "the desk never looked at the chosen value";
    EXPECT_FALSE(applyEnabled()) << "an editor was enabled while a change awaits checking";
    keepPicture(QStringLiteral("portfolio-7-awaiting-check.png"));
    EXPECT_EQ(executePosts(), 1) << "nothing more was sent";

    // "Check previous change": the computer holds no receipt, so the same command goes once more
    // and is confirmed; the editors come back enabled.
    ASSERT_TRUE(named(QStringLiteral("workplace.checkPreviousChange")));
    clickUntilOpened(window, QStringLiteral("workplace.checkPreviousChange"), [&] { return executePosts() > 1; });
    ASSERT_TRUE(eventually([&] { return noticeReads(QStringLiteral("Previous change confirmed. Reading the current portfolio.")); }))
        << "the check never confirmed the change; executes sent: " << executePosts();
    ASSERT_TRUE(eventually([&] { return showsPriority(QStringLiteral("5")); }))
        << "the detail never showed the confirmed priority";
    keepPicture(QStringLiteral("portfolio-8-checked.png"));
    const QJsonArray operations = executeOperations();
    ASSERT_EQ(operations.size(), 1) << "the same operation both times";
    EXPECT_EQ(ledgerLog().value("executes").toObject().value(operations.first().toString()).toInt(), 2);
    EXPECT_EQ(ledgerLog().value("applied").toObject().value(operations.first().toString()).toInt(), 1);
    EXPECT_FALSE(named(QStringLiteral("workplace.checkPreviousChange")).has_value());
}


TEST_F(LivePortfolioTest, AReadThatFailsBeforeApplyTakesTheChoiceAwayAndTheOwnersNextChoiceSendsOneChange)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
    serveLedger();
    QString window;
    openProjectOnNewDesk(window);
    if (HasFatalFailure())
        return;
    chooseOffered(window, QStringLiteral("4"));
    if (HasFatalFailure())
        return;

    // The next read of the board fails; coming back to Work reads it at once.
    gateway->control("POST", "/portfolio/fault",
                     QJsonObject{{"route", "work"}, {"kind", "status"}, {"status", 500}, {"times", 1}});
    ASSERT_TRUE(clickUntilOpened(window, QStringLiteral("desk.place.today"), [&] { return !apply().has_value(); }));
    ASSERT_TRUE(clickUntilOpened(window, QStringLiteral("desk.place.work"),
                                 [&] { return noticeReads(QStringLiteral("The computer could not complete the read.")); }))
        << "the failed read was never told; the slot shows: " << slotShown();
    EXPECT_FALSE(apply().has_value()) << "an editor over a board that is not current";

    // The next read brings the editor back at the reported value, the choice gone with the editor.
    ASSERT_TRUE(eventually([&] { return apply().has_value(); })) << "the editor never came back";
    EXPECT_FALSE(applyEnabled()) << "the choice outlived its editor";
    EXPECT_EQ(apply()->accessibleName, QStringLiteral("Apply project priority 3"));
    ASSERT_TRUE(applyChosen(window, QStringLiteral("4")));
    ASSERT_TRUE(eventually([&] { return showsPriority(QStringLiteral("4")); }))
        << "the detail never came back with the new priority; the slot shows: " << slotShown();
    EXPECT_EQ(executePosts(), 1) << "one change, one execute";
}

} // namespace
} // namespace pelorin::test::live
