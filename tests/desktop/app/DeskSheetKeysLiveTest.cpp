// Return pressed in the fields and option rows of the desk's sheets, as the owner presses it in the
// desk as it ships: each sheet stays open with what was typed, and nothing is sent for it.

#include "tests/desktop/app/LiveDesk.h"
#include "tests/gateway-double/AttentionDocuments.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QUrl>

#include <chrono>
#include <functional>
#include <vector>

namespace pelorin::test::live {
namespace {

class LiveSheetKeysTest : public LiveDeskInputTest {
protected:
    LiveSheetKeysTest() { failurePicture = QStringLiteral("sheet-keys-failed.png"); }

    // The answers the computer was sent for its question.
    static int answersPosted()
    {
        int count = 0;
        for (const QJsonValue entry : gateway->requests()) {
            const QJsonObject request = entry.toObject();
            if (request.value("method").toString() == QStringLiteral("POST") &&
                QUrl(request.value("url").toString()).path() == QStringLiteral("/v1/attention/q-keys/answer"))
                ++count;
        }
        return count;
    }

    static int profileWrites()
    {
        const QJsonObject seen = gateway->control("GET", "/driver");
        return int(seen.value("configPuts").toArray().size() + seen.value("operations").toArray().size());
    }

    std::optional<Seen> startingWith(const QString& prefix) const
    {
        return find([&](const Seen& widget) { return widget.name.startsWith(prefix); });
    }
};

// One row: how the owner opens the sheet, the sheet, the fields Return is pressed in (typed into
// first when `typed` is set; an option row is clicked, which chooses it), and what it may send.
struct Field {
    QString name;
    QString typed;  // empty: the field is only clicked
};

struct Row {
    const char* what;
    std::function<bool(const QString& window)> open;
    QString sheet;
    std::vector<Field> fields;
    std::function<int()> sent;
};

TEST_F(LiveSheetKeysTest, ReturnInASheetsFieldsKeepsTheSheetOpenAndSendsNothing)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
    const Host paired{QUuid::createUuid(), QStringLiteral("Build Box"), gateway->origin(GatewayDouble::Listener::gateway)};
    // A waiting question with options and a private answer, on Today once the dashboard is the owner's.
    const QJsonObject row = attention::waitingQuestion(
        {.id = "q-keys", .title = "The deploy token", .updatedAt = 1775000000000.0, .verifiedAt = std::optional<double>(0)});
    QJsonObject question = attention::choiceQuestion("q-1", "Which token should the deploy use?",
                                                     {{"staging", "The staging token"}, {"prod", "The production token"}});
    question.insert("allowFreeText", true);
    question.insert("isSecret", true);
    gateway->control("POST", "/attention/feed",
                     QJsonObject{{"items", QJsonArray{row}}, {"provenAgo", QJsonObject{{"q-keys", 0}}}});
    gateway->control("POST", "/attention/details",
                     QJsonObject{{"details", QJsonObject{{"q-keys", attention::answerableDetail(
                                                                        row, {question},
                                                                        double(QDateTime::currentMSecsSinceEpoch()) +
                                                                            600'000.0)}}}});
    gateway->control("POST", "/dashboard/access",
                     QJsonObject{{"receipt", QJsonObject{{"hostId", upperUuidText(paired.id)}, {"access", "owner"}}}});
    // A lead that takes messages, for the assistant's sheet.
    gateway->serveMixedSessions({{"runningLead", true}, {"messages", 2}});
    gateway->control("POST", "/managed/sessions", QJsonObject{{"sessions", QJsonArray{}}});
    QString window;
    startPairedDesk(paired, window);
    if (HasFatalFailure())
        return;
    const QString screen = display.display();
    const QString key = upperUuidText(paired.id) + QStringLiteral("|") + paired.baseURL + QStringLiteral("|q-keys|r1");

    const std::vector<Row> rows{
        {"the questions sheet: an option row and the private answer",
         [&](const QString& desk) {
             const QString answer = QStringLiteral("today.question.answer.") + key;
             return eventually([&] { return named(answer).has_value(); }) &&
                    clickUntilOpened(desk, answer, [&] {
                        return inSheet(QStringLiteral("desk.sheet.window"), QStringLiteral("question.privateAnswer"))
                            .value("enabled")
                            .toBool();
                    });
         },
         QStringLiteral("desk.sheet.window"),
         {{QStringLiteral("question.option.choice-0"), {}}, {QStringLiteral("question.privateAnswer"), QStringLiteral("s3cret")}},
         &answersPosted},
        {"the launch sheet: the first message",
         [&](const QString&) {
             keys(QStringLiteral("ctrl+shift+n"));
             if (!eventuallyOrLooked([&] { return sheetNamed(probed(), QStringLiteral("desk.newSessionSheet")).has_value(); }, 30))
                 return false;
             pickLaunchChoices(dialogWindow(QStringLiteral("New Zorevu Session")));
             return !HasFatalFailure();
         },
         QStringLiteral("desk.newSessionSheet"),
         {{QStringLiteral("managed.launch.prompt"), QStringLiteral("Tidy the notes")}},
         [] { return posted(QStringLiteral("session.start")); }},
        {"the automation profile editor: its name",
         [&](const QString& desk) {
             const QString edit = QStringLiteral("driver.profile.edit.impl-codex");
             return clickUntilOpened(desk, QStringLiteral("desk.place.settings"),
                                     [&] { return named(QStringLiteral("settings.section.automation")).has_value(); }) &&
                    clickUntilOpened(desk, QStringLiteral("settings.section.automation"),
                                     [&] { return named(edit).has_value(); }) &&
                    // The profiles stand below the runs: wheeled into view first.
                    clickSeen(desk, {}, edit, QStringLiteral("driver.status")) &&
                    eventuallyOrLooked(
                        [&] {
                            return !inSheet(QStringLiteral("driver.profile.editor"), QStringLiteral("driver.profile.name"))
                                        .isEmpty();
                        }, 20);
         },
         QStringLiteral("driver.profile.editor"),
         {{QStringLiteral("driver.profile.name"), QStringLiteral("Nightly")}},
         &profileWrites},
        {"the assistant's sheet in a narrow window: its composer",
         [&](const QString& desk) {
             xdotool(screen, {QStringLiteral("windowsize"), desk, QStringLiteral("1100"), QStringLiteral("820")});
             if (!eventually([&] { return probed().value("size").toArray().at(0).toInt() == 1100; }))
                 return false;
             keys(QStringLiteral("ctrl+shift+k"));
             return eventually([&] {
                 return inSheet(QStringLiteral("assistant.sheet"), QStringLiteral("conversation.composer"))
                     .value("enabled")
                     .toBool();
             });
         },
         QStringLiteral("assistant.sheet"),
         {{QStringLiteral("conversation.composer"), QStringLiteral("Which tests failed")}},
         [] { return posted(QStringLiteral("lead.send")); }},
    };

    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        focusDeskWindow(screen);
        ASSERT_TRUE(r.open(window)) << "the sheet never opened";
        const int before = r.sent();
        const QString sheet = sheetWindow();
        ASSERT_FALSE(sheet.isEmpty());
        for (const Field& field : r.fields) {
            SCOPED_TRACE(field.name.toStdString());
            ASSERT_TRUE(sheetNamed(probed(), r.sheet).has_value()) << "Return in the field before closed the sheet";
            const QJsonObject widget = settled(r.sheet, field.name);
            ASSERT_FALSE(widget.isEmpty()) << "not in the sheet";
            clickDescribed(screen, sheet, widget);
            if (!field.typed.isEmpty()) {
                keys(QStringLiteral("ctrl+a BackSpace"));
                type(field.typed);
            }
            keys(QStringLiteral("Return"));
            // A key typed after Return reaches the field only once Return was handled: the sheet
            // is still open, and Return did nothing it should not have.
            type(QStringLiteral("z"));
            if (field.typed.isEmpty()) {
                ASSERT_TRUE(eventually([&] { return sheetNamed(probed(), r.sheet).has_value(); }))
                    << "Return closed the sheet";
                continue;
            }
            const int length = int(field.typed.size()) + 1;
            ASSERT_TRUE(eventually(
                [&] {
                    const QJsonObject now = inSheet(r.sheet, field.name);
                    // A private answer reads as its length.
                    return now.value("text").toString().endsWith(QLatin1Char('z')) ||
                           now.value("masked").toInt() == length;
                }))
                << "Return closed the sheet or took the text: "
                << QJsonDocument(inSheet(r.sheet, field.name)).toJson(QJsonDocument::Compact).toStdString();
            EXPECT_TRUE(inSheet(r.sheet, field.name).value("text").toString().startsWith(field.typed) ||
                        inSheet(r.sheet, field.name).value("masked").toInt() == length);
        }
        keepPicture(QStringLiteral("sheet-keys-%1.png").arg(r.sheet));
        EXPECT_EQ(r.sent(), before) << "Return sent something";
        press(sheet, QStringLiteral("Escape"));
        ASSERT_TRUE(eventually([&] { return !sheetNamed(probed(), r.sheet).has_value(); }))
            << "Escape never closed the sheet";
    }
}

} // namespace
} // namespace pelorin::test::live
