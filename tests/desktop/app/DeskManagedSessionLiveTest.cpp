// A managed Zorevu session walked through as the owner does it, in the desk as it ships against the
// gateway double: started from File › New Zorevu Session, opened from the sheet, a message sent,
// an approval answered, Return on each confirmation keeping what it asks about, polling stopped
// while the window is minimised, and the session ended after its confirmation. Each write reaches
// the gateway once. A computer that went away and came back is read again by a refresh, so no
// notice of its absence outlives it.

#include "client/models/RuntimeClientError.h"
#include "tests/desktop/app/LiveDesk.h"

#include <QDateTime>
#include <QStandardPaths>
#include <QUrlQuery>

#include <xcb/xcb.h>

#include <cstdlib>

namespace pelorin::test::live {
namespace {

// How often the session's window reads its session while it shows.
constexpr std::chrono::milliseconds pollInterval{3000};

// What a window manager does to iconify a window and to bring it back, for a display that has
// none: the window's WM_STATE (Iconic or Normal) and whether it is mapped.
bool setMinimised(const QString& display, const QString& window, bool minimised)
{
    bool ok = false;
    const quint32 id = window.toUInt(&ok);
    if (!ok)
        return false;
    xcb_connection_t* connection = xcb_connect(display.toLatin1().constData(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    const char name[] = "WM_STATE";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
    if (!atom) {
        xcb_disconnect(connection);
        return false;
    }
    constexpr quint32 normalState = 1;
    constexpr quint32 iconicState = 3;
    const quint32 state[2] = {minimised ? iconicState : normalState, 0};
    // The state is named before the window is unmapped or mapped, so the desk never sees a mapped
    // window still marked iconic.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atom->atom, atom->atom, 32, 2, state);
    free(atom);
    // Checked, so the server has carried both out before the connection closes: a busy server
    // that finds the connection closed first drops what it had not read yet.
    const xcb_void_cookie_t mapping =
        minimised ? xcb_unmap_window_checked(connection, id) : xcb_map_window_checked(connection, id);
    xcb_generic_error_t* error = xcb_request_check(connection, mapping);
    const bool done = error == nullptr;
    free(error);
    xcb_disconnect(connection);
    return done;
}

class LiveManagedSessionTest : public LiveDeskInputTest {
protected:
    LiveManagedSessionTest() { failurePicture = QStringLiteral("managed-failed.png"); }

    // The desk started paired with a computer that reports a running lead, so the assistant follows
    // it and its conversation takes typing, and no managed session yet; `desk` names its window.
    void startBesideARunningLead(QString& desk)
    {
        const Host paired{QUuid::createUuid(), QStringLiteral("Build Box"), gateway->origin(GatewayDouble::Listener::gateway)};
        gateway->serveMixedSessions({{"runningLead", true}, {"messages", 2}});
        gateway->control("POST", "/managed/sessions", QJsonObject{{"sessions", QJsonArray{}}});
        startPairedDesk(paired, desk);
    }

    // The double's account of its managed runtime.
    static QJsonObject managed() { return gateway->control("GET", "/managed"); }

    // Posts of `action` the double took, repeats of one id included.
    static int sent(const char* action)
    {
        return managed().value("counts").toObject().value(QLatin1String(action)).toInt();
    }

    static QJsonObject servedSession(const QString& nativeId)
    {
        for (const QJsonValue session : managed().value("sessions").toArray()) {
            if (session.toObject().value("identity").toObject().value("nativeId").toString() == nativeId)
                return session.toObject();
        }
        return {};
    }

    // The paths of the reads naming the session, in order, for a failure's message.
    static QString readsOf(const QString& nativeId)
    {
        QStringList paths;
        for (const QJsonValue entry : gateway->requests()) {
            const QUrl url(entry.toObject().value("url").toString());
            if (QUrlQuery(url).queryItemValue(QStringLiteral("nativeId")) == nativeId)
                paths << url.path();
        }
        return paths.join(QLatin1Char(' '));
    }

    // When the first request naming the session after `since` reached the double (its clock and
    // this test's are the computer's one clock).
    static std::optional<qint64> firstReadAfter(const QString& nativeId, qint64 since)
    {
        for (const QJsonValue entry : gateway->requests()) {
            const QJsonObject request = entry.toObject();
            const qint64 at = qint64(request.value("at").toDouble());
            if (at >= since &&
                QUrlQuery(QUrl(request.value("url").toString())).queryItemValue(QStringLiteral("nativeId")) == nativeId)
                return at;
        }
        return std::nullopt;
    }

    // The logged requests that named the session.
    static int requestsFor(const QString& nativeId)
    {
        int count = 0;
        for (const QJsonValue entry : gateway->requests()) {
            const QUrl url(entry.toObject().value("url").toString());
            if (QUrlQuery(url).queryItemValue(QStringLiteral("nativeId")) == nativeId)
                ++count;
        }
        return count;
    }

    // File › New Zorevu Session; the first message typed into the sheet and the session started,
    // until the sheet offers the created session.
    void launchSession(const QString& screen, const QString& first)
    {
        const QString launch = QStringLiteral("desk.newSessionSheet");
        xdotool(screen, {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("0"), QStringLiteral("ctrl+shift+n")});
        ASSERT_TRUE(eventually([&] { return !inSheet(launch, QStringLiteral("managed.launch.account")).isEmpty(); }))
            << "File › New Zorevu Session never showed the launch sheet";
        const QString sheet = dialogWindow(QStringLiteral("New Zorevu Session"));
        ASSERT_FALSE(sheet.isEmpty());
        pickLaunchChoices(sheet);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(clickSeen(sheet, launch, QStringLiteral("managed.launch.prompt"), QStringLiteral("managed.launch.sections")));
        xdotool(screen, {QStringLiteral("windowfocus"), QStringLiteral("--sync"), sheet});
        xdotool(screen, {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), first});
        ASSERT_TRUE(eventually(
            [&] {
                return inSheet(launch, QStringLiteral("managed.launch.prompt")).value("text").toString() == first &&
                       inSheet(launch, QStringLiteral("managed.launch.start")).value("enabled").toBool();
            }))
            << "the typed message never enabled Start";
        keepPicture(QStringLiteral("managed-launch.png"));
        ASSERT_TRUE(clickSeen(sheet, launch, QStringLiteral("managed.launch.start")));
        ASSERT_TRUE(eventually([&] { return !inSheet(launch, QStringLiteral("managed.launch.open")).isEmpty(); }))
            << "the sheet never offered the created session; session.start sent " << sent("session.start");
    }

    // "Open created session" closes the sheet and shows the session's window in the desk.
    void openCreatedSession(const QString& desk, const QString& nativeId)
    {
        const QString launch = QStringLiteral("desk.newSessionSheet");
        const QString sheet = dialogWindow(QStringLiteral("New Zorevu Session"));
        // The sheet's content settles as the start completes: a click that met the place the button
        // just left is made again where it is now.
        bool closed = false;
        for (int attempt = 0; attempt < 3 && !closed; ++attempt) {
            ASSERT_TRUE(clickSeen(sheet, launch, QStringLiteral("managed.launch.open")));
            closed = eventuallyOrLooked([&] { return !sheetNamed(probed(), launch); }, 6);
        }
        // Work selects the session once its computer reports it; its window is in the Sessions tab.
        ASSERT_TRUE(eventually([&] { return !sheetNamed(probed(), launch) &&
                                            widgetOf(QStringLiteral("sessions.waiting.created")).isEmpty() &&
                                            !widgetOf(QStringLiteral("workplace.tab.terminal")).isEmpty(); }))
            << "Work never showed the created session";
        // The transcript draws its rows itself: the window is known by its parts and its reads. A click
        // the busy desk missed, or one that met the tab before the session was selected, is made again.
        const auto windowOpen = [&] {
            return !sheetNamed(probed(), launch) && !widgetOf(QStringLiteral("managed.session.transcript")).isEmpty() &&
                   widgetOf(QStringLiteral("managed.session.send")).value("text").toString() == QStringLiteral("Send") &&
                   requestsFor(nativeId) > 0;
        };
        bool opened = false;
        for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
            ASSERT_TRUE(clickWhenEnabled(desk, QStringLiteral("workplace.tab.terminal")));
            opened = eventuallyOrLooked(windowOpen, 30);
        }
        ASSERT_TRUE(opened) << "the created session's window never opened";
    }

    // The confirmation sheet `sheet` opened by the window's `control`, answered with Return.
    void returnOnConfirmation(const QString& window, const QString& control, const QString& sheet,
                              const QString& titleStart)
    {
        ASSERT_TRUE(clickWhenEnabled(window, control)) << control.toStdString() << " never enabled";
        ASSERT_TRUE(eventually([&] { return sheetNamed(probed(), sheet).has_value(); }))
            << sheet.toStdString() << " never opened";
        const QString dialog = dialogWindow(titleStart);
        ASSERT_FALSE(dialog.isEmpty());
        press(dialog, QStringLiteral("Return"));
        ASSERT_TRUE(eventually([&] { return !sheetNamed(probed(), sheet).has_value(); }))
            << "Return never closed " << sheet.toStdString();
    }
};

TEST_F(LiveManagedSessionTest, AStartedSessionIsOpenedSteeredAndEndedWithEachWriteSentOnce)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
    const Host paired{QUuid::createUuid(), QStringLiteral("Build Box"), gateway->origin(GatewayDouble::Listener::gateway)};
    pair(paired);
    if (HasFatalFailure())
        return;
    gateway->control("POST", "/managed/sessions", QJsonObject{{"sessions", QJsonArray{}}});
    start();
    ASSERT_TRUE(rowReads(paired, QStringLiteral("Connected"))) << "the computer never read as connected";
    const QString screen = display.display();
    const QString desk = focusDeskWindow(screen);
    ASSERT_FALSE(desk.isEmpty());

    const QString first = QStringLiteral("Tidy the release notes");
    launchSession(screen, first);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(sent("session.start"), 1);
    const QJsonArray operations = managed().value("operations").toArray();
    ASSERT_EQ(operations.size(), 1);
    EXPECT_EQ(operations[0].toObject().value("payload").toObject().value("prompt").toString(), first);
    keepPicture(QStringLiteral("managed-launch-created.png"));

    const QString nativeId = QStringLiteral("started-1");
    openCreatedSession(desk, nativeId);
    if (HasFatalFailure())
        return;
    keepPicture(QStringLiteral("managed-session.png"));

    // A message typed into the composer and sent with Ctrl+Return pressed twice: sent once.
    const QString message = QStringLiteral("Also check the changelog");
    ASSERT_TRUE(clickWhenEnabled(desk, QStringLiteral("managed.session.draft")));
    xdotool(screen, {QStringLiteral("windowfocus"), QStringLiteral("--sync"), desk});
    xdotool(screen, {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), message});
    ASSERT_TRUE(eventually([&] { return widgetOf(QStringLiteral("managed.session.draft")).value("text").toString() == message; }))
        << "the typed text never reached the composer";
    xdotool(screen, {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("0"), QStringLiteral("ctrl+Return"),
                     QStringLiteral("ctrl+Return")});
    ASSERT_TRUE(eventually(
        [&] {
            return sent("turn.send") > 0 && widgetOf(QStringLiteral("managed.session.draft")).value("text").toString().isEmpty();
        }))
        << "the message never left the composer; turn.send sent " << sent("turn.send");
    EXPECT_EQ(sent("turn.send"), 1);
    const QJsonArray sends = managed().value("operations").toArray();
    ASSERT_EQ(sends.size(), 2);
    EXPECT_EQ(sends[1].toObject().value("payload").toObject().value("text").toString(), message);
    keepPicture(QStringLiteral("managed-session-sent.png"));

    // An approval the session offers, allowed from its card: one answer.
    gateway->control("POST", "/managed/approval",
                     QJsonObject{{"nativeId", nativeId}, {"input", QJsonObject{{"command", "git log --oneline"}}}});
    ASSERT_TRUE(eventually([&] { return widgetOf(QStringLiteral("managed.approval.allow")).value("enabled").toBool(); }))
        << "the approval's card never offered Allow";
    keepPicture(QStringLiteral("managed-session-approval.png"));
    ASSERT_TRUE(clickSeen(desk, {}, QStringLiteral("managed.approval.allow"), QStringLiteral("managed.session.approvals")));
    ASSERT_TRUE(eventually([&] { return widgetOf(QStringLiteral("managed.approval.card")).isEmpty(); }))
        << "the answered card never went; approval.respond sent " << sent("approval.respond");
    EXPECT_EQ(sent("approval.respond"), 1);
    EXPECT_TRUE(servedSession(nativeId).value("metadata").toObject().value("approvals").toArray().isEmpty());

    // Return on each confirmation is the harmless choice: the turn and the session are kept.
    returnOnConfirmation(desk, QStringLiteral("managed.session.interrupt"),
                         QStringLiteral("managed.session.interrupt.confirmation"),
                         QStringLiteral("Interrupt Zorevu"));
    if (HasFatalFailure())
        return;
    returnOnConfirmation(desk, QStringLiteral("managed.session.end"), QStringLiteral("managed.session.end.confirmation"),
                         QStringLiteral("End this Zorevu session"));
    if (HasFatalFailure())
        return;
    EXPECT_EQ(sent("turn.interrupt"), 0);
    EXPECT_EQ(sent("session.end"), 0);
    EXPECT_FALSE(servedSession(nativeId).value("turnId").toString().isEmpty());
    EXPECT_TRUE(servedSession(nativeId).value("active").toBool());

    // Minimised, the window reads nothing more of its session; brought back, it reads again.
    const int before = requestsFor(nativeId);
    ASSERT_GT(before, 0);
    // The desk itself reports the change before its polling is looked at.
    const auto minimise = [&](bool minimised) {
        return setMinimised(screen, desk, minimised) &&
               eventually([&] { return probed().value("minimised").toBool() == minimised; });
    };
    ASSERT_TRUE(minimise(true)) << "the desk never saw its window minimised";
    // A refresh already on its way may still land: the polling has stopped once a quiet spell
    // outlasts the 3 s between polls. After that, nothing through two more intervals.
    int settled = requestsFor(nativeId);
    for (int wait = 0; wait < 6; ++wait) {
        QThread::msleep(3500);
        const int now = requestsFor(nativeId);
        if (now == settled)
            break;
        settled = now;
    }
    QThread::msleep(6500);
    EXPECT_EQ(requestsFor(nativeId), settled)
        << "a minimised window went on polling its session: " << readsOf(nativeId).toStdString();
    // Brought back, it reads at once: before the next poll would have come. Counted in the desk's
    // own looks at its window (two a second), which a busy computer slows as it slows the polling.
    const qint64 restoredAt = QDateTime::currentMSecsSinceEpoch();
    ASSERT_TRUE(minimise(false)) << "the desk never saw its window restored";
    const quint64 seenRestored = looks();
    std::optional<qint64> readAgainAt;
    EXPECT_TRUE(eventually([&] { return (readAgainAt = firstReadAfter(nativeId, restoredAt)).has_value(); }))
        << "the window brought back never read its session again";
    const quint64 pollLooks = quint64(pollInterval.count() / 500);
    if (readAgainAt)
        EXPECT_LT(looks() - seenRestored, pollLooks)
            << "the window brought back read its session only " << looks() - seenRestored << " looks later ("
            << *readAgainAt - restoredAt << " ms): " << readsOf(nativeId).toStdString();

    // Ended after its confirmation: one "session.end", and the window says so.
    focusDeskWindow(screen);
    ASSERT_TRUE(clickWhenEnabled(desk, QStringLiteral("managed.session.end")));
    const QString end = QStringLiteral("managed.session.end.confirmation");
    ASSERT_TRUE(eventually([&] { return !inSheet(end, QStringLiteral("managed.session.end.confirm")).isEmpty(); }));
    keepPicture(QStringLiteral("managed-session-end-confirmation.png"));
    clickDescribed(screen, dialogWindow(QStringLiteral("End this Zorevu session")),
                   inSheet(end, QStringLiteral("managed.session.end.confirm")));
    ASSERT_TRUE(eventually([&] { return servedSession(nativeId).value("active") == QJsonValue(false); }))
        << "the session never ended; session.end sent " << sent("session.end");
    ASSERT_TRUE(eventually(
        [&] {
            return widgetOf(QStringLiteral("managed.session.end")).isEmpty() &&
                   widgetOf(QStringLiteral("managed.session.summary")).value("text").toString().startsWith(
                       QStringLiteral("Ended"));
        }))
        << "the window never told the session ended";
    keepPicture(QStringLiteral("managed-session-ended.png"));
    EXPECT_EQ(sent("session.end"), 1);
    EXPECT_EQ(sent("turn.send"), 1);
    EXPECT_EQ(sent("approval.respond"), 1);
    EXPECT_EQ(sent("session.start"), 1);
}

// The computer goes away while the owner fills the new-session sheet and comes back with its
// runtime's log started afresh: Refresh while it is away keeps the notice in place of Start;
// Refresh once it is back takes the new log, the notice goes and Start returns with the draft. The
// assistant's notice goes the same way with Ctrl+Shift+R.
TEST_F(LiveManagedSessionTest, TheSheetsRefreshRecoversOnceTheComputerIsBack)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
    QString desk;
    startBesideARunningLead(desk);
    if (HasFatalFailure())
        return;
    const QString screen = display.display();
    const QString launch = QStringLiteral("desk.newSessionSheet");
    xdotool(screen, {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("0"), QStringLiteral("ctrl+shift+n")});
    ASSERT_TRUE(eventually([&] { return !inSheet(launch, QStringLiteral("managed.launch.account")).isEmpty(); }))
        << "File › New Zorevu Session never showed the launch sheet";
    const QString sheet = dialogWindow(QStringLiteral("New Zorevu Session"));
    ASSERT_FALSE(sheet.isEmpty());
    pickLaunchChoices(sheet);
    if (HasFatalFailure())
        return;
    const QString first = QStringLiteral("Tidy the release notes");
    ASSERT_TRUE(clickSeen(sheet, launch, QStringLiteral("managed.launch.prompt"), QStringLiteral("managed.launch.sections")));
    xdotool(screen, {QStringLiteral("windowfocus"), QStringLiteral("--sync"), sheet});
    xdotool(screen, {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), first});
    const auto ready = [&] {
        return inSheet(launch, QStringLiteral("managed.launch.prompt")).value("text").toString() == first &&
               inSheet(launch, QStringLiteral("managed.launch.start")).value("enabled").toBool() &&
               inSheet(launch, QStringLiteral("managed.launch.unavailable")).isEmpty();
    };
    ASSERT_TRUE(eventually(ready)) << "the typed message never enabled Start";
    const auto notice = [&] { return inSheet(launch, QStringLiteral("managed.launch.unavailable")).value("text").toString(); };
    const auto refresh = [&] {
        ASSERT_TRUE(eventually([&] { return inSheet(launch, QStringLiteral("managed.launch.refresh")).value("enabled").toBool(); }))
            << "Refresh never enabled";
        ASSERT_TRUE(clickSeen(sheet, launch, QStringLiteral("managed.launch.refresh"), QStringLiteral("managed.launch.sections")));
    };

    ASSERT_TRUE(gateway->takeDown());
    refresh();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(eventually([&] {
        return !notice().isEmpty() && inSheet(launch, QStringLiteral("managed.launch.start")).isEmpty();
    })) << "Refresh while the computer was away showed no notice";
    keepPicture(QStringLiteral("managed-launch-away.png"));

    ASSERT_TRUE(gateway->bringUp());
    refresh();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(eventually(ready)) << "Refresh after the computer came back left " << notice().toStdString();
    keepPicture(QStringLiteral("managed-launch-back.png"));

    // The assistant reads the same computer: away, Ctrl+Shift+R shows why; back, Ctrl+Shift+R and
    // its notice goes.
    ASSERT_TRUE(clickSeen(sheet, launch, QStringLiteral("managed.launch.done")));
    ASSERT_TRUE(eventually([&] { return !sheetNamed(probed(), launch); })) << "Done never closed the sheet";
    xdotool(screen, {QStringLiteral("windowfocus"), QStringLiteral("--sync"), desk});
    xdotool(screen, {QStringLiteral("key"), QStringLiteral("ctrl+shift+k")});
    ASSERT_TRUE(eventually([&] { return !widgetOf(QStringLiteral("assistant.column")).isEmpty(); }))
        << "Ctrl+Shift+K never opened the assistant column";
    const QString away = QStringLiteral("Check that the computer is awake");
    const QString incomplete = RuntimeClientError::invalidReplay().description();
    const auto says = [&](const QString& words) {
        return find([&](const Seen& widget) { return widget.text.contains(words); }).has_value();
    };
    ASSERT_TRUE(gateway->takeDown());
    xdotool(screen, {QStringLiteral("key"), QStringLiteral("ctrl+shift+r")});
    ASSERT_TRUE(eventually([&] { return says(away); })) << "the assistant never told the computer was away";
    ASSERT_TRUE(gateway->bringUp());
    xdotool(screen, {QStringLiteral("key"), QStringLiteral("ctrl+shift+r")});
    EXPECT_TRUE(eventually([&] { return !says(away) && !says(incomplete); }))
        << "the assistant still says " << (says(incomplete) ? incomplete : away).toStdString();
    keepPicture(QStringLiteral("managed-assistant-back.png"));
}

// With the assistant column open beside Work and a draft in its composer, Ctrl+Return in a managed
// session's composer sends the session's message, once, and leaves the assistant's draft unsent.
TEST_F(LiveManagedSessionTest, CtrlReturnInASessionBesideTheAssistantSendsOnlyTheSessionsMessage)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
    QString desk;
    startBesideARunningLead(desk);
    if (HasFatalFailure())
        return;
    const QString screen = display.display();

    launchSession(screen, QStringLiteral("Tidy the release notes"));
    if (HasFatalFailure())
        return;
    openCreatedSession(desk, QStringLiteral("started-1"));
    if (HasFatalFailure())
        return;

    // The assistant column beside the session (the window is wide enough for both), a draft in it.
    xdotool(screen, {QStringLiteral("windowfocus"), QStringLiteral("--sync"), desk});
    xdotool(screen, {QStringLiteral("key"), QStringLiteral("ctrl+shift+k")});
    ASSERT_TRUE(eventually([&] { return !widgetOf(QStringLiteral("assistant.column")).isEmpty() &&
                                        widgetOf(QStringLiteral("conversation.composer")).value("enabled").toBool(); }))
        << "Ctrl+Shift+K never opened the assistant column beside the session";
    ASSERT_FALSE(widgetOf(QStringLiteral("managed.session.draft")).isEmpty()) << "the session left the window";
    const QString draft = QStringLiteral("Only for the assistant");
    ASSERT_TRUE(clickWhenEnabled(desk, QStringLiteral("conversation.composer")));
    xdotool(screen, {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), draft});
    ASSERT_TRUE(eventually([&] { return widgetOf(QStringLiteral("conversation.composer")).value("text").toString() == draft; }))
        << "the typed text never reached the assistant's composer";

    const QString message = QStringLiteral("Also check the changelog");
    ASSERT_TRUE(clickWhenEnabled(desk, QStringLiteral("managed.session.draft")));
    xdotool(screen, {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), message});
    ASSERT_TRUE(eventually([&] { return widgetOf(QStringLiteral("managed.session.draft")).value("text").toString() == message; }))
        << "the typed text never reached the session's composer";
    keepPicture(QStringLiteral("managed-session-beside-assistant.png"));
    xdotool(screen, {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("0"), QStringLiteral("ctrl+Return")});
    ASSERT_TRUE(eventually(
        [&] {
            return sent("turn.send") > 0 && widgetOf(QStringLiteral("managed.session.draft")).value("text").toString().isEmpty();
        }))
        << "the session's message never left its composer; turn.send " << sent("turn.send") << ", lead.send "
        << posted(QStringLiteral("lead.send"));
    EXPECT_EQ(sent("turn.send"), 1);
    const QJsonArray sends = managed().value("operations").toArray();
    ASSERT_EQ(sends.size(), 2);
    EXPECT_EQ(sends[1].toObject().value("payload").toObject().value("text").toString(), message);
    // Nothing went to the assistant, and its draft waits where the owner left it.
    EXPECT_EQ(posted(QStringLiteral("lead.send")), 0);
    EXPECT_EQ(widgetOf(QStringLiteral("conversation.composer")).value("text").toString(), draft);
}

} // namespace
} // namespace pelorin::test::live
