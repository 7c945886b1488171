/*
 * Checks how cloud run reports are decoded and how a run is put into words for the user. The first
 * tests cover the models: forgiving members, the few that are required, and the round trip through
 * encode. The rest feed decoded runs, counts, failures and date texts to the presentation
 * functions and compare the exact wording or instant. Most runs come from one helper that supplies
 * the request, so a case only states the members it is about.
 */
#include "client/models/CloudRuns.h"
#include "client/models/CloudRunsPresentation.h"

#include <gtest/gtest.h>

#include <QJsonObject>

namespace pelorin {
namespace {

namespace P = CloudRunsPresentation;

// Decodes a run from a fixed request plus the given members. The members follow a comma, so they
// must not be empty; callers with nothing to say pass the filler "x":1. The fixed request also
// decides the fallback titles expected further down.
CloudRun runWith(const QByteArray& members)
{
    const auto run = decodeJson<CloudRun>(R"({"request":"req-4f9a2c7e1b",)" + members + "}");
    // ASSERT_TRUE returns without a value and so cannot be used in a function that returns a run.
    // A failed decode is recorded here and the caller goes on with a default run.
    EXPECT_TRUE(run) << run.error().message().toStdString();
    return run ? *run : CloudRun{};
}

TEST(CloudRunsTest, BackendMissingDiffersFromNull)
{
    struct Case {
        const char* member;
        const char* backend;
    };
    // Only a missing backend means "codex-cloud". Null or a value of another type was written but
    // cannot be read, so it becomes "unknown", while a string is kept as it stands, even an empty
    // one.
    const Case cases[] = {
        {R"("x":1)", "codex-cloud"},
        {R"("backend":null)", "unknown"},
        {R"("backend":7)", "unknown"},
        {R"("backend":"github-actions")", "github-actions"},
        {R"("backend":"")", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        EXPECT_EQ(runWith(c.member).backend, c.backend);
    }
}

TEST(CloudRunsTest, RunFieldsReadForgivingly)
{
    const CloudRun bare = runWith(R"("x":1)");
    EXPECT_EQ(bare.state, "unknown");
    EXPECT_EQ(bare.taskId, std::nullopt);
    EXPECT_EQ(bare.modelEvidence, CloudRunModelEvidence{});
    EXPECT_EQ(bare.remote, std::nullopt);

    // Nearly every member here has the wrong type. The state falls back to the text "unknown", the
    // optional members to no value, and none of them fails the run.
    const CloudRun odd = runWith(R"("state":3,"taskId":12,"remoteStatus":null,"requestedModel":["a"],
        "observedModel":false,"modelEvidence":{"source":1,"observedAt":"2026-08-16T09:00:00Z"},
        "remote":{"runId":1.5,"prUrl":"https://example.test/pr/1"},"head":7,"createdAt":{},"updatedAt":[])");
    EXPECT_EQ(odd.state, "unknown");
    EXPECT_EQ(odd.taskId, std::nullopt);
    EXPECT_EQ(odd.remoteStatus, std::nullopt);
    EXPECT_EQ(odd.requestedModel, std::nullopt);
    EXPECT_EQ(odd.observedModel, std::nullopt);
    EXPECT_EQ(odd.head, std::nullopt);
    EXPECT_EQ(odd.createdAt, std::nullopt);
    EXPECT_EQ(odd.updatedAt, std::nullopt);
    // A wrongly typed member is absent on its own; its neighbours stay.
    EXPECT_EQ(odd.modelEvidence, (CloudRunModelEvidence{std::nullopt, "2026-08-16T09:00:00Z"}));
    // A runId of 1.5 is not a whole number and is dropped, yet the address beside it is kept.
    EXPECT_EQ(odd.remote, (CloudRunRemote{std::nullopt, "https://example.test/pr/1", std::nullopt}));

    struct Case {
        const char* members;
        CloudRunModelEvidence evidence;
        std::optional<CloudRunRemote> remote;
    };
    // The two nested objects fall back differently. Evidence is always present, so anything that
    // is not an object gives empty evidence. The remote is optional: a string, number or list
    // gives none, but {} gives a remote that is present with no members set.
    const Case members[] = {
        {R"("modelEvidence":7,"remote":"r-1")", {}, std::nullopt},
        {R"("modelEvidence":null,"remote":12)", {}, std::nullopt},
        {R"("modelEvidence":[],"remote":[])", {}, std::nullopt},
        {R"("remote":{"runId":"12","prUrl":"https://example.test/pr/2","headSha":false})", {},
         CloudRunRemote{std::nullopt, "https://example.test/pr/2", std::nullopt}},
        {R"("remote":{})", {}, CloudRunRemote{}},
    };
    for (const Case& c : members) {
        SCOPED_TRACE(c.members);
        const CloudRun run = runWith(c.members);
        EXPECT_EQ(run.modelEvidence, c.evidence);
        EXPECT_EQ(run.remote, c.remote);
    }

    // The runId is 2^53 + 1, which a double cannot hold; passing through one would give
    // 9007199254740992. The round trip below needs the encoder to keep the last digit as well.
    const CloudRun full = runWith(R"("backend":"codex-cloud","state":"submitted","taskId":"T-12",
        "modelEvidence":{"source":"provider","observedAt":null},"remote":{"runId":9007199254740993,"headSha":"abc"},
        "head":"main","createdAt":"2026-08-16T09:00:00Z")");
    EXPECT_EQ(full.modelEvidence, (CloudRunModelEvidence{"provider", std::nullopt}));
    EXPECT_EQ(full.remote, (CloudRunRemote{9007199254740993LL, std::nullopt, "abc"}));
    EXPECT_EQ(decode<CloudRun>(encode(full).value()).value(), full);
    EXPECT_EQ(full.id(), "req-4f9a2c7e1b");
    // Evidence is always written, with its absent members left out.
    EXPECT_EQ(encode(bare).value().toObject()["modelEvidence"].toObject(), QJsonObject());

    // The request identifies the run; without it the report fails.
    const auto noRequest = decodeJson<CloudRunsReport>(R"({"generatedAt":1,"runs":[{"backend":"codex-cloud"}]})");
    ASSERT_FALSE(noRequest);
    EXPECT_EQ(noRequest.error().path, "runs[0].request");
}

TEST(CloudRunsTest, ReportDirectoryAndUnreadableListFallBack)
{
    struct Case {
        const char* members;
        const char* dir;
        size_t unreadable;
    };
    // One bad entry empties the whole unreadable list: in the third case a.json is complete, but
    // b.json has no reason, so the count is 0 and not 1. A directory that is missing, null or not
    // a string becomes an empty text.
    const Case cases[] = {
        {R"("dir":"/var/receipts","unreadable":[{"file":"a.json","reason":"truncated"}])", "/var/receipts", 1},
        {R"("dir":4,"unreadable":null)", "", 0},
        {R"("unreadable":[{"file":"a.json","reason":"bad"},{"file":"b.json"}])", "", 0},
        {R"("unreadable":"two")", "", 0},
        {R"("unreadable":[{"file":3,"reason":"bad"}])", "", 0},
        {R"("dir":null)", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members);
        const auto report = decodeJson<CloudRunsReport>(QByteArray(R"({"generatedAt":1.5,"runs":[],)") + c.members + "}");
        ASSERT_TRUE(report) << report.error().message().toStdString();
        EXPECT_EQ(report->dir, c.dir);
        EXPECT_EQ(report->unreadable.size(), c.unreadable);
    }
    // These two members have no fallback, so the error names whichever is missing.
    EXPECT_EQ(decodeJson<CloudRunsReport>(R"({"runs":[]})").error().path, "generatedAt");
    EXPECT_EQ(decodeJson<CloudRunsReport>(R"({"generatedAt":1})").error().path, "runs");
}

TEST(CloudRunsTest, Titles)
{
    // The trimmed task id is the title. A blank one counts as missing, and the title then takes
    // the first eight characters of the request, "req-4f9a" out of "req-4f9a2c7e1b"; a shorter
    // request is used whole.
    EXPECT_EQ(P::title(runWith(R"("taskId":"  T-12 ")")), "T-12");
    EXPECT_EQ(P::title(runWith(R"("taskId":"   ")")), "Request req-4f9a");
    EXPECT_EQ(P::title(runWith(R"("x":1)")), "Request req-4f9a");
    EXPECT_EQ(P::title(decodeJson<CloudRun>(R"({"request":"abcde"})").value()), "Request abcde");
    // The rocket is one character but two UTF-16 units in a QString. With seven letters before it,
    // it is the eighth character, and a cut after eight units would leave half of it behind.
    const QString astral = QString::fromUcs4(U"\U0001F680");
    CloudRun rocket;
    rocket.request = QString(7, 'r') + astral + "tail";
    EXPECT_EQ(P::title(rocket), "Request " + QString(7, 'r') + astral);
}

TEST(CloudRunsTest, StatusLines)
{
    struct Case {
        QByteArray members;
        const char8_t* status;
    };
    // The state is matched exactly, so "Submitted" reads as unknown, as does "completed". The
    // provider's status is free text: it is trimmed, underscores become spaces, and a blank one
    // counts as not yet given.
    const Case cases[] = {
        {R"("state":"submitting","remoteStatus":"queued_for_worker")", u8"Sending \u00B7 queued for worker"},
        {R"("state":"submitted","remoteStatus":" in_progress ")", u8"Submitted \u00B7 in progress"},
        {R"("state":"uncertain")", u8"Delivery unconfirmed \u00B7 no provider status yet"},
        {R"("state":"completed","remoteStatus":"  ")", u8"State unknown \u00B7 no provider status yet"},
        {R"("state":"Submitted","remoteStatus":"done")", u8"State unknown \u00B7 done"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members.toStdString());
        EXPECT_EQ(P::statusText(runWith(c.members)), QString::fromUtf8(c.status));
    }
}

TEST(CloudRunsTest, ModelLines)
{
    struct Case {
        QByteArray members;
        const char* model;
    };
    // An observed model counts only when evidence names a source; without it "o3" alone still
    // reads "Model unknown". With evidence, the requested model is mentioned only if it differs
    // from the one that ran. Both names are trimmed first, and blank ones count as missing.
    const Case cases[] = {
        {R"("requestedModel":"gpt-5","observedModel":"gpt-5","modelEvidence":{"source":"provider"})", "ran gpt-5"},
        {R"("requestedModel":"gpt-5","observedModel":"gpt-5")", "asked for gpt-5, model not reported"},
        {R"("requestedModel":" gpt-5 ","observedModel":"o3","modelEvidence":{"source":"provider"})",
         "asked for gpt-5, ran o3"},
        {R"("observedModel":" o3 ","modelEvidence":{"source":"provider"})", "ran o3"},
        {R"("requestedModel":"gpt-5","observedModel":"  ","modelEvidence":{"source":"provider"})",
         "asked for gpt-5, model not reported"},
        {R"("observedModel":"o3")", "Model unknown"},
        {R"("requestedModel":"  ")", "Model unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members.toStdString());
        EXPECT_EQ(P::modelText(runWith(c.members)), c.model);
    }
}

TEST(CloudRunsTest, PullRequestLines)
{
    EXPECT_EQ(P::prText(runWith(R"("remote":{"prUrl":" https://example.test/pr/7 "})")), "PR: https://example.test/pr/7");
    // A blank address, a remote without one and a missing remote all give no line at all, not an
    // empty "PR:".
    EXPECT_EQ(P::prText(runWith(R"("remote":{"prUrl":"  "})")), std::nullopt);
    EXPECT_EQ(P::prText(runWith(R"("remote":{})")), std::nullopt);
    EXPECT_EQ(P::prText(runWith(R"("x":1)")), std::nullopt);
}

TEST(CloudRunsTest, SpokenLabels)
{
    // The warning closes the label for the states submitting and uncertain, where it is not known
    // whether the provider took the run.
    const QString warning = "The provider outcome is unconfirmed. This run is not automatically restarted; check it "
                            "with the cloud provider.";
    const CloudRun sending = runWith(R"("taskId":"T-12","state":"submitting","remoteStatus":"queued_up",
        "remote":{"prUrl":"https://example.test/pr/7"})");
    EXPECT_EQ(P::desktopAccessibilityLabel(sending, "Started 5 minutes ago"),
              QString::fromUtf8(u8"T-12. Codex Cloud. Sending \u00B7 queued up. Started 5 minutes ago. Model unknown. "
                                u8"PR: https://example.test/pr/7. ") +
                  warning);
    // The full comparison also proves what is left out: a completed run gets no warning, and
    // without a pull request the label ends at the model with no trailing full stop.
    const CloudRun done = runWith(R"("taskId":"T-9","state":"completed","backend":"github-actions")");
    EXPECT_EQ(P::desktopAccessibilityLabel(done, "Started today"),
              QString::fromUtf8(u8"T-9. GitHub Actions. State unknown \u00B7 no provider status yet. Started today. "
                                u8"Model unknown"));
    EXPECT_TRUE(P::desktopAccessibilityLabel(runWith(R"("backend":"lambda","state":"uncertain")"), "")
                    .contains(". Backend unknown. "));
    EXPECT_TRUE(P::desktopAccessibilityLabel(runWith(R"("state":"uncertain")"), "").endsWith(warning));
}

TEST(CloudRunsTest, UnreadableCounts)
{
    // Zero and negative counts give no text, so a caller has nothing to show. One receipt takes
    // the singular, and 1000 is written without a group separator.
    EXPECT_EQ(P::unreadableText(0), std::nullopt);
    EXPECT_EQ(P::unreadableText(-3), std::nullopt);
    EXPECT_EQ(P::unreadableText(1), "1 receipt on this computer could not be read.");
    EXPECT_EQ(P::unreadableText(2), "2 receipts on this computer could not be read.");
    EXPECT_EQ(P::unreadableText(1000), "1000 receipts on this computer could not be read.");
}

TEST(CloudRunsTest, ErrorTexts)
{
    // A 404 is taken to mean that the computer does not know the request, so the gateway's own
    // message is replaced. Other failures, including one with no status, keep their message after
    // a fixed prefix.
    EXPECT_EQ(P::errorText(GatewayFailure{404, "", "Not found."}),
              QString::fromUtf8(u8"This computer\u2019s Desk version does not list cloud runs yet; update Pelorin Desk "
                                u8"on it to see them here."));
    EXPECT_EQ(P::errorText(GatewayFailure{500, "", "The computer had a problem."}),
              "Cloud runs could not be read: The computer had a problem.");
    EXPECT_EQ(P::errorText(GatewayFailure{std::nullopt, "", "The computer can't be reached."}),
              "Cloud runs could not be read: The computer can't be reached.");
}

TEST(CloudRunsTest, Dates)
{
    struct Case {
        std::optional<QString> text;
        std::optional<qint64> utcMillis;
    };
    const qint64 base = 1786871520000;  // 2026-08-16T09:12:00Z
    // Accepted texts name the same minute in different ways: 11:12 at +0200 and 08:42 at -0030 are
    // both 09:12 UTC. The fraction is a decimal part of a second, so .25 means 250 ms, and outer
    // white space is ignored. A text without an offset, with a space for the T, with a day the
    // month lacks or with an offset of 25 hours gives no date.
    const Case cases[] = {
        {"2026-08-16T09:12:00Z", base},
        {"2026-08-16T09:12:00.250Z", base + 250},
        {"  2026-08-16T09:12:00.25Z\n", base + 250},
        {"2026-08-16T11:12:00+0200", base},
        {"2026-08-16T11:12:00+02:00", base},
        {"2026-08-16T08:42:00-0030", base},
        {"2026-08-16T09:12:00", std::nullopt},
        {"2026-08-16 09:12:00Z", std::nullopt},
        {"2026-02-30T09:12:00Z", std::nullopt},
        {"2026-08-16T09:12:00+2500", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.value_or("<none>").toStdString());
        const auto parsed = P::date(c.text);
        // Presence is compared first, and fatally, so that the instant is only read when both
        // sides have one.
        ASSERT_EQ(parsed.has_value(), c.utcMillis.has_value());
        if (parsed) {
            EXPECT_EQ(parsed->toMSecsSinceEpoch(), *c.utcMillis);
        }
    }
}

} // namespace
} // namespace pelorin
