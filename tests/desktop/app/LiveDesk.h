#pragma once

// The desk as it ships, started under its own Xvfb with a private home, display and Secret Service
// and paired with the gateway double, read back through its widget-tree probe and driven through
// the X server with xdotool. Shared by the live app tests.

#include "client/core/Codec.h"
#include "client/models/Host.h"
#include "client/models/UuidText.h"
#include "desktop/testing/DeskWidgetTreeProbe.h"
#include "tests/desktop/app/DeskSecretService.h"
#include "tests/desktop/app/DeskWindowManager.h"
#include "tests/desktop/app/XvfbDisplay.h"
#include "tests/gateway-double/GatewayDouble.h"
#include "tests/platform/support/PrivateDeskHome.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/DeskTurns.h"
#include "tests/support/ProgramStart.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QStringList>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelorin::test::live {

// The loop of the desk the running test started, for what the waits on the tools that drive it
// tell when they run out of their bound; none between tests.
inline const LoopWatch* deskLoop = nullptr;

// The probe's last document.
QJsonObject probedWindow(const QString& folder);
// A widget of a list of described widgets by object name; empty when it is not shown.
QJsonObject describedWidget(const QJsonArray& widgets, const QString& name);
// A sheet over the window by object name, when one is shown.
std::optional<QJsonObject> sheetNamed(const QJsonObject& window, const QString& name);
// xdotool on the test's display: its standard output, trimmed; empty when it failed, which is a
// test failure unless `mayFail` (a search that finds nothing fails).
QString xdotool(const QString& display, const QStringList& arguments, bool mayFail = false);
// Sets the desk probe's mark property on the X window `id` to `value`; false where X refused.
bool setProbeMark(const QString& display, const QString& id, quint64 value);
// The desk's main window on the display, given the keyboard; empty when it is not found.
QString focusDeskWindow(const QString& display);
// A click of the first mouse button in the middle of a described widget of `window`.
void clickDescribed(const QString& display, const QString& window, const QJsonObject& widget);

// The desk's window as its probe last wrote it: each visible widget's accessible name by object
// name.
using Names = std::map<QString, QString>;

class LiveDeskEndToEndTest : public testing::Test {
protected:
    // The desk, its keyring and what else runs in its session run as `user`, on a screen of
    // `screen` pixels.
    explicit LiveDeskEndToEndTest(DeskUser user = DeskUser::ordinary(), QSize screen = XvfbDisplay::defaultScreen)
        : display(screen), user(user)
    {
        deskLoop = &deskTurns;
    }
    ~LiveDeskEndToEndTest() override { deskLoop = nullptr; }

    static void SetUpTestSuite() { gateway = new GatewayDouble; }
    static void TearDownTestSuite()
    {
        delete gateway;
        gateway = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(gateway->isRunning()) << gateway->error().toStdString();
        gateway->reset();
        ASSERT_TRUE(display.isRunning()) << display.error().toStdString();
        ASSERT_TRUE(home.isValid());
        QFile::setPermissions(home.path("keyring/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void TearDown() override
    {
        if (desk && desk->state() != QProcess::NotRunning) {
            desk->kill();
            desk->waitForFinished(5000);
        }
    }

    QString stateFolder() const { return QDir(home.path("data")).filePath(QStringLiteral("VantraDesktop")); }
    QString runtimeFile() const { return QDir(stateFolder()).filePath(QStringLiteral("runtime.json")); }

    // What a pairing leaves: the computer among the saved ones, its token in the keyring.
    void pair(const Host& host)
    {
        const QString preferences = QDir(home.path("config")).filePath(QStringLiteral("VantraDesktop/preferences.json"));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(preferences).path()));
        QFile file(preferences);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(QJsonObject{{"vantra.hosts", *encode(std::vector<Host>{host})},
                                             {"vantra.selectedHostId", upperUuidText(host.id)}})
                       .toJson());
        file.close();
        openHome();
        if (HasFatalFailure())
            return;
        storeSecret(upperUuidText(host.id), gateway->token().toUtf8());
    }

    // The home as a desk that was never paired finds it: the double's certificates for the pin, the
    // home the desk's user's, its keyring running.
    void openHome()
    {
        for (const auto& [file, certificate] : {std::pair{"pinned.der", GatewayDouble::Certificate::pinned},
                                                std::pair{"otherLeaf.der", GatewayDouble::Certificate::otherLeaf}}) {
            QFile der(home.path(file));
            ASSERT_TRUE(der.open(QIODevice::WriteOnly));
            der.write(gateway->certificate(certificate));
        }
        if (!user.isSelf()) {
            ASSERT_TRUE(home.giveTo(user.uid, user.gid));
        }

        keyring = std::make_unique<DeskSecretService>(home.path("keyring"), user);
        ASSERT_TRUE(keyring->isRunning()) << keyring->error().toStdString();
    }

    // The pin of both listeners a desk pairs two computers on: the double's own, and otherLeaf's.
    QString pinOfBothListeners() const
    {
        return gateway->origin(GatewayDouble::Listener::gateway) + QLatin1Char(' ') + home.path("pinned.der") +
               QLatin1Char('\n') + gateway->origin(GatewayDouble::Listener::otherLeaf) + QLatin1Char(' ') +
               home.path("otherLeaf.der");
    }

    // Stored in the keyring as the desk stores its secrets and records under an account, by the
    // desk's user on its bus; after pair().
    void storeSecret(const QString& account, const QByteArray& value)
    {
        ASSERT_TRUE(keyring) << "pair first";
        QProcess store;
        QProcessEnvironment environment = home.environment(QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), keyring->busAddress());
        store.setProcessEnvironment(environment);
        user.apply(store);
        store.start(QStringLiteral("secret-tool"),
                    {QStringLiteral("store"), QStringLiteral("--label=Pelorin Desk"), QStringLiteral("service"),
                     QStringLiteral("com.lindqvale.vantra.desktop.token"), QStringLiteral("account"), account});
        ProgramStart run(store, QStringLiteral("secret-tool"), ProgramStart::bound, &deskTurns);
        ASSERT_TRUE(run.started()) << run.failure(QStringLiteral("secret-tool never ran")).toStdString();
        store.write(value);
        store.closeWriteChannel();
        ASSERT_TRUE(run.ended()) << run.failure(QStringLiteral("secret-tool never stored the secret")).toStdString();
        ASSERT_EQ(store.exitCode(), 0) << store.readAllStandardError().toStdString();
    }

    // The desk's environment on the test's display, with its probe and keyring.
    QProcessEnvironment deskEnvironment() const
    {
        QProcessEnvironment environment = home.environment(QStringLiteral("xcb"));
        environment.insert(QStringLiteral("DISPLAY"), display.display());
        for (const char* sanitizer : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
            if (qEnvironmentVariableIsSet(sanitizer))
                environment.insert(QString::fromLatin1(sanitizer), qEnvironmentVariable(sanitizer));
        }
        environment.insert(QStringLiteral("PELORIN_DESK_PROBE"), home.path("probe"));
        // How its loop turns, for what a wait that runs out of its bound tells (DeskTurns).
        environment.insert(QStringLiteral("PELORIN_TEST_START_REPORT"),
                           QDir(home.path("probe")).filePath(QStringLiteral("run-report")));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), keyring->busAddress());
        return environment;
    }

    // Starts the desk pinned to the gateway double; `extra` adds to or overrides its environment.
    void start(const QProcessEnvironment& extra = {})
    {
        QProcessEnvironment environment = deskEnvironment();
        environment.insert(QStringLiteral("PELORIN_TEST_LOOPBACK_PIN"),
                           gateway->origin(GatewayDouble::Listener::gateway) + QLatin1Char(' ') + home.path("pinned.der"));
        environment.insert(extra);
        deskTurns.setReport(environment.value(QStringLiteral("PELORIN_TEST_START_REPORT")));
        launch(environment);
    }

    // The desk as the build makes it, as `user`; a fixture may start it otherwise.
    virtual void launch(const QProcessEnvironment& environment)
    {
        desk = std::make_unique<QProcess>();
        desk->setProcessEnvironment(environment);
        desk->setWorkingDirectory(home.path("home"));
        desk->setProgram(QStringLiteral(PELORIN_DESKTOP_PROGRAM));
        desk->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        user.apply(*desk);
        desk->start();
        ProgramStart started(*desk, QStringLiteral("the desk"));
        ASSERT_TRUE(started.started()) << started.failure(QStringLiteral("the desk never ran")).toStdString();
    }

    // Until the desk has ended after a quit the test asked for. The bound only ends a hang: its own
    // quit, and the sanitizers' leak check after it, take seconds of CPU, many more on a busy
    // computer.
    testing::AssertionResult deskEnded(const char* what = "the desk's end")
    {
        ProgramStart end(*desk, QStringLiteral("the desk"), ProgramStart::bound, &deskTurns);
        if (end.ended())
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << end.failure(QString::fromUtf8(what)).toStdString();
    }

    // SIGKILL: nothing of the desk's own quit runs. What its probe wrote goes with it.
    void killDesk()
    {
        ::kill(pid_t(desk->processId()), SIGKILL);
        ProgramStart killed(*desk, QStringLiteral("the desk"), ProgramStart::bound, &deskTurns);
        ASSERT_TRUE(killed.ended()) << killed.failure(QStringLiteral("the killed desk never ended")).toStdString();
        QFile::remove(QDir(home.path("probe")).filePath(QStringLiteral("widgets.json")));
    }

    // How many times the desk's probe has looked at its window (twice a second while the desk keeps
    // up; later on a busy computer); 0 before its first look.
    quint64 looks(const QString& folder = {}) const
    {
        QFile written(QDir(folder.isEmpty() ? home.path("probe") : folder).filePath(QStringLiteral("looks")));
        return written.open(QIODevice::ReadOnly) ? written.readAll().toULongLong() : 0;
    }

    // How many of the test's marks the desk had handled at its probe's last look.
    quint64 marks(const QString& folder = {}) const
    {
        QFile written(QDir(folder.isEmpty() ? home.path("probe") : folder).filePath(QStringLiteral("marks")));
        return written.open(QIODevice::ReadOnly) ? written.readAll().toULongLong() : 0;
    }

    // Puts a mark behind whatever the test has sent the desk so far (keys, clicks): a change of
    // the probe's property on one of the desk's windows, which the X server queues to the desk
    // after them. How many marks the desk has handled once it has handled this one; none without
    // a running desk whose probe has looked, or a window of it to mark.
    std::optional<quint64> markDesk(const QString& folder = {})
    {
        if (!desk || desk->state() != QProcess::Running
            || !QFileInfo::exists(QDir(folder.isEmpty() ? home.path("probe") : folder).filePath(QStringLiteral("marks"))))
            return std::nullopt;
        const qint64 pid = desk->processId();
        if (pid != markedDesk_) {
            markedDesk_ = pid;
            marksSent_ = 0;
            markedWindow_.clear();
        }
        // The window marked last lasts as long as the desk; searched again only once X refuses it.
        if (!markedWindow_.isEmpty() && setProbeMark(display.display(), markedWindow_, marksSent_ + 1))
            return ++marksSent_;
        markedWindow_.clear();
        const QString windows =
            xdotool(display.display(), {QStringLiteral("search"), QStringLiteral("--pid"), QString::number(pid)}, true);
        for (const QString& id : windows.split(u'\n', Qt::SkipEmptyParts)) {
            if (setProbeMark(display.display(), id, marksSent_ + 1)) {
                markedWindow_ = id;
                return ++marksSent_;
            }
        }
        return std::nullopt;
    }

    // Until the desk has handled what was sent to it so far, or `met`; false when neither came.
    testing::AssertionResult deskHandled(const QString& folder = {}, const std::function<bool()>& met = {})
    {
        const std::optional<quint64> mark = markDesk(folder);
        if (!mark)
            return testing::AssertionSuccess();
        return eventually([&] { return (met && met()) || marks(folder) >= *mark; });
    }

    // Until the desk has handled what was sent to it so far and looked at its window `times` more
    // times since: what it does in answer has had those turns to show, however late the X server
    // handed it the input on a busy computer. The limit only guards against a hang.
    testing::AssertionResult deskLooked(int times = 2, const QString& folder = {})
    {
        if (testing::AssertionResult handled = deskHandled(folder); !handled)
            return handled;
        const quint64 from = looks(folder);
        return eventually([&] { return looks(folder) >= from + quint64(times); });
    }

    // Until `met`, or until the desk has handled what was sent to it so far and looked `times` more
    // times without it: it has had those turns to answer what was sent (about half a second each on
    // a quiet computer), however busy the computer is. For a step that is tried again when it did not take.
    testing::AssertionResult eventuallyOrLooked(const std::function<bool()>& met, int times, const QString& folder = {})
    {
        const BoundedWait wait(std::chrono::hours(1), &deskTurns);
        if (testing::AssertionResult handled = deskHandled(folder, met); !handled)
            return met() ? testing::AssertionSuccess() : handled;
        const quint64 from = looks(folder);
        if (testing::AssertionResult looked =
                eventually([&] { return met() || looks(folder) >= from + quint64(times); });
            !looked)
            return looked;
        if (met())
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "the desk looked at its window " << times << " more times without it, in "
                                           << spanText(wait.waitedNanoseconds()) << "; " << wait.conditions();
    }

    // Waits for `met`, looking again every tenth of a second; the limit only guards against a hang.
    // A desk that ends while it is waited on, or that ended failing, ends the wait at once; one a
    // step quit before is what the wait is about (what it left behind, a monitor's late line).
    // One that runs out of its limit fails saying how the desk's loop turned meanwhile and how busy
    // the computer was, and says so in the log at once, for the callers that go on without it.
    testing::AssertionResult eventually(const std::function<bool()>& met,
                                        std::chrono::milliseconds limit = std::chrono::seconds(90))
    {
        BoundedWait wait(limit, &deskTurns);
        const bool quitBefore = desk && desk->state() == QProcess::NotRunning &&
                                desk->exitStatus() == QProcess::NormalExit && desk->exitCode() == 0;
        bool ended = false;
        if (wait.until([&] {
                if (met())
                    return true;
                ended = desk && desk->state() == QProcess::NotRunning && !quitBefore;
                return ended;
            }) && !ended)
            return testing::AssertionSuccess();
        if (ended) {
            ADD_FAILURE() << "the desk ended";
            return testing::AssertionFailure() << wait.failure("the desk ended while it was awaited");
        }
        return ranOut(wait, "what was awaited");
    }

    // The failure of a wait that ran out of its bound, also written to the log where it happens.
    static testing::AssertionResult ranOut(const BoundedWait& wait, std::string_view what)
    {
        return testing::AssertionFailure() << wait.ranOut(what);
    }

    Names shown() const
    {
        QFile written(QDir(home.path("probe")).filePath(QStringLiteral("widgets.json")));
        Names names;
        if (!written.open(QIODevice::ReadOnly))
            return names;
        for (const QJsonValue value : QJsonDocument::fromJson(written.readAll()).object().value("widgets").toArray()) {
            const QJsonObject widget = value.toObject();
            names.emplace(widget.value("name").toString(), widget.value("accessibleName").toString());
        }
        return names;
    }

    bool rowReads(const Host& host, const QString& label)
    {
        const QString row = QStringLiteral("desktop.hostRow.") + upperUuidText(host.id);
        return eventually([&] {
            const Names names = shown();
            const auto found = names.find(row);
            return found != names.end() && found->second == host.name + QStringLiteral(", ") + label;
        });
    }

    // The Today row's count as the window shows it: its text and its accessible name, or nothing
    // while no count is shown. Every place row has a count of that name; Today's shares its line.
    std::optional<std::pair<QString, QString>> todayCount() const
    {
        QFile written(QDir(home.path("probe")).filePath(QStringLiteral("widgets.json")));
        if (!written.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QJsonArray widgets = QJsonDocument::fromJson(written.readAll()).object().value("widgets").toArray();
        std::optional<QJsonArray> today;
        for (const QJsonValue value : widgets) {
            if (value.toObject().value("name").toString() == QStringLiteral("desk.place.today"))
                today = value.toObject().value("geometry").toArray();
        }
        if (!today)
            return std::nullopt;
        for (const QJsonValue value : widgets) {
            const QJsonObject widget = value.toObject();
            if (widget.value("name").toString() != QStringLiteral("desktop.section.questions.count"))
                continue;
            const QJsonArray area = widget.value("geometry").toArray();
            const int middle = area[1].toInt() + area[3].toInt() / 2;
            if (middle >= (*today)[1].toInt() && middle < (*today)[1].toInt() + (*today)[3].toInt())
                return std::pair{widget.value("text").toString(), widget.value("accessibleName").toString()};
        }
        return std::nullopt;
    }

    // The double's portfolio with one project and its task, and a session working in that project
    // (its slug the project's id, its folder /srv/ and the id).
    static void serveProjectWithSession(const QString& projectId, const QString& projectName, const QJsonObject& task,
                                        const QString& sessionId, const QString& sessionTitle)
    {
        const QJsonObject project{{"id", projectId}, {"name", projectName}, {"enabled", true},
                                  {"status", "active"}, {"weight", 3}, {"weightRevision", 1},
                                  {"tasks", QJsonArray{task}}};
        gateway->control("POST", "/portfolio/ledger",
                         QJsonObject{{"projects", QJsonArray{project}},
                                     {"decisions", QJsonArray{}},
                                     {"capabilities", QJsonObject{{"priority", true}, {"weight", true}}}});
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const QJsonObject session{
            {"id", sessionId},
            {"kind", "zorevu-cli"},
            {"engine", QJsonObject{{"id", "zorevu"}, {"label", "Zorevu"}, {"model", "ondrel-4"}}},
            {"title", sessionTitle},
            {"project", QJsonObject{{"slug", projectId}, {"path", QStringLiteral("/srv/") + projectId}}},
            {"status", "working"},
            {"state", "working"},
            {"startedTs", now - 120000},
            {"lastActivityTs", now - 5000},
            {"pid", 4242},
            {"aliases", QJsonArray{QStringLiteral("zorevu:") + projectId + QStringLiteral("-a")}},
            {"observation", "live"},
        };
        gateway->setInventory(QJsonArray{session});
    }

    // The computer's website relaunch: the project in its ledger with one task, and a session
    // working on it.
    static void serveWebsite()
    {
        const QJsonObject task{{"id", "t-form"}, {"title", "Rebuild the contact form"}, {"priority", "P2"},
                               {"priorityRevision", 1}, {"status", "doing"}};
        serveProjectWithSession(QStringLiteral("web"), QStringLiteral("Website relaunch"), task,
                                QStringLiteral("inv-web"), QStringLiteral("Relaunch checklist"));
    }

    // The website relaunch with the lead that reports its work, its evidence a sheet away, on the
    // computer `owned` as the owner's.
    static void serveWebsiteWithItsLead(const Host& owned)
    {
        serveWebsite();
        gateway->control("POST", "/dashboard/access",
                         QJsonObject{{"receipt", QJsonObject{{"hostId", upperUuidText(owned.id)}, {"access", "owner"}}}});
        gateway->control("POST", "/dashboard/overview",
                         QJsonObject{{"work", QJsonObject{{"status", "available"}, {"rows", QJsonArray{}}}}});
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        gateway->setRuntimeSessions(QJsonArray{QJsonObject{
            {"identity", QJsonObject{{"hostId", "gw-double"}, {"provider", "ravlin-lead"}, {"nativeId", "lead-web"},
                                     {"generation", "1"}}},
            {"metadata", QJsonObject{{"kind", "lead"}, {"processState", "running"}, {"state", "running"},
                                     {"title", "Relaunch lead"}, {"project", "web"}}},
            {"createdAt", double(now - 120000)},
            {"updatedAt", double(now - 60000)},
            {"active", true}}});
    }

    // The computer runs its main conversation with one approval of a Bash command waiting, its
    // request come cut, beside the launcher that offers that assistant; `whole` is the request as
    // the computer keeps it, still with parts it would not send.
    static void serveCutMainApproval(const QString& cut, const QString& whole)
    {
        const double expiry = double(QDateTime::currentMSecsSinceEpoch()) + 3'600'000.0;
        const QJsonObject approval{{"approvalId", "ap-1"},       {"turnId", "turn-1"},
                                   {"toolName", "Bash"},          {"agentId", QJsonValue()},
                                   {"expiresAt", expiry},         {"input", QJsonObject{{"command", cut}}},
                                   {"inputTruncated", true}};
        gateway->control("POST", "/lead/sessions",
                         QJsonObject{{"kinds", QJsonArray{"ondrel-lead"}},
                                     {"metadata", QJsonObject{{"ondrel-lead",
                                                               QJsonObject{{"pendingApprovals", QJsonArray{approval}}}}}}});
        gateway->control("POST", "/lead/launchers", QJsonObject{{"kinds", QJsonArray{"ondrel"}}});
        gateway->control("POST", "/lead/conversation",
                         QJsonObject{{"route", "provider"}, {"providerId", "ondrel-lead"}, {"accountId", "ondrel-account"},
                                     {"conversationId", "ondrel-conversation"}, {"threadId", "ondrel-conversation"},
                                     {"account", "ondrel-account"}, {"count", 2}});
        gateway->control("POST", "/lead/approval-input",
                         QJsonObject{{"input", QJsonObject{{"command", whole}}}, {"inputTruncated", true}});
    }

    // The feed reads the gateway has seen.
    static std::size_t feedReads()
    {
        const auto all = reads();
        return std::size_t(std::ranges::count_if(all, [](const std::string& read) {
            return read.starts_with("/v1/attention ");
        }));
    }

    // The logged requests but the socket upgrades, as "<path> <authorization>".
    static std::vector<std::string> reads()
    {
        std::vector<std::string> out;
        for (const QJsonValue entry : gateway->requests()) {
            const QJsonObject request = entry.toObject();
            if (!request.value("upgrade").toBool())
                out.push_back(QUrl(request.value("url").toString()).path().toStdString() + " " +
                              loggedHeader(request, QStringLiteral("Authorization")).toStdString());
        }
        return out;
    }

    static std::vector<std::string> upgrades()
    {
        std::vector<std::string> out;
        for (const QJsonValue entry : gateway->requests()) {
            const QJsonObject request = entry.toObject();
            if (request.value("upgrade").toBool())
                out.push_back(loggedHeader(request, QStringLiteral("Authorization")).toStdString());
        }
        return out;
    }

    static std::vector<int> openSockets()
    {
        std::vector<int> ids;
        for (const QJsonValue entry : gateway->control("GET", "/ws/log").value("connections").toArray()) {
            const QJsonObject connection = entry.toObject();
            if (connection.value("status").toInt() == 101 && connection.value("closedAt").isNull())
                ids.push_back(connection.value("id").toInt());
        }
        return ids;
    }

    // For people: the window's picture as it is now, under the build folder.
    void keepPicture(const QString& as) const
    {
        const QString folder = QStringLiteral(PELORIN_DESKTOP_PICTURES);
        QDir().mkpath(folder);
        const QString target = QDir(folder).filePath(as);
        // Copied beside it and renamed over it: a second run of the suite in the same tree keeps
        // its pictures too.
        const QString part = target + QStringLiteral(".part-") + QString::number(QCoreApplication::applicationPid());
        QFile::remove(part);
        EXPECT_TRUE(QFile::copy(QDir(home.path("probe")).filePath(QStringLiteral("window.png")), part));
        EXPECT_EQ(::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()), 0)
            << target.toStdString() << ": " << std::strerror(errno);
    }

    static mode_t modeOf(const QString& path)
    {
        struct stat s {};
        return ::lstat(QFile::encodeName(path).constData(), &s) == 0 ? (s.st_mode & 07777) : 0;
    }

    static inline GatewayDouble* gateway = nullptr;
    XvfbDisplay display;
    PrivateDeskHome home{"probe", "keyring/home", "keyring/data", "keyring/config", "keyring/cache", "keyring/run"};
    const DeskUser user;
    std::unique_ptr<DeskSecretService> keyring;
    std::unique_ptr<QProcess> desk;
    DeskTurns deskTurns;  // the loop of the desk started last
    qint64 markedDesk_ = 0;  // the desk process the marks below were sent to
    quint64 marksSent_ = 0;
    QString markedWindow_;  // the window of that desk that took the last mark
};

// One widget of the desk's window as its probe last wrote it.
// How the probe's widgets read a field that hides its text: one of these for each character.
inline constexpr QChar maskCharacter{0x2022};

struct Seen {
    QString className;
    QString name;
    QString accessibleName;
    QString text;
    QRect area;  // in the window
};

// The desk driven by the X server's own input (XTest, through xdotool) on the test's display.
class LiveDeskInputTest : public LiveDeskEndToEndTest {
protected:
    using LiveDeskEndToEndTest::LiveDeskEndToEndTest;

    // Kept when the test failed while the desk still ran, to show where it stood.
    QString failurePicture;

    // A window manager on the test's display, placing, framing and activating the desk's windows
    // as on a real desktop; before the desk starts.
    void manageWindows()
    {
        windowManager = std::make_unique<DeskWindowManager>(display.display(), home.path("windowManager"));
        ASSERT_TRUE(windowManager->isRunning()) << windowManager->error().toStdString();
    }
    std::unique_ptr<DeskWindowManager> windowManager;

    // Pairs the computer, starts the desk, waits until it reads the computer as connected and
    // brings its window to the front; `window` names that window.
    void startPairedDesk(const Host& host, QString& window, const QProcessEnvironment& extra = {})
    {
        pair(host);
        if (HasFatalFailure())
            return;
        start(extra);
        ASSERT_TRUE(rowReads(host, QStringLiteral("Connected"))) << "the computer never read as connected";
        window = focusDeskWindow(display.display());
        ASSERT_FALSE(window.isEmpty());
    }

    // The desk window at `size`, as the window manager gives it, once the desk has laid itself out
    // anew; false when it never reads so.
    bool sizeWindow(const QString& window, QSize size)
    {
        xdotool(display.display(), {QStringLiteral("windowsize"), QStringLiteral("--sync"), window,
                                    QString::number(size.width()), QString::number(size.height())},
                true);
        const QJsonArray wanted{size.width(), size.height()};
        return eventually([&] { return probed().value("size").toArray() == wanted; }) && deskLooked();
    }

    // A property as xprop prints it: the numbers after "=", or after the label on its line.
    QList<int> property(const QStringList& where, const QString& name, const QString& label = {}) const
    {
        QProcess xprop;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display.display());
        xprop.setProcessEnvironment(environment);
        xprop.start(QStringLiteral("xprop"), where + QStringList{name});
        ProgramStart run(xprop, QStringLiteral("xprop"), ProgramStart::bound, &deskTurns);
        if (!run.ended()) {
            ADD_FAILURE() << run.failure(QStringLiteral("xprop never read ") + name).toStdString();
            return {};
        }
        QList<int> numbers;
        for (const QString& line : QString::fromUtf8(xprop.readAllStandardOutput()).split(u'\n')) {
            const qsizetype at = label.isEmpty() ? line.indexOf(u'=') : line.indexOf(label);
            if (at < 0)
                continue;
            const QString rest = line.mid(at + (label.isEmpty() ? 1 : label.size()));
            static const QRegularExpression number(QStringLiteral("-?\\d+"));
            for (auto match = number.globalMatch(rest); match.hasNext();)
                numbers << match.next().captured().toInt();
            break;
        }
        return numbers;
    }

    void TearDown() override
    {
        if (!failurePicture.isEmpty() && HasFailure() && desk && desk->state() == QProcess::Running)
            keepPicture(failurePicture);
        LiveDeskEndToEndTest::TearDown();
        // The desk's terminals outlive it by design; the test's own tmux server goes with the test.
        if (!terminalSocket().isEmpty())
            tmux({QStringLiteral("kill-server")});
        if (notifications && notifications->state() != QProcess::NotRunning) {
            notifications->closeWriteChannel();
            if (!notifications->waitForFinished(10000))
                notifications->kill();
        }
    }

    std::vector<Seen> widgets() const
    {
        std::vector<Seen> out;
        for (const QJsonValue value : probedWindow(home.path("probe")).value("widgets").toArray()) {
            const QJsonObject widget = value.toObject();
            const QJsonArray area = widget.value("geometry").toArray();
            // A field that hides its text is written as its length: it reads as the field shows it.
            const QString text = widget.contains("masked") ? QString(widget.value("masked").toInt(), maskCharacter)
                                                           : widget.value("text").toString();
            out.push_back({widget.value("class").toString(), widget.value("name").toString(),
                           widget.value("accessibleName").toString(), text,
                           QRect(area[0].toInt(), area[1].toInt(), area[2].toInt(), area[3].toInt())});
        }
        return out;
    }

    std::optional<Seen> find(const std::function<bool(const Seen&)>& matches) const
    {
        for (const Seen& widget : widgets())
            if (matches(widget))
                return widget;
        return std::nullopt;
    }

    std::optional<Seen> named(const QString& name) const
    {
        return find([&](const Seen& widget) { return widget.name == name; });
    }

    // The widget that holds the keyboard, in the window or a sheet over it.
    std::optional<QJsonObject> focused() const
    {
        const QJsonObject window = probedWindow(home.path("probe"));
        for (const QJsonValue widget : window.value("widgets").toArray()) {
            if (widget.toObject().value("focused").toBool())
                return widget.toObject();
        }
        for (const QJsonValue sheet : window.value("sheets").toArray()) {
            for (const QJsonValue widget : sheet.toObject().value("widgets").toArray()) {
                if (widget.toObject().value("focused").toBool())
                    return widget.toObject();
            }
        }
        return std::nullopt;
    }

    QString focusedName() const
    {
        const std::optional<QJsonObject> holder = focused();
        return holder ? holder->value("name").toString() : QStringLiteral("nothing");
    }

    // Tab walks the window's controls (or a sheet's) until the keyboard reaches `control`; a window
    // has fewer stops than this. `holder` reads what holds the keyboard from the probe writing in
    // `folder` (the desk window's and its sheets', by default); `trail` gets each holder seen.
    bool tabTo(const QString& control, const std::function<std::optional<QJsonObject>()>& holder = {},
               const QString& folder = {}, QStringList* trail = nullptr)
    {
        const auto held = [&] { return holder ? holder() : focused(); };
        if (trail)
            trail->clear();
        for (int stop = 0; stop < 80; ++stop) {
            const std::optional<QJsonObject> before = held();
            if (trail)
                *trail << (before ? before->value("name").toString() : QStringLiteral("nothing"));
            // What the desk last showed may be from before the step that brought the screen: the
            // keyboard counts as on the control once it stayed there across a look.
            if (before && before->value("name").toString() == control) {
                deskLooked(1, folder);
                if (held() == before)
                    return true;
                continue;
            }
            keys(QStringLiteral("Tab"));
            // Tab is pressed again only once the desk has shown where the last one went: one
            // pressed while a busy desk still handles the last carries the focus past the
            // control, and the key then presses the one after it. A holder that reads as before
            // is no sign that the key was lost: a read that lands meanwhile can take away the
            // control it reached, and the keyboard goes back to the first control of the pane.
            eventuallyOrLooked([&] { return held() != before; }, 8, folder);
        }
        return false;
    }

    // Key chords separated by spaces, pressed one after the other.
    void keys(const QString& chords) const
    {
        xdotool(display.display(), QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("30")} +
                                       chords.split(u' ', Qt::SkipEmptyParts));
    }

    void type(const QString& text) const
    {
        xdotool(display.display(), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
    }

    // Turns the mouse wheel over the widget whose object name begins with `over` (a scroll area)
    // until the named widget lies wholly inside it and the window.
    std::optional<Seen> scrolledTo(const QString& window, const QString& name, const QString& over)
    {
        for (int turn = 0; turn < 40; ++turn) {
            const QJsonArray size = probedWindow(home.path("probe")).value("size").toArray();
            const auto area = find([&](const Seen& w) { return w.name.startsWith(over); });
            if (!area || size.isEmpty())
                return std::nullopt;
            const int top = std::max(0, area->area.top());
            const int bottom = std::min(size[1].toInt() - 8, area->area.bottom());
            const auto widget = named(name);
            if (widget && widget->area.top() >= top && widget->area.bottom() <= bottom)
                return widget;
            // Up while it lies above, else down (also while it is not made yet).
            const QString button = widget && widget->area.top() < top ? QStringLiteral("4") : QStringLiteral("5");
            const QPoint middle((area->area.left() + area->area.right()) / 2, (top + bottom) / 2);
            xdotool(display.display(), {QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                                        QString::number(middle.x()), QString::number(middle.y()), QStringLiteral("click"),
                                        QStringLiteral("--repeat"), QStringLiteral("3"), button});
            deskLooked();
        }
        return std::nullopt;
    }

    // The X window of the desk's main window: among the desk's visible windows, the one of the size
    // the probe reports.
    std::optional<QString> deskWindow() const
    {
        return visibleWindowOfSize(probedWindow(home.path("probe")).value("size").toArray());
    }

    // Among the desk's visible X windows, the one of this size (width, height).
    std::optional<QString> visibleWindowOfSize(const QJsonArray& size) const
    {
        if (size.size() < 2)
            return std::nullopt;
        const QString found = xdotool(display.display(),
                                      {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                       QString::number(desk->processId())},
                                      true);
        for (const QString& id : found.split(u'\n', Qt::SkipEmptyParts)) {
            // A window gone since the search (a tooltip, a closed popup) is not the one sought.
            const QString geometry = xdotool(
                display.display(), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id}, true);
            if (geometry.contains(QStringLiteral("WIDTH=%1\n").arg(size[0].toInt())) &&
                geometry.contains(QStringLiteral("HEIGHT=%1\n").arg(size[1].toInt())))
                return id;
        }
        return std::nullopt;
    }

    // A widget of any sheet over the window by its accessible name.
    std::optional<QJsonObject> inAnySheet(const QString& accessibleName) const
    {
        for (const QJsonValue sheet : probedWindow(home.path("probe")).value("sheets").toArray()) {
            for (const QJsonValue widget : sheet.toObject().value("widgets").toArray()) {
                if (widget.toObject().value("accessibleName").toString() == accessibleName)
                    return widget.toObject();
            }
        }
        return std::nullopt;
    }

    // The X window of the sheet shown over the desk: among the desk's visible windows, the one of
    // the sheet's size.
    QString sheetWindow() const
    {
        const QJsonArray sheets = probedWindow(home.path("probe")).value("sheets").toArray();
        if (sheets.isEmpty())
            return {};
        return visibleWindowOfSize(sheets.first().toObject().value("size").toArray()).value_or(QString());
    }

    // What the owner would see, for a failure's message: the desk's visible X windows by name and
    // size, the one with the keyboard, and the window the probe last wrote with its sheets.
    std::string windowsShown() const
    {
        QStringList shown;
        if (desk && desk->state() == QProcess::Running) {
            const QString found = xdotool(display.display(),
                                          {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                           QString::number(desk->processId())},
                                          true);
            for (const QString& id : found.split(u'\n', Qt::SkipEmptyParts)) {
                const QString name = xdotool(display.display(), {QStringLiteral("getwindowname"), id}, true).trimmed();
                const QString geometry = xdotool(
                    display.display(), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id}, true);
                const auto value = [&](const char* key) {
                    const QString prefix = QString::fromLatin1(key) + u'=';
                    for (const QString& line : geometry.split(u'\n'))
                        if (line.startsWith(prefix))
                            return line.mid(prefix.size());
                    return QString();
                };
                shown << QStringLiteral("\"%1\" %2x%3").arg(name, value("WIDTH"), value("HEIGHT"));
            }
        }
        const QString active = xdotool(display.display(), {QStringLiteral("getwindowfocus"), QStringLiteral("getwindowname")}, true);
        const QJsonObject probed = probedWindow(home.path("probe"));
        QStringList sheets;
        for (const QJsonValue sheet : probed.value("sheets").toArray())
            sheets << sheet.toObject().value("name").toString();
        return QStringLiteral("windows [%1], the keyboard with \"%2\", the probe's window \"%3\"%4 with sheets [%5]")
            .arg(shown.join(QStringLiteral(", ")), active.trimmed(), probed.value("title").toString(),
                 probed.value("minimised").toBool() ? QStringLiteral(" (minimised)") : QString(), sheets.join(QStringLiteral(", ")))
            .toStdString();
    }

    // A widget as the probe of the settings window last wrote it; none before it opens.
    std::optional<Seen> inSettingsWindow(const QString& name) const
    {
        const QJsonObject widget = describedWidget(
            probedWindow(QDir(home.path("probe")).filePath(QStringLiteral("settings"))).value("widgets").toArray(), name);
        if (widget.isEmpty())
            return std::nullopt;
        const QJsonArray area = widget.value("geometry").toArray();
        return Seen{widget.value("class").toString(), name, widget.value("accessibleName").toString(),
                    widget.value("text").toString(),
                    QRect(area[0].toInt(), area[1].toInt(), area[2].toInt(), area[3].toInt())};
    }

    // Brings an X window to the front, so a click lands on it and not on the other window.
    void raise(const QString& window)
    {
        xdotool(display.display(), {QStringLiteral("windowraise"), window});
        deskLooked();
    }

    // Types into a field of the sheet, clicked first; what it held is replaced.
    void typeIntoSheet(const QString& sheet, const QString& field, const QString& text)
    {
        const auto widget = inAnySheet(field);
        ASSERT_TRUE(widget) << field.toStdString() << " is not in the sheet";
        clickDescribed(display.display(), sheet, *widget);
        keys(QStringLiteral("ctrl+a BackSpace"));
        type(text);
    }

    // A click of the first mouse button in the middle of the widget, as the X server delivers it.
    void click(const QString& window, const Seen& widget) const
    {
        const QPoint middle = widget.area.center();
        xdotool(display.display(), {QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                                    QString::number(middle.x()), QString::number(middle.y()), QStringLiteral("click"),
                                    QStringLiteral("1")});
    }

    // Clicks the named widget until `opened` holds. Today's column settles as its readings arrive
    // (a notice, the checklist, the board), so a place read from the probe can be gone by the time
    // the click lands: each try waits for the widget to stand still across two probe writes. For
    // presses that only open something, where a second press changes nothing.
    bool clickUntilOpened(const QString& window, const QString& name, const std::function<bool()>& opened)
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            // A list drawn anew hides its rows for a look or two.
            if (!eventuallyOrLooked([&] { return named(name).has_value(); }, 4))
                return opened();
            const std::optional<Seen> still = settled(name);
            if (!still)
                continue;
            click(window, *still);
            if (eventuallyOrLooked(opened, 12))
                return true;
        }
        return opened();
    }

    // The named widget once it stood in the same place across two looks of the desk (any layout
    // or scrolling it was doing has shown); none when it is gone, or moves until the fixture's bound.
    std::optional<Seen> settled(const QString& name)
    {
        return settled([&](const Seen& widget) { return widget.name == name; });
    }
    std::optional<Seen> settled(const std::function<bool(const Seen&)>& matches)
    {
        std::optional<Seen> before = find(matches);
        const BoundedWait wait(std::chrono::seconds(90), &deskTurns);
        while (before && !wait.expired()) {
            if (!deskLooked())
                return std::nullopt;
            const std::optional<Seen> after = find(matches);
            if (!after || after->area == before->area)
                return after;
            before = after;
        }
        if (before)
            ranOut(wait, (before->name + QStringLiteral(" standing still")).toStdString());
        return std::nullopt;
    }

    // ---- sheets and dialogs over the window, and content that scrolls ---------------------------

    QJsonObject probed() const { return probedWindow(home.path("probe")); }

    // Where the desk believes its window's frame stands, in the screen's pixels: the window manager
    // tells it on an event of its own, after the server already shows a moved frame. A key pressed
    // before that reaches a desk that still places what it opens by the old place.
    std::optional<QPoint> believedFrame() const
    {
        const QJsonArray frame = probed().value("frame").toArray();
        if (frame.size() != 4)
            return std::nullopt;
        return QPoint(frame[0].toInt(), frame[1].toInt());
    }

    QJsonObject widgetOf(const QString& name) const
    {
        return describedWidget(probed().value("widgets").toArray(), name);
    }

    // A widget of the named sheet over the window; empty while the sheet or the widget is not shown.
    QJsonObject inSheet(const QString& sheet, const QString& name) const
    {
        const std::optional<QJsonObject> shownSheet = sheetNamed(probed(), sheet);
        return shownSheet ? describedWidget(shownSheet->value("widgets").toArray(), name) : QJsonObject{};
    }

    // The X window of a dialog over the desk whose title begins with `start` (plain words: the
    // search takes a regular expression); empty when none shows within a few seconds.
    QString dialogWindow(const QString& start)
    {
        QString found;
        eventuallyOrLooked(
            [&] {
                found = xdotool(display.display(),
                                {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                 QLatin1Char('^') + start},
                                true)
                            .section(QLatin1Char('\n'), 0, 0);
                return !found.isEmpty();
            }, 10);
        return found;
    }

    // A widget of the window (`sheet` empty) or of the named sheet over it.
    QJsonObject in(const QString& sheet, const QString& name) const
    {
        return sheet.isEmpty() ? widgetOf(name) : inSheet(sheet, name);
    }

    // The widget once its place stood still across two of the probe's writes: content moves as
    // readings arrive and as choices show or hide notes.
    QJsonObject settled(const QString& sheet, const QString& name)
    {
        QJsonObject before = in(sheet, name);
        const BoundedWait wait(std::chrono::seconds(90), &deskTurns);
        while (!before.isEmpty() && !wait.expired()) {
            if (!deskLooked())
                return {};
            const QJsonObject after = in(sheet, name);
            if (after.isEmpty() || after.value("geometry") == before.value("geometry"))
                return after;
            before = after;
        }
        if (!before.isEmpty())
            ranOut(wait, (name + QStringLiteral(" standing still")).toStdString());
        return {};
    }

    static QRect placeOf(const QJsonObject& widget)
    {
        const QJsonArray area = widget.value("geometry").toArray();
        return area.size() == 4 ? QRect(area[0].toInt(), area[1].toInt(), area[2].toInt(), area[3].toInt()) : QRect();
    }

    // Clicks a widget of the window or of a sheet, first wheeling the content it scrolls in (the
    // window's or the sheet's `scroller`, or else the whole sheet) until the widget lies inside it,
    // and aiming again at one a click missed; false when the widget is not there or never comes
    // into view.
    bool clickSeen(const QString& window, const QString& sheet, const QString& name, const QString& scroller = {})
    {
        for (int attempt = 0; attempt < 8; ++attempt) {
            QRect inside;
            if (sheet.isEmpty() || !scroller.isEmpty()) {
                inside = placeOf(in(sheet, scroller));
            } else if (const std::optional<QJsonObject> shownSheet = sheetNamed(probed(), sheet)) {
                const QJsonArray size = shownSheet->value("size").toArray();
                inside = QRect(0, 0, size[0].toInt(), size[1].toInt());
            }
            const QJsonObject widget = settled(sheet, name);
            if (inside.isEmpty() || widget.isEmpty())
                return false;
            const QRect place = placeOf(widget);
            if (inside.contains(place)) {
                const QString before = focusedName();
                clickDescribed(display.display(), window, widget);
                if (scroller.isEmpty() || before == scroller)
                    return true;
                // The scroller takes the keyboard only when the click lands beside the widget: a busy
                // desk had not yet drawn its last wheel, or content arriving above moved the widget
                // after it was aimed at. Then it is aimed at again.
                eventuallyOrLooked([&] { return focusedName() != before; }, 4);
                if (focusedName() != scroller)
                    return true;
                continue;
            }
            // Buttons 4 and 5 are the wheel's up and down.
            xdotool(display.display(),
                    {QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(inside.center().x()),
                     QString::number(inside.center().y()), QStringLiteral("click"), QStringLiteral("--repeat"),
                     QStringLiteral("5"), place.top() > inside.bottom() ? QStringLiteral("5") : QStringLiteral("4")});
            eventuallyOrLooked([&] { return placeOf(in(sheet, name)).y() != place.y(); }, 6);
        }
        return false;
    }

    void press(const QString& window, const QString& keys) const
    {
        xdotool(display.display(), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
        xdotool(display.display(), {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("0"), keys});
    }

    // Clicks the window's widget once it is shown and enabled; false when it never is.
    bool clickWhenEnabled(const QString& window, const QString& name)
    {
        QJsonObject widget;
        if (!eventually([&] {
                widget = widgetOf(name);
                return widget.value("enabled").toBool();
            }))
            return false;
        clickDescribed(display.display(), window, widget);
        return true;
    }

    // In the launch sheet (its X window `sheet`), the owner picks the account (their own login, the
    // plan they share with a terminal) and the project, each typed into its open list, until the
    // first message takes typing.
    void pickLaunchChoices(const QString& sheet)
    {
        pickAccountAndProject(sheet);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(eventually([&] {
            return !inSheet(QStringLiteral("desk.newSessionSheet"), QStringLiteral("managed.launch.sharedPlan")).isEmpty();
        })) << "the sheet never took the owner's login and the project";
    }

    // The owner's own login and the project, each typed into its open list; a choice the busy desk
    // missed is made again.
    void pickAccountAndProject(const QString& sheet)
    {
        const QString launch = QStringLiteral("desk.newSessionSheet");
        const QString screen = display.display();
        const std::pair<QString, QString> choices[] = {{QStringLiteral("managed.launch.account"), QStringLiteral("Your")},
                                                       {QStringLiteral("managed.launch.project"), QStringLiteral("Pel")}};
        for (const auto& [picker, typed] : choices) {
            ASSERT_TRUE(eventually([&] { return inSheet(launch, picker).value("enabled").toBool(); }))
                << picker.toStdString() << " never enabled";
            const auto chosen = [&] { return inSheet(launch, picker).value("text").toString().startsWith(typed); };
            for (int attempt = 0; attempt < 3 && !chosen(); ++attempt) {
                ASSERT_TRUE(clickSeen(sheet, launch, picker));
                deskLooked();  // the list it opened takes the typing
                xdotool(screen, {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), typed});
                xdotool(screen, {QStringLiteral("key"), QStringLiteral("Return")});
                eventuallyOrLooked(chosen, 10);
            }
            ASSERT_TRUE(chosen()) << picker.toStdString() << ": " << inSheet(launch, picker).value("text").toString().toStdString();
        }
        ASSERT_TRUE(eventually([&] { return inSheet(launch, QStringLiteral("managed.launch.prompt")).value("enabled").toBool(); }))
            << "the sheet never took an account and a project";
    }

    // ---- terminals on the test's private tmux socket folder -----------------------------------

    QString terminalSockets() const { return home.path("sockets"); }

    // The desk's environment for terminals: its tmux servers in the test's folder, and a plain shell
    // (the desk's user may have no login shell).
    QProcessEnvironment terminalEnvironment() const
    {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PELORIN_TEST_TERMINAL_SOCKETS"), terminalSockets());
        environment.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/sh"));
        environment.insert(QStringLiteral("ENV"), QString());
        environment.insert(QStringLiteral("PS1"), QStringLiteral("$ "));
        return environment;
    }

    // The private server's socket the desk made, once it has.
    QString terminalSocket() const
    {
        const QStringList found = QDir(terminalSockets())
                                      .entryList({QStringLiteral("c-*.sock")}, QDir::System | QDir::Files | QDir::Hidden);
        return found.isEmpty() ? QString() : QDir(terminalSockets()).filePath(found.first());
    }

    // tmux on the desk's private server, as the desk's user; its output, or none when it failed.
    std::optional<QString> tmux(const QStringList& arguments) const
    {
        QProcess process;
        process.setProgram(QStringLiteral("tmux"));
        process.setArguments(QStringList{QStringLiteral("-S"), terminalSocket()} + arguments);
        process.setProcessEnvironment(home.environment(QStringLiteral("offscreen")));
        user.apply(process);
        process.start();
        ProgramStart run(process, QStringLiteral("tmux"), ProgramStart::bound, &deskTurns);
        if (!run.ended()) {
            ADD_FAILURE() << run.failure(QStringLiteral("tmux never answered")).toStdString();
            return std::nullopt;
        }
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return std::nullopt;
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    QStringList tmuxSessions() const
    {
        const auto listed = tmux({QStringLiteral("list-sessions"), QStringLiteral("-F"), QStringLiteral("#{session_name}")});
        return listed ? listed->split(u'\n', Qt::SkipEmptyParts) : QStringList();
    }

    // Whether a session's screen or history holds a line that is exactly `line`.
    bool tmuxShowsLine(const QString& session, const QString& line) const
    {
        const auto captured = tmux({QStringLiteral("capture-pane"), QStringLiteral("-p"), QStringLiteral("-S"),
                                    QStringLiteral("-"), QStringLiteral("-t"), u'=' + session + u':'});
        if (!captured)
            return false;
        return std::ranges::any_of(captured->split(u'\n'), [&](const QString& shown) { return shown.trimmed() == line; });
    }

    // ---- a notification service on the desk's own bus ----------------------------------------

    // Started as the desk's user on the keyring's bus (after openHome or pair), once it said it is ready.
    void serveNotifications()
    {
        ASSERT_TRUE(keyring) << "open the home first";
        notifications = std::make_unique<QProcess>();
        QProcessEnvironment environment = home.environment(QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), keyring->busAddress());
        for (const char* sanitizer : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
            if (qEnvironmentVariableIsSet(sanitizer))
                environment.insert(QString::fromLatin1(sanitizer), qEnvironmentVariable(sanitizer));
        }
        notifications->setProcessEnvironment(environment);
        notifications->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        user.apply(*notifications);
        notifications->start(QStringLiteral(PELORIN_FAKE_NOTIFICATION_SERVER), {keyring->busAddress()});
        ProgramStart started(*notifications, QStringLiteral("the notification service"));
        ASSERT_TRUE(started.started()) << started.failure(QStringLiteral("no notification service ran")).toStdString();
        std::optional<QByteArray> ready;
        ASSERT_TRUE(eventually([&] { return (ready = noticeLine()).has_value(); }));
        ASSERT_EQ(*ready, QByteArray("ready"));
    }

    // The service's next line: "ready", then one JSON object for each notice posted.
    std::optional<QByteArray> noticeLine()
    {
        notifications->waitForReadyRead(0);
        if (!notifications->canReadLine())
            return std::nullopt;
        return notifications->readLine().trimmed();
    }

    std::unique_ptr<QProcess> notifications;

    // The runtime operations of `action` the gateway was sent, posts of one id counted each time.
    static int posted(const QString& action)
    {
        int count = 0;
        for (const QJsonValue entry : gateway->requests()) {
            const QJsonObject request = entry.toObject();
            if (request.value("method").toString() == QStringLiteral("POST") &&
                QUrl(request.value("url").toString()).path() == QStringLiteral("/v1/runtime/operations") &&
                QJsonDocument::fromJson(request.value("body").toString().toUtf8()).object().value("action").toString() ==
                    action)
                ++count;
        }
        return count;
    }
};

// One look of a window through its probe: each shown widget's name, class and place, and which
// one holds the keyboard.
struct Look {
    struct Part {
        QString name;
        QString className;
        QRect area;
        bool ringed = false;  // shows that it holds the keyboard
    };
    std::vector<Part> parts;
    std::optional<Part> focused;
    QRect window;  // the window's own rectangle, where its parts are seen

    explicit Look(const QJsonObject& window)
        : window(0, 0, window.value("size").toArray().at(0).toInt(), window.value("size").toArray().at(1).toInt())
    {
        for (const QJsonValue value : window.value("widgets").toArray()) {
            const QJsonObject widget = value.toObject();
            const QJsonArray area = widget.value("geometry").toArray();
            Part part{widget.value("name").toString(), widget.value("class").toString(),
                      QRect(area[0].toInt(), area[1].toInt(), area[2].toInt(), area[3].toInt()),
                      widget.value("ringed").toBool()};
            if (widget.value("focused").toBool())
                focused = part;
            parts.push_back(std::move(part));
        }
    }
    std::optional<QRect> areaOf(const QString& name) const
    {
        for (const Part& part : parts)
            if (part.name == name)
                return part.area;
        return std::nullopt;
    }
};

// Whether `next` comes after `previous` in reading order: below it, or on its row to its right.
inline bool readsAfter(const QRect& previous, const QRect& next)
{
    if (next.top() >= previous.center().y())
        return true;
    if (previous.top() >= next.center().y())
        return false;
    return next.left() > previous.left();
}

} // namespace pelorin::test::live
