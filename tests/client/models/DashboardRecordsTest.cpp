/*
 * Checks the records behind the dashboard in two stages: decoding, which looks at presence and
 * types, and acceptance or validation, which looks at the values of a reply that has already
 * decoded. The JSON builders give sound replies to start from. Decoding tests alter that JSON and
 * compare the error path; the rule tables alter the decoded struct instead and compare a yes or
 * no. The host id a reply is expected from is passed in to the overview, codex and catalogue
 * checks.
 */
#include "client/models/DashboardAcceptance.h"
#include "client/models/DashboardCapacityResponse.h"
#include "client/models/DashboardOverview.h"
#include "client/models/ManagedLaunchOptions.h"
#include "client/models/ProviderCatalog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace pelorin {
namespace {

// The host the replies should come from. Its id contains letters, so toUpper() gives a different
// text, which the cases on exact matching rely on.
const QString receiptHost = QStringLiteral("0f4c1d2e-3a5b-4c6d-8e7f-9a0b1c2d3e4f");
const QString otherHost = QStringLiteral("11111111-2222-4333-8444-555555555555");

QByteArray bytesOf(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// One provider bucket has an empty name, which is a valid key, and the two buckets fill in
// different members, so tokensIn and actualUsd may each be left out. byAccount must be present
// even when it holds nothing.
QJsonObject spendJson()
{
    return QJsonObject{{"schemaVersion", 1},
                       {"status", "available"},
                       {"window", QJsonObject{{"start", 1.7e12}, {"end", 1.7e12 + 86400000}}},
                       {"currency", "USD"},
                       {"source", "usage-log"},
                       {"estimatedUsd", 12.5},
                       {"byProvider", QJsonObject{{"", QJsonObject{{"tokensIn", 10}}},
                                                  {"openai-api", QJsonObject{{"actualUsd", 3.25}}}}},
                       {"byAccount", QJsonObject{}}};
}

// Leaves out capabilities, connections and identity, which have defaults, but keeps an empty
// observations object and reasons list, since those keys are required. Revision 3 and a UUID as id
// also let the computer pass the acceptance rules.
QJsonObject computerJson()
{
    return QJsonObject{{"id", otherHost},
                       {"revision", 3},
                       {"label", "Studio"},
                       {"aliases", QJsonArray{"studio.local"}},
                       {"platform", "linux"},
                       {"machineClass", "vps"},
                       {"disposition", QJsonObject{{"kind", "available"}}},
                       {"capacity", QJsonObject{{"declared", QJsonObject{{"cpuCores", 4}, {"memoryGb", 16}, {"diskGb", 512}}}}},
                       {"observations", QJsonObject{}},
                       {"readiness", QJsonObject{{"eligible", true}, {"reasons", QJsonArray{}}}}};
}

// Decodes and is accepted as it stands, so a test that changes one part can put a refusal down to
// that part. The run has no execution host and no current evidence, a pair that a native run may
// have; work.limited is left out.
QJsonObject overviewJson()
{
    return QJsonObject{
        {"schemaVersion", 1},
        {"generatedAt", 1765000000000.5},
        {"spend", spendJson()},
        {"system", QJsonObject{{"sampleAt", 1765000000000.0},
                               {"scope", "host"},
                               {"cpuCores", 8},
                               {"architecture", "arm64"},
                               {"os", "Linux"},
                               {"osVersion", "6.1"},
                               {"memoryTotalBytes", 17179869184.0},
                               {"memoryUsedBytes", 8589934592.0}}},
        {"computers", QJsonObject{{"status", "available"}, {"rows", QJsonArray{computerJson()}}}},
        {"work", QJsonObject{{"status", "available"},
                             {"rows", QJsonArray{QJsonObject{{"id", "run-1"},
                                                             {"kind", "native-run"},
                                                             {"status", "running"},
                                                             {"sourceAt", 1765000000000.0},
                                                             {"evidenceCurrent", false}}}}}}};
}

// The same reply as a struct, for rules on values JSON cannot carry, such as NaN or infinity, and
// for edits without nested copies.
DashboardOverview decodedOverview()
{
    return decodeJson<DashboardOverview>(bytesOf(overviewJson())).value();
}

TEST(DashboardOverviewTest, DecodesEveryPartAndKeepsWhatItDoesNotRead)
{
    const auto overview = decodeJson<DashboardOverview>(bytesOf(overviewJson()));
    ASSERT_TRUE(overview) << overview.error().message().toStdString();
    EXPECT_EQ(overview->generatedAt, 1765000000000.5);
    // A null QString equals an empty one, so this finds the bucket stored under the key "".
    EXPECT_EQ(overview->spend.byProvider.at(QString()).tokensIn, 10.0);
    EXPECT_EQ(overview->spend.byProvider.at("openai-api").actualUsd, 3.25);
    EXPECT_EQ(overview->spend.actualUsd, std::nullopt);
    ASSERT_TRUE(overview->system);
    EXPECT_EQ(overview->system->cpuCores, 8);
    const ComputeHost& computer = overview->computers.rows.at(0);
    EXPECT_EQ(computer.disposition.kind, "available");
    ASSERT_TRUE(computer.capacity.declared);
    EXPECT_EQ(computer.capacity.declared->cpuCores, 4.0);
    EXPECT_EQ(computer.platform, "linux");
    EXPECT_EQ(computer.aliases, std::vector<QString>{"studio.local"});
    ASSERT_TRUE(overview->work);
    EXPECT_EQ(overview->work->limited, std::nullopt);
    EXPECT_EQ(overview->work->rows.at(0).executionHost, std::nullopt);
}

TEST(DashboardOverviewTest, OptionalPartsMayBeMissingOrNull)
{
    // Missing and null are tried in turn; both must leave the optional parts unset, and such a
    // reply must still be accepted.
    for (const bool asNull : {false, true}) {
        QJsonObject json = overviewJson();
        if (asNull) {
            json["system"] = QJsonValue::Null;
            json["work"] = QJsonValue::Null;
        } else {
            json.remove("system");
            json.remove("work");
        }
        const auto overview = decodeJson<DashboardOverview>(bytesOf(json));
        ASSERT_TRUE(overview) << asNull;
        EXPECT_FALSE(overview->system);
        EXPECT_FALSE(overview->work);
        EXPECT_TRUE(DashboardAcceptance::overview(*overview, receiptHost));
    }
    // Absence stays distinct from false: null reads as unset, while false and true are kept as
    // values.
    for (const QJsonValue& limited : {QJsonValue(QJsonValue::Null), QJsonValue(false), QJsonValue(true)}) {
        QJsonObject json = overviewJson();
        // toObject() returns a copy, so the changed object has to be put back.
        QJsonObject work = json["work"].toObject();
        work["limited"] = limited;
        json["work"] = work;
        const auto overview = decodeJson<DashboardOverview>(bytesOf(json));
        ASSERT_TRUE(overview);
        EXPECT_EQ(overview->work->limited, limited.isNull() ? std::nullopt : std::optional<bool>(limited.toBool()));
    }
}

TEST(DashboardOverviewTest, ABrokenMemberFailsTheWholeReply)
{
    struct Case {
        const char* what;
        std::function<void(QJsonObject&)> change;
        const char* path;
    };
    // The inner lambda copies key and value, as it runs after inSpend has returned.
    const auto inSpend = [](const char* key, QJsonValue value) {
        return [=](QJsonObject& json) {
            QJsonObject spend = json["spend"].toObject();
            spend[key] = value;
            json["spend"] = spend;
        };
    };
    // A path names a map entry by its key, as in spend.byProvider.x, and a list item by its index,
    // as in computers.rows[0].revision. Fractions are refused for schemaVersion and revision
    // instead of being cut to a whole number.
    const std::vector<Case> cases{
        {"version null", [](QJsonObject& j) { j["schemaVersion"] = QJsonValue::Null; }, "schemaVersion"},
        {"version 1.5", [](QJsonObject& j) { j["schemaVersion"] = 1.5; }, "schemaVersion"},
        {"no computers", [](QJsonObject& j) { j.remove("computers"); }, "computers"},
        {"currency a number", inSpend("currency", 840), "spend.currency"},
        {"byAccount missing", [](QJsonObject& j) {
             QJsonObject spend = j["spend"].toObject();
             spend.remove("byAccount");
             j["spend"] = spend;
         }, "spend.byAccount"},
        {"bucket a string", inSpend("byProvider", QJsonObject{{"x", "cheap"}}), "spend.byProvider.x"},
        {"revision 1.5", [](QJsonObject& j) {
             QJsonObject computer = computerJson();
             computer["revision"] = 1.5;
             j["computers"] = QJsonObject{{"status", "available"}, {"rows", QJsonArray{computer}}};
         }, "computers.rows[0].revision"},
        {"row without evidenceCurrent", [](QJsonObject& j) {
             // The rest of the row is complete, so evidenceCurrent is the one member the path can
             // name.
             j["work"] = QJsonObject{{"status", "available"},
                                     {"rows", QJsonArray{QJsonObject{{"id", "r"}, {"kind", "api-run"},
                                                                     {"status", "s"}, {"sourceAt", 1.7e12}}}}};
         }, "work.rows[0].evidenceCurrent"},
    };
    for (const auto& c : cases) {
        QJsonObject json = overviewJson();
        c.change(json);
        const auto overview = decodeJson<DashboardOverview>(bytesOf(json));
        ASSERT_FALSE(overview) << c.what;
        EXPECT_EQ(overview.error().path, c.path) << c.what;
    }
}

TEST(DashboardCapacityTest, DecodesAndNamesAccountsAndWindows)
{
    // Of the two windows, the first has a name and no reset time, the second a reset time and no
    // name. credentialExpiry has a kind but no time.
    const QJsonObject account{{"provider", "codex"},
                              {"accountId", "a1"},
                              {"observedAt", 1.7e12},
                              {"state", "available"},
                              {"reason", "ok"},
                              {"remaining", QJsonArray{QJsonObject{{"window", "5h"}, {"remaining", 40},
                                                                   {"unit", "percent_remaining"}},
                                                       QJsonObject{{"remaining", 2.5}, {"unit", "credits_remaining"},
                                                                   {"resetAt", 1.8e12}}}},
                              {"credentialExpiry", QJsonObject{{"kind", "oauth"}}},
                              {"connected", true},
                              {"authMode", "chatgpt"}};
    const auto capacity = decodeJson<DashboardCapacityResponse>(
        bytesOf(QJsonObject{{"schemaVersion", 1}, {"generatedAt", 1.7e12}, {"accounts", QJsonArray{account}}}));
    ASSERT_TRUE(capacity) << capacity.error().message().toStdString();
    EXPECT_EQ(capacity->partial, std::nullopt);
    const auto& read = capacity->accounts.at(0);
    // Provider and account id are each written with their length in front: codex has 5 and a1 has
    // 2, giving 5:codex2:a1.
    EXPECT_EQ(read.id(), "5:codex2:a1");
    EXPECT_EQ(read.credentialExpiry->at, std::nullopt);
    EXPECT_EQ(read.remaining.at(0).id(), "5h");
    // A window without a name is identified by its unit.
    EXPECT_EQ(read.remaining.at(1).id(), "credits_remaining");
    EXPECT_EQ(read.remaining.at(1).resetAt, 1.8e12);

    struct Case {
        QString provider, accountId, id;
    };
    // The lengths keep pairs apart that a plain join would confuse: ab with c:d and ab:c with d
    // both join to ab:c:d, but become 2:ab3:c:d and 4:ab:c1:d. Lengths count UTF-8 bytes, not
    // QString units: é takes 2 bytes, so café has 5 where size() gives 4, and the emoji has 4
    // where size() gives 2.
    const std::vector<Case> ids{{"ab", "c:d", "2:ab3:c:d"},
                                {"ab:c", "d", "4:ab:c1:d"},
                                {"", "", "0:0:"},
                                {QStringLiteral("caf\u00e9"), QStringLiteral("\U0001F600"),
                                 QStringLiteral("5:caf\u00e94:\U0001F600")}};
    for (const auto& c : ids) {
        DashboardCapacityAccount named;
        named.provider = c.provider;
        named.accountId = c.accountId;
        EXPECT_EQ(named.id(), c.id);
    }
}

// ---- acceptance ----------------------------------------------------------------------------

DashboardOverview::Work::Row row(const QString& id, const QString& kind = QStringLiteral("native-run"))
{
    // A row that passes the rules for a native run; the members not set here, such as
    // executionHost and taskId, keep their defaults.
    DashboardOverview::Work::Row made;
    made.id = id;
    made.kind = kind;
    made.status = QStringLiteral("running");
    made.sourceAt = 1765000000000.0;
    return made;
}

// The revision is unset by default, as a native run requires; a remote diagnostic must pass one.
DashboardOverview::Work::Row::ExecutionHost executor(const QString& id, std::optional<qint64> revision = {})
{
    return {id, revision, QStringLiteral("Studio")};
}

// The unit may be longer than one QChar, so times counts units and not the length of the result.
// The label limit counts the same way: 80 times e with a combining accent is 160 QChars and still
// passes as 80 characters.
QString repeated(const QString& unit, int times)
{
    QString text;
    for (int i = 0; i < times; ++i)
        text += unit;
    return text;
}

TEST(DashboardAcceptanceTest, OverviewRules)
{
    using Change = std::function<void(DashboardOverview&)>;
    struct Case {
        const char* what;
        Change change;
        bool accepted;
    };
    // The ids are numbered because two rows with one id are refused, which would hide the limit
    // under test.
    const auto rows = [](int count) {
        return [count](DashboardOverview& o) {
            o.work->rows.clear();
            for (int i = 0; i < count; ++i)
                o.work->rows.push_back(row(QStringLiteral("run-%1").arg(i)));
        };
    };
    const auto computers = [](int count) {
        return [count](DashboardOverview& o) {
            // The sample has to be a copy: assign() must not be given a reference to an element of
            // the vector it overwrites. The copies share one id, and 128 of them pass, so ids of
            // computers need not be unique as those of rows must.
            const ComputeHost sample = o.computers.rows.at(0);
            o.computers.rows.assign(count, sample);
        };
    };
    const auto computer = [](std::function<void(ComputeHost&)> change) {
        return [change](DashboardOverview& o) { change(o.computers.rows.at(0)); };
    };
    // Taking a std::function fixes the argument type, so the cases can write auto& for the row.
    const auto firstRow = [](std::function<void(DashboardOverview::Work::Row&)> change) {
        return [change](DashboardOverview& o) { change(o.work->rows.at(0)); };
    };
    // Counts and lengths include their limit: 128 computers, 32 rows, 80 characters of label, 300
    // of row id, 32 of status and 256 of taskId pass, and one more fails. Revisions run from 1 to
    // 1,000,000. The bounds of sourceAt are themselves refused. The currency and the spend status
    // are matched with case. A taskId may be unset but not empty, while an empty projectId or row
    // status passes.
    const std::vector<Case> cases{
        {"as sent", [](DashboardOverview&) {}, true},
        {"version 2", [](DashboardOverview& o) { o.schemaVersion = 2; }, false},
        {"spend version 0", [](DashboardOverview& o) { o.spend.schemaVersion = 0; }, false},
        {"currency usd", [](DashboardOverview& o) { o.spend.currency = "usd"; }, false},
        {"currency EUR", [](DashboardOverview& o) { o.spend.currency = "EUR"; }, false},
        {"spend partial", [](DashboardOverview& o) { o.spend.status = "partial"; }, true},
        {"spend unavailable", [](DashboardOverview& o) { o.spend.status = "unavailable"; }, true},
        {"spend Available", [](DashboardOverview& o) { o.spend.status = "Available"; }, false},
        {"computers unreadable", [](DashboardOverview& o) { o.computers.status = "failed"; }, true},
        {"128 computers", computers(128), true},
        {"129 computers", computers(129), false},
        {"no computers", computers(0), true},
        {"revision 0", computer([](ComputeHost& h) { h.revision = 0; }), false},
        {"revision 1", computer([](ComputeHost& h) { h.revision = 1; }), true},
        {"revision 1,000,000", computer([](ComputeHost& h) { h.revision = 1'000'000; }), true},
        {"revision 1,000,001", computer([](ComputeHost& h) { h.revision = 1'000'001; }), false},
        {"id upper case", computer([](ComputeHost& h) { h.id = h.id.toUpper(); }), true},
        {"id in braces", computer([](ComputeHost& h) { h.id = "{" + h.id + "}"; }), false},
        {"id not a uuid", computer([](ComputeHost& h) { h.id = "studio"; }), false},
        {"label empty", computer([](ComputeHost& h) { h.label.clear(); }), false},
        {"label 80", computer([](ComputeHost& h) { h.label = repeated("a", 80); }), true},
        {"label 81", computer([](ComputeHost& h) { h.label = repeated("a", 81); }), false},
        {"label 80 composed characters",
         computer([](ComputeHost& h) { h.label = repeated(QStringLiteral("e\u0301"), 80); }), true},
        {"disposition reserved", computer([](ComputeHost& h) { h.disposition.kind = "reserved"; }), true},
        {"disposition excluded", computer([](ComputeHost& h) { h.disposition.kind = "excluded"; }), true},
        {"disposition retired", computer([](ComputeHost& h) { h.disposition.kind = "retired"; }), false},
        {"32 rows", rows(32), true},
        {"33 rows", rows(33), false},
        {"same id twice", [](DashboardOverview& o) { o.work->rows = {row("a"), row("a")}; }, false},
        {"work partial", [](DashboardOverview& o) { o.work->status = "partial"; }, true},
        {"work broken", [](DashboardOverview& o) { o.work->status = "broken"; }, false},
        {"sourceAt 946,684,800,000", firstRow([](auto& r) { r.sourceAt = 946'684'800'000.0; }), false},
        {"sourceAt a fraction above", firstRow([](auto& r) { r.sourceAt = 946'684'800'000.001; }), true},
        {"sourceAt just below the end", firstRow([](auto& r) { r.sourceAt = 8'639'999'999'999'999.0; }), true},
        {"sourceAt 8,640,000,000,000,000", firstRow([](auto& r) { r.sourceAt = 8'640'000'000'000'000.0; }), false},
        {"sourceAt not a number", firstRow([](auto& r) { r.sourceAt = std::nan(""); }), false},
        {"sourceAt infinite",
         firstRow([](auto& r) { r.sourceAt = std::numeric_limits<double>::infinity(); }), false},
        {"row id 300", firstRow([](auto& r) { r.id = repeated("x", 300); }), true},
        {"row id 301", firstRow([](auto& r) { r.id = repeated("x", 301); }), false},
        {"row id empty", firstRow([](auto& r) { r.id.clear(); }), false},
        {"status 32", firstRow([](auto& r) { r.status = repeated("s", 32); }), true},
        {"status 33", firstRow([](auto& r) { r.status = repeated("s", 33); }), false},
        {"status empty", firstRow([](auto& r) { r.status.clear(); }), true},
        {"taskId empty", firstRow([](auto& r) { r.taskId = QString(); }), false},
        {"taskId 256", firstRow([](auto& r) { r.taskId = repeated("t", 256); }), true},
        {"taskId 257", firstRow([](auto& r) { r.taskId = repeated("t", 257); }), false},
        {"projectId empty", firstRow([](auto& r) { r.projectId = QString(); }), true},
        {"unknown kind", firstRow([](auto& r) { r.kind = "cloud-run"; }), false},
        {"native run here", firstRow([](auto& r) { r.executionHost = executor(receiptHost); }), true},
        {"native run here, evidence current", firstRow([](auto& r) {
             // A native run may claim current evidence only with an execution host, and that host
             // must be receiptHost. The cases below refuse another host, a revision on the host,
             // and a claim without a host.
             r.executionHost = executor(receiptHost);
             r.evidenceCurrent = true;
         }), true},
        {"native run elsewhere", firstRow([](auto& r) { r.executionHost = executor(otherHost); }), false},
        {"native run with a revision", firstRow([](auto& r) { r.executionHost = executor(receiptHost, 2); }), false},
        {"native run, evidence current, no host", firstRow([](auto& r) { r.evidenceCurrent = true; }), false},
        {"remote diagnostic without host", firstRow([](auto& r) { r.kind = "remote-diagnostic"; }), true},
        {"remote diagnostic without host, evidence current", firstRow([](auto& r) {
             // Without a host, a remote diagnostic is accepted as long as it does not claim
             // current evidence.
             r.kind = "remote-diagnostic";
             r.evidenceCurrent = true;
         }), false},
        {"remote diagnostic with revision", firstRow([](auto& r) {
             // The host need not be receiptHost here, and 1,000,000 is the highest revision
             // allowed.
             r.kind = "remote-diagnostic";
             r.executionHost = executor(otherHost, 1'000'000);
             r.evidenceCurrent = true;
         }), true},
        {"remote diagnostic without revision", firstRow([](auto& r) {
             // The opposite of a native run, which must not have a revision: here the executor
             // needs one.
             r.kind = "remote-diagnostic";
             r.executionHost = executor(otherHost);
         }), false},
        {"remote diagnostic revision 1,000,001", firstRow([](auto& r) {
             r.kind = "remote-diagnostic";
             r.executionHost = executor(otherHost, 1'000'001);
         }), false},
        {"executor label empty", firstRow([](auto& r) {
             r.kind = "remote-diagnostic";
             r.executionHost = executor(otherHost, 1);
             r.executionHost->label.clear();
         }), false},
        {"executor id not a uuid", firstRow([](auto& r) {
             r.kind = "remote-diagnostic";
             r.executionHost = executor("studio", 1);
         }), false},
        {"api run", firstRow([](auto& r) { r.kind = "api-run"; }), true},
        {"api run, evidence current", firstRow([](auto& r) {
             // An api-run may have neither current evidence nor, as the next case shows, an
             // execution host, even one that a remote diagnostic could use.
             r.kind = "api-run";
             r.evidenceCurrent = true;
         }), false},
        {"api run with a host", firstRow([](auto& r) {
             r.kind = "api-run";
             r.executionHost = executor(otherHost, 1);
         }), false},
    };
    // Each case gets its own overview, so changes do not add up, and EXPECT lets the remaining
    // cases run after a failure.
    for (const auto& c : cases) {
        DashboardOverview overview = decodedOverview();
        c.change(overview);
        EXPECT_EQ(DashboardAcceptance::overview(overview, receiptHost), c.accepted) << c.what;
    }
}

TEST(DashboardAcceptanceTest, CapacityAndCodexRules)
{
    DashboardCapacityResponse capacity;
    capacity.schemaVersion = 1;
    // resize() adds default accounts, and 256 of them pass, so the rule covers the version and the
    // number of accounts but does not ask for a filled-in provider or id.
    capacity.accounts.resize(256);
    EXPECT_TRUE(DashboardAcceptance::capacity(capacity));
    capacity.accounts.resize(257);
    EXPECT_FALSE(DashboardAcceptance::capacity(capacity));
    capacity.accounts.clear();
    capacity.schemaVersion = 2;
    EXPECT_FALSE(DashboardAcceptance::capacity(capacity));

    CodexAccountsResponse codex;
    codex.protocolVersion = 1;
    codex.hostId = receiptHost;
    EXPECT_TRUE(DashboardAcceptance::codex(codex, receiptHost));
    // The same id in capitals is refused, so the comparison goes by case.
    EXPECT_FALSE(DashboardAcceptance::codex(codex, receiptHost.toUpper()));
    EXPECT_FALSE(DashboardAcceptance::codex(codex, otherHost));
    codex.protocolVersion = 2;
    EXPECT_FALSE(DashboardAcceptance::codex(codex, receiptHost));
}

TEST(DashboardTimeTest, OnlyTimesBetweenTheBoundsCount)
{
    // An unset time is not valid, and the bounds themselves are outside the range: 946,684,800,000
    // fails and 946,684,800,001 passes. The call takes a plain double as well as an optional.
    EXPECT_FALSE(dashboardTimeIsValid(std::nullopt));
    EXPECT_FALSE(dashboardTimeIsValid(946'684'800'000.0));
    EXPECT_TRUE(dashboardTimeIsValid(std::optional<double>(946'684'800'001.0)));
    EXPECT_FALSE(dashboardTimeIsValid(-1.0));
    EXPECT_FALSE(dashboardTimeIsValid(8'640'000'000'000'000.0));
    EXPECT_FALSE(dashboardTimeIsValid(-std::numeric_limits<double>::infinity()));
}

// ---- launch options and provider catalogue -------------------------------------------------

TEST(ManagedLaunchOptionsTest, AccountModelsAbsentAreNotEmpty)
{
    // The three accounts leave models out, send it empty and send null. Left out and null both
    // read as unset, while [] gives an empty list, so code using the result can tell "not stated"
    // from "none". The unknown key is ignored.
    const auto options = decodeJson<ManagedLaunchOptions>(QByteArray(
        R"({"accounts":[{"name":"main"},{"name":"side","models":[]},{"name":"x","models":null}],
            "projects":[{"slug":"desk","name":"Desk"}],"models":["z-1"],"modelSelection":"auto",
            "zorevuResetsAt":1765000000000.5,"unknown":true})"));
    ASSERT_TRUE(options) << options.error().message().toStdString();
    EXPECT_EQ(options->accounts.at(0).models, std::nullopt);
    EXPECT_EQ(options->accounts.at(1).models, std::vector<QString>{});
    EXPECT_EQ(options->accounts.at(2).models, std::nullopt);
    EXPECT_EQ(options->projects.at(0), (ManagedLaunchOptions::Project{"desk", "Desk"}));
    EXPECT_EQ(options->zorevuSetup, std::nullopt);
    EXPECT_EQ(options->zorevuResetsAt, 1765000000000.5);

    const auto noSelection = decodeJson<ManagedLaunchOptions>(
        QByteArray(R"({"accounts":[],"projects":[{"slug":"desk"}],"models":[],"modelSelection":"auto"})"));
    ASSERT_FALSE(noSelection);
    EXPECT_EQ(noSelection.error().path, "projects[0].name");
}

// The version is sent as null and the quota has a status alone, so both forms of absence appear.
// The empty capabilities object must stay, as leaving the key out is an error.
QJsonObject accountJson(const QString& id)
{
    return QJsonObject{{"id", id},
                       {"provider", "codex"},
                       {"label", "Work"},
                       {"installation", QJsonObject{{"status", "installed"}, {"version", QJsonValue::Null}}},
                       {"login", QJsonObject{{"status", "ready"}}},
                       {"funding", "subscription"},
                       {"execution", QJsonObject{{"status", "ready"}, {"reason", "owned_acp_session_verified"}}},
                       {"quota", QJsonObject{{"status", "unknown"}}},
                       {"capabilities", QJsonObject{}}};
}

// Has just the members that are kept, so an entry written back can be compared with this object as
// a whole.
QJsonObject entryJson(const QString& id)
{
    return QJsonObject{{"id", id},         {"name", id},          {"route", "/" + id},
                       {"adapter", "acp-v1"}, {"officialDocs", "docs"}, {"notes", ""}};
}

// The host id appears at the top and in the launcher, and both must match for validation. The
// first account and the first entry share the id codex, which is allowed because ids are checked
// within each list. The empty nativeId is allowed too.
QJsonObject catalogueJson()
{
    return QJsonObject{{"protocolVersion", 1},
                       {"hostId", receiptHost},
                       {"launcher", QJsonObject{{"hostId", receiptHost},
                                                {"provider", "acp-launcher"},
                                                {"nativeId", ""},
                                                {"generation", "g1"}}},
                       {"catalog", QJsonArray{entryJson("codex"), entryJson("zorevu")}},
                       {"accounts", QJsonArray{accountJson("codex"), accountJson("acc-2")}}};
}

TEST(ProviderCatalogTest, DecodesWholeOrNotAtAll)
{
    const auto catalogue = decodeJson<ProviderCatalogResponse>(bytesOf(catalogueJson()));
    ASSERT_TRUE(catalogue) << catalogue.error().message().toStdString();
    EXPECT_EQ(catalogue->accounts.at(0).installation.version, std::nullopt);
    EXPECT_TRUE(catalogue->accounts.at(0).capabilities.empty());
    EXPECT_EQ(catalogue->accounts.at(0).quota.remaining, std::nullopt);

    struct Case {
        const char* what;
        std::function<void(QJsonObject&)> change;
        const char* path;
    };
    const std::vector<Case> cases{
        {"version as text", [](QJsonObject& j) { j["protocolVersion"] = "1"; }, "protocolVersion"},
        {"no capabilities", [](QJsonObject& j) {
             // A sound account comes first, so the index 1 in the path shows which one failed.
             QJsonObject account = accountJson("a");
             account.remove("capabilities");
             j["accounts"] = QJsonArray{accountJson("b"), account};
         }, "accounts[1].capabilities"},
        {"quota without status", [](QJsonObject& j) {
             QJsonObject account = accountJson("a");
             account["quota"] = QJsonObject{{"remaining", 3}};
             j["accounts"] = QJsonArray{account};
         }, "accounts[0].quota.status"},
    };
    for (const auto& c : cases) {
        QJsonObject json = catalogueJson();
        c.change(json);
        const auto broken = decodeJson<ProviderCatalogResponse>(bytesOf(json));
        ASSERT_FALSE(broken) << c.what;
        EXPECT_EQ(broken.error().path, c.path) << c.what;
    }
}

TEST(ProviderCatalogTest, UnknownKeysDroppedAndAbsentOptionalsLeftOut)
{
    // Unknown keys are added at several depths, from the reply itself down to a single capability,
    // so the test shows each of those levels dropping them.
    QJsonObject json = catalogueJson();
    json["protocolVersion"] = 2;  // a later version still reads; only validation refuses it
    json["servedBy"] = "gateway 9";
    QJsonObject launcher = json["launcher"].toObject();
    launcher["pid"] = 42;
    json["launcher"] = launcher;
    QJsonObject account = accountJson("codex");
    // The null resetAt must read like a missing one and later must vanish, which leaves the status
    // alone.
    account["quota"] = QJsonObject{{"status", "known"}, {"resetAt", QJsonValue::Null}, {"later", true}};
    account["capabilities"] = QJsonObject{{"images", QJsonObject{{"status", "available"}, {"reason", ""}, {"x", 1}}}};
    QJsonObject entry = entryJson("codex");
    entry["icon"] = "codex.png";
    json["catalog"] = QJsonArray{entry};
    json["accounts"] = QJsonArray{account};

    const auto catalogue = decodeJson<ProviderCatalogResponse>(bytesOf(json));
    ASSERT_TRUE(catalogue) << catalogue.error().message().toStdString();
    EXPECT_EQ(catalogue->protocolVersion, 2);
    EXPECT_EQ(catalogue->accounts.at(0).quota, (ProviderAccount::Quota{"known", {}, {}, {}, {}}));
    EXPECT_EQ(catalogue->accounts.at(0).capabilities.at("images"), (ProviderAccount::Capability{"available", ""}));

    // Writing starts from the decoded structs, so keys that were dropped cannot come back, and
    // unset optionals are left out instead of being written as null.
    QJsonObject written = encode(*catalogue).value().toObject();
    EXPECT_FALSE(written.contains("servedBy"));
    // keys() returns the names sorted, hence the alphabetical list; pid is gone.
    EXPECT_EQ(written["launcher"].toObject().keys(), (QStringList{"generation", "hostId", "nativeId", "provider"}));
    EXPECT_EQ(written["catalog"].toArray().at(0).toObject(), entryJson("codex"));
    const QJsonObject writtenAccount = written["accounts"].toArray().at(0).toObject();
    EXPECT_EQ(writtenAccount["quota"].toObject(), (QJsonObject{{"status", "known"}}));
    EXPECT_EQ(writtenAccount["installation"].toObject(), (QJsonObject{{"status", "installed"}}));
    EXPECT_EQ(writtenAccount["login"].toObject(), (QJsonObject{{"status", "ready"}}));
    // An empty reason is a value and is kept, unlike an unset optional.
    EXPECT_EQ(writtenAccount["capabilities"].toObject(),
              (QJsonObject{{"images", QJsonObject{{"status", "available"}, {"reason", ""}}}}));
    // The host matches, so the version is the cause of this refusal. The error is the same as for
    // a wrong host.
    EXPECT_EQ(catalogue->validate(receiptHost), RuntimeClientError::wrongIdentity());
}

TEST(ProviderCatalogTest, ValidateChecksVersionHostLauncherAndIds)
{
    using Change = std::function<void(ProviderCatalogResponse&)>;
    struct Case {
        const char* what;
        Change change;
        std::optional<QString> expected;
        bool fit;
    };
    // Validation needs an expected host, so having none is a refusal and not a pass. Host ids and
    // the launcher's provider are matched with case. The launcher must have a generation, but its
    // nativeId may be empty. An id may not appear twice within the accounts or within the catalog.
    const std::vector<Case> cases{
        {"sound", [](auto&) {}, receiptHost, true},
        {"no expected host", [](auto&) {}, std::nullopt, false},
        {"version 2", [](auto& c) { c.protocolVersion = 2; }, receiptHost, false},
        {"host in capitals", [](auto&) {}, receiptHost.toUpper(), false},
        {"another host", [](auto&) {}, otherHost, false},
        {"launcher of another host", [](auto& c) { c.launcher.hostId = otherHost; }, receiptHost, false},
        {"launcher in capitals", [](auto& c) { c.launcher.provider = "ACP-LAUNCHER"; }, receiptHost, false},
        {"launcher without generation", [](auto& c) { c.launcher.generation.clear(); }, receiptHost, false},
        {"launcher without native id", [](auto& c) { c.launcher.nativeId.clear(); }, receiptHost, true},
        {"empty lists", [](auto& c) {
             // Validation asks for no minimum number of entries or accounts, so empty lists pass.
             c.catalog.clear();
             c.accounts.clear();
         }, receiptHost, true},
        {"two accounts with one id", [](auto& c) { c.accounts.at(1).id = c.accounts.at(0).id; }, receiptHost, false},
        {"two entries with one id", [](auto& c) { c.catalog.at(1).id = c.catalog.at(0).id; }, receiptHost, false},
        {"ids equal once composed", [](auto& c) {
             // The two ids differ in code units, é as one against e plus a combining accent, but
             // are the same text once composed, so they count as duplicates.
             c.accounts.at(0).id = QStringLiteral("caf\u00e9");
             c.accounts.at(1).id = QStringLiteral("cafe\u0301");
         }, receiptHost, false},
        {"host equal once composed", [](auto& c) {
             // The same rule works in favour of the reply here: the launcher spells é with two
             // code units, yet its id still counts as equal to the top-level and the expected one.
             c.hostId = QStringLiteral("caf\u00e9");
             c.launcher.hostId = QStringLiteral("cafe\u0301");
         }, QStringLiteral("caf\u00e9"), true},
    };
    // Decoded once and copied for each case, so a change stays within its case.
    const ProviderCatalogResponse sound = decodeJson<ProviderCatalogResponse>(bytesOf(catalogueJson())).value();
    ASSERT_EQ(sound.accounts.at(0).id, sound.catalog.at(0).id);  // an account may share an entry's id
    for (const auto& c : cases) {
        ProviderCatalogResponse catalogue = sound;
        c.change(catalogue);
        const auto error = catalogue.validate(c.expected);
        EXPECT_EQ(!error, c.fit) << c.what;
        if (error) {
            // The refusals in this table share one error, so a caller cannot tell a wrong version
            // from a duplicate id by it.
            EXPECT_EQ(*error, RuntimeClientError::wrongIdentity()) << c.what;
        }
    }
}

} // namespace
} // namespace pelorin
