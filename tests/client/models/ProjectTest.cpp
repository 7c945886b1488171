/*
 * Checks how projects and registration replies are decoded, and how a failed registration is put
 * into words for the owner. The decoding tests assemble JSON from shared fragments through
 * `projectWith()` and, on failure, compare the dotted path of the offending member. The message
 * tests pass a `GatewayFailure` to `ProjectRegistrationFailure::message()` and expect either the
 * gateway's cleaned text or one fixed sentence.
 */
#include "client/models/Project.h"
#include "client/models/ProjectRegistration.h"

#include <gtest/gtest.h>

#include <QJsonObject>

namespace pelorin {
namespace {

// A bare member without surrounding braces, meant to be spliced into an object. `git` below is a
// complete value and needs its key written in front.
const QByteArray counts = R"("taskCounts":{"todo":3,"doing":1,"done":7,"tested":2})";
const QByteArray git = R"({"branch":"main","dirty":2,"lastCommitAge":3600.5,"lastCommitMsg":"Fix","worktrees":1})";

// Appends `members` to the three fixed ones. The comma is added only if there is something to
// append, since a trailing comma would make the JSON invalid and hide the missing key under test.
QByteArray projectWith(const QByteArray& members)
{
    return R"({"slug":"mobile-app","name":"Mobile App","path":"/srv/mobile-app")" +
           (members.isEmpty() ? QByteArray() : "," + members) + "}";
}

TEST(ProjectTest, PresenceRules)
{
    struct Case {
        QByteArray members;
        const char* failsAt;  // null: decodes
    };
    // A null or absent `git` is fine, but once the object is there, a missing `worktrees` fails
    // the whole project. Counts must be whole numbers: 2.5 is refused, as is the string "2".
    const Case cases[] = {
        {counts, nullptr},
        {counts + R"(,"git":null,"purpose":null)", nullptr},
        {counts + R"(,"git":{"branch":"main","dirty":0,"worktrees":1})", nullptr},
        {counts + R"(,"git":{"branch":"main","dirty":0})", "git.worktrees"},
        {counts + R"(,"git":{"branch":"main","dirty":"2","worktrees":1})", "git.dirty"},
        {counts + R"(,"git":{"branch":"main","dirty":2.5,"worktrees":1})", "git.dirty"},
        {counts + R"(,"stack":7)", "stack"},
        {"", "taskCounts"},
        {R"("taskCounts":{"todo":3,"doing":1,"done":7})", "taskCounts.tested"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members.toStdString());
        const auto project = decodeJson<Project>(projectWith(c.members));
        if (c.failsAt) {
            // Must be fatal, because the error is read on the next line and exists only if
            // decoding failed.
            ASSERT_FALSE(project);
            EXPECT_EQ(project.error().path, c.failsAt);
        } else {
            EXPECT_TRUE(project) << project.error().message().toStdString();
        }
    }
    EXPECT_EQ(decodeJson<Project>(R"({"slug":"a","name":"A",)" + counts + "}").error().path, "path");
}

// Null and absent both end up as no value, and encoding then leaves the key out, so a null that
// was read is not written back.
TEST(ProjectTest, AbsentGitIsLeftOutAndFullProjectsRoundTrip)
{
    const auto bare = decodeJson<Project>(projectWith(counts + R"(,"git":null)"));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->git, std::nullopt);
    EXPECT_EQ(bare->taskCounts, (TaskCounts{3, 1, 7, 2}));
    const QJsonObject written = encode(*bare).value().toObject();
    EXPECT_FALSE(written.contains("git"));
    EXPECT_FALSE(written.contains("purpose"));

    const auto full = decodeJson<Project>(projectWith(counts + R"(,"purpose":"App","stack":"Swift","git":)" + git));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->git, (ProjectGit{"main", 2, 3600.5, "Fix", 1}));
    EXPECT_EQ(decode<Project>(encode(*full).value()).value(), *full);
}

// `created` has no default: null is refused like an absent key. Errors inside the project get the
// prefix `project.`, so the path leads from the outermost object.
TEST(ProjectTest, RegistrationReplyNeedsBothKeys)
{
    const QByteArray project = projectWith(counts);
    EXPECT_EQ(decodeJson<ProjectRegistrationResult>(R"({"created":true,"project":)" + project + "}").value().created,
              true);
    EXPECT_EQ(decodeJson<ProjectRegistrationResult>(R"({"project":)" + project + "}").error().path, "created");
    EXPECT_EQ(decodeJson<ProjectRegistrationResult>(R"({"created":null,"project":)" + project + "}").error().path,
              "created");
    EXPECT_EQ(decodeJson<ProjectRegistrationResult>(R"({"created":false,"project":)" + projectWith("") + "}")
                  .error()
                  .path,
              "project.taskCounts");
}

TEST(ProjectTest, FailureMessages)
{
    const QString fixed = "The project folder could not be added. Check the connection and try again.";
    struct Case {
        std::optional<qint64> status;
        QString body;
        QString expected;
    };
    // The status code itself does not matter, as 409 and 500 give the same text, but without one
    // the body is ignored. Tabs and line breaks become one space each, so `\r\n` leaves two, while
    // other control and direction characters are dropped. If nothing remains, the fixed sentence
    // is used, yet three spaces are kept. At 301 characters the result is 299 plus an ellipsis,
    // 300 in all.
    const Case cases[] = {
        {409, R"({"message":"That folder is outside the allowed roots."})", "That folder is outside the allowed roots."},
        {500, R"({"message":"That folder is outside the allowed roots."})", "That folder is outside the allowed roots."},
        {400, R"({"message":"   "})", "   "},
        {400, R"({"message":""})", fixed},
        {400, R"({"error":"nope"})", fixed},
        {400, R"({"message":4})", fixed},
        {400, R"(["message"])", fixed},
        {400, R"("message")", fixed},
        {502, "Bad gateway", fixed},
        {502, "", fixed},
        // Without an answer (transport, decoding, the sample computer) the body is never looked at.
        {std::nullopt, R"({"message":"quoted anyway?"})", fixed},
        // The gateway's words are plain text of bounded length.
        {400, R"({"message":"Path\tnot\r\nfound\u0007"})", "Path not  found"},
        {400, R"({"message":"\u202Eexe.txt \u2066ok\u2069"})", "exe.txt ok"},
        {400, R"({"message":"\u0000\u001b"})", fixed},
        {400, QStringLiteral(R"({"message":"%1"})").arg(QString(300, 'a')), QString(300, 'a')},
        {400, QStringLiteral(R"({"message":"%1"})").arg(QString(301, 'a')), QString(299, 'a') + QChar(0x2026)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        // The third member, the failure's own sentence, is the same for all rows and must not turn
        // up in the result.
        EXPECT_EQ(ProjectRegistrationFailure::message(GatewayFailure{c.status, c.body, "The computer is offline."}),
                  c.expected);
    }
}

TEST(ProjectTest, CapNeverSplitsACharacter)
{
    // 298 plain characters, then astral ones: the cut would fall between the two halves of one.
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    // An emoji takes two UTF-16 units, so this has 302. Cutting at 299 would keep half of the
    // first emoji; the cut moves back to 298, and the ellipsis makes it 299.
    const QString said = QString(298, 'a') + emoji + emoji;
    const QString shown = ProjectRegistrationFailure::message(
        GatewayFailure{422, QStringLiteral(R"({"message":"%1"})").arg(said), QString()});
    EXPECT_EQ(shown, QString(298, 'a') + QChar(0x2026));
    EXPECT_LE(shown.size(), ProjectRegistrationFailure::messageLimit);
}

} // namespace
} // namespace pelorin
