// The owner's main road through the desk as it ships, in one walk against the gateway double's
// scripted computer (real TLS, the live socket, the private Secret Service, tmux on a private
// socket), driven through the X server: a computer added by address and token, a second one
// paired from an invitation, a question answered from Today, a message to the lead, Work with a
// session's detail, a terminal typed into, a managed session started and interrupted, a routing
// threshold saved, this computer's own service turned on, set up and verified through the
// companion agent, and the quit that leaves a notice of the unfinished work. The desk is the
// installed one, run by a new user on a loopback of the test's own. Each step checks the window
// and what the double received; a picture of each place is kept under the build folder
// ("pictures/road-*.png" beside this test program). The road is walked on a computer that stands
// still and on one where another program adds and removes a user all along. Then the same writes
// with the desk killed right after each one and started again: each reaches the computer exactly
// once.

#include "tests/desktop/app/NewUsersDesk.h"

#include <gmock/gmock.h>

#include <unistd.h>

namespace pelorin::test::live {
namespace {

// The computer's own id, as its gateway reports it.
const QString roadComputerId = QStringLiteral("5b0f3c1e-7d2a-4e8b-9c6f-1a2b3c4d5e6f");
// The second computer, paired from an invitation, is the one the double starts beside it from this seed.
constexpr quint32 laptopSeed = 20261220;

QJsonObject roadUnfinishedTask(const char* id, const char* title)
{
    return QJsonObject{{"projectId", "atlas"}, {"projectName", "Atlas site"}, {"taskId", id},
                       {"title", title},       {"state", "stalled"},          {"nextStep", "Look at why it stopped"}};
}

class OwnerRoadTest : public NewUsersDeskTest {
protected:
    // The double listens on the test's own loopback. The second computer is a machine of its own
    // beside it: its own identity, certificate, token, sessions and questions, not the first
    // computer's under the same ids.
    static void SetUpTestSuite()
    {
        NewUsersDeskTest::SetUpTestSuite();
        LiveDeskInputTest::SetUpTestSuite();
    }
    static void TearDownTestSuite()
    {
        LiveDeskInputTest::TearDownTestSuite();
        NewUsersDeskTest::TearDownTestSuite();
    }

    GatewayDouble::Computer laptop;

    OwnerRoadTest() { failurePicture = QStringLiteral("road-failed.png"); }

    void SetUp() override
    {
        NewUsersDeskTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        configHome = home.path("config").toStdString();
        if (QStandardPaths::findExecutable(QStringLiteral("tmux")).isEmpty())
            GTEST_SKIP() << "tmux is not installed (scripts/setup installs it)";
        const QJsonObject scripted = gateway->control("POST", "/scripted/computer", QJsonObject{{"hostId", roadComputerId}});
        ASSERT_TRUE(scripted.value("ok").toBool()) << QJsonDocument(scripted).toJson().toStdString();
        const std::vector<GatewayDouble::Computer> beside = gateway->startComputers(1, laptopSeed);
        ASSERT_EQ(beside.size(), 1u) << gateway->error().toStdString();
        laptop = beside.front();
        // Two tasks of the board have stopped: work the owner leaves unfinished at quit.
        gateway->control("POST", "/dashboard/documents",
                         QJsonObject{{"work/unfinished",
                                      QJsonObject{{"generatedAt", double(QDateTime::currentMSecsSinceEpoch())},
                                                  {"stallAfterSeconds", 1800},
                                                  {"source", "board"},
                                                  {"tasks", QJsonArray{roadUnfinishedTask("t-pricing", "New pricing page layout"),
                                                                       roadUnfinishedTask("t-currency", "Currency switch")}}}}});
    }


    // The desk on the test's display, trusting both listeners of the double, its terminals on the
    // private socket folder, in the home the password database names.
    void startDesk()
    {
        QProcessEnvironment extra = terminalEnvironment();
        // The second computer's certificate is pinned beside the first's, as its pairing pins it.
        QFile der(home.path("laptop.der"));
        ASSERT_TRUE(der.open(QIODevice::WriteOnly));
        der.write(laptop.certificate);
        der.close();
        if (!user.isSelf()) {
            ASSERT_EQ(::chown(QFile::encodeName(der.fileName()).constData(), user.uid, user.gid), 0);
        }
        extra.insert(QStringLiteral("PELORIN_TEST_LOOPBACK_PIN"),
                     pinOfBothListeners() + QLatin1Char('\n') + laptop.origin +
                         QLatin1Char(' ') + der.fileName());
        extra.insert(QStringLiteral("HOME"), QString::fromStdString(userHome));
        start(extra);
        if (HasFatalFailure() || IsSkipped())
            return;
        // Looked for once it shows: a busy machine can take longer than one search waits.
        ASSERT_TRUE(eventually([&] { return probedWindow(home.path("probe")).contains(QStringLiteral("size")); }))
            << "the desk never showed its window";
        window = focusDeskWindow(display.display());
        ASSERT_FALSE(window.isEmpty());
    }

    // Started again on the same home after a kill: back once it has read the computer in full
    // twice (at start and for the live socket's greeting), so anything it would send again at
    // start has gone out by then.
    void startAgain(const QString& computer)
    {
        const auto statusReads = [] {
            return std::ranges::count_if(reads(), [](const std::string& read) { return read.starts_with("/v1/runtime/status "); });
        };
        const auto before = statusReads();
        startDesk();
        if (HasFatalFailure() || IsSkipped())
            return;
        ASSERT_TRUE(hostRowReads(computer, QStringLiteral("Connected"))) << "the computer never read as connected again";
        ASSERT_TRUE(eventually([&] { return statusReads() >= before + 2 && openSockets().size() == 1; }))
            << "the desk never read the computer in full again";
    }

    // The saved computer's sidebar row whose spoken name begins with `name`.
    std::optional<Seen> hostRow(const QString& name) const
    {
        return find([&](const Seen& w) {
            return w.name.startsWith(QStringLiteral("desktop.hostRow.")) && w.accessibleName.startsWith(name + u',');
        });
    }

    bool hostRowReads(const QString& name, const QString& state)
    {
        return bool(eventually([&] {
            const auto row = hostRow(name);
            return row && row->accessibleName == name + QStringLiteral(", ") + state;
        }));
    }

    // What a Today card's name holds when it is Studio's question `id`: the row's computer scope
    // ends with Studio's address. Another paired computer may ask a question of the same id, and
    // which computer's reads first decides the cards' order.
    static QString studios(const char* id)
    {
        return u'|' + gateway->origin(GatewayDouble::Listener::gateway) + u'|' + QString::fromLatin1(id) + u'|';
    }

    std::optional<Seen> startingWith(const QString& prefix, const QString& containing = {}) const
    {
        return find([&](const Seen& w) { return w.name.startsWith(prefix) && w.name.contains(containing); });
    }

    // Types into a field of the window, clicked first; what it held is replaced.
    void typeInto(const QString& name, const QString& text)
    {
        ASSERT_TRUE(scrolledTo(window, name, scroller)) << name.toStdString() << " never came into view";
        const auto field = settled(name);
        ASSERT_TRUE(field) << name.toStdString() << " never stood still";
        click(window, *field);
        keys(QStringLiteral("ctrl+a BackSpace"));
        type(text);
        const QString masked(text.size(), maskCharacter);
        ASSERT_TRUE(eventually([&] { return named(name) && (named(name)->text == text || named(name)->text == masked); }))
            << "the text never reached " << name.toStdString();
    }

    // The computers & connection controls of the landing or the pane, the manual group opened.
    void openManualConnection()
    {
        const QString name = QStringLiteral("connection.manual.name");
        if (named(name))
            return;
        ASSERT_TRUE(eventually([&] { return named(QStringLiteral("connection.manual.toggle")).has_value(); }))
            << "no way to connect a computer was shown";
        ASSERT_TRUE(scrolledTo(window, QStringLiteral("connection.manual.toggle"), scroller));
        ASSERT_TRUE(clickUntilOpened(window, QStringLiteral("connection.manual.toggle"), [&] { return named(name).has_value(); }))
            << "the manual connection never opened";
    }

    void verifyConnection(const std::function<bool()>& connected)
    {
        ASSERT_TRUE(scrolledTo(window, QStringLiteral("connection.manual.verify"), scroller));
        ASSERT_TRUE(clickUntilOpened(window, QStringLiteral("connection.manual.verify"), connected))
            << "the connection was never verified: " << shownMessages();
    }

    // The notices the window shows, for a failure's message.
    std::string shownMessages() const
    {
        QStringList texts;
        for (const Seen& w : widgets()) {
            if (w.name.contains(QStringLiteral("notice")) || w.name.contains(QStringLiteral("message")))
                texts << w.name + QStringLiteral(": ") + w.text;
        }
        return texts.join(QStringLiteral("; ")).toStdString();
    }

    // The words a sheet shows, in its order, for a failure's message.
    std::string sheetTexts(const QString& sheet) const
    {
        QStringList texts;
        if (const auto shown = sheetNamed(probedWindow(home.path("probe")), sheet)) {
            for (const QJsonValue widget : shown->value("widgets").toArray()) {
                const QString text = widget.toObject().value("text").toString().trimmed();
                if (!text.isEmpty())
                    texts << text;
            }
        }
        return texts.join(QStringLiteral(" | ")).toStdString();
    }

    // A pairing link for a code the second computer holds.
    QString invitationLink() const
    {
        const QJsonObject made = gateway->control(laptop, "POST", "/devices/invitation");
        return QStringLiteral("vantra://pair?name=%1&url=%2&code=%3&hostId=%4&expiresAt=%5")
            .arg(laptop.name,
                 QString::fromLatin1(QUrl::toPercentEncoding(laptop.origin)), made.value("code").toString(),
                 laptop.hostId,
                 QString::fromLatin1(QUrl::toPercentEncoding(made.value("expiresAt").toString())));
    }

    // Settings, on one of its panes.
    void openSettingsPane(const QString& pane, const QString& shows)
    {
        ASSERT_TRUE(clickUntilOpened(window, QStringLiteral("desk.place.settings"), [&] { return named(pane).has_value(); }))
            << "Settings never listed " << pane.toStdString();
        ASSERT_TRUE(clickUntilOpened(window, pane, [&] { return named(shows).has_value(); }))
            << pane.toStdString() << " never showed " << shows.toStdString();
    }

    // Posts to a path of the double, each counted.
    static int postsTo(const QString& path)
    {
        int count = 0;
        for (const QJsonValue entry : gateway->requests()) {
            const QJsonObject request = entry.toObject();
            count += request.value("method").toString() == QStringLiteral("POST") &&
                     QUrl(request.value("url").toString()).path() == path;
        }
        return count;
    }

    static int answersSent() { return postsTo(QStringLiteral("/v1/attention/q-currency/answer")); }
    static QJsonArray leadMessages() { return gateway->control("GET", "/lead/messages").value("messages").toArray(); }
    static int managedSent(const char* action)
    {
        return gateway->control("GET", "/managed").value("counts").toObject().value(QLatin1String(action)).toInt();
    }

    // The computer Today shows, chosen in its picker by typing its name into the open list.
    void chooseOnToday(const QString& computer)
    {
        const QString picker = QStringLiteral("dashboard.computerPicker");
        ASSERT_TRUE(clickUntilOpened(window, QStringLiteral("desk.place.today"), [&] { return named(picker).has_value(); }))
            << "Today never offered its computers";
        choose(picker, computer);
    }

    // `computer` picked in the open list `picker`, typed and confirmed.
    void choose(const QString& picker, const QString& computer)
    {
        for (int attempt = 0; attempt < 3 && named(picker)->text != computer; ++attempt) {
            if (const auto still = settled(picker))
                click(window, *still);
            deskLooked();  // the list it opened takes the typing
            type(computer);
            keys(QStringLiteral("Return"));
            eventuallyOrLooked([&] { return named(picker) && named(picker)->text == computer; }, 10);
        }
        ASSERT_EQ(named(picker)->text, computer);
    }

    // ---- the steps both walks take -------------------------------------------------------------

    // Today's card of the proven currency question, answered with its second choice and one Send.
    void answerTodaysQuestion()
    {
        const auto answer = [&] { return startingWith(QStringLiteral("today.question.answer."), studios("q-currency")); };
        ASSERT_TRUE(clickUntilOpened(window, QStringLiteral("desk.place.today"), [&] { return answer().has_value(); }))
            << "Today never showed the computer's question";
        keepPicture(QStringLiteral("road-03-today.png"));
        const QString sheet = QStringLiteral("desk.sheet.window");
        ASSERT_TRUE(clickUntilOpened(window, answer()->name, [&] {
            return inSheet(sheet, QStringLiteral("question.option.choice-1")).value("enabled").toBool();
        })) << "Answer never opened the question";
        const QString sheetWindow = dialogWindow(QStringLiteral("Questions$"));
        ASSERT_FALSE(sheetWindow.isEmpty());
        ASSERT_TRUE(clickSeen(sheetWindow, sheet, QStringLiteral("question.option.choice-1")));
        ASSERT_TRUE(eventually([&] { return inSheet(sheet, QStringLiteral("question.send")).value("enabled").toBool(); }))
            << "choosing an option never enabled Send";
        keepPicture(QStringLiteral("road-04-question.png"));
        // Pressed twice, as an impatient owner does.
        const QJsonObject send = settled(sheet, QStringLiteral("question.send"));
        clickDescribed(display.display(), sheetWindow, send);
        clickDescribed(display.display(), sheetWindow, send);
        // What the sheet showed once the desk had handled the presses, for the failure's message: a
        // press lands on a Send the desk has disabled meanwhile (the question's proof lapsed while
        // a busy computer's next read of it was late) and is lost, as it would be for the owner.
        deskHandled();
        const std::string pressed =
            sheetTexts(sheet) + (inSheet(sheet, QStringLiteral("question.send")).value("enabled").toBool()
                                     ? std::string(", Send enabled")
                                     : std::string(", Send disabled"));
        ASSERT_TRUE(eventually([&] { return answersSent() > 0; }))
            << "no answer was sent; once the desk had handled the presses the question read \"" << pressed
            << "\"; now it reads \"" << sheetTexts(sheet) << "\"; " << windowsShown();
    }

    // The lead's conversation in the assistant column, one message sent with Ctrl+Return.
    void sendLeadMessage(const QString& message)
    {
        if (!named(QStringLiteral("conversation.composer"))) {
            ASSERT_TRUE(clickUntilOpened(window, QStringLiteral("desk.assistant.open"),
                                         [&] { return named(QStringLiteral("conversation.composer")).has_value(); }))
                << "Ask the assistant never opened the lead's conversation";
        }
        // Both paired computers report an assistant: the conversation is the owner's computer's.
        if (named(QStringLiteral("conversation.host"))) {
            choose(QStringLiteral("conversation.host"), QStringLiteral("Studio"));
            if (HasFatalFailure())
                return;
        }
        const QString composer = QStringLiteral("conversation.composer");
        ASSERT_TRUE(clickWhenEnabled(window, composer));
        xdotool(display.display(), {QStringLiteral("windowfocus"), window});
        // A busy desk may lay the column out anew under the click: the composer is clicked where it
        // now stands until it holds the keyboard, so the typing reaches it.
        ASSERT_TRUE(clickUntilOpened(window, composer, [&] { return focusedName() == composer; }))
            << "the composer never took the keyboard; it is with " << focusedName().toStdString();
        type(message);
        ASSERT_TRUE(eventually([&] { return widgetOf(composer).value("text").toString() == message; }))
            << "the typed text never reached the composer: it holds \""
            << widgetOf(composer).value("text").toString().toStdString() << "\", the keyboard is with "
            << focusedName().toStdString();
        // Sent once the conversation can take it, as its Send shows: the computer just chosen is
        // still being read while the owner types.
        ASSERT_TRUE(eventually([&] { return widgetOf(QStringLiteral("conversation.send")).value("enabled").toBool(); }))
            << "Send never became possible";
        keys(QStringLiteral("ctrl+Return ctrl+Return"));
        ASSERT_TRUE(eventually([&] { return !leadMessages().isEmpty(); }))
            << "the message never reached the lead";
    }

    // File › New Zorevu Session, started with a first message; the sheet offers the session.
    void startManagedSession(const QString& first)
    {
        const QString launch = QStringLiteral("desk.newSessionSheet");
        focusDeskWindow(display.display());
        keys(QStringLiteral("ctrl+shift+n"));
        const QString computer = QStringLiteral("managed.launch.computer");
        ASSERT_TRUE(eventually([&] { return !inSheet(launch, computer).isEmpty(); }))
            << "File › New Zorevu Session never showed the launch sheet";
        const QString sheet = dialogWindow(QStringLiteral("New Zorevu Session"));
        ASSERT_FALSE(sheet.isEmpty());
        // With two computers paired the owner names the one; typed into its open list.
        for (int attempt = 0; attempt < 3 && inSheet(launch, computer).value("text").toString() != QStringLiteral("Studio");
             ++attempt) {
            ASSERT_TRUE(clickSeen(sheet, launch, computer));
            deskLooked();  // the list it opened takes the typing
            type(QStringLiteral("Studio"));
            keys(QStringLiteral("Return"));
            eventuallyOrLooked([&] { return inSheet(launch, computer).value("text").toString() == QStringLiteral("Studio"); }, 10);
        }
        ASSERT_EQ(inSheet(launch, computer).value("text").toString(), QStringLiteral("Studio"));
        pickAccountAndProject(sheet);
        if (HasFatalFailure())
            return;
        // The first message stands last of the sections, which scroll where the sheet is short.
        ASSERT_TRUE(clickSeen(sheet, launch, QStringLiteral("managed.launch.prompt"), QStringLiteral("managed.launch.sections")));
        xdotool(display.display(), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), sheet});
        type(first);
        ASSERT_TRUE(eventually(
            [&] {
                return inSheet(launch, QStringLiteral("managed.launch.prompt")).value("text").toString() == first &&
                       inSheet(launch, QStringLiteral("managed.launch.start")).value("enabled").toBool();
            }))
            << "the typed message never enabled Start";
        keepPicture(QStringLiteral("road-08-managed-launch.png"));
        ASSERT_TRUE(clickSeen(sheet, launch, QStringLiteral("managed.launch.start")));
        ASSERT_TRUE(eventually([&] { return managedSent("session.start") > 0; }))
            << "the session was never started";
    }

    QString window;
    // Where the connection controls scroll: the landing's or the pane's.
    QString scroller = QStringLiteral("connection.scroll");
};

// The computer the road is walked on: one that stands still, and one where another program adds
// and removes a user all along, which replaces the system's password database each time.
struct RoadComputer {
    const char* name;
    bool usersChange;
};

void PrintTo(const RoadComputer& row, std::ostream* out) { *out << row.name; }

class OwnerRoadOnComputerTest : public OwnerRoadTest, public testing::WithParamInterface<RoadComputer> {};

TEST_P(OwnerRoadOnComputerTest, TheOwnersMainRoadFromTheFirstComputerToTheQuitNotice)
{
    std::optional<UserChurn> churn;
    if (GetParam().usersChange) {
        churn.emplace(top + "/churn-passes");
        ASSERT_TRUE(churn->started()) << std::strerror(errno);
    }
    openHome();
    if (HasFatalFailure())
        return;
    serveNotifications();
    if (HasFatalFailure())
        return;
    startDesk();
    if (HasFatalFailure() || IsSkipped())
        return;

    // 1. A computer added by its address and access token, from the landing.
    ASSERT_TRUE(eventually([&] { return named(QStringLiteral("desktop.unpaired.landing")).has_value(); }))
        << "the desk never showed its landing";
    openManualConnection();
    if (HasFatalFailure())
        return;
    typeInto(QStringLiteral("connection.manual.name"), QStringLiteral("Studio"));
    typeInto(QStringLiteral("connection.manual.address"), gateway->origin(GatewayDouble::Listener::gateway));
    typeInto(QStringLiteral("connection.manual.accessKey"), gateway->token());
    if (HasFatalFailure())
        return;
    keepPicture(QStringLiteral("road-01-add-by-token.png"));
    verifyConnection([&] { return hostRow(QStringLiteral("Studio")).has_value(); });
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(hostRowReads(QStringLiteral("Studio"), QStringLiteral("Connected")));
    const std::string bearer = "Bearer " + gateway->token().toStdString();
    EXPECT_THAT(reads(), testing::Contains("/v1/devices/self " + bearer));
    EXPECT_TRUE(eventually([] { return openSockets().size() == 1; })) << "no live socket to the computer";
    keepPicture(QStringLiteral("road-01-added.png"));

    // 2. A second computer paired from an invitation, in Settings › Computers & connection.
    scroller = QStringLiteral("settings.connection");
    openSettingsPane(QStringLiteral("settings.section.connection"), QStringLiteral("connection.header.title"));
    if (HasFatalFailure())
        return;
    openManualConnection();
    if (HasFatalFailure())
        return;
    typeInto(QStringLiteral("connection.manual.invitation"), invitationLink());
    if (HasFatalFailure())
        return;
    verifyConnection([&] { return hostRow(laptop.name).has_value(); });
    if (HasFatalFailure())
        return;
    const QJsonArray claims = gateway->control(laptop, "GET", "/devices").value("claims").toArray();
    ASSERT_EQ(claims.size(), 1);
    const QString deviceToken = claims[0].toObject().value("deviceToken").toString();
    EXPECT_TRUE(deviceToken.startsWith(QStringLiteral("vt_device_")));
    EXPECT_TRUE(hostRow(QStringLiteral("Studio")).has_value()) << "the first computer went";
    // The paired computer is read with the device's own token, and answers it as a computer
    // answers a device it paired: the row says connected once those reads are in.
    const QString asDevice = QStringLiteral(" Bearer ") + deviceToken;
    ASSERT_TRUE(eventually([&] {
        const QJsonArray requests = gateway->requests(laptop);
        return std::ranges::count_if(requests, [&](const QJsonValue& request) {
                   return !request[QStringLiteral("upgrade")].toBool() &&
                          loggedHeader(request.toObject(), QStringLiteral("Authorization")) == asDevice.mid(1);
               }) >= 3;
    })) << "the desk never read the paired computer with its device's token";
    keepPicture(QStringLiteral("road-02-paired.png"));
    EXPECT_TRUE(hostRowReads(laptop.name, QStringLiteral("Connected")));
    // The owner's computer is the one the rest of the road works on: chosen on Today.
    chooseOnToday(QStringLiteral("Studio"));
    if (HasFatalFailure())
        return;

    // 3-4. Today shows the computer's question; one answer reaches it, however often Send is pressed.
    answerTodaysQuestion();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(eventually([&] { return !inSheet(QStringLiteral("desk.sheet.window"), QStringLiteral("question.status")).isEmpty(); }))
        << "the send never reported its outcome";
    EXPECT_EQ(answersSent(), 1);
    keepPicture(QStringLiteral("road-04-answered.png"));

    // 5. A message to the lead, delivered once.
    keys(QStringLiteral("Escape"));
    ASSERT_TRUE(eventually([&] { return !sheetNamed(probed(), QStringLiteral("desk.sheet.window")); }))
        << "Escape never closed the questions";
    const QString message = QStringLiteral("Hold the preview until I have looked at it");
    sendLeadMessage(message);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(eventually([&] {
        return find([&](const Seen& w) {
                   return w.className == QStringLiteral("pelorin::ConversationDeliveryRow") &&
                          w.accessibleName.startsWith(QStringLiteral("Delivery: "));
               }).has_value() &&
               find([&](const Seen& w) { return w.text == message; }).has_value();
    })) << "the sent message never showed as delivered";
    EXPECT_EQ(posted(QStringLiteral("lead.send")), 1);
    ASSERT_EQ(leadMessages().size(), 1);
    EXPECT_EQ(leadMessages()[0].toObject().value("text").toString(), message);
    keepPicture(QStringLiteral("road-05-lead.png"));

    // 6. Work: a session selected, its detail tabs opened in turn.
    // The first session the list shows in the window: rows further down are made but scrolled away.
    const auto session = [&] {
        const int shown = probed().value("size").toArray().at(1).toInt();
        return find([&](const Seen& w) {
            return w.name.startsWith(QStringLiteral("workplace.row.session|")) && w.area.top() >= 0 && w.area.bottom() < shown;
        });
    };
    ASSERT_TRUE(clickUntilOpened(window, QStringLiteral("desk.place.work"), [&] { return session().has_value(); }))
        << "Work never listed a session";
    keepPicture(QStringLiteral("road-06-work.png"));
    // Read from the owner's computer: its board, under the owner's token.
    EXPECT_THAT(reads(), testing::Contains("/v1/work " + bearer));
    ASSERT_TRUE(clickUntilOpened(window, session()->name, [&] { return named(QStringLiteral("workplace.tab.history")).has_value(); }))
        << "the session's detail never showed";
    for (const char* tab : {"history", "questions", "progress"}) {
        const QString name = QStringLiteral("workplace.tab.") + QString::fromLatin1(tab);
        ASSERT_TRUE(clickWhenEnabled(window, name)) << name.toStdString();
        ASSERT_TRUE(eventually([&] { return widgetOf(name).value("checked").toBool(); }))
            << name.toStdString() << " never showed";
        keepPicture(QStringLiteral("road-06-detail-%1.png").arg(QString::fromLatin1(tab)));
    }

    // 7. A terminal tab, and a line typed into its shell.
    ASSERT_TRUE(clickUntilOpened(window, QStringLiteral("workplace.allTerminals"),
                                 [&] { return named(QStringLiteral("terminal.empty")).has_value(); }))
        << "All terminals never brought the terminal workspace forward";
    focusDeskWindow(display.display());
    keys(QStringLiteral("ctrl+alt+shift+t"));
    ASSERT_TRUE(eventually([&] { return inAnySheet(QStringLiteral("Start in folder")).has_value(); }))
        << "File › New Terminal Tab… never showed the sheet";
    const QString terminalSheet = sheetWindow();
    ASSERT_FALSE(terminalSheet.isEmpty());
    typeIntoSheet(terminalSheet, QStringLiteral("Session title"), QStringLiteral("Road"));
    if (HasFatalFailure())
        return;
    keys(QStringLiteral("Return"));
    ASSERT_TRUE(eventually([&] { return tmuxSessions().size() == 1 && startingWith(QStringLiteral("terminal.pane.")).has_value(); }))
        << "the terminal never started";
    ASSERT_TRUE(eventually([&] { return !find([](const Seen& w) { return w.text.startsWith(QStringLiteral("Creating session")); }); }));
    click(window, *startingWith(QStringLiteral("terminal.pane.")));
    type(QStringLiteral("echo road-marker"));
    keys(QStringLiteral("Return"));
    ASSERT_TRUE(eventually([&] { return tmuxShowsLine(tmuxSessions().first(), QStringLiteral("road-marker")); }))
        << "the shell never printed what was typed";
    keepPicture(QStringLiteral("road-07-terminal.png"));

    // 8. A managed session started, opened and its turn interrupted after the confirmation.
    startManagedSession(QStringLiteral("Tidy the release notes"));
    if (HasFatalFailure())
        return;
    const QString launch = QStringLiteral("desk.newSessionSheet");
    ASSERT_TRUE(eventually([&] { return !inSheet(launch, QStringLiteral("managed.launch.open")).isEmpty(); }));
    const QString launchWindow = dialogWindow(QStringLiteral("New Zorevu Session"));
    for (int attempt = 0; attempt < 3 && sheetNamed(probed(), launch); ++attempt) {
        ASSERT_TRUE(clickSeen(launchWindow, launch, QStringLiteral("managed.launch.open")));
        eventuallyOrLooked([&] { return !sheetNamed(probed(), launch); }, 6);
    }
    const auto sessionWindowOpen = [&] {
        return !widgetOf(QStringLiteral("managed.session.transcript")).isEmpty() &&
               widgetOf(QStringLiteral("managed.session.interrupt")).value("enabled").toBool();
    };
    bool opened = false;
    for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
        ASSERT_TRUE(clickWhenEnabled(window, QStringLiteral("workplace.tab.terminal")));
        opened = eventuallyOrLooked(sessionWindowOpen, 30);
    }
    ASSERT_TRUE(opened) << "the started session's window never offered Interrupt";
    keepPicture(QStringLiteral("road-08-managed-session.png"));
    ASSERT_TRUE(clickWhenEnabled(window, QStringLiteral("managed.session.interrupt")));
    const QString confirmation = QStringLiteral("managed.session.interrupt.confirmation");
    ASSERT_TRUE(eventually([&] { return !inSheet(confirmation, QStringLiteral("managed.session.interrupt.confirm")).isEmpty(); }));
    clickDescribed(display.display(), dialogWindow(QStringLiteral("Interrupt Zorevu")),
                   inSheet(confirmation, QStringLiteral("managed.session.interrupt.confirm")));
    ASSERT_TRUE(eventually([&] { return managedSent("turn.interrupt") > 0; }))
        << "the interrupt never reached the computer";
    EXPECT_EQ(managedSent("session.start"), 1);
    EXPECT_EQ(managedSent("turn.interrupt"), 1);
    keepPicture(QStringLiteral("road-08-interrupted.png"));

    // 9. A routing threshold changed and saved: one PUT with exactly that value.
    scroller = QStringLiteral("settings.routing");
    openSettingsPane(QStringLiteral("settings.section.routing"), QStringLiteral("routing.threshold.maxPerSeat"));
    if (HasFatalFailure())
        return;
    typeInto(QStringLiteral("routing.threshold.maxPerSeat"), QStringLiteral("4"));
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(scrolledTo(window, QStringLiteral("routing.save"), scroller));
    ASSERT_TRUE(clickUntilOpened(window, QStringLiteral("routing.save"), [&] { return named(QStringLiteral("routing.saved")).has_value(); }))
        << "the change was never saved";
    keepPicture(QStringLiteral("road-09-routing.png"));
    std::vector<QJsonObject> saves;
    for (const QJsonValue value : gateway->routingRequests()) {
        if (value.toObject().value("method").toString() == QStringLiteral("PUT"))
            saves.push_back(value.toObject());
    }
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(QJsonDocument::fromJson(saves.front().value("body").toString().toUtf8()).object().value("patch").toObject(),
              (QJsonObject{{"thresholds", QJsonObject{{"maxPerSeat", 4}}}}));

    // 10. This computer's own service, from its card in Settings › Computers & connection: turned
    // on, set up and verified through the companion agent. The desk has this computer beside the
    // owner's two, and selects it; the owner goes back to the first one.
    scroller = QStringLiteral("settings.connection");
    openSettingsPane(QStringLiteral("settings.section.connection"), QStringLiteral("localSetup"));
    if (HasFatalFailure())
        return;
    setUpThisComputer(window, [&] { return textOf(QStringLiteral("localSetup.title")) == QStringLiteral("Running and connected"); },
                      {QStringLiteral("road-10-service-on.png"), QStringLiteral("road-10-service-started.png")});
    if (HasFatalFailure())
        return;
    EXPECT_EQ(textOf(QStringLiteral("localSetup.detail")), QStringLiteral("Your sessions and iPhone can reach this computer."));
    keepPicture(QStringLiteral("road-10-service-connected.png"));
    const auto computers = [&] {
        return std::ranges::count_if(widgets(), [](const Seen& w) { return w.name.startsWith(QStringLiteral("desktop.hostRow.")); });
    };
    EXPECT_TRUE(hostRowReads(QStringLiteral("This computer"), QStringLiteral("Connected")));
    EXPECT_EQ(computers(), 3);
    EXPECT_TRUE(hostRow(QStringLiteral("Studio")) && hostRow(laptop.name)) << "a paired computer went";
    // What the notice at quit counts is the work Today last read: Studio's, read again.
    const auto unfinishedReads = [&] { return std::ranges::count(reads(), "/v1/work/unfinished " + bearer); };
    const auto readBefore = unfinishedReads();
    chooseOnToday(QStringLiteral("Studio"));
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(eventually([&] {
        return unfinishedReads() > readBefore &&
               startingWith(QStringLiteral("today.question.answer."), studios("q-refunds")).has_value();
    })) << "Today never showed Studio's work again";

    // 11. Quit with work unfinished: the notice stays behind the desk.
    EXPECT_EQ(noticeLine(), std::nullopt) << "a notice came before the quit";
    focusDeskWindow(display.display());
    keys(QStringLiteral("ctrl+shift+q"));
    ASSERT_TRUE(deskEnded("the desk's quit"));
    EXPECT_EQ(desk->exitCode(), 0);
    std::optional<QByteArray> notice;
    ASSERT_TRUE(eventually([&] { return (notice = noticeLine()).has_value(); }))
        << "no notice was left at quit";
    EXPECT_EQ(QJsonDocument::fromJson(*notice).object().value("summary").toString(),
              QStringLiteral("2 things aren\u2019t finished"));

    // What the owner sent, each once.
    EXPECT_EQ(answersSent(), 1);
    EXPECT_EQ(leadMessages().size(), 1);
    EXPECT_EQ(managedSent("session.start"), 1);
    if (churn) {
        const std::size_t passes = churn->stop();
        EXPECT_GT(passes, 0u) << "no user was added and removed meanwhile: the churn " << churn->ending();
    }
}

INSTANTIATE_TEST_SUITE_P(Computers, OwnerRoadOnComputerTest,
                         testing::Values(RoadComputer{"standingStill", false}, RoadComputer{"addingAndRemovingAUser", true}),
                         [](const testing::TestParamInfo<RoadComputer>& row) { return std::string(row.param.name); });

// Killed at once after each of three writes and started again: each reached the computer once,
// and the desk started again shows it done.
TEST_F(OwnerRoadTest, KilledRightAfterEachWriteAndStartedAgainNothingIsLostOrSentTwice)
{
    const Host paired{QUuid::createUuid(), QStringLiteral("Studio"), gateway->origin(GatewayDouble::Listener::gateway)};
    pair(paired);
    if (HasFatalFailure())
        return;
    startDesk();
    if (HasFatalFailure() || IsSkipped())
        return;
    ASSERT_TRUE(hostRowReads(QStringLiteral("Studio"), QStringLiteral("Connected")));

    // Right after the answer went out.
    answerTodaysQuestion();
    if (HasFatalFailure())
        return;
    killDesk();
    startAgain(QStringLiteral("Studio"));
    if (HasFatalFailure())
        return;
    EXPECT_EQ(answersSent(), 1);
    // The computer took the answer: Today lists the other question, and not this one.
    ASSERT_TRUE(clickUntilOpened(window, QStringLiteral("desk.place.today"), [&] {
        return startingWith(QStringLiteral("today.question.answer."), studios("q-refunds")).has_value();
    })) << "Today never showed the questions again";
    EXPECT_FALSE(startingWith(QStringLiteral("today.question."), studios("q-currency")));
    keepPicture(QStringLiteral("road-restart-1-answered.png"));

    // Right after the message to the lead went out.
    const QString message = QStringLiteral("Hold the preview until I have looked at it");
    sendLeadMessage(message);
    if (HasFatalFailure())
        return;
    killDesk();
    startAgain(QStringLiteral("Studio"));
    if (HasFatalFailure())
        return;
    EXPECT_EQ(posted(QStringLiteral("lead.send")), 1);
    ASSERT_EQ(leadMessages().size(), 1);
    EXPECT_EQ(leadMessages()[0].toObject().value("text").toString(), message);
    ASSERT_TRUE(clickUntilOpened(window, QStringLiteral("desk.assistant.open"), [&] {
        return find([&](const Seen& w) { return w.text == message; }).has_value();
    })) << "the conversation read again never showed the message";
    keepPicture(QStringLiteral("road-restart-2-lead.png"));

    // Right after the managed session was started.
    startManagedSession(QStringLiteral("Tidy the release notes"));
    if (HasFatalFailure())
        return;
    killDesk();
    startAgain(QStringLiteral("Studio"));
    if (HasFatalFailure())
        return;
    EXPECT_EQ(managedSent("session.start"), 1);
    int starts = 0;
    for (const QJsonValue operation : gateway->control("GET", "/managed").value("operations").toArray())
        starts += operation.toObject().value("action").toString() == QStringLiteral("session.start");
    EXPECT_EQ(starts, 1);
    // Work lists the session it started, beside the two the computer had.
    ASSERT_TRUE(clickUntilOpened(window, QStringLiteral("desk.place.work"), [&] {
        return find([](const Seen& w) {
                   return w.name.startsWith(QStringLiteral("workplace.row.session|")) && w.name.contains(QStringLiteral("started-1"));
               }).has_value();
    })) << "Work never listed the started session";
    keepPicture(QStringLiteral("road-restart-3-managed.png"));

    // Nothing else went out twice meanwhile.
    EXPECT_EQ(answersSent(), 1);
    EXPECT_EQ(leadMessages().size(), 1);
}

} // namespace
} // namespace pelorin::test::live
