/*
 * Checks the records behind starting and watching driver runs: decoding and writing of replies,
 * the rule by which an account permits a profile, and the payload built from a run draft. Decoding
 * tests mostly pass a JSON object through two routes and require the same outcome from both. The
 * permit and payload tables each begin with a combination that is accepted and then apply a change
 * per row, so the helpers' default values must keep fitting together. Draft checks run in order,
 * and a draft with two faults gets the message of the earlier check. The last tests cover saving a
 * draft and wording a phase.
 */
#include "client/models/DriverRuntimeRecords.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>

namespace pelorin::driver_records_test {
namespace {

using namespace Qt::StringLiterals;
using Model = DriverAccountCapability::Model;

// Expected refusals of DriverRunDraft::payload. This first one covers several faults, from an
// unknown project to a prompt that is too long, so a row that expects it doesn't show which of
// them was found.
const QString incomplete = "Choose an available profile, registered project and task brief.";
const QString apiBriefing = "API briefings run through scheduled project work. Add or prioritize a project task instead.";
const QString newerApp = "This provider needs a newer app version before you can start work here.";
const QString reviewerOnly = "Only a reviewer can use an implementation source run.";
const QString noSource = "Choose a completed implementation with passing verification from this project.";

// Text that fails to parse gives an empty object instead of an error, so a typing slip in a
// fixture shows up only later, as missing members.
QJsonObject object(const char* text)
{
    return QJsonDocument::fromJson(text).object();
}

// A change to a JSON object: a member set (or removed, with an undefined value).
using Edit = std::pair<const char*, QJsonValue>;

// base is taken by value, so the caller's object stays unchanged. QJsonValue() is null and stores
// a null member; only an undefined value removes the key.
QJsonObject edited(QJsonObject base, std::initializer_list<Edit> edits)
{
    for (const auto& [key, value] : edits) {
        if (value.isUndefined())
            base.remove(QLatin1StringView(key));
        else
            base.insert(QLatin1StringView(key), value);
    }
    return base;
}

// A run that decodes as it stands, with reason, requested, actual and verification left out
// because they are optional.
QJsonObject runJson(std::initializer_list<Edit> edits = {})
{
    return edited(object(R"({"id":"run-1","bootId":"boot-7","projectId":"app","taskId":"T-1","attempt":1,
        "phase":"running","createdAt":1775000000000,"updatedAt":1775000060000,"cancellable":true,
        "identity":{"hostId":"h1","provider":"driver-run","nativeId":"run-1","generation":"boot-7"}})"),
                  edits);
}

// Decodes both ways the codec reads: straight from the text, and from Qt's parse of it.
template <class T>
Expected<T, DecodeError> decodedBothWays(const QJsonObject& json)
{
    // The outcome is compared first, and the records only if both routes succeeded. The result of
    // the second route is returned, so the callers' own checks look at what came from Qt's parse.
    const QByteArray text = QJsonDocument(json).toJson(QJsonDocument::Compact);
    auto fromText = decodeJson<T>(text);
    auto fromValue = decode<T>(QJsonValue(json));
    EXPECT_EQ(bool(fromText), bool(fromValue)) << text.toStdString();
    if (fromText && fromValue) {
        EXPECT_TRUE(*fromText == *fromValue) << text.toStdString();
    }
    return fromValue;
}

TEST(DriverRuntimeRecordsTest, RunsReplyReadsWholeOrNotAtAll)
{
    const QJsonValue undefined = QJsonValue(QJsonValue::Undefined);
    struct Case {
        const char* name;
        QJsonObject secondRun;
        bool reads;
    };
    // A phase outside the known words and extra keys still read. A wrong type in a known member
    // doesn't, even if the member is optional, as reason shows with the number 4.
    const Case cases[] = {
        {"a plain run", runJson(), true},
        {"a phase the desk does not know", runJson({{"phase", "replanning"}}), true},
        {"optional members null", runJson({{"reason", QJsonValue()}, {"requested", QJsonValue()}, {"actual", QJsonValue()}}),
         true},
        {"unknown keys", runJson({{"futureField", QJsonArray{1, 2}}}), true},
        {"attempt as a whole float", runJson({{"attempt", 2.0}}), true},
        {"no identity", runJson({{"identity", undefined}}), false},
        {"attempt as text", runJson({{"attempt", "1"}}), false},
        {"attempt with a fraction", runJson({{"attempt", 1.5}}), false},
        {"cancellable as text", runJson({{"cancellable", "true"}}), false},
        {"phase null", runJson({{"phase", QJsonValue()}}), false},
        {"reason as a number", runJson({{"reason", 4}}), false},
        {"createdAt as text", runJson({{"createdAt", "today"}}), false},
        {"verification without passed", runJson({{"verification", object(R"({"command":"make test"})")}}), false},
        {"actual without billing",
         runJson({{"actual", object(R"({"provider":"codex","accountId":"a","authMode":"chatgpt"})")}}), false},
        {"requested lacking its limits", runJson({{"requested", object(R"({"id":"p","label":"P","role":"r",
            "provider":"codex","accountId":"a","model":"m"})")}}),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The altered run comes second, after a good one: a bad element must refuse the whole
        // list, not just be skipped.
        const auto runs = decodedBothWays<DriverRuntimeRuns>(QJsonObject{{"runs", QJsonArray{runJson(), c.secondRun}}});
        ASSERT_EQ(bool(runs), c.reads);
        if (c.reads) {
            EXPECT_EQ(runs->runs.size(), 2u);
        }
    }
    EXPECT_FALSE(decodedBothWays<DriverRuntimeRuns>(QJsonObject{{"runs", QJsonArray{runJson(), 7}}}));
    EXPECT_FALSE(decodedBothWays<DriverRuntimeRuns>(QJsonObject{}));
}

TEST(DriverRuntimeRecordsTest, FullRunKeepsEveryMemberAndWritesNoNulls)
{
    // actual has no effort although requested has one: the two must be decoded separately, without
    // one filling in the other.
    const QJsonObject json = runJson({
        {"requested", object(R"({"id":"impl-codex","label":"Implementation","role":"implementation","provider":"codex",
            "accountId":"team","model":"gpt-x","effort":"high","timeoutMs":600000,"maxOutputBytes":1048576,
            "maxToolCalls":200})")},
        {"actual", object(R"({"provider":"codex","model":"gpt-x","accountId":"team","authMode":"chatgpt",
            "billing":"subscription","costUsd":0.42,"inputTokens":1200,"outputTokens":800})")},
        {"verification", object(R"({"command":"make test","exitCode":0,"passed":true})")},
        {"reason", "verification_failed"},
    });
    const auto run = decodedBothWays<DriverRuntimeRun>(json);
    ASSERT_TRUE(run) << run.error().message().toStdString();
    EXPECT_EQ(run->requested->effort, "high");
    EXPECT_EQ(run->actual->effort, std::nullopt);
    EXPECT_EQ(run->actual->inputTokens, 1200);
    EXPECT_EQ(run->verification->exitCode, 0);
    EXPECT_EQ(run->identity.provider, "driver-run");

    // Optional members that are unset must be absent from the written object, not null; reading
    // the result back must give an equal run.
    const QJsonObject written = encode(*run).value().toObject();
    EXPECT_FALSE(written.contains("effort") || written["actual"].toObject().contains("effort"));
    EXPECT_FALSE(written["actual"].toObject().contains("threadId"));
    EXPECT_EQ(written["requested"].toObject()["maxOutputBytes"].toInteger(), 1048576);
    EXPECT_EQ(decode<DriverRuntimeRun>(QJsonValue(written)).value(), *run);
}

TEST(DriverRuntimeRecordsTest, OptionsCarryAnyPolicyIncludingNull)
{
    // policy takes JSON of differing shapes, and null is one of its values, not a sign of absence.
    // cooldownUntil is different: null there reads as an empty optional.
    const QJsonObject options = object(R"({"launcher":{"hostId":"h1","provider":"driver-control","nativeId":"driver",
        "generation":"boot-7"},"release":"2026.12.1","projects":[{"projectSlug":"app","policy":null},
        {"projectSlug":"site","policy":{"review":["strict"]}}],"accounts":[{"label":"Team","provider":"codex",
        "accountId":"team","connected":true,"authMode":"chatgpt","models":[{"model":"gpt-x","efforts":["low","high"]}],
        "roles":[],"cooldownUntil":null}],"profiles":[{"profile":{"id":"p1","label":"Impl","role":"implementation",
        "provider":"codex","accountId":"team","model":"gpt-x","timeoutMs":1,"maxOutputBytes":2,"maxToolCalls":3},
        "available":false,"reason":"account_busy"}]})");
    const auto read = decodedBothWays<DriverRuntimeOptions>(options);
    ASSERT_TRUE(read) << read.error().message().toStdString();
    EXPECT_TRUE(read->projects[0].policy.isNull());
    EXPECT_EQ(read->projects[1].id(), "site");
    // An empty list is kept apart from a missing one, because permits reads it as no role allowed.
    EXPECT_EQ(read->accounts[0].roles, std::vector<QString>{});
    EXPECT_EQ(read->accounts[0].cooldownUntil, std::nullopt);
    EXPECT_EQ(read->profiles[0].id(), "p1");
    EXPECT_EQ(decode<DriverRuntimeOptions>(encode(*read).value()).value(), *read);
    // The policy is required even though null is a value of it.
    QJsonObject withoutPolicy = options;
    withoutPolicy["projects"] = QJsonArray{object(R"({"projectSlug":"app"})")};
    EXPECT_FALSE(decodedBothWays<DriverRuntimeOptions>(withoutPolicy));
    QJsonObject wrongFlag = options;
    wrongFlag["profiles"] = QJsonArray{edited(options["profiles"][0].toObject(), {{"available", "yes"}})};
    EXPECT_FALSE(decodedBothWays<DriverRuntimeOptions>(wrongFlag));
}

TEST(DriverRuntimeRecordsTest, OutputAndWatchdogReplies)
{
    const auto output = decodedBothWays<DriverRuntimeOutput>(object(R"({"identity":{"hostId":"h1",
        "provider":"driver-run","nativeId":"run-1","generation":"boot-7"},"chunks":[{"text":"hello "},
        {"text":"[redacted]","sourceRunId":"run-0","textRedaction":{"redacted":true,"kinds":["token"],"length":40}}]})"));
    ASSERT_TRUE(output) << output.error().message().toStdString();
    ASSERT_EQ(output->chunks.size(), 2u);
    EXPECT_EQ(output->chunks[1].sourceRunId, "run-0");
    EXPECT_TRUE(output->chunks[1].textRedaction.has_value());
    // One chunk with null text is enough to refuse the whole output.
    EXPECT_FALSE(decodedBothWays<DriverRuntimeOutput>(object(R"({"identity":{"hostId":"h1","provider":"driver-run",
        "nativeId":"run-1","generation":"boot-7"},"chunks":[{"text":null}]})")));

    const auto idle = decodedBothWays<DriverRuntimeWatchdog>(
        object(R"({"inFlight":null,"uncertainRuns":[],"activeRuns":["run-1"],"blockingRuns":[]})"));
    ASSERT_TRUE(idle);
    EXPECT_EQ(idle->inFlight, std::nullopt);
    EXPECT_EQ(idle->activeRuns, std::vector<QString>{"run-1"});
    EXPECT_FALSE(decodedBothWays<DriverRuntimeWatchdog>(object(R"({"uncertainRuns":[],"activeRuns":[]})")));
    // The three lists are present and well formed, so the refusal comes from inFlight. That it may
    // be null doesn't let a malformed object pass as empty.
    EXPECT_FALSE(decodedBothWays<DriverRuntimeWatchdog>(object(R"({"inFlight":{"runId":"r","startedAt":1,
        "step":"dispatch"},"uncertainRuns":[],"activeRuns":[],"blockingRuns":[]})")));
}

// ---- permits --------------------------------------------------------------------------------------

const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'775'000'000'000, Qt::UTC);

// These defaults fit those of account(): same provider and account id, a model that account lists,
// and no effort. Changing one side alone breaks rows that expect a permit.
DriverProfile profile(const QString& provider = "codex", const QString& role = "implementation")
{
    return {"p1", "Profile", role, provider, "team", "gpt-x", std::nullopt, 600000, 1 << 20, 100};
}

// The three empty optionals leave roles, cool-down and unavailable reason unset, and none of these
// restricts the profile while unset.
DriverAccountCapability account(const QString& provider = "codex", const QString& authMode = "chatgpt")
{
    return {"Team", provider, "team", true, authMode, {Model{"gpt-x", {"low", "high"}}}, std::nullopt, std::nullopt,
            std::nullopt};
}

TEST(DriverRuntimeRecordsTest, AccountsPermitProfiles)
{
    using Change = std::function<void(DriverAccountCapability&, DriverProfile&)>;
    // An API account is permitted in one combination: signed in with an API key, role briefer, and
    // no tool calls. The rows that call this first then spoil a single part of it.
    const auto briefer = [](DriverAccountCapability& a, DriverProfile& p) {
        a = account("openai-api", "api_key");
        p = profile("openai-api", "briefer");
        p.maxToolCalls = 0;
    };
    struct Case {
        const char* name;
        Change change;
        bool permits;
    };
    // Each provider has its own sign-in: codex goes with chatgpt, zorevu with subscription,
    // openai-api with api_key; gemini, outside these, is refused. A cool-down blocks while its end
    // lies after now, so an end at exactly now permits and one a millisecond later refuses.
    // Missing roles allow a role of whatever name, while an empty list allows none. An unavailable
    // reason blocks even as an empty text, since the optional then holds a value.
    const Case cases[] = {
        {"codex with chatgpt", [](auto&, auto&) {}, true},
        {"zorevu with a subscription",
         [](auto& a, auto& p) {
             a = account("zorevu", "subscription");
             p = profile("zorevu");
         },
         true},
        {"zorevu with an API key",
         [](auto& a, auto& p) {
             a = account("zorevu", "api_key");
             p = profile("zorevu");
         },
         false},
        {"codex with an API key", [](auto& a, auto&) { a.authMode = "api_key"; }, false},
        {"API briefer without tools", briefer, true},
        {"API briefer with one tool call",
         [&](auto& a, auto& p) {
             briefer(a, p);
             p.maxToolCalls = 1;
         },
         false},
        {"API account for a reviewer",
         [&](auto& a, auto& p) {
             briefer(a, p);
             p.role = "reviewer";
         },
         false},
        {"API account signed in another way",
         [&](auto& a, auto& p) {
             briefer(a, p);
             a.authMode = "chatgpt";
         },
         false},
        {"a provider the desk does not know",
         [](auto& a, auto& p) {
             a = account("gemini", "chatgpt");
             p = profile("gemini");
         },
         false},
        {"disconnected", [](auto& a, auto&) { a.connected = false; }, false},
        {"an unavailable reason, even empty", [](auto& a, auto&) { a.unavailableReason = ""; }, false},
        {"profile of another provider", [](auto&, auto& p) { p.provider = "zorevu"; }, false},
        {"profile of another account", [](auto&, auto& p) { p.accountId = "Team"; }, false},
        {"cool-down ending now", [](auto& a, auto&) { a.cooldownUntil = 1'775'000'000'000.0; }, true},
        {"cool-down ending 1 ms later", [](auto& a, auto&) { a.cooldownUntil = 1'775'000'000'001.0; }, false},
        {"cool-down long over", [](auto& a, auto&) { a.cooldownUntil = 0.0; }, true},
        {"roles absent", [](auto&, auto& p) { p.role = "anything"; }, true},
        {"roles empty", [](auto& a, auto&) { a.roles = std::vector<QString>{}; }, false},
        {"roles listing the profile's", [](auto& a, auto&) { a.roles = std::vector<QString>{"briefer", "implementation"}; },
         true},
        {"roles without the profile's", [](auto& a, auto&) { a.roles = std::vector<QString>{"reviewer"}; }, false},
        {"empty catalogue", [](auto& a, auto&) { a.models.clear(); }, false},
        {"model missing", [](auto&, auto& p) { p.model = "gpt-y"; }, false},
        {"model differing in case", [](auto&, auto& p) { p.model = "GPT-X"; }, false},
        {"no effort, whatever the entry's efforts",
         [](auto& a, auto&) { a.models = {Model{"gpt-x", {}}}; }, true},
        {"effort listed", [](auto&, auto& p) { p.effort = "high"; }, true},
        {"effort not listed", [](auto&, auto& p) { p.effort = "max"; }, false},
        {"effort only in a later entry of the model",
         [](auto& a, auto& p) {
             // The model has two entries and max stands only in the last, so the search has to go
             // on past the first entry of that name. The gpt-y entry also lists max, but it
             // belongs to another model.
             a.models = {Model{"gpt-x", {"low"}}, Model{"gpt-y", {"max"}}, Model{"gpt-x", {"max"}}};
             p.effort = "max";
         },
         true},
    };
    for (const Case& c : cases) {
        // New copies for each row, so no change carries over to the next.
        DriverAccountCapability a = account();
        DriverProfile p = profile();
        c.change(a, p);
        EXPECT_EQ(a.permits(p, now), c.permits) << c.name;
    }
}

TEST(DriverRuntimeRecordsTest, AccountIdIsNotEscaped)
{
    // The id is provider, bar and account id joined as they are. codex with team|eu and codex|team
    // with eu therefore give the same text, so the id tells accounts apart only while neither part
    // contains a bar.
    DriverAccountCapability a = account("codex");
    a.accountId = "team|eu";
    EXPECT_EQ(a.id(), "codex|team|eu");
    DriverAccountCapability b = account("codex|team");
    b.accountId = "eu";
    EXPECT_EQ(b.id(), a.id());
}

// ---- payload --------------------------------------------------------------------------------------

DriverRuntimeOptions options()
{
    DriverRuntimeOptions o;
    o.launcher = {"h1", "driver-control", "driver", "boot-7"};
    // Null policies don't stop a project from counting as registered.
    o.projects = {{"app", JSONValue()}, {"site", JSONValue()}};
    // The ids added here each lead to their own branch: review needs a source run, brief is an API
    // profile, and future has a provider that payload refuses as unknown.
    DriverProfile reviewer = profile("zorevu", "reviewer");
    reviewer.id = "review";
    DriverProfile briefer = profile("openai-api", "briefer");
    briefer.id = "brief";
    DriverProfile future = profile("gemini");
    future.id = "future";
    DriverProfile busy = profile();
    busy.id = "busy";
    // busy is listed twice, first unavailable and then available, and a draft that picks it is
    // refused: the first entry with an id decides.
    o.profiles = {{profile(), true, std::nullopt},
                  {reviewer, true, std::nullopt},
                  {briefer, true, std::nullopt},
                  {future, true, std::nullopt},
                  {busy, false, QString("account_busy")},
                  {busy, true, std::nullopt}};
    o.release = "2026.12.1";
    return o;
}

// Meets the conditions for a source run: project app, phase completed, requested role
// implementation, exit code 0 and a passed verification. The reviewer rows break them one at a
// time.
DriverRuntimeRun implementation(const QString& id = "impl-1")
{
    DriverRuntimeRun run;
    run.id = id;
    run.bootId = "boot-7";
    run.projectId = "app";
    run.taskId = "T-1";
    run.attempt = 1;
    run.requested = profile();
    run.phase = "completed";
    run.verification = DriverRuntimeRun::Verification{"make test", 0, true};
    run.identity = {"h1", "driver-run", id, "boot-7"};
    return run;
}

DriverRunDraft draft(const QString& profileID = "p1")
{
    return {"app", profileID, "desk-2026-12-17-0930-a1b2", "Fix the login bug.", std::nullopt};
}

// Turns a payload into the one thing the table compares: nothing on success, the message of an
// Unavailable error, or a marker for another kind of error, which matches no expected text and so
// fails the row.
std::optional<QString> refusal(const Expected<JSONValue, RuntimeClientError>& payload)
{
    if (payload)
        return std::nullopt;
    const auto* unavailable = std::get_if<RuntimeClientError::Unavailable>(&payload.error().value);
    return unavailable ? unavailable->message : QString("<another error>");
}

TEST(DriverRuntimeRecordsTest, PayloadChecksInOrder)
{
    using Change = std::function<void(DriverRunDraft&, std::vector<DriverRuntimeRun>&)>;
    // Reviewer and source run have to be set together: a source run without a reviewer is refused,
    // and so is a reviewer without a source run.
    const auto reviewing = [](DriverRunDraft& d, std::vector<DriverRuntimeRun>&) {
        d.profileID = "review";
        d.sourceRunID = "impl-1";
    };
    struct Case {
        const char* name;
        Change change;
        std::optional<QString> refusal;  // none: a payload
    };
    // The prompt limit counts UTF-8 bytes, not characters: 32,768 single-byte, 16,384 two-byte and
    // 8,192 four-byte characters come to 32,768 bytes and pass, and a longer prompt fails. A task
    // id may have 1 to 160 characters, taken from ASCII letters, digits and the signs . _ : and -.
    // A prompt of white space alone counts as empty.
    const Case cases[] = {
        {"a complete draft", [](auto&, auto&) {}, std::nullopt},
        {"a project not registered", [](auto& d, auto&) { d.project = "App"; }, incomplete},
        {"no project", [](auto& d, auto&) { d.project = ""; }, incomplete},
        {"a profile not offered", [](auto& d, auto&) { d.profileID = "p2"; }, incomplete},
        {"a profile whose first entry is unavailable", [](auto& d, auto&) { d.profileID = "busy"; }, incomplete},
        {"task id of 160 characters", [](auto& d, auto&) { d.taskID = QString(160, u'a'); }, std::nullopt},
        {"task id of 161 characters", [](auto& d, auto&) { d.taskID = QString(161, u'a'); }, incomplete},
        {"task id with every allowed sign", [](auto& d, auto&) { d.taskID = "A.z_0:9-"; }, std::nullopt},
        {"empty task id", [](auto& d, auto&) { d.taskID = ""; }, incomplete},
        {"task id with a space", [](auto& d, auto&) { d.taskID = "desk 1"; }, incomplete},
        {"task id with a slash", [](auto& d, auto&) { d.taskID = "desk/1"; }, incomplete},
        {"task id with a letter outside ASCII", [](auto& d, auto&) { d.taskID = u"desk-\u00e9"_s; }, incomplete},
        {"prompt of spaces and line breaks", [](auto& d, auto&) { d.prompt = " \n\t\r\n "; }, incomplete},
        {"empty prompt", [](auto& d, auto&) { d.prompt = ""; }, incomplete},
        {"prompt of 32,768 bytes", [](auto& d, auto&) { d.prompt = QString(32768, u'x'); }, std::nullopt},
        {"prompt of 32,769 bytes", [](auto& d, auto&) { d.prompt = QString(32769, u'x'); }, incomplete},
        {"16,384 two-byte characters", [](auto& d, auto&) { d.prompt = QString(16384, u'\u00e9'); }, std::nullopt},
        {"16,385 two-byte characters", [](auto& d, auto&) { d.prompt = QString(16385, u'\u00e9'); }, incomplete},
        {"8,192 four-byte characters",
         [](auto& d, auto&) { d.prompt = QString(u"\U0001F600"_s).repeated(8192); }, std::nullopt},
        {"8,192 four-byte characters and one more byte",
         [](auto& d, auto&) { d.prompt = QString(u"\U0001F600"_s).repeated(8192) + u'x'; }, incomplete},
        {"prompt with NUL", [](auto& d, auto&) { d.prompt = QString("Fix") + QChar(0) + "it"; }, incomplete},
        {"API profile, otherwise complete", [](auto& d, auto&) { d.profileID = "brief"; }, apiBriefing},
        {"API profile with an empty prompt",
         [](auto& d, auto&) {
             // Two faults at once show the order: the blank prompt is reported, so completeness is
             // checked before the provider.
             d.profileID = "brief";
             d.prompt = " ";
         },
         incomplete},
        {"a provider of a newer app", [](auto& d, auto&) { d.profileID = "future"; }, newerApp},
        {"a source run without a reviewer", [](auto& d, auto&) { d.sourceRunID = "impl-1"; }, reviewerOnly},
        {"a reviewer with a verified implementation", reviewing, std::nullopt},
        {"a reviewer without a source run", [](auto& d, auto&) { d.profileID = "review"; }, noSource},
        {"a reviewer of a run not listed",
         [&](auto& d, auto& runs) {
             reviewing(d, runs);
             runs.clear();
         },
         noSource},
        {"a reviewer of an implementation without exit code",
         [&](auto& d, auto& runs) {
             reviewing(d, runs);
             // A missing exit code is not taken as 0, even though passed is still true.
             runs[0].verification->exitCode.reset();
         },
         noSource},
        {"a reviewer of an implementation exiting 1",
         [&](auto& d, auto& runs) {
             reviewing(d, runs);
             runs[0].verification->exitCode = 1;
         },
         noSource},
        {"a reviewer of a failed verification",
         [&](auto& d, auto& runs) {
             reviewing(d, runs);
             runs[0].verification->passed = false;
         },
         noSource},
        {"a reviewer of an unverified run",
         [&](auto& d, auto& runs) {
             reviewing(d, runs);
             runs[0].verification.reset();
         },
         noSource},
        {"a reviewer of another project's run",
         [&](auto& d, auto& runs) {
             reviewing(d, runs);
             runs[0].projectId = "site";
         },
         noSource},
        {"a reviewer of a running implementation",
         [&](auto& d, auto& runs) {
             reviewing(d, runs);
             runs[0].phase = "running";
         },
         noSource},
        {"a reviewer of a review",
         [&](auto& d, auto& runs) {
             reviewing(d, runs);
             runs[0].requested->role = "reviewer";
         },
         noSource},
        {"a reviewer of a run without its request",
         [&](auto& d, auto& runs) {
             reviewing(d, runs);
             runs[0].requested.reset();
         },
         noSource},
        {"a reviewer whose qualifying run comes later",
         [&](auto& d, auto& runs) {
             // Both runs have the id impl-1; the first failed and the second qualifies. Unlike the
             // profile lookup, the search goes on after an unsuitable match.
             reviewing(d, runs);
             runs[0].phase = "failed";
             runs.push_back(implementation());
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        DriverRunDraft d = draft();
        std::vector<DriverRuntimeRun> runs{implementation()};
        c.change(d, runs);
        // Taken after the change and before the call: payload must leave the draft as it was.
        const DriverRunDraft before = d;
        EXPECT_EQ(refusal(d.payload(options(), runs)), c.refusal) << c.name;
        EXPECT_EQ(d, before) << c.name;
    }
}

TEST(DriverRuntimeRecordsTest, PayloadCarriesTheDraftUnderItsOwnKeys)
{
    DriverRunDraft d = draft();
    // The spaces and line break around the prompt must be sent unchanged; white space matters only
    // to the check for an empty prompt.
    d.prompt = "  Fix the login bug.\n";
    // An empty run list will do here, since this profile is no reviewer and names no source run.
    const auto plain = d.payload(options(), {});
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, JSONValue::objectOf({{"projectSlug", "app"},
                                           {"profileId", "p1"},
                                           {"taskId", "desk-2026-12-17-0930-a1b2"},
                                           {"prompt", "  Fix the login bug.\n"}}));

    d.profileID = "review";
    d.sourceRunID = "impl-1";
    // impl-0 qualifies too, so the payload must name the run the draft asked for, not the first
    // usable one.
    const auto review = d.payload(options(), {implementation("impl-0"), implementation()});
    ASSERT_TRUE(review);
    EXPECT_EQ(review->object()->size(), 5u);
    EXPECT_EQ(*review->member("sourceRunId")->string(), "impl-1");
    // The draft's field is sourceRunID, but the payload key ends in Id; the field's spelling must
    // not carry over.
    EXPECT_EQ(review->member("sourceRunID"), nullptr);
}

TEST(DriverRuntimeRecordsTest, DraftSavesUnderItsOwnKeysAndReadsBack)
{
    DriverRunDraft d = draft();
    d.sourceRunID = "impl-1";
    // Saved keys follow the draft's field names (profileID, project), unlike the payload's
    // profileId and projectSlug, so the two forms aren't interchangeable.
    const QJsonObject saved = encode(d).value().toObject();
    EXPECT_EQ(QStringList(saved.keys()),
              (QStringList{"profileID", "project", "prompt", "sourceRunID", "taskID"}));
    EXPECT_EQ(decodeJson<DriverRunDraft>(QJsonDocument(saved).toJson()).value(), d);
    // A new draft does not fill in for a missing key.
    EXPECT_FALSE(decode<DriverRunDraft>(QJsonValue(edited(saved, {{"prompt", QJsonValue(QJsonValue::Undefined)}}))));
    // An unsent source run is left out, not written as null.
    EXPECT_FALSE(encode(draft()).value().toObject().contains("sourceRunID"));

    const DriverRunDraft fresh = DriverRunDraft::make();
    EXPECT_TRUE(fresh.project.isEmpty() && fresh.profileID.isEmpty() && fresh.prompt.isEmpty());
    EXPECT_EQ(fresh.sourceRunID, std::nullopt);
    // The prefix and a lower-case UUID come to 6 + 36 = 42 characters, letters, digits and hyphens
    // only, so a fresh task id meets the limits that payload sets.
    EXPECT_TRUE(QRegularExpression("^phone-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")
                    .match(fresh.taskID)
                    .hasMatch())
        << fresh.taskID.toStdString();
    EXPECT_NE(DriverRunDraft::make().taskID, fresh.taskID);
}

TEST(DriverRuntimeRecordsTest, PhaseWords)
{
    // Phases are matched exactly: a capital letter, a trailing space, an empty text or an unknown
    // phase gives "In progress", so a phase without an entry still gets a wording.
    const std::pair<const char*, const char*> cases[] = {
        {"accepted", "Waiting to start"},  {"submitted", "Waiting to start"},
        {"connecting", "Connecting"},      {"dispatching", "Starting"},
        {"running", "Running"},            {"verifying", "Checking the result"},
        {"completed", "Finished"},         {"failed", "Failed"},
        {"cancelled", "Cancelled"},        {"uncertain", "Outcome unconfirmed"},
        {"rejected", "Not started"},       {"Running", "In progress"},
        {"running ", "In progress"},       {"", "In progress"},
        {"replanning", "In progress"},
    };
    for (const auto& [phase, words] : cases)
        EXPECT_EQ(DriverRunCopy::phase(phase), words) << phase;
}

} // namespace
} // namespace pelorin::driver_records_test
