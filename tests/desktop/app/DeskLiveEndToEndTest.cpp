// Pelorin Desk as it ships, live against the gateway double: a private home, display and Secret
// Service, the double's computer saved with its token in the keyring as a pairing leaves them,
// and its certificate pinned through the setting only test builds read. The desk reads the double,
// follows it over one live socket, keeps its runtime state and comes back after the gateway
// restarts. Its Today count shows the questions the gateway proves live, and falls by itself when
// a proof lapses. Its assistant column shows the lead's conversation and sends what the owner types,
// clicked and typed through the X server itself; an approval it cannot show whole is allowed only
// from its review, once the owner has acknowledged what it leaves out.

#include "tests/desktop/app/LiveDesk.h"
#include "tests/gateway-double/AttentionDocuments.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

#include <gmock/gmock.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace pelorin::test::live {
namespace {

TEST_F(LiveDeskEndToEndTest, ReadsAndFollowsThePairedGatewayAndComesBackAfterItRestarts)
{
    const Host paired{QUuid::createUuid(), QStringLiteral("Build Box"), gateway->origin(GatewayDouble::Listener::gateway)};
    gateway->serveMixedSessions();
    pair(paired);
    if (HasFatalFailure())
        return;
    start();
    ASSERT_TRUE(rowReads(paired, QStringLiteral("Connected"))) << "the computer never read as connected";

    // Every feed read with the computer's token, and one socket that carried it too.
    const std::string bearer = "Bearer " + gateway->token().toStdString();
    ASSERT_TRUE(eventually([] { return openSockets().size() == 1; }));
    for (const char* path : {"/v1/runtime/status", "/v1/sessions/inventory", "/v1/agents"})
        EXPECT_THAT(reads(), testing::Contains(std::string(path) + " " + bearer)) << path;
    EXPECT_THAT(upgrades(), testing::ElementsAre(bearer));
    keepPicture(QStringLiteral("desk-live.png"));

    // The runtime state is the owner's alone.
    ASSERT_TRUE(eventually([&] { return QFile::exists(runtimeFile()); }));
    EXPECT_EQ(modeOf(runtimeFile()), 0600u);
    EXPECT_EQ(modeOf(stateFolder()), 0700u);

    // The socket's greeting asks for a full read of its own; it has ended once every feed was
    // read twice.
    ASSERT_TRUE(eventually([&] {
        const auto all = reads();
        return std::ranges::all_of(std::array{"/v1/runtime/status ", "/v1/sessions/inventory ", "/v1/agents ",
                                              "/v1/attention "},
                                   [&](const char* read) { return std::ranges::count(all, read + bearer) >= 2; });
    }));

    // A runtime event reads that computer's runtime, and no other feed comes before it.
    const std::size_t before = reads().size();
    const QJsonObject frame{{"connection", openSockets().front()},
                            {"frames", QJsonArray{QJsonObject{{"json", QJsonObject{{"t", "runtime.events"}}}}}}};
    QElapsedTimer sinceFrame;
    sinceFrame.start();
    ASSERT_EQ(gateway->control("POST", "/ws/send", frame).value("sent").toInt(), 1);
    const auto statusReadAt = [&]() -> std::optional<std::size_t> {
        const auto all = reads();
        for (std::size_t i = before; i < all.size(); ++i) {
            if (all[i] == "/v1/runtime/status " + bearer)
                return i;
        }
        return std::nullopt;
    };
    ASSERT_TRUE(eventually([&] { return statusReadAt().has_value(); }));
    // For people reading the log: the queue waits at most two seconds, on the desk's own clock.
    std::fprintf(stderr, "runtime read %lld ms after the frame\n", static_cast<long long>(sinceFrame.elapsed()));
    const auto all = reads();
    // The Today screen and the automation reads follow their own schedules; they are no feed of the
    // socket's.
    const auto todayRead = [](const std::string& read) {
        for (const char* path : {"/v1/devices", "/v1/dashboard/", "/v1/driver", "/v1/providers",
                                 "/v1/codex/accounts", "/v1/work"}) {
            if (read.starts_with(path))
                return true;
        }
        return false;
    };
    for (std::size_t i = before; i <= *statusReadAt(); ++i) {
        if (!todayRead(all[i])) {
            EXPECT_THAT(all[i], testing::StartsWith("/v1/runtime/"));
        }
    }

    // The gateway goes away, and comes back on the same address.
    ASSERT_TRUE(gateway->takeDown());
    EXPECT_TRUE(rowReads(paired, QStringLiteral("Not connected")));
    ASSERT_TRUE(gateway->bringUp());
    EXPECT_TRUE(rowReads(paired, QStringLiteral("Connected")));
    EXPECT_TRUE(eventually([] { return openSockets().size() == 1; }));

    // A quit signal ends it like its Quit command, with the last state written.
    ::kill(pid_t(desk->processId()), SIGTERM);
    ASSERT_TRUE(deskEnded("the desk's end on SIGTERM"));
    EXPECT_EQ(desk->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(desk->exitCode(), 0);
    QFile saved(runtimeFile());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QJsonObject replay = QJsonDocument::fromJson(saved.readAll()).object().value("replay").toObject();
    bool cursorSaved = false;
    for (auto entry = replay.begin(); entry != replay.end(); ++entry) {
        cursorSaved = cursorSaved || (entry.key().startsWith(upperUuidText(paired.id)) &&
                                      entry.value().toObject().contains(QStringLiteral("cursor")));
    }
    EXPECT_TRUE(cursorSaved) << QJsonDocument(replay).toJson().toStdString();
    EXPECT_EQ(modeOf(runtimeFile()), 0600u);
}

// An open question of the double's computer; proven live by a managed session unless `proven` is false.
QJsonObject question(const QString& id, const QString& title, bool proven)
{
    // The double stamps verifiedAt as it serves the row.
    return attention::waitingQuestion({.id = id,
                                       .title = title,
                                       .updatedAt = 1775000000000.0,
                                       .verifiedAt = proven ? std::optional<double>(0) : std::nullopt});
}

TEST_F(LiveDeskEndToEndTest, TodayShowsAWaitingQuestionAsACard)
{
    const Host paired{QUuid::createUuid(), QStringLiteral("Build Box"), gateway->origin(GatewayDouble::Listener::gateway)};
    gateway->control("POST", "/attention/feed",
                     QJsonObject{{"items", QJsonArray{question("q-card", "Merge the release branch?", true),
                                                      question("q-unproven", "Rename the module?", false)}},
                                 {"provenAgo", QJsonObject{{"q-card", 0}}}});
    // Today lists its questions once the computer's dashboard has been read as the owner's.
    gateway->control("POST", "/dashboard/access",
                     QJsonObject{{"receipt", QJsonObject{{"hostId", upperUuidText(paired.id)}, {"access", "owner"}}}});
    pair(paired);
    if (HasFatalFailure())
        return;
    start();
    const QString scope = upperUuidText(paired.id) + QStringLiteral("|") + paired.baseURL;
    const QString card = QStringLiteral("today.question.") + scope + QStringLiteral("|q-card|r1");
    ASSERT_TRUE(eventually([&] {
        const Names names = shown();
        const auto found = names.find(card);
        return found != names.end() && found->second == QStringLiteral("Which one?") &&
               names.contains(QStringLiteral("today.question.answer.") + scope + QStringLiteral("|q-card|r1"));
    })) << "Today never showed the proven question as a card";
    // Only the proven question is a card.
    EXPECT_FALSE(shown().contains(QStringLiteral("today.question.") + scope + QStringLiteral("|q-unproven|r1")));
    keepPicture(QStringLiteral("desk-today-card.png"));
}

TEST_F(LiveDeskEndToEndTest, TodayCountsTheQuestionsProvenLiveAndFallsWhenAProofLapsesWithoutARead)
{
    const Host paired{QUuid::createUuid(), QStringLiteral("Build Box"), gateway->origin(GatewayDouble::Listener::gateway)};
    // At every read the gateway proves one question just now and another 15 s ago; a third has no
    // proof and waits without counting.
    gateway->control("POST", "/attention/feed",
                     QJsonObject{{"items", QJsonArray{question("q-steady", "Merge the release branch?", true),
                                                      question("q-ageing", "Keep the old schema?", true),
                                                      question("q-unproven", "Rename the module?", false)}},
                                 {"provenAgo", QJsonObject{{"q-steady", 0}, {"q-ageing", 15000}}}});
    pair(paired);
    if (HasFatalFailure())
        return;
    start();
    using Count = std::pair<QString, QString>;
    const Count two{QStringLiteral("2"), QStringLiteral("2 waiting for you")};
    ASSERT_TRUE(eventually([&] { return todayCount() == two; })) << "Today never counted the proven questions";
    keepPicture(QStringLiteral("desk-today-count.png"));

    // From here on the gateway takes every feed read and never answers it. Once the desk has sent
    // one, everything read earlier has been applied, and only time can change the count.
    const std::size_t readsBefore = feedReads();
    gateway->script(QJsonObject{{"path", "/v1/attention"},
                                {"method", "GET"},
                                {"times", 0},
                                {"reply", QJsonObject{{"stall", "beforeHeaders"}}}});
    ASSERT_TRUE(eventually([&] { return feedReads() > readsBefore; })) << "the desk never read the feed again";

    // The older proof lapses first, then the other; each takes the count down with no read answered.
    std::vector<std::optional<Count>> seen;
    const auto note = [&] {
        const auto count = todayCount();
        if (seen.empty() || seen.back() != count)
            seen.push_back(count);
        return count;
    };
    const Count one{QStringLiteral("1"), QStringLiteral("1 waiting for you")};
    ASSERT_TRUE(eventually([&] { return note() == one; })) << "the count never fell to one";
    keepPicture(QStringLiteral("desk-today-lapsed.png"));
    ASSERT_TRUE(eventually([&] {
        return note() == std::nullopt && shown().contains(QStringLiteral("desk.place.today"));
    })) << "the count never went";
    // Once fallen, it never rose again: nothing but the proofs' deadlines moved it.
    const auto oneAt = std::ranges::find(seen, std::optional<Count>(one));
    EXPECT_THAT(std::vector(oneAt, seen.end()), testing::ElementsAre(one, std::nullopt));
    // The row of the computer is still there, and so are the feed reads the gateway holds.
    EXPECT_TRUE(shown().contains(QStringLiteral("desktop.hostRow.") + upperUuidText(paired.id)));
    EXPECT_GT(feedReads(), readsBefore);
}

// ---- the desk driven through the X server (XTest, by xdotool) and read through its probe --------

TEST_F(LiveDeskInputTest, TheAssistantColumnShowsTheHistoryAndCtrlReturnSendsOneMessage)
{
    const Host paired{QUuid::createUuid(), QStringLiteral("Build Box"), gateway->origin(GatewayDouble::Listener::gateway)};
    gateway->serveMixedSessions({{"runningLead", true}, {"messages", 3}});
    pair(paired);
    if (HasFatalFailure())
        return;
    start();
    ASSERT_TRUE(rowReads(paired, QStringLiteral("Connected"))) << "the computer never read as connected";

    // The toolbar's Assistant button opens the column, which shows the stored conversation.
    ASSERT_TRUE(eventually([&] { return named(QStringLiteral("desk.assistant.open")).has_value(); }))
        << "no Assistant button";
    std::optional<QString> window;
    ASSERT_TRUE(eventually([&] { return (window = deskWindow()).has_value(); }))
        << "the desk's window was not found on the display";
    ASSERT_FALSE(named(QStringLiteral("conversation")));
    // The toolbar settles as the computer's readings arrive, so the button is pressed where it stands.
    ASSERT_TRUE(clickUntilOpened(*window, QStringLiteral("desk.assistant.open"),
                                 [&] { return named(QStringLiteral("conversation")).has_value(); }))
        << "the Assistant button never opened the column";
    const auto rowsShown = [&] {
        QStringList rows;
        for (const Seen& widget : widgets())
            if (widget.name.startsWith(QStringLiteral("conversation.row.")))
                rows << widget.name;
        return rows.join(QStringLiteral(", ")).toStdString();
    };
    ASSERT_TRUE(eventually([&] {
        return named(QStringLiteral("conversation.row.m3")) && named(QStringLiteral("conversation.row.m1"));
    })) << "the column never showed the history; its rows: " << rowsShown();
    for (const char* text : {"Message 1", "Message 2", "Message 3"})
        EXPECT_TRUE(find([&](const Seen& widget) { return widget.text == QString::fromLatin1(text); })) << text;
    keepPicture(QStringLiteral("desk-assistant.png"));

    // Typed into the composer and sent with Ctrl+Return, all through the X server.
    std::optional<Seen> composer;
    ASSERT_TRUE(eventually([&] { return (composer = named(QStringLiteral("conversation.composer"))).has_value(); }));
    click(*window, *composer);
    xdotool(display.display(), {QStringLiteral("windowfocus"), *window});
    const QString message = QStringLiteral("Please rebase the release branch");
    xdotool(display.display(), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("10"), message});
    ASSERT_TRUE(eventually([&] {
        const std::optional<Seen> typed = named(QStringLiteral("conversation.composer"));
        return typed && typed->text == message;
    })) << "the typed text never reached the composer";
    // Pressed twice in quick succession, as an impatient owner does: still one message.
    xdotool(display.display(), {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("0"),
                                QStringLiteral("ctrl+Return"), QStringLiteral("ctrl+Return")});
    if (HasFailure())
        return;

    // Its delivery row appears, and the conversation read again shows it as the owner's.
    ASSERT_TRUE(eventually([&] {
        return find([](const Seen& widget) {
            return widget.className == QStringLiteral("pelorin::ConversationDeliveryRow") &&
                   widget.accessibleName.startsWith(QStringLiteral("Delivery: "));
        }).has_value();
    })) << "no delivery row appeared";
    ASSERT_TRUE(eventually([&] { return named(QStringLiteral("conversation.row.m4")).has_value(); }))
        << "the sent message never showed in the conversation";
    EXPECT_TRUE(find([&](const Seen& widget) { return widget.text == message; }));
    keepPicture(QStringLiteral("desk-assistant-sent.png"));

    // Exactly one message reached the gateway, with the text typed.
    EXPECT_EQ(posted(QStringLiteral("lead.send")), 1);
    const QJsonArray messages = gateway->control("GET", "/lead/messages").value("messages").toArray();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].toObject().value("text").toString(), message);
}

// ---- the assistant panel, driven with real keys ------------------------------------------------

const QString assistantSheet = QStringLiteral("assistant.sheet");

TEST_F(LiveDeskEndToEndTest, CtrlShiftKOpensTheAssistantBesideTodayANarrowWindowMakesItASheetAndEscapeKeepsTheDraft)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
    const Host paired{QUuid::createUuid(), QStringLiteral("Build Box"), gateway->origin(GatewayDouble::Listener::gateway)};
    // The computer reports a lead, so its conversation takes typing.
    gateway->serveMixedSessions();
    pair(paired);
    if (HasFatalFailure())
        return;
    start();
    ASSERT_TRUE(rowReads(paired, QStringLiteral("Connected"))) << "the computer never read as connected";
    const QString probe = home.path("probe");
    const QString screen = display.display();
    const QString window = focusDeskWindow(screen);
    ASSERT_FALSE(window.isEmpty());

    xdotool(screen, {QStringLiteral("key"), QStringLiteral("ctrl+shift+k")});
    ASSERT_TRUE(eventually([&] {
        const QJsonArray widgets = probedWindow(probe).value("widgets").toArray();
        return !describedWidget(widgets, QStringLiteral("assistant.column")).isEmpty() &&
               !describedWidget(widgets, QStringLiteral("conversation.composer")).isEmpty();
    })) << "Ctrl+Shift+K never opened the column";
    QJsonObject shownWindow = probedWindow(probe);
    QJsonArray widgets = shownWindow.value("widgets").toArray();
    // Beside Today, which stays.
    EXPECT_FALSE(describedWidget(widgets, QStringLiteral("desk.place.today")).isEmpty());
    EXPECT_EQ(describedWidget(widgets, QStringLiteral("assistant.panel")).value("text").toString(),
              QStringLiteral("Assistant"));
    EXPECT_FALSE(sheetNamed(shownWindow, assistantSheet));
    keepPicture(QStringLiteral("desk-assistant-column.png"));

    // A draft typed into the column's composer.
    const QJsonArray area = describedWidget(widgets, QStringLiteral("conversation.composer")).value("geometry").toArray();
    xdotool(screen, {QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                     QString::number(area[0].toInt() + area[2].toInt() / 2),
                     QString::number(area[1].toInt() + area[3].toInt() / 2), QStringLiteral("click"), QStringLiteral("1")});
    const QString draft = QStringLiteral("Which tests failed");
    xdotool(screen, {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), draft});
    ASSERT_TRUE(eventually([&] {
        return describedWidget(probedWindow(probe).value("widgets").toArray(), QStringLiteral("conversation.composer"))
                   .value("text")
                   .toString() == draft;
    })) << "the draft never reached the composer";

    // Under 1220 pixels the panel becomes a sheet, still open, with the same draft.
    xdotool(screen, {QStringLiteral("windowsize"), window, QStringLiteral("1100"), QStringLiteral("820")});
    ASSERT_TRUE(eventually([&] {
        const QJsonObject now = probedWindow(probe);
        const auto sheet = sheetNamed(now, assistantSheet);
        return sheet && describedWidget(now.value("widgets").toArray(), QStringLiteral("assistant.column")).isEmpty() &&
               describedWidget(sheet->value("widgets").toArray(), QStringLiteral("conversation.composer"))
                       .value("text")
                       .toString() == draft;
    })) << "the narrow window never showed the sheet with the draft";
    shownWindow = probedWindow(probe);
    EXPECT_EQ(shownWindow.value("size").toArray().at(0).toInt(), 1100);
    EXPECT_FALSE(describedWidget(shownWindow.value("widgets").toArray(), QStringLiteral("desk.place.today")).isEmpty());

    // Escape in the sheet closes the panel; the draft is kept for the next time.
    const QString sheetWindow = xdotool(screen, {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--name"),
                                                 QStringLiteral("^Assistant$")})
                                    .section(QLatin1Char('\n'), 0, 0);
    ASSERT_FALSE(sheetWindow.isEmpty());
    xdotool(screen, {QStringLiteral("windowfocus"), QStringLiteral("--sync"), sheetWindow});
    xdotool(screen, {QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(eventually([&] {
        const QJsonObject now = probedWindow(probe);
        return !sheetNamed(now, assistantSheet) &&
               describedWidget(now.value("widgets").toArray(), QStringLiteral("assistant.column")).isEmpty();
    })) << "Escape never closed the sheet";

    xdotool(screen, {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    xdotool(screen, {QStringLiteral("key"), QStringLiteral("ctrl+shift+k")});
    ASSERT_TRUE(eventually([&] {
        const auto sheet = sheetNamed(probedWindow(probe), assistantSheet);
        return sheet && describedWidget(sheet->value("widgets").toArray(), QStringLiteral("conversation.composer"))
                                .value("text")
                                .toString() == draft;
    })) << "the reopened panel lost the draft";
}

// ---- an approval the strip cannot show whole, answered from its review -----------------------

// Whether any sheet over the window holds a widget of `className`.
bool sheetHolds(const QJsonObject& window, const QString& className)
{
    for (const QJsonValue sheet : window.value("sheets").toArray()) {
        for (const QJsonValue widget : sheet.toObject().value("widgets").toArray()) {
            if (widget.toObject().value("class").toString() == className)
                return true;
        }
    }
    return false;
}

TEST_F(LiveDeskInputTest, ACutApprovalIsReadOnceInItsReviewAndAllowedOnlyAfterTheAcknowledgement)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
    const Host paired{QUuid::createUuid(), QStringLiteral("Build Box"), gateway->origin(GatewayDouble::Listener::gateway)};
    // The computer runs its main conversation with one approval waiting, whose request came cut,
    // beside the launcher that offers that assistant; the whole request is longer than the strip's
    // copy.
    const QString cut = QStringLiteral("make release TAG=v4.2 NOTES=");
    const QString whole = cut + QStringLiteral("the-long-release-notes-") + QString(400, QLatin1Char('n'));
    serveCutMainApproval(cut, whole);
    gateway->control("POST", "/lead/receipts", QJsonObject{{"action", "approval.respond"}, {"state", "completed"}});
    pair(paired);
    if (HasFatalFailure())
        return;
    start();
    ASSERT_TRUE(rowReads(paired, QStringLiteral("Connected"))) << "the computer never read as connected";
    const QString probe = home.path("probe");
    const QString screen = display.display();
    const QString window = focusDeskWindow(screen);
    ASSERT_FALSE(window.isEmpty());
    const auto widgetOf = [&](const QString& name) {
        return describedWidget(probedWindow(probe).value("widgets").toArray(), name);
    };
    const auto shownNames = [&] {
        QStringList names;
        for (const QJsonValue value : probedWindow(probe).value("widgets").toArray())
            if (!value.toObject().value("name").toString().isEmpty())
                names.append(value.toObject().value("name").toString());
        return names.join(QLatin1Char(' ')).toStdString();
    };

    // The panel opens with Ctrl+Shift+K; its bar offers the computer's assistant, which the owner picks.
    xdotool(screen, {QStringLiteral("key"), QStringLiteral("ctrl+shift+k")});
    ASSERT_TRUE(eventually([&] { return !widgetOf(QStringLiteral("conversation.main")).isEmpty(); }))
        << "the panel never offered the assistant: " << shownNames();
    clickDescribed(screen, window, widgetOf(QStringLiteral("conversation.main")));
    ASSERT_TRUE(eventually([&] { return sheetHolds(probedWindow(probe), QStringLiteral("QComboBoxListView")); }))
        << "the assistant's list never opened";
    xdotool(screen, {QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Return")});

    // The strip shows the approval, says why it cannot be allowed from there, and offers no Allow.
    ASSERT_TRUE(eventually([&] { return !widgetOf(QStringLiteral("conversation.approval.review")).isEmpty(); }))
        << "the strip never showed the approval: " << shownNames();
    EXPECT_EQ(widgetOf(QStringLiteral("conversation.approval.notShown")).value("text").toString(),
              QStringLiteral("Only part of this request could be shown here. Open Review details to read the rest "
                             "before allowing, or deny it."));
    EXPECT_TRUE(widgetOf(QStringLiteral("conversation.approval.allow")).isEmpty());
    EXPECT_FALSE(widgetOf(QStringLiteral("conversation.approval.deny")).isEmpty());
    const auto reads = [] {
        return gateway->control("GET", "/lead/approval-reads").value("reads").toArray().size();
    };
    EXPECT_EQ(reads(), 0);
    keepPicture(QStringLiteral("desk-approval-strip.png"));

    // Review details reads the whole request, once. The strip is drawn anew as readings arrive, so
    // a click that opened nothing is made again on the button where it stands then.
    const QString reviewSheet = QStringLiteral("conversation.approval.review.sheet");
    const auto inSheet = [&](const QString& name) -> QJsonObject {
        const auto sheet = sheetNamed(probedWindow(probe), reviewSheet);
        return sheet ? describedWidget(sheet->value("widgets").toArray(), name) : QJsonObject{};
    };
    ASSERT_TRUE(clickUntilOpened(window, QStringLiteral("conversation.approval.review"),
                                 [&] { return sheetNamed(probedWindow(probe), reviewSheet).has_value(); }))
        << "Review details never opened its sheet";
    ASSERT_TRUE(eventually([&] {
        return inSheet(QStringLiteral("conversation.approval.review.details")).value("text").toString().contains(whole);
    })) << "the review never showed the whole request";
    EXPECT_EQ(reads(), 1);
    QJsonObject allow = inSheet(QStringLiteral("conversation.approval.review.allow"));
    QJsonObject acknowledge = inSheet(QStringLiteral("conversation.approval.review.acknowledge"));
    ASSERT_FALSE(allow.isEmpty());
    ASSERT_FALSE(acknowledge.isEmpty());
    EXPECT_FALSE(allow.value("enabled").toBool());
    EXPECT_FALSE(acknowledge.value("checked").toBool());
    EXPECT_EQ(acknowledge.value("text").toString(),
              QStringLiteral("I understand parts of this request are not shown, and I still want to allow it."));

    const QString sheetWindow = xdotool(screen, {QStringLiteral("search"), QStringLiteral("--sync"),
                                                 QStringLiteral("--name"), QStringLiteral("^Review request$")})
                                    .section(QLatin1Char('\n'), 0, 0);
    ASSERT_FALSE(sheetWindow.isEmpty());
    // Allow before the acknowledgement does nothing: the sheet stays for the tick.
    clickDescribed(screen, sheetWindow, allow);
    const auto acknowledged = [&] {
        return inSheet(QStringLiteral("conversation.approval.review.acknowledge")).value("checked").toBool() &&
               inSheet(QStringLiteral("conversation.approval.review.allow")).value("enabled").toBool();
    };
    // A sheet still settling into place can take a click where the probe last saw the box; the box
    // is clicked again, where it is now, only while it reads unticked.
    for (int attempt = 0; attempt < 3 && !acknowledged(); ++attempt) {
        if (!inSheet(QStringLiteral("conversation.approval.review.acknowledge")).value("checked").toBool())
            clickDescribed(screen, sheetWindow, inSheet(QStringLiteral("conversation.approval.review.acknowledge")));
        eventuallyOrLooked(acknowledged, 20);
    }
    ASSERT_TRUE(acknowledged()) << "the acknowledgement never enabled Allow";
    keepPicture(QStringLiteral("desk-approval-review.png"));

    // Allow posts one answer, allowed, and the sheet goes.
    clickDescribed(screen, sheetWindow, inSheet(QStringLiteral("conversation.approval.review.allow")));
    ASSERT_TRUE(eventually([&] {
        const QJsonObject now = probedWindow(probe);
        const QJsonArray shownWidgets = now.value("widgets").toArray();
        return !sheetNamed(now, reviewSheet) &&
               !describedWidget(shownWidgets, QStringLiteral("conversation.startNotice")).isEmpty() &&
               std::ranges::any_of(shownWidgets, [](const QJsonValue& widget) {
                   return widget.toObject().value("text").toString() == QStringLiteral("Approval response sent.");
               });
    })) << "the answer was never confirmed: " << posted(QStringLiteral("approval.respond")) << " posted";
    EXPECT_EQ(posted(QStringLiteral("approval.respond")), 1);
    for (const QJsonValue entry : gateway->requests()) {
        const QJsonObject request = entry.toObject();
        if (QUrl(request.value("url").toString()).path() != QStringLiteral("/v1/runtime/operations") ||
            request.value("method").toString() != QStringLiteral("POST"))
            continue;
        const QJsonObject body = QJsonDocument::fromJson(request.value("body").toString().toUtf8()).object();
        if (body.value("action").toString() != QStringLiteral("approval.respond"))
            continue;
        EXPECT_EQ(body.value("payload").toObject().value("approvalId").toString(), QStringLiteral("ap-1"));
        EXPECT_EQ(body.value("payload").toObject().value("decision").toString(), QStringLiteral("allow"));
    }
    EXPECT_EQ(reads(), 1);
}


// The detail of `row` as the double's computer serves it: one question with two choices, answerable
// for ten minutes.
QJsonObject answerableDetail(const QJsonObject& row)
{
    const QJsonObject which = attention::choiceQuestion(
        "q-1", "Which store should the sync service use?",
        {{"sqlite", "SQLite on the device"}, {"postgres", "The shared Postgres"}});
    return attention::answerableDetail(row, {which}, double(QDateTime::currentMSecsSinceEpoch()) + 600'000.0);
}

// From Today's card to the questions sheet, where one option and one Send post one answer.
TEST_F(LiveDeskInputTest, TodaysAnswerOpensTheQuestionAndOneSendPostsOneAnswer)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
    const Host paired{QUuid::createUuid(), QStringLiteral("Build Box"), gateway->origin(GatewayDouble::Listener::gateway)};
    const QJsonObject row = question("q-store", "Pick the store", true);
    gateway->control("POST", "/attention/feed",
                     QJsonObject{{"items", QJsonArray{row}}, {"provenAgo", QJsonObject{{"q-store", 0}}}});
    gateway->control("POST", "/attention/details", QJsonObject{{"details", QJsonObject{{"q-store", answerableDetail(row)}}}});
    // Today lists its questions once the computer's dashboard has been read as the owner's.
    gateway->control("POST", "/dashboard/access",
                     QJsonObject{{"receipt", QJsonObject{{"hostId", upperUuidText(paired.id)}, {"access", "owner"}}}});
    pair(paired);
    if (HasFatalFailure())
        return;
    start();
    const QString probe = home.path("probe");
    const QString screen = display.display();
    const QString key = upperUuidText(paired.id) + QStringLiteral("|") + paired.baseURL + QStringLiteral("|q-store|r1");
    const QString answer = QStringLiteral("today.question.answer.") + key;
    ASSERT_TRUE(eventually([&] { return named(answer).has_value(); })) << "Today never showed the question";
    const QString window = focusDeskWindow(screen);
    ASSERT_FALSE(window.isEmpty());
    const auto inSheet = [&](const QString& name) -> QJsonObject {
        const auto sheet = sheetNamed(probedWindow(probe), QStringLiteral("desk.sheet.window"));
        return sheet ? describedWidget(sheet->value("widgets").toArray(), name) : QJsonObject{};
    };
    ASSERT_TRUE(clickUntilOpened(window, answer, [&] { return !inSheet(QStringLiteral("question.option.choice-1")).isEmpty(); }))
        << "Answer never opened the questions sheet";
    ASSERT_TRUE(eventually([&] { return inSheet(QStringLiteral("question.option.choice-1")).value("enabled").toBool(); }))
        << "the sheet never opened the question";
    EXPECT_FALSE(inSheet(QStringLiteral("question.send")).value("enabled").toBool());
    const QString sheetWindow = xdotool(screen, {QStringLiteral("search"), QStringLiteral("--sync"),
                                                 QStringLiteral("--name"), QStringLiteral("^Questions$")})
                                    .section(QLatin1Char('\n'), 0, 0);
    ASSERT_FALSE(sheetWindow.isEmpty());
    // On a busy machine the sheet may still be laying out: click each control where it has come to
    // rest across two looks of the desk.
    const auto atRest = [&](const QString& name) {
        QJsonObject widget = inSheet(name);
        for (int attempt = 0; attempt < 8; ++attempt) {
            deskLooked();
            const QJsonObject again = inSheet(name);
            if (again.value("geometry") == widget.value("geometry"))
                return again;
            widget = again;
        }
        return widget;
    };
    clickDescribed(screen, sheetWindow, atRest(QStringLiteral("question.option.choice-1")));
    ASSERT_TRUE(eventually([&] { return inSheet(QStringLiteral("question.send")).value("enabled").toBool(); }))
        << "choosing an option never enabled Send";
    keepPicture(QStringLiteral("desk-question-sheet.png"));

    const QJsonObject send = atRest(QStringLiteral("question.send"));
    clickDescribed(screen, sheetWindow, send);
    clickDescribed(screen, sheetWindow, send);
    // The bodies of the answers the computer was sent.
    const auto answerPosts = [] {
        std::vector<QJsonObject> posts;
        for (const QJsonValue entry : gateway->requests()) {
            const QJsonObject request = entry.toObject();
            if (request.value("method").toString() == QStringLiteral("POST") &&
                QUrl(request.value("url").toString()).path() == QStringLiteral("/v1/attention/q-store/answer"))
                posts.push_back(QJsonDocument::fromJson(request.value("body").toString().toUtf8()).object());
        }
        return posts;
    };
    // The sheet may report before the answer reaches a busy computer: the answer arrives, the sheet
    // reports, and a second answer sent by the second click would have arrived by the desk's next looks.
    ASSERT_TRUE(eventually([&] { return !answerPosts().empty(); }))
        << "the computer was never sent the answer; the sheet says: "
        << QJsonDocument(inSheet(QStringLiteral("question.status"))).toJson(QJsonDocument::Compact).toStdString();
    ASSERT_TRUE(eventually([&] { return !inSheet(QStringLiteral("question.status")).isEmpty(); }))
        << "the send never reported its outcome";
    deskLooked(2);
    const std::vector<QJsonObject> posts = answerPosts();
    ASSERT_EQ(posts.size(), 1u);
    // The option the owner chose, and nothing else.
    const auto compact = [](const QJsonArray& array) { return QJsonDocument(array).toJson(QJsonDocument::Compact); };
    EXPECT_EQ(compact(posts.front().value("answers").toArray()),
              compact(QJsonArray{
                  QJsonObject{{"questionId", "q-1"}, {"choiceIds", QJsonArray{"choice-1"}}, {"text", QJsonValue()}}}));
    EXPECT_FALSE(inSheet(QStringLiteral("question.send")).value("enabled").toBool());
    keepPicture(QStringLiteral("desk-question-sent.png"));
}

// ---- question alerts through a notification service on the desk's own session bus ------------

// With the desk not in front, a question that arrives after the first read posts one notice
// through the desktop's notification service; clicking it brings the window back with the
// questions sheet.
TEST_F(LiveDeskEndToEndTest, ANewQuestionPostsOneNoticeAndClickingItOpensTheQuestionsSheet)
{
    const Host paired{QUuid::createUuid(), QStringLiteral("Build Box"), gateway->origin(GatewayDouble::Listener::gateway)};
    gateway->control("POST", "/attention/feed",
                     QJsonObject{{"items", QJsonArray{question("q-first", "Merge the release branch?", true)}},
                                 {"provenAgo", QJsonObject{{"q-first", 0}}}});
    pair(paired);
    if (HasFatalFailure())
        return;
    // The notification service runs as the desk's user, on the desk's bus.
    QProcess service;
    QProcessEnvironment serviceEnvironment = home.environment(QStringLiteral("offscreen"));
    serviceEnvironment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), keyring->busAddress());
    for (const char* sanitizer : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        if (qEnvironmentVariableIsSet(sanitizer))
            serviceEnvironment.insert(QString::fromLatin1(sanitizer), qEnvironmentVariable(sanitizer));
    }
    service.setProcessEnvironment(serviceEnvironment);
    service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    user.apply(service);
    service.start(QStringLiteral(PELORIN_FAKE_NOTIFICATION_SERVER), {keyring->busAddress()});
    ProgramStart serviceStarted(service, QStringLiteral("the notification service"));
    ASSERT_TRUE(serviceStarted.started())
        << serviceStarted.failure(QStringLiteral("no notification service ran")).toStdString();
    const auto serviceLine = [&service]() -> std::optional<QByteArray> {
        service.waitForReadyRead(0);
        if (!service.canReadLine())
            return std::nullopt;
        return service.readLine().trimmed();
    };
    std::optional<QByteArray> ready;
    ASSERT_TRUE(eventually([&] { return (ready = serviceLine()).has_value(); }));
    ASSERT_EQ(*ready, QByteArray("ready"));

    start();
    const std::pair<QString, QString> one{QStringLiteral("1"), QStringLiteral("1 waiting for you")};
    ASSERT_TRUE(eventually([&] { return todayCount() == one; })) << "Today never counted the first question";
    // No window of the display has the keyboard (there is no window manager to give it one), so
    // the desk is not the application in front.
    EXPECT_FALSE(sheetNamed(probedWindow(home.path("probe")), QStringLiteral("desk.sheet.window")));

    gateway->control("POST", "/attention/feed",
                     QJsonObject{{"items", QJsonArray{question("q-first", "Merge the release branch?", true),
                                                      question("q-second", "Keep the old schema?", true)}},
                                 {"provenAgo", QJsonObject{{"q-first", 0}, {"q-second", 0}}}});
    std::optional<QByteArray> posted;
    ASSERT_TRUE(eventually([&] { return (posted = serviceLine()).has_value(); })) << "no notice was posted";
    const QJsonObject notice = QJsonDocument::fromJson(*posted).object();
    EXPECT_TRUE(notice.value("summary").toString().endsWith(QStringLiteral(" is waiting for you")))
        << posted->toStdString();
    EXPECT_EQ(notice.value("body").toString(), QStringLiteral("Open Pelorin Desk to answer."));
    EXPECT_EQ(notice.value("desktopEntry").toString(), QStringLiteral("vantra-desktop"));

    service.write(QByteArray("invoke ") + QByteArray::number(notice.value("id").toInteger()) + '\n');
    ASSERT_TRUE(service.waitForBytesWritten(10000));
    const auto saidSince = [&serviceLine] {
        std::string said;
        for (std::optional<QByteArray> line; (line = serviceLine());)
            said += ' ' + line->toStdString();
        return said.empty() ? std::string(" nothing") : said;
    };
    ASSERT_TRUE(eventually([&] {
        return sheetNamed(probedWindow(home.path("probe")), QStringLiteral("desk.sheet.window")).has_value();
    }))
        << "the questions sheet never opened after notice " << notice.value("id").toInteger()
        << " was invoked; the service was posted since:" << saidSince();
    keepPicture(QStringLiteral("desk-question-notice-opened.png"));
    // One update, one notice: nothing more was posted meanwhile.
    EXPECT_EQ(serviceLine(), std::nullopt);
    service.closeWriteChannel();
    service.waitForFinished(10000);
}


// ---- the work board on Today, and a task marked done through the finish sheet ------------------

// A computer's board of one project holding one task, stalled or done.
QJsonObject oneTaskBoard(const char* state)
{
    const bool done = QByteArray(state) == "done";
    const QJsonArray card{QJsonObject{{"taskId", "t-ship"}, {"title", "Ship the release"}, {"boardState", state}}};
    const QJsonObject lanes{{"inFlight", done ? QJsonArray{} : card},
                            {"blocked", QJsonArray{}},
                            {"ready", QJsonArray{}},
                            {"doneToday", done ? card : QJsonArray{}}};
    return QJsonObject{{"generatedAt", double(QDateTime::currentMSecsSinceEpoch())},
                       {"projects", QJsonArray{QJsonObject{{"id", "p-site"}, {"name", "Site"}, {"weight", 1},
                                                           {"enabled", true}, {"lanes", lanes}}}}};
}

// Today's board offers Mark done on a stalled task; the finish sheet takes the evidence, one press sends one done
// with it and a request identifier, and the board read again shows the task finished.
TEST_F(LiveDeskInputTest, TodaysBoardMarksATaskDoneOnceWithItsEvidence)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
    const Host paired{QUuid::createUuid(), QStringLiteral("Build Box"), gateway->origin(GatewayDouble::Listener::gateway)};
    gateway->control("POST", "/dashboard/access",
                     QJsonObject{{"receipt", QJsonObject{{"hostId", upperUuidText(paired.id)}, {"access", "owner"}}}});
    gateway->control("POST", "/dashboard/documents",
                     QJsonObject{{"work", oneTaskBoard("stalled")},
                                 {"work/unfinished", QJsonObject{{"generatedAt", 1.7e12},
                                                                 {"stallAfterSeconds", 1800},
                                                                 {"source", "board"},
                                                                 {"tasks", QJsonArray{}}}}});
    pair(paired);
    if (HasFatalFailure())
        return;
    start();
    const QString probe = home.path("probe");
    const QString screen = display.display();
    ASSERT_TRUE(eventually([&] { return named(QStringLiteral("work.done.t-ship")).has_value(); }))
        << "Today never offered to mark the task done";
    keepPicture(QStringLiteral("desk-today-board.png"));
    const QString window = focusDeskWindow(screen);
    ASSERT_FALSE(window.isEmpty());
    const auto inSheet = [&](const QString& name) -> QJsonObject {
        const auto sheet = sheetNamed(probedWindow(probe), QStringLiteral("work.done.sheet"));
        return sheet ? describedWidget(sheet->value("widgets").toArray(), name) : QJsonObject{};
    };
    // The board stands below the status and the get-started card: the wheel brings the button
    // into the window before it is clicked, again if the column moved it out meanwhile.
    const int windowHeight = probedWindow(probe).value("size").toArray().at(1).toInt();
    const auto inView = [&] {
        const auto button = named(QStringLiteral("work.done.t-ship"));
        return button && button->area.top() > 0 && button->area.bottom() < windowHeight - 8;
    };
    const auto sheetOpen = [&] { return !inSheet(QStringLiteral("work.done.evidence")).isEmpty(); };
    for (int attempt = 0; attempt < 3 && !sheetOpen(); ++attempt) {
        for (int turn = 0; turn < 40 && !inView(); ++turn) {
            const QRect area = named(QStringLiteral("work.done.t-ship"))->area;
            xdotool(screen, {QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                             QString::number(area.center().x()), QString::number(windowHeight / 2),
                             QStringLiteral("click"), area.top() > 0 ? QStringLiteral("5") : QStringLiteral("4")});
            eventuallyOrLooked([&] { return named(QStringLiteral("work.done.t-ship"))->area != area; }, 4);
        }
        clickUntilOpened(window, QStringLiteral("work.done.t-ship"), sheetOpen);
    }
    ASSERT_TRUE(sheetOpen()) << "the finish sheet never opened";
    const QString sheetWindow =
        xdotool(screen, {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--name"),
                         QStringLiteral("^Mark .*Ship the release.* done$")})
            .section(QLatin1Char('\n'), 0, 0);
    ASSERT_FALSE(sheetWindow.isEmpty());
    EXPECT_FALSE(inSheet(QStringLiteral("work.done.confirm")).value("enabled").toBool());
    clickDescribed(screen, sheetWindow, inSheet(QStringLiteral("work.done.evidence")));
    xdotool(screen, {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                     QStringLiteral("PR 12 merged")});
    ASSERT_TRUE(eventually([&] { return inSheet(QStringLiteral("work.done.confirm")).value("enabled").toBool(); }))
        << "the evidence never enabled Mark done";
    keepPicture(QStringLiteral("desk-today-finish-sheet.png"));

    // The computer reports the task done from now on; the store reads the board again once the
    // change is confirmed.
    gateway->control("POST", "/dashboard/documents", QJsonObject{{"work", oneTaskBoard("done")}});
    clickDescribed(screen, sheetWindow, inSheet(QStringLiteral("work.done.confirm")));
    const auto changes = [] { return gateway->control("GET", "/dashboard/changes").value("changes").toArray(); };
    ASSERT_TRUE(eventually([&] { return named(QStringLiteral("work.finished.t-ship")).has_value(); }))
        << "the board read after the change never showed the task finished";
    const QJsonArray sent = changes();
    ASSERT_EQ(sent.size(), 1);
    const QJsonObject change = sent.first().toObject();
    EXPECT_EQ(change.value("action").toString(), QStringLiteral("done"));
    EXPECT_EQ(change.value("projectId").toString(), QStringLiteral("p-site"));
    EXPECT_EQ(change.value("taskId").toString(), QStringLiteral("t-ship"));
    EXPECT_TRUE(uuidFromText(change.value("requestId").toString()).has_value());
    EXPECT_EQ(QJsonDocument::fromJson(change.value("body").toString().toUtf8()).object().value("evidence").toArray(),
              QJsonArray{"PR 12 merged"});
    // The store reads the board again before it answers the sheet, which closes only then.
    EXPECT_TRUE(eventually([&] { return sheetNamed(probedWindow(probe), QStringLiteral("work.done.sheet")) == std::nullopt; }))
        << "the sheet stayed open after the change was confirmed";
    keepPicture(QStringLiteral("desk-today-done.png"));
}

// ---- Settings › Automation ----------------------------------------------------------------------

TEST_F(LiveDeskInputTest, SettingsAutomationShowsThePairedComputersDriverCapacityAndCloudRuns)
{
    const Host paired{QUuid::createUuid(), QStringLiteral("Build Box"), gateway->origin(GatewayDouble::Listener::gateway)};
    pair(paired);
    if (HasFatalFailure())
        return;
    start();
    ASSERT_TRUE(rowReads(paired, QStringLiteral("Connected"))) << "the computer never read as connected";
    std::optional<QString> window;
    ASSERT_TRUE(eventually([&] { return (window = deskWindow()).has_value(); }))
        << "the desk's window was not found on the display";

    const QString automation = QStringLiteral("settings.section.automation");
    ASSERT_TRUE(clickUntilOpened(*window, QStringLiteral("desk.place.settings"),
                                 [&] { return named(automation).has_value(); }))
        << "Settings never showed its panes";
    // Opening the pane reads the computer's automation at once, capacity and cloud runs included.
    ASSERT_TRUE(clickUntilOpened(*window, automation,
                                 [&] { return named(QStringLiteral("driver.capacity.spend")).has_value(); }))
        << "the automation pane never showed the computer's capacity";
    ASSERT_TRUE(eventually([&] { return named(QStringLiteral("driver.cloudRuns.row.req-00000001")).has_value(); }))
        << "the cloud run never showed";
    EXPECT_TRUE(named(QStringLiteral("driver.capacity.readAt")));
    EXPECT_FALSE(named(QStringLiteral("driver.capacity.error")));
    EXPECT_FALSE(find([](const Seen& widget) {
        return widget.text.contains(QStringLiteral("has not been verified yet"));
    })) << "the computer's controls never replaced its notice";
    const QJsonObject seen = gateway->control("GET", "/driver");
    EXPECT_GE(seen.value("reads").toObject().value("driver/capacity").toInt(), 1);
    EXPECT_GE(seen.value("reads").toObject().value("driver/cloud-runs").toInt(), 1);
    keepPicture(QStringLiteral("desk-settings-automation.png"));
    // Looking sends nothing.
    EXPECT_TRUE(seen.value("operations").toArray().isEmpty());
}


// ---- File › New Zorevu Session -----------------------------------------------------------------

TEST_F(LiveDeskInputTest, NewZorevuSessionOpensTheLaunchSheetOnThePairedComputerWithItsOptions)
{
    const Host paired{QUuid::createUuid(), QStringLiteral("Build Box"), gateway->origin(GatewayDouble::Listener::gateway)};
    pair(paired);
    if (HasFatalFailure())
        return;
    gateway->control("POST", "/managed/sessions", QJsonObject{{"sessions", QJsonArray{}}});
    start();
    ASSERT_TRUE(rowReads(paired, QStringLiteral("Connected"))) << "the computer never read as connected";
    ASSERT_FALSE(focusDeskWindow(display.display()).isEmpty());

    // The sheet's widgets, as the probe describes the dialogs over the window.
    const auto sheetWidget = [&](const QString& name) -> std::optional<QJsonObject> {
        for (const QJsonValue sheet : probedWindow(home.path("probe")).value("sheets").toArray())
            for (const QJsonValue widget : sheet.toObject().value("widgets").toArray())
                if (widget.toObject().value("name").toString() == name)
                    return widget.toObject();
        return std::nullopt;
    };
    xdotool(display.display(),
            {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("0"), QStringLiteral("ctrl+shift+n")});
    ASSERT_TRUE(eventually([&] { return sheetWidget(QStringLiteral("managed.launch.computer")).has_value(); }))
        << "File › New Zorevu Session never showed the launch sheet";
    // The only paired computer is chosen and its launcher and options are read at once.
    ASSERT_TRUE(eventually([&] {
        const auto start = sheetWidget(QStringLiteral("managed.launch.start"));
        return start && sheetWidget(QStringLiteral("managed.launch.account")).has_value();
    })) << "the sheet never offered a start on the paired computer";
    EXPECT_FALSE(sheetWidget(QStringLiteral("managed.launch.unavailable")));
    EXPECT_EQ(posted(QStringLiteral("session.start")), 0) << "opening the sheet starts nothing";
}

} // namespace
} // namespace pelorin::test::live
