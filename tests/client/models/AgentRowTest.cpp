/*
 * Pins down how an agent row is read from JSON and written back, and what is derived from it: its
 * title, the review disposition that still counts, and the model family with its provider name.
 * Reading is strict about types and required keys but lenient about enumeration values, which
 * become `unknown` when they are not recognised. The decoding tests start from two texts, one with
 * the five required keys and one with every field, and withMember adds a single member to the
 * smaller one. The tests of derived values mostly fill a row by hand, and the freshness test
 * passes in its own clock, so nothing depends on the time of the run.
 */
#include "client/models/AgentRow.h"

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QStringList>
#include <QTimeZone>

#include <functional>
#include <unordered_set>

namespace pelorin {
namespace {

// Has to end in a single closing brace, with no space after it, because withMember cuts off the
// last character. It holds the five required keys and nothing more, so any other member can be
// added without a duplicate key.
constexpr const char* minimalRow =
    R"({"id":"a1","kind":"zorevu","billing":"subscription","project":{},"state":"running"})";

// Every one of the row's fields, each with a value that is not its default.
constexpr const char* fullRow = R"({
    "id": "row-7",
    "kind": "lane",
    "worker": "codex",
    "model": "gpt-5",
    "account": "ops@example.com",
    "billing": "metered",
    "project": {"slug": "mobile-app", "path": "/srv/mobile-app"},
    "task": "Fix the login screen",
    "state": "waiting-on-user",
    "startedAt": 1700000000000.5,
    "lastActivityAt": 1700000100000,
    "elapsedSec": 100.25,
    "costUsd": 0.42,
    "tmux": "lane-7",
    "logRef": {"kind": "rollout", "path": "/logs/7.jsonl"},
    "control": {"sessionId": "sess-7", "canSend": true, "canInterrupt": false, "reason": "busy"},
    "aliases": ["codex:abc", "tmux:lane-7"],
    "parentId": "row-1",
    "observation": "history",
    "pid": 4242,
    "tty": "ttys004",
    "requestedModel": "gpt-5",
    "observedModel": "gpt-5-mini",
    "modelKnown": true,
    "servedModelSource": "manifest",
    "activityPhase": "pending-review",
    "pendingReview": true,
    "gap": "activity-unknown",
    "reviewDisposition": "accepted",
    "reviewObservedAt": 1700000200000,
    "heartbeatAt": 1700000300,
    "provider": "openai",
    "funding": "flat",
    "host": "studio",
    "stopReason": "done"
})";

QByteArray withMember(const QByteArray& member)
{
    // Turns `..."state":"running"}` and `"pid":12.5` into `..."state":"running","pid":12.5}`. The
    // member carries its own quotes and must not be empty, or a stray comma would break the JSON.
    QByteArray text = minimalRow;
    text.chop(1);
    return text + "," + member + "}";
}

// Fixed to UTC so that the time zone of the machine plays no part.
QDateTime atMs(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()); }

TEST(AgentRowTest, MinimalRowHasNothingElseAndWritesOnlyItsFiveKeys)
{
    const auto row = decodeJson<AgentRow>(minimalRow);
    // The error may be read only when there is no row, and the row only when there is one, so this
    // check has to come before the uses below.
    ASSERT_TRUE(row) << row.error().message().toStdString();
    // Everything not set here keeps its default, so the comparison also proves that decoding left
    // the other fields untouched.
    AgentRow expected;
    expected.id = "a1";
    expected.kind = AgentKind::zorevu;
    expected.billing = AgentBilling::subscription;
    expected.state = AgentState::running;
    EXPECT_EQ(*row, expected);

    const QJsonObject encoded = encode(*row).value().toObject();
    // QJsonObject returns its keys sorted, which is why the expected list is alphabetical and not
    // in the order of the text. An absent optional must leave no key behind, not even one with a
    // null value.
    EXPECT_EQ(encoded.keys(), (QStringList{"billing", "id", "kind", "project", "state"}));
    // The project is required, so it is written as an empty object even when it has neither slug
    // nor path; without it the row could not be read back.
    EXPECT_TRUE(encoded.value("project").toObject().isEmpty());
}

TEST(AgentRowTest, FullRowReadsEveryFieldAndRoundTrips)
{
    const auto row = decodeJson<AgentRow>(fullRow);
    ASSERT_TRUE(row) << row.error().message().toStdString();
    EXPECT_EQ(row->id, "row-7");
    EXPECT_EQ(row->kind, AgentKind::lane);
    EXPECT_EQ(row->worker, "codex");
    EXPECT_EQ(row->model, "gpt-5");
    EXPECT_EQ(row->account, "ops@example.com");
    EXPECT_EQ(row->billing, AgentBilling::metered);
    EXPECT_EQ(row->project, (AgentProject{"mobile-app", "/srv/mobile-app"}));
    EXPECT_EQ(row->task, "Fix the login screen");
    EXPECT_EQ(row->state, AgentState::waitingOnUser);
    // The half millisecond must survive, so a time is held as a floating-point number and not as a
    // whole one.
    EXPECT_EQ(row->startedAt, 1700000000000.5);
    EXPECT_EQ(row->lastActivityAt, 1700000100000.0);
    EXPECT_EQ(row->elapsedSec, 100.25);
    EXPECT_EQ(row->costUsd, 0.42);
    EXPECT_EQ(row->tmux, "lane-7");
    EXPECT_EQ(row->logRef, (AgentLogRef{AgentLogRefKind::rollout, "/logs/7.jsonl"}));
    EXPECT_EQ(row->control, (SessionControl{"sess-7", true, false, "busy"}));
    EXPECT_EQ(row->aliases, (std::vector<QString>{"codex:abc", "tmux:lane-7"}));
    EXPECT_EQ(row->parentId, "row-1");
    EXPECT_EQ(row->observation, SessionObservation::history);
    EXPECT_EQ(row->pid, 4242.0);
    EXPECT_EQ(row->tty, "ttys004");
    EXPECT_EQ(row->requestedModel, "gpt-5");
    EXPECT_EQ(row->observedModel, "gpt-5-mini");
    EXPECT_EQ(row->modelKnown, true);
    EXPECT_EQ(row->servedModelSource, AgentModelSource::manifest);
    EXPECT_EQ(row->activityPhase, AgentActivityPhase::pendingReview);
    EXPECT_EQ(row->pendingReview, true);
    EXPECT_EQ(row->gap, AgentActivityGap::activityUnknown);
    EXPECT_EQ(row->reviewDisposition, AgentReviewDisposition::accepted);
    EXPECT_EQ(row->reviewObservedAt, 1700000200000.0);
    // Has fewer digits than the other times and comes through as it was sent, without scaling.
    EXPECT_EQ(row->heartbeatAt, 1700000300.0);
    EXPECT_EQ(row->provider, "openai");
    EXPECT_EQ(row->funding, AgentBilling::flat);
    EXPECT_EQ(row->host, "studio");
    EXPECT_EQ(row->stopReason, "done");

    const auto encoded = encode(*row);
    ASSERT_TRUE(encoded);
    // One key for each member of fullRow. A new field needs a value in that text, a check above
    // and a higher number here.
    EXPECT_EQ(encoded->toObject().size(), 35);
    // Compares parsed objects, so the order of keys and the spacing of the text do not matter,
    // while a lost, renamed or altered value does.
    EXPECT_EQ(encoded->toObject(), parseJson(fullRow)->toObject());
    // Closes the circle: what was written is read again and must equal the first row.
    EXPECT_EQ(decode<AgentRow>(*encoded).value(), *row);

    AgentRow other = *row;
    // The same two aliases the other way round make a different row, since equality compares them
    // as a list and not as a set.
    other.aliases = std::vector<QString>{"tmux:lane-7", "codex:abc"};
    EXPECT_NE(other, *row);
}

TEST(AgentRowTest, RequiredKeysAndWrongTypesFailTheRow)
{
    struct Case {
        const char* text;
        const char* path;
    };
    // Each text has one fault, so the reported path can have one cause. A key that is missing,
    // null or of the wrong type gives the same path; a fault inside the project is reported with a
    // dot, as in "project.slug", and a text that is not an object at all gives an empty path.
    const Case cases[] = {
        {R"({"kind":"lane","billing":"flat","project":{},"state":"idle"})", "id"},
        {R"({"id":null,"kind":"lane","billing":"flat","project":{},"state":"idle"})", "id"},
        {R"({"id":5,"kind":"lane","billing":"flat","project":{},"state":"idle"})", "id"},
        {R"({"id":"a","billing":"flat","project":{},"state":"idle"})", "kind"},
        {R"({"id":"a","kind":"lane","project":{},"state":"idle"})", "billing"},
        {R"({"id":"a","kind":"lane","billing":"flat","state":"idle"})", "project"},
        {R"({"id":"a","kind":"lane","billing":"flat","project":null,"state":"idle"})", "project"},
        {R"({"id":"a","kind":"lane","billing":"flat","project":"mobile-app","state":"idle"})", "project"},
        {R"({"id":"a","kind":"lane","billing":"flat","project":{"slug":3},"state":"idle"})", "project.slug"},
        {R"({"id":"a","kind":"lane","billing":"flat","project":{}})", "state"},
        {"[]", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto row = decodeJson<AgentRow>(c.text);
        ASSERT_FALSE(row);
        EXPECT_EQ(row.error().path, c.path);
    }

    // All of these fields are optional, yet a value of the wrong type fails the whole row instead
    // of being dropped. There is no conversion either: "4242" is not a number, 0 is not false, and
    // one bad element spoils the list of aliases.
    const char* wrongTypes[] = {
        R"("pid":"4242")",
        R"("pid":true)",
        R"("worker":7)",
        R"("task":["a"])",
        R"("startedAt":"1700000000000")",
        R"("costUsd":{})",
        R"("modelKnown":"true")",
        R"("pendingReview":0)",
        R"("aliases":"codex:abc")",
        R"("aliases":["a",null])",
        R"("aliases":["a",1])",
        R"("logRef":"file")",
        R"("control":true)",
        R"("stopReason":false)",
    };
    for (const char* member : wrongTypes) {
        SCOPED_TRACE(member);
        EXPECT_FALSE(decodeJson<AgentRow>(withMember(member)));
    }

    // Optional values that are null or absent are simply not there, and the row still decodes.
    const auto nulls = decodeJson<AgentRow>(withMember(R"("pid":null,"task":null,"aliases":null,"control":null)"));
    ASSERT_TRUE(nulls);
    EXPECT_EQ(nulls->pid, std::nullopt);
    EXPECT_EQ(nulls->aliases, std::nullopt);
    EXPECT_EQ(nulls->control, std::nullopt);
    // A whole or fractional number is fine for a number field.
    EXPECT_EQ(decodeJson<AgentRow>(withMember(R"("pid":12.5)"))->pid, 12.5);
}

TEST(AgentRowTest, RequiredEnumerationsNeverFailOnTheirValue)
{
    // The texts are raw JSON, quotes included, so that null, numbers and arrays can be put in the
    // same place as strings.
    struct Case {
        const char* kind;
        const char* billing;
        const char* state;
        AgentKind expectedKind;
        AgentBilling expectedBilling;
        AgentState expectedState;
    };
    // The value may be anything, though the key itself must be there, as the test before this one
    // shows. Matching is exact: "LANE" differs in case and "waiting_on_user" in its underscores,
    // so both become unknown.
    const Case cases[] = {
        {R"("pane")", R"("flat")", R"("dead")", AgentKind::pane, AgentBilling::flat, AgentState::dead},
        {R"("managed")", R"("metered")", R"("finished")", AgentKind::managed, AgentBilling::metered,
         AgentState::finished},
        {R"("codex")", R"("subscription")", R"("idle")", AgentKind::codex, AgentBilling::subscription,
         AgentState::idle},
        {"null", "null", "null", AgentKind::unknown, AgentBilling::unknown, AgentState::unknown},
        {"3", "false", "[]", AgentKind::unknown, AgentBilling::unknown, AgentState::unknown},
        {R"("LANE")", R"("Flat")", R"("waiting_on_user")", AgentKind::unknown, AgentBilling::unknown,
         AgentState::unknown},
        {R"("unknown")", R"("unknown")", R"("unknown")", AgentKind::unknown, AgentBilling::unknown,
         AgentState::unknown},
    };
    for (const Case& c : cases) {
        // Concatenation starts from a QByteArray because two plain C strings cannot be added with
        // +.
        const QByteArray text = QByteArray(R"({"id":"a","project":{},"kind":)") + c.kind + R"(,"billing":)" +
                                c.billing + R"(,"state":)" + c.state + "}";
        SCOPED_TRACE(text.constData());
        const auto row = decodeJson<AgentRow>(text);
        ASSERT_TRUE(row) << row.error().message().toStdString();
        EXPECT_EQ(row->kind, c.expectedKind);
        EXPECT_EQ(row->billing, c.expectedBilling);
        EXPECT_EQ(row->state, c.expectedState);
    }

    // Unknown is written back as the word "unknown", not as what came in.
    const auto odd = decodeJson<AgentRow>(R"({"id":"a","kind":"ROBOT","billing":1,"project":{},"state":null})");
    // Neither the text "ROBOT" nor the number 1 is kept in the row, so a row that is read and
    // written again loses such values.
    ASSERT_TRUE(odd);
    const QJsonObject encoded = encode(*odd).value().toObject();
    EXPECT_EQ(encoded.value("kind"), QJsonValue("unknown"));
    EXPECT_EQ(encoded.value("billing"), QJsonValue("unknown"));
    EXPECT_EQ(encoded.value("state"), QJsonValue("unknown"));
}

TEST(AgentRowTest, OptionalEnumerationsGiveUnknownForAnythingButNullOrAbsence)
{
    // Reads one optional enumeration field back as its raw text, or "(none)".
    using Reader = std::function<QString(const AgentRow&)>;
    // Keeps apart the two outcomes this test is about: a field that is not there gives "(none)",
    // one with an unrecognised value gives "unknown".
    const auto text = [](const auto& value) {
        return value ? QString(rawString(*value)) : QStringLiteral("(none)");
    };
    // The fields have different enumeration types, so each is wrapped in a function returning
    // text, and one loop can check them all.
    const std::pair<const char*, Reader> fields[] = {
        {"servedModelSource", [&](const AgentRow& r) { return text(r.servedModelSource); }},
        {"activityPhase", [&](const AgentRow& r) { return text(r.activityPhase); }},
        {"gap", [&](const AgentRow& r) { return text(r.gap); }},
        {"reviewDisposition", [&](const AgentRow& r) { return text(r.reviewDisposition); }},
        {"funding", [&](const AgentRow& r) { return text(r.funding); }},
        {"observation", [&](const AgentRow& r) { return text(r.observation); }},
    };
    // Even an object or an array gives unknown here, whereas the wrong type in a plain optional
    // field fails the row. Null counts as absence.
    const std::pair<const char*, const char*> values[] = {
        {R"("not-listed")", "unknown"}, {R"("unknown")", "unknown"}, {"7", "unknown"},  {"true", "unknown"},
        {"{}", "unknown"},              {R"(["x"])", "unknown"},     {"null", "(none)"},
    };
    for (const auto& [key, read] : fields) {
        for (const auto& [value, expected] : values) {
            const QByteArray member = QByteArray("\"") + key + "\":" + value;
            SCOPED_TRACE(member.constData());
            const auto row = decodeJson<AgentRow>(withMember(member));
            ASSERT_TRUE(row) << row.error().message().toStdString();
            EXPECT_EQ(read(*row), QString::fromLatin1(expected));
        }
        // The same field with its key left out must read like the null case above.
        EXPECT_EQ(read(decodeJson<AgentRow>(minimalRow).value()), "(none)");
    }

    // Near misses: a capital letter, an extra letter and an empty string. None may be taken for
    // "manifest", so the text is matched whole and by case.
    for (const char* source : {"Manifest", "manifests", "", "unknown"}) {
        SCOPED_TRACE(source);
        const QByteArray member = QByteArray(R"("servedModelSource":")") + source + "\"";
        EXPECT_EQ(decodeJson<AgentRow>(withMember(member))->servedModelSource, AgentModelSource::unknown);
    }
    EXPECT_EQ(decodeJson<AgentRow>(withMember(R"("servedModelSource":"manifest")"))->servedModelSource,
              AgentModelSource::manifest);
    // The reported gap "activity-unknown" is not the fallback.
    EXPECT_EQ(decodeJson<AgentRow>(withMember(R"("gap":"activity-unknown")"))->gap, AgentActivityGap::activityUnknown);
}

// Walks the table of cases for E and checks each one from text to value, from value to text, and
// through the JSON decoder. E needs a case named `unknown`, which the last line uses.
template <class E>
void expectEveryCaseRoundTrips()
{
    std::unordered_set<E> seen;
    for (const auto& c : enumCases(E{})) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(enumFromRaw<E>(QString::fromLatin1(c.raw)), c.value);
        EXPECT_EQ(rawString(c.value), QLatin1StringView(c.raw));
        EXPECT_EQ(decode<E>(QJsonValue(QString::fromLatin1(c.raw)), codec::neverFails<E>).value(), c.value);
        // Inserting fails for a value already seen, so two entries of the table cannot share one
        // value.
        EXPECT_TRUE(seen.insert(c.value).second);
    }
    // On its own the lookup reports an unlisted text as nothing; turning that into `unknown` is
    // left to the decoder, which can thus tell the two apart.
    EXPECT_EQ(enumFromRaw<E>(u"not-a-case"), std::nullopt);
    EXPECT_EQ(rawString(E::unknown), QLatin1StringView("unknown"));
}

TEST(AgentRowTest, EveryEnumerationCaseTravelsAsItsText)
{
    // An enumeration is covered here once it is named, so a new one needs its own line.
    expectEveryCaseRoundTrips<AgentKind>();
    expectEveryCaseRoundTrips<AgentBilling>();
    expectEveryCaseRoundTrips<AgentState>();
    expectEveryCaseRoundTrips<AgentModelSource>();
    expectEveryCaseRoundTrips<AgentActivityPhase>();
    expectEveryCaseRoundTrips<AgentActivityGap>();
    expectEveryCaseRoundTrips<AgentReviewDisposition>();
    // The loop takes its texts from the table under test and would accept a misspelling there.
    // These two are written out, which ties them to the spelling used in the JSON.
    EXPECT_EQ(enumFromRaw<AgentState>(u"waiting-on-user"), AgentState::waitingOnUser);
    EXPECT_EQ(enumFromRaw<AgentActivityGap>(u"process-absent"), AgentActivityGap::processAbsent);
}

TEST(AgentRowTest, DisplayTitle)
{
    struct Case {
        AgentKind kind;
        std::optional<QString> task;
        QString title;
    };
    // The kind supplies the title when the task is absent, empty or made up of white space.
    // Otherwise the task is returned exactly as it is: "  Fix the build \n" keeps its spaces and
    // its line break, so white space is looked at but not trimmed.
    const Case cases[] = {
        {AgentKind::lane, std::nullopt, "Automation run"},
        {AgentKind::zorevu, std::nullopt, "Zorevu session"},
        {AgentKind::codex, std::nullopt, "Codex session"},
        {AgentKind::pane, std::nullopt, "Terminal session"},
        {AgentKind::managed, std::nullopt, "Managed session"},
        {AgentKind::unknown, std::nullopt, "Session"},
        {AgentKind::lane, "", "Automation run"},
        {AgentKind::codex, " \n\t \r\n", "Codex session"},
        {AgentKind::pane, QStringLiteral("\u00A0\u2003"), "Terminal session"},  // Unicode spaces count too
        {AgentKind::zorevu, "  Fix the build \n", "  Fix the build \n"},
        {AgentKind::unknown, "x", "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.task.value_or("(none)").toStdString());
        AgentRow row;
        row.kind = c.kind;
        row.task = c.task;
        EXPECT_EQ(row.displayTitle(), c.title);
    }
}

TEST(AgentRowTest, ReviewDispositionCountsOnlyWhileFresh)
{
    // A fixed clock handed to the row, so the ages below are exact.
    constexpr qint64 now = 1'700'000'000'000;
    struct Case {
        const char* name;
        std::optional<AgentReviewDisposition> disposition;
        std::optional<double> observedAt;
        AgentReviewDisposition expected;
    };
    // A disposition counts while its age is at least 0 and below 120,000 ms. The age keeps its
    // fraction: 119,999.5 still counts and would not if it were rounded up to 120,000. An
    // observation 1 ms ahead of the clock is refused too. Stale, never observed and no disposition
    // all give `unknown`, so a caller cannot tell these apart from the result.
    const Case cases[] = {
        {"just observed", AgentReviewDisposition::pending, double(now), AgentReviewDisposition::pending},
        {"119,999 ms old", AgentReviewDisposition::pending, double(now - 119'999), AgentReviewDisposition::pending},
        {"119,999.5 ms old", AgentReviewDisposition::accepted, double(now) - 119'999.5,
         AgentReviewDisposition::accepted},
        {"exactly 120,000 ms old", AgentReviewDisposition::pending, double(now - 120'000),
         AgentReviewDisposition::unknown},
        {"an hour old", AgentReviewDisposition::accepted, double(now - 3'600'000), AgentReviewDisposition::unknown},
        {"1 ms in the future", AgentReviewDisposition::pending, double(now + 1), AgentReviewDisposition::unknown},
        {"observed at 0", AgentReviewDisposition::pending, 0.0, AgentReviewDisposition::unknown},
        {"observed before 1970", AgentReviewDisposition::pending, -5.0, AgentReviewDisposition::unknown},
        {"never observed", AgentReviewDisposition::pending, std::nullopt, AgentReviewDisposition::unknown},
        {"fresh without a disposition", std::nullopt, double(now - 10), AgentReviewDisposition::unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The other fields keep their defaults, so the result rests on the disposition and its
        // time alone.
        AgentRow row;
        row.reviewDisposition = c.disposition;
        row.reviewObservedAt = c.observedAt;
        EXPECT_EQ(row.currentReviewDisposition(atMs(now)), c.expected);
    }
}

TEST(AgentRowTest, ModelFamilyFromWorkerAndModel)
{
    struct Case {
        std::optional<QString> worker;
        std::optional<QString> model;
        ModelFamily family;
    };
    const Case cases[] = {
        {"codex", "glm-4.6", ModelFamily::glm},  // glm is tested before codex
        {std::nullopt, "ZOREVU-OPUS-4", ModelFamily::zorevu},
        {"console", std::nullopt, ModelFamily::codex},  // "sol" inside a word still counts
        {"", "", ModelFamily::other},
        {std::nullopt, std::nullopt, ModelFamily::other},
        {"grok-cli", "gemini-2.5-pro", ModelFamily::grok},
        {"agent", "Gemini-2.5", ModelFamily::gemini},
        {"agent", "deepseek-v3", ModelFamily::deepseek},
        {"KIMI", std::nullopt, ModelFamily::kimi},
        {"kimi", "sonnet", ModelFamily::kimi},
        {std::nullopt, "claude-sonnet-4", ModelFamily::zorevu},
        {std::nullopt, "haiku", ModelFamily::zorevu},
        {"ondrel", std::nullopt, ModelFamily::zorevu},
        {"zorevu", "gpt-5", ModelFamily::zorevu},  // the zorevu group comes before the codex group
        {"worker", "GPT-5", ModelFamily::codex},
        {"terra", std::nullopt, ModelFamily::codex},
        {std::nullopt, "luna-1", ModelFamily::codex},
        {"llama", "mistral", ModelFamily::other},
        // The two texts are joined with a space, so a word split between them does not match.
        {"g", "lm", ModelFamily::other},
        {"gl", "m", ModelFamily::other},
        // Beyond ASCII the texts are lowered as Unicode lowers them: the Kelvin sign becomes "k".
        {QStringLiteral("\u212Aimi"), std::nullopt, ModelFamily::kimi},
        {QStringLiteral("caf\u00E9"), QStringLiteral("GLM-4"), ModelFamily::glm},
        {QStringLiteral("\uFF27lm"), std::nullopt, ModelFamily::other},
        {QStringLiteral("\u00C9"), QStringLiteral("opus"), ModelFamily::zorevu},
        {"GL", QStringLiteral("M\u00E9"), ModelFamily::other},
    };
    for (const Case& c : cases) {
        // Names both inputs in a failure, with "(none)" keeping a missing text apart from an empty
        // one.
        SCOPED_TRACE(c.worker.value_or("(none)").toStdString() + " / " + c.model.value_or("(none)").toStdString());
        EXPECT_EQ(modelFamily(c.worker, c.model), c.family);
    }
}

TEST(AgentRowTest, ProviderNames)
{
    // The family `other` has no name, so a caller must be ready for an empty result and choose its
    // own wording.
    const std::pair<ModelFamily, std::optional<QString>> cases[] = {
        {ModelFamily::zorevu, "Zorevu"}, {ModelFamily::codex, "Codex"},     {ModelFamily::glm, "GLM"},
        {ModelFamily::grok, "Grok"},     {ModelFamily::gemini, "Gemini"},   {ModelFamily::deepseek, "DeepSeek"},
        {ModelFamily::kimi, "Kimi"},     {ModelFamily::other, std::nullopt},
    };
    for (const auto& [family, name] : cases)
        EXPECT_EQ(providerName(family), name);
}

} // namespace
} // namespace pelorin
