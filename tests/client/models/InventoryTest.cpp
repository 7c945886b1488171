#include "client/models/InventorySession.h"
#include "client/models/InventorySnapshot.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <unordered_set>

namespace pelorin {
namespace {

constexpr const char* minimalSession = R"({"id":"s1","kind":"zorevu-cli","engine":{"id":"zorevu","label":"Zorevu"},)"
                                       R"("title":"Refactor","status":"working"})";

constexpr const char* fullSession = R"({
    "id": "s2",
    "nativeId": "9f1c",
    "kind": "terminal",
    "engine": {"id": "glm", "label": "GLM", "model": "glm-4.6"},
    "title": "Release notes",
    "project": {"slug": "mobile-app", "path": "/srv/mobile-app"},
    "status": "awaiting-input",
    "startedTs": 1700000000000.25,
    "lastActivityTs": 1700000005000,
    "pid": 9007199254740993,
    "tty": "ttys001",
    "account": "ops@example.com",
    "logRef": {"kind": "Transcript-V2", "path": "/logs/s2.jsonl"},
    "state": "waiting-on-user",
    "description": "writes the notes",
    "resources": {"procCount": 3, "rssMb": 512.5},
    "control": {"sessionId": "s2", "canSend": true, "canInterrupt": true},
    "aliases": ["tmux:notes", "pid:4242"],
    "parentId": "s1",
    "observation": "live"
})";

QByteArray sessionWith(const QByteArray& member)
{
    QByteArray text = minimalSession;
    text.chop(1);
    return text + "," + member + "}";
}

QByteArray snapshotOf(const QByteArray& members) { return "{" + members + "}"; }

TEST(InventoryTest, MinimalSessionWritesItsFiveKeysAndState)
{
    const auto session = decodeJson<InventorySession>(minimalSession);
    ASSERT_TRUE(session) << session.error().message().toStdString();
    InventorySession expected;
    expected.id = "s1";
    expected.kind = InventoryKind::zorevuCLI;
    expected.engine = InventoryEngine{EngineId::zorevu, "Zorevu", std::nullopt};
    expected.title = "Refactor";
    expected.status = InventoryStatus::working;
    EXPECT_EQ(*session, expected);
    EXPECT_EQ(session->state, InventoryState::unknown);

    const QJsonObject encoded = encode(*session).value().toObject();
    EXPECT_EQ(encoded.keys(), (QStringList{"engine", "id", "kind", "state", "status", "title"}));
    EXPECT_EQ(encoded.value("state"), QJsonValue("unknown"));
    EXPECT_EQ(encoded.value("engine").toObject().keys(), (QStringList{"id", "label"}));
}

TEST(InventoryTest, FullSessionReadsEveryFieldAndRoundTrips)
{
    const auto session = decodeJson<InventorySession>(fullSession);
    ASSERT_TRUE(session) << session.error().message().toStdString();
    EXPECT_EQ(session->nativeId, "9f1c");
    EXPECT_EQ(session->kind, InventoryKind::terminal);
    EXPECT_EQ(session->engine, (InventoryEngine{EngineId::glm, "GLM", "glm-4.6"}));
    EXPECT_EQ(session->project, (InventoryProject{"mobile-app", "/srv/mobile-app"}));
    EXPECT_EQ(session->status, InventoryStatus::awaitingInput);
    EXPECT_EQ(session->startedTs, 1700000000000.25);
    EXPECT_EQ(session->lastActivityTs, 1700000005000.0);
    EXPECT_EQ(session->pid, 9007199254740993LL);  // beyond what a double holds exactly
    EXPECT_EQ(session->tty, "ttys001");
    EXPECT_EQ(session->account, "ops@example.com");
    EXPECT_EQ(session->logRef, (InventoryLogRef{"Transcript-V2", "/logs/s2.jsonl"}));
    EXPECT_EQ(session->state, InventoryState::waitingOnUser);
    EXPECT_EQ(session->description, "writes the notes");
    EXPECT_EQ(session->resources, (InventoryResources{3, 512.5}));
    EXPECT_EQ(session->control, (SessionControl{"s2", true, true, std::nullopt}));
    EXPECT_EQ(session->aliases, (std::vector<QString>{"tmux:notes", "pid:4242"}));
    EXPECT_EQ(session->parentId, "s1");
    EXPECT_EQ(session->observation, SessionObservation::live);

    const auto text = encodeJson(*session);
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->contains("9007199254740993"));
    EXPECT_EQ(parseJson(*text)->toObject().size(), 20);
    EXPECT_EQ(decodeJson<InventorySession>(*text).value(), *session);

    // Alias order is part of the value.
    InventorySession swapped = *session;
    swapped.aliases = std::vector<QString>{"pid:4242", "tmux:notes"};
    EXPECT_NE(swapped, *session);
}

TEST(InventoryTest, StateNeverFails)
{
    struct Case {
        const char* member;
        InventoryState state;
    };
    const Case cases[] = {
        {R"("state":"working")", InventoryState::working},
        {R"("state":"finished")", InventoryState::finished},
        {R"("state":"waiting-on-user")", InventoryState::waitingOnUser},
        {R"("state":"idle")", InventoryState::idle},
        {R"("state":"dead")", InventoryState::dead},
        {R"("state":"waiting_on_user")", InventoryState::unknown},
        {R"("state":"Working")", InventoryState::unknown},
        {R"("state":4)", InventoryState::unknown},
        {R"("state":false)", InventoryState::unknown},
        {R"("state":{})", InventoryState::unknown},
        {R"("state":null)", InventoryState::unknown},
        {R"("other":1)", InventoryState::unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        const auto session = decodeJson<InventorySession>(sessionWith(c.member));
        ASSERT_TRUE(session) << session.error().message().toStdString();
        EXPECT_EQ(session->state, c.state);
    }
}

TEST(InventoryTest, KindStatusAndEngineTakeUnknownStringsButRefuseOtherValues)
{
    struct Case {
        const char* kind;
        const char* status;
        const char* engine;
        const char* failPath;  // null when the session decodes
    };
    const Case cases[] = {
        {R"("Zorevu-cli")", R"("working")", R"("codex")", nullptr},
        {R"("ZOREVU-CLI")", R"("Awaiting-Input")", R"("mistral")", nullptr},
        {R"("detected-process")", R"("asleep")", R"("Codex")", nullptr},
        {"3", R"("working")", R"("codex")", "kind"},
        {"null", R"("working")", R"("codex")", "kind"},
        {R"("worker")", "true", R"("codex")", "status"},
        {R"("worker")", "null", R"("codex")", "status"},
        {R"("worker")", R"("idle")", "7", "engine.id"},
        {R"("worker")", R"("idle")", "null", "engine.id"},
    };
    for (const Case& c : cases) {
        const QByteArray text = QByteArray(R"({"id":"s","title":"t","kind":)") + c.kind + R"(,"status":)" + c.status +
                                R"(,"engine":{"label":"L","id":)" + c.engine + "}}";
        SCOPED_TRACE(text.constData());
        const auto session = decodeJson<InventorySession>(text);
        if (c.failPath) {
            ASSERT_FALSE(session);
            EXPECT_EQ(session.error().path, c.failPath);
        } else {
            ASSERT_TRUE(session) << session.error().message().toStdString();
        }
    }

    const auto unlisted = decodeJson<InventorySession>(
        R"({"id":"s","title":"t","kind":"Zorevu-cli","status":"asleep","engine":{"id":"mistral","label":"Mistral"}})");
    ASSERT_TRUE(unlisted);
    EXPECT_EQ(unlisted->kind, InventoryKind::unknown);
    EXPECT_EQ(unlisted->status, InventoryStatus::unknown);
    EXPECT_EQ(unlisted->engine, (InventoryEngine{EngineId::unknown, "Mistral", std::nullopt}));
    const QJsonObject encoded = encode(*unlisted).value().toObject();
    EXPECT_EQ(encoded.value("kind"), QJsonValue("unknown"));
    EXPECT_EQ(encoded.value("status"), QJsonValue("unknown"));
    EXPECT_EQ(encoded.value("engine").toObject().value("id"), QJsonValue("unknown"));
    EXPECT_EQ(encoded.value("engine").toObject().value("label"), QJsonValue("Mistral"));
}

TEST(InventoryTest, MissingOrMistypedFieldsFailTheSession)
{
    struct Case {
        const char* text;
        const char* path;
    };
    const Case cases[] = {
        {R"({"kind":"worker","engine":{"id":"codex","label":"C"},"title":"t","status":"idle"})", "id"},
        {R"({"id":null,"kind":"worker","engine":{"id":"codex","label":"C"},"title":"t","status":"idle"})", "id"},
        {R"({"id":"s","engine":{"id":"codex","label":"C"},"title":"t","status":"idle"})", "kind"},
        {R"({"id":"s","kind":"worker","title":"t","status":"idle"})", "engine"},
        {R"({"id":"s","kind":"worker","engine":null,"title":"t","status":"idle"})", "engine"},
        {R"({"id":"s","kind":"worker","engine":"codex","title":"t","status":"idle"})", "engine"},
        {R"({"id":"s","kind":"worker","engine":{"label":"C"},"title":"t","status":"idle"})", "engine.id"},
        {R"({"id":"s","kind":"worker","engine":{"id":"codex"},"title":"t","status":"idle"})", "engine.label"},
        {R"({"id":"s","kind":"worker","engine":{"id":"codex","label":null},"title":"t","status":"idle"})",
         "engine.label"},
        {R"({"id":"s","kind":"worker","engine":{"id":"codex","label":"C","model":1},"title":"t","status":"idle"})",
         "engine.model"},
        {R"({"id":"s","kind":"worker","engine":{"id":"codex","label":"C"},"status":"idle"})", "title"},
        {R"({"id":"s","kind":"worker","engine":{"id":"codex","label":"C"},"title":null,"status":"idle"})", "title"},
        {R"({"id":"s","kind":"worker","engine":{"id":"codex","label":"C"},"title":"t"})", "status"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto session = decodeJson<InventorySession>(c.text);
        ASSERT_FALSE(session);
        EXPECT_EQ(session.error().path, c.path);
    }

    const struct {
        const char* member;
        const char* path;
    } members[] = {
        {R"("pid":12.5)", "pid"},
        {R"("pid":"12")", "pid"},
        {R"("pid":9223372036854775808)", "pid"},
        {R"("nativeId":1)", "nativeId"},
        {R"("startedTs":"now")", "startedTs"},
        {R"("project":"mobile-app")", "project"},
        {R"("project":{"path":false})", "project.path"},
        {R"("logRef":{"path":"/x"})", "logRef.kind"},
        {R"("logRef":{"kind":null})", "logRef.kind"},
        {R"("logRef":{"kind":2})", "logRef.kind"},
        {R"("resources":{"procCount":1.5})", "resources.procCount"},
        {R"("resources":{"rssMb":"12"})", "resources.rssMb"},
        {R"("aliases":[1])", "aliases[0]"},
        {R"("description":[])", "description"},
    };
    for (const auto& m : members) {
        SCOPED_TRACE(m.member);
        const auto session = decodeJson<InventorySession>(sessionWith(m.member));
        ASSERT_FALSE(session);
        EXPECT_EQ(session.error().path, m.path);
    }

    EXPECT_EQ(decodeJson<InventorySession>(sessionWith(R"("pid":4242)"))->pid, 4242);
    EXPECT_EQ(decodeJson<InventorySession>(sessionWith(R"("pid":4242.0)"))->pid, 4242);
}

TEST(InventoryTest, LogRefKindIsKeptExactly)
{
    for (const char* kind : {"file", "Rollout", " pane ", "", "something-new"}) {
        SCOPED_TRACE(kind);
        const QByteArray member = QByteArray(R"("logRef":{"kind":")") + kind + R"("})";
        const auto session = decodeJson<InventorySession>(sessionWith(member));
        ASSERT_TRUE(session);
        EXPECT_EQ(session->logRef, (InventoryLogRef{QString::fromLatin1(kind), std::nullopt}));
        EXPECT_EQ(encode(*session->logRef).value().toObject().keys(), QStringList{"kind"});
    }
}

TEST(InventoryTest, BareSnapshotHasNoSessionsAndNoCoverage)
{
    const auto snapshot = decodeJson<InventorySnapshot>(R"({"sessions":[]})");
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(*snapshot, InventorySnapshot{});
    EXPECT_EQ(encodeJson(*snapshot).value(), R"({"coverage":[],"sessions":[]})");

    const auto nullCoverage = decodeJson<InventorySnapshot>(R"({"sessions":[],"coverage":null})");
    ASSERT_TRUE(nullCoverage);
    EXPECT_TRUE(nullCoverage->coverage.empty());
}

TEST(InventoryTest, SnapshotFailsAsOne)
{
    struct Case {
        QByteArray text;
        const char* path;
    };
    const Case cases[] = {
        {"{}", "sessions"},
        {snapshotOf(R"("sessions":null)"), "sessions"},
        {snapshotOf(R"("sessions":{})"), "sessions"},
        {snapshotOf(R"("sessions":[null])"), "sessions[0]"},
        {snapshotOf(QByteArray(R"("sessions":[)") + minimalSession +
                    R"(,{"id":"s","kind":4,"engine":{"id":"codex","label":"C"},"title":"t","status":"idle"}])"),
         "sessions[1].kind"},
        {snapshotOf(R"("sessions":[],"coverage":{})"), "coverage"},
        {snapshotOf(R"("sessions":[],"coverage":[{"status":"complete"}])"), "coverage[0].source"},
        {snapshotOf(R"("sessions":[],"coverage":[{"source":null,"status":"complete"}])"), "coverage[0].source"},
        {snapshotOf(R"("sessions":[],"coverage":[{"source":"workers"}])"), "coverage[0].status"},
        {snapshotOf(R"("sessions":[],"coverage":[{"source":"workers","status":null}])"), "coverage[0].status"},
        {snapshotOf(R"("sessions":[],"coverage":[{"source":"workers","status":2}])"), "coverage[0].status"},
        {snapshotOf(R"("sessions":[],"coverage":[{"source":"workers","status":"partial","reason":5}])"),
         "coverage[0].reason"},
        {snapshotOf(R"("sessions":[],"coverage":[{"source":3,"status":"partial"}])"), "coverage[0].source"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.constData());
        const auto snapshot = decodeJson<InventorySnapshot>(c.text);
        ASSERT_FALSE(snapshot);
        EXPECT_EQ(snapshot.error().path, c.path);
    }
}

TEST(InventoryTest, SnapshotRoundTripsSessionsAndCoverage)
{
    const QByteArray text = snapshotOf(QByteArray(R"("sessions":[)") + minimalSession + "," + fullSession +
                                       R"(],"coverage":[
        {"source":"codex-processes","status":"partial","reason":"identity-incomplete"},
        {"source":"resources","status":"Complete"},
        {"source":"workers","status":"complete"},
        {"source":"zorevu","status":"unavailable"}])");
    const auto snapshot = decodeJson<InventorySnapshot>(text);
    ASSERT_TRUE(snapshot) << snapshot.error().message().toStdString();
    ASSERT_EQ(snapshot->sessions.size(), 2u);
    EXPECT_EQ(snapshot->sessions[1].id, "s2");
    const std::vector<InventoryCoverage> coverage{
        {"codex-processes", InventoryCoverageStatus::partial, "identity-incomplete"},
        {"resources", InventoryCoverageStatus::unknown, std::nullopt},
        {"workers", InventoryCoverageStatus::complete, std::nullopt},
        {"zorevu", InventoryCoverageStatus::unavailable, std::nullopt},
    };
    EXPECT_EQ(snapshot->coverage, coverage);

    const auto encoded = encode(*snapshot).value().toObject();
    EXPECT_EQ(encoded.value("coverage").toArray().at(1).toObject().value("status"), QJsonValue("unknown"));
    EXPECT_FALSE(encoded.value("coverage").toArray().at(1).toObject().contains("reason"));
    EXPECT_EQ(decode<InventorySnapshot>(encoded).value(), *snapshot);
}

TEST(InventoryTest, CoverageWarningFollowsSourceAndReasonOnly)
{
    struct Case {
        const char* source;
        std::optional<QString> reason;
        const char* warning;
    };
    const Case cases[] = {
        {"codex-processes", "identity-incomplete",
         "Some Codex processes could not be identified. This list may be incomplete."},
        {"codex-processes", std::nullopt, "Windows could not verify all Codex processes."},
        {"codex-processes", "Identity-Incomplete", "Windows could not verify all Codex processes."},
        {"codex-processes", "scan-timeout", "Windows could not verify all Codex processes."},
        {"codex-processes", "identity-incomplete ", "Windows could not verify all Codex processes."},
        {"workers", "identity-incomplete", "Some worker observations are unavailable."},
        {"workers", std::nullopt, "Some worker observations are unavailable."},
        {"zorevu", std::nullopt, "Some Zorevu observations are unavailable."},
        {"existing-sessions", "x", "Some session observations are unavailable."},
        {"resources", std::nullopt, "Process resource measurements are unavailable."},
        {"Zorevu", std::nullopt, "Some inventory observations are unavailable."},
        {"Codex-Processes", "identity-incomplete", "Some inventory observations are unavailable."},
        {"workers ", std::nullopt, "Some inventory observations are unavailable."},
        {"", std::nullopt, "Some inventory observations are unavailable."},
        {"gpu", "identity-incomplete", "Some inventory observations are unavailable."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        for (auto status : {InventoryCoverageStatus::complete, InventoryCoverageStatus::partial,
                            InventoryCoverageStatus::unavailable, InventoryCoverageStatus::unknown}) {
            const InventoryCoverage entry{c.source, status, c.reason};
            EXPECT_EQ(entry.warning(), QString::fromUtf8(c.warning));
        }
    }
}

template <class E>
void expectEveryCaseRoundTrips()
{
    std::unordered_set<E> seen;
    for (const auto& c : enumCases(E{})) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(enumFromRaw<E>(QString::fromLatin1(c.raw)), c.value);
        EXPECT_EQ(rawString(c.value), QLatin1StringView(c.raw));
        EXPECT_TRUE(seen.insert(c.value).second);
    }
    EXPECT_EQ(enumFromRaw<E>(u"not-a-case"), std::nullopt);
    EXPECT_EQ(rawString(E::unknown), QLatin1StringView("unknown"));
}

TEST(InventoryTest, EveryEnumerationCaseTravelsAsItsText)
{
    expectEveryCaseRoundTrips<InventoryKind>();
    expectEveryCaseRoundTrips<InventoryStatus>();
    expectEveryCaseRoundTrips<InventoryState>();
    expectEveryCaseRoundTrips<EngineId>();
    expectEveryCaseRoundTrips<InventoryCoverageStatus>();
    EXPECT_EQ(enumCases(EngineId{}).size(), 11u);
    EXPECT_EQ(enumFromRaw<InventoryKind>(u"zorevu-cli"), InventoryKind::zorevuCLI);
    EXPECT_EQ(enumFromRaw<InventoryStatus>(u"awaiting-input"), InventoryStatus::awaitingInput);
}

} // namespace
} // namespace pelorin
