/*
 * Pins down how board JSON is decoded into a WorkBoard and encoded back, and what the model's
 * helpers derive from the result. Small builders wrap a fragment of JSON in an otherwise valid
 * board, so a case spells out just the member it is about, and onlyCard goes on to decode that
 * text and return the card. Larger tests run a table of cases under SCOPED_TRACE, which names the
 * case in any failure. Two decoding rules run through the tests: an enumeration value that isn't
 * recognised becomes unknown, while a missing required member or a wrong type elsewhere fails the
 * whole board.
 */
#include "client/models/WorkBoard.h"

#include <gtest/gtest.h>

#include <QJsonObject>

#include <functional>
#include <optional>

namespace pelorin {
namespace {

// A board of one enabled project whose lanes are given as JSON text.
QByteArray boardWithLanes(const QByteArray& lanes)
{
    // The fragment is pasted in unparsed, so it has to be a complete JSON value; a slip in it
    // shows up when the text is decoded, not here. The tail closes the project, the projects array
    // and the board, in that order.
    return R"({"generatedAt":1700000000000,"projects":[{"id":"p1","name":"One","weight":1,"enabled":true,"lanes":)" +
           lanes + "}]}";
}

// A board whose only card has the given extra members (text after the required ones).
QByteArray boardWithCard(const QByteArray& members)
{
    // These two members are the ones a card can't do without, so a card built from an empty
    // argument still decodes.
    QByteArray card = R"({"taskId":"t1","title":"Fix it")";
    // JSON allows no trailing comma, so one is added only when members follow it.
    if (!members.isEmpty())
        card += "," + members;
    card += "}";
    // The card goes into inFlight, which is why the paths expected for its faults start with
    // projects[0].lanes.inFlight[0]. Extra members come after the required ones; a second "title"
    // among them is the value that gets decoded, and the null title case further down depends on
    // that.
    return boardWithLanes(R"({"inFlight":[)" + card + R"(],"blocked":[],"ready":[],"doneToday":[]})");
}

// Decodes a one-card board and returns the card. A decoding failure is recorded with ADD_FAILURE
// because the ASSERT macros contain a plain return and can't be used in a function that returns a
// value. The caller then carries on with a default card, so its own comparisons may fail too; the
// first message is the one to read.
WorkCard onlyCard(const QByteArray& members)
{
    const auto board = decodeJson<WorkBoard>(boardWithCard(members));
    if (!board) {
        ADD_FAILURE() << board.error().message().toStdString();
        return {};
    }
    // Returned by value, since the board is destroyed when this function ends.
    return board->projects.at(0).lanes.inFlight.at(0);
}

// A round trip with the optional members filled in, so a field that is decoded but not written
// back, or written under another key, makes the two boards differ at the end.
TEST(WorkBoardTest, DecodesEveryFieldAndEncodesItBack)
{
    // somethingNew is a key the model has no field for. Decoding has to pass over it without an
    // error, and it can't reappear in the encoded text.
    const auto board = decodeJson<WorkBoard>(R"({
        "generatedAt": 1700000000123.5, "source": "ledger", "obligations": "stale", "stallAfterSeconds": 900,
        "projects": [{"id": "p1", "name": "Pelorin", "weight": 0.75, "enabled": false, "lanes": {
            "inFlight": [{
                "taskStatus": "running", "taskId": "t1", "title": "Fix login", "priority": "P0",
                "laneId": "lane-3", "worker": "zorevu", "model": "opus-5.5", "account": "work",
                "pct": 42.5, "heartbeatAt": "2026-08-16T09:12:00Z", "heartbeatAgeSec": 12,
                "prUrl": "https://example.invalid/pr/1", "blocker": "needs a key",
                "boardState": "worker-stopped", "owner": {"lane": "lane-3", "worker": "codex", "model": "gpt-6-velka"},
                "lastBeatAt": "2026-08-16T09:11:00.250+02:00", "workerStoppedAt": "2026-08-16T09:13:00Z",
                "workerStoppedCause": "adoption_timeout", "mergedAt": "2026-08-16T10:00:00Z",
                "liveAt": "2026-08-16T11:00:00Z", "evidence": ["tests pass", "deployed"],
                "dropReason": "superseded", "activeSinceClosed": true, "somethingNew": [1, 2]
            }],
            "blocked": [], "ready": [], "doneToday": []}}]})");
    // ASSERT rather than EXPECT, because the lines below dereference board and it holds no value
    // after a failure.
    ASSERT_TRUE(board) << board.error().message().toStdString();
    // The half survives only in a floating-point field; an integer one would drop it. A double
    // holds this number exactly, so comparing with == is sound.
    EXPECT_EQ(board->generatedAt, 1700000000123.5);
    // source is optional, and an empty optional equals no string, so this also proves that the
    // field was filled.
    EXPECT_EQ(board->source, "ledger");
    EXPECT_EQ(board->obligations, WorkObligationsStatus::stale);
    EXPECT_EQ(board->stallAfterSeconds, 900.0);

    // The size is asserted first because operator[] doesn't check its index.
    ASSERT_EQ(board->projects.size(), 1u);
    const WorkProject& project = board->projects[0];
    EXPECT_EQ(project.id, "p1");
    EXPECT_EQ(project.name, "Pelorin");
    EXPECT_EQ(project.weight, 0.75);
    EXPECT_FALSE(project.enabled);

    ASSERT_EQ(project.lanes.inFlight.size(), 1u);
    const WorkCard& card = project.lanes.inFlight[0];
    EXPECT_EQ(card.taskStatus, "running");
    EXPECT_EQ(card.taskId, "t1");
    EXPECT_EQ(card.title, "Fix login");
    EXPECT_EQ(card.priority, "P0");
    EXPECT_EQ(card.laneId, "lane-3");
    EXPECT_EQ(card.worker, "zorevu");
    EXPECT_EQ(card.model, "opus-5.5");
    EXPECT_EQ(card.account, "work");
    EXPECT_EQ(card.pct, 42.5);
    EXPECT_EQ(card.heartbeatAt, "2026-08-16T09:12:00Z");
    EXPECT_EQ(card.heartbeatAgeSec, 12.0);
    EXPECT_EQ(card.prUrl, "https://example.invalid/pr/1");
    EXPECT_EQ(card.blocker, "needs a key");
    // Board states are spelled with hyphens and stop causes with underscores, so the raw strings
    // of the two enumerations don't follow one pattern.
    EXPECT_EQ(card.boardState, WorkBoardState::workerStopped);
    EXPECT_EQ(card.owner, (WorkOwner{"lane-3", "codex", "gpt-6-velka"}));
    // Date-times are kept exactly as sent, offset and fraction included.
    EXPECT_EQ(card.lastBeatAt, "2026-08-16T09:11:00.250+02:00");
    EXPECT_EQ(card.workerStoppedAt, "2026-08-16T09:13:00Z");
    EXPECT_EQ(card.workerStoppedCause, WorkerStoppedCause::adoptionTimeout);
    EXPECT_EQ(card.mergedAt, "2026-08-16T10:00:00Z");
    EXPECT_EQ(card.liveAt, "2026-08-16T11:00:00Z");
    EXPECT_EQ(card.evidence, (std::vector<QString>{"tests pass", "deployed"}));
    EXPECT_EQ(card.dropReason, "superseded");
    EXPECT_EQ(card.activeSinceClosed, true);

    // Encoding starts from the decoded value, not the original text, so the comparison is between
    // two WorkBoards. Differences in key order or number format between the two texts don't
    // matter.
    const auto text = encodeJson(*board);
    ASSERT_TRUE(text);
    EXPECT_FALSE(text->contains("somethingNew"));
    const auto again = decodeJson<WorkBoard>(*text);
    ASSERT_TRUE(again) << again.error().message().toStdString();
    EXPECT_EQ(*again, *board);
}

// Missing and null both decode to an empty optional, and an empty optional is encoded as no key at
// all, not as null. A null that came in is therefore gone after a round trip.
TEST(WorkBoardTest, OptionalFieldsMayBeMissingOrNullAndAreLeftOutWhenEncoded)
{
    const WorkCard bare = onlyCard("");
    // Built by hand from a default card, so the comparison shows that the fields which weren't
    // sent keep their defaults.
    WorkCard required;
    required.taskId = "t1";
    required.title = "Fix it";
    EXPECT_EQ(bare, required);

    const WorkCard nulls = onlyCard(
        R"("taskStatus":null,"priority":null,"laneId":null,"worker":null,"model":null,"account":null,"pct":null,)"
        R"("heartbeatAt":null,"heartbeatAgeSec":null,"prUrl":null,"blocker":null,"boardState":null,"owner":null,)"
        R"("lastBeatAt":null,"workerStoppedAt":null,"workerStoppedCause":null,"mergedAt":null,"liveAt":null,)"
        R"("evidence":null,"dropReason":null,"activeSinceClosed":null)");
    EXPECT_EQ(nulls, bare);

    const auto encoded = encode(bare);
    ASSERT_TRUE(encoded);
    // QJsonObject returns its keys sorted, so the expected lists here are alphabetical whatever
    // order the encoder inserts them in.
    EXPECT_EQ(encoded->toObject().keys(), (QStringList{"taskId", "title"}));

    // Zero and an empty array are real values of required members, so both keys are written back,
    // unlike the empty optionals beside them.
    const auto board = decodeJson<WorkBoard>(R"({"generatedAt":0,"projects":[],"source":null,"obligations":null})");
    ASSERT_TRUE(board);
    EXPECT_EQ(board->source, std::nullopt);
    EXPECT_EQ(board->obligations, std::nullopt);
    EXPECT_EQ(board->stallAfterSeconds, std::nullopt);
    EXPECT_EQ(encode(*board)->toObject().keys(), (QStringList{"generatedAt", "projects"}));

    // An empty owner is still an owner, and is written back as one.
    const WorkCard ownerless = onlyCard(R"("owner":{})");
    EXPECT_EQ(ownerless.owner, WorkOwner{});
    EXPECT_EQ(encode(ownerless)->toObject().value("owner"), QJsonValue(QJsonObject{}));

    // Any JSON number will do for a number field.
    EXPECT_EQ(onlyCard(R"("pct":50)").pct, 50.0);
    // 1e3 is 1000 in exponent form. The pct of -0.5 next to it is covered as well: onlyCard would
    // record a failure if a negative number were refused.
    EXPECT_EQ(onlyCard(R"("pct":-0.5,"heartbeatAgeSec":1e3)").heartbeatAgeSec, 1000.0);
}

// Matching is exact, including case and separators: "merged_not_live" differs from
// "merged-not-live" only in its underscores and still becomes unknown. Numbers, booleans, objects
// and arrays become unknown too, where the same mismatch in an ordinary field would be an error.
// Null stands apart, as it gives no value rather than unknown.
TEST(WorkBoardTest, EnumerationsNeverFailTheBoard)
{
    struct Case {
        QByteArray member;  // its value, under the field's key
        const char* raw;    // null: no value
    };
    // One enumeration field and its cases. onBoard tells whether the key belongs in the board
    // object or in a card. read returns the decoded value as its raw string, which lets fields of
    // three different enum types share one table.
    struct Field {
        const char* name;
        bool onBoard;
        std::function<std::optional<QString>(const WorkBoard&)> read;
        std::vector<Case> cases;
    };
    const auto cardOf = [](const WorkBoard& b) -> const WorkCard& { return b.projects.at(0).lanes.inFlight.at(0); };
    // Takes an optional of any of the enum types. Empty stays empty instead of becoming a string,
    // which keeps null distinguishable from unknown in the comparison.
    const auto raw = [](auto value) -> std::optional<QString> {
        if (!value)
            return std::nullopt;
        return QString(rawString(*value));
    };
    const std::vector<Field> fields = {
        {"boardState", false, [&](const WorkBoard& b) { return raw(cardOf(b).boardState); },
         {{R"("merged-not-live")", "merged-not-live"},
          {R"("waiting-on-you")", "waiting-on-you"},
          {R"("paused")", "unknown"},
          {R"("Done")", "unknown"},
          {R"("merged_not_live")", "unknown"},
          {R"("unknown")", "unknown"},
          {"3", "unknown"},
          {"true", "unknown"},
          {R"({"state":"done"})", "unknown"},
          {R"(["done"])", "unknown"},
          {"null", nullptr}}},
        {"workerStoppedCause", false, [&](const WorkBoard& b) { return raw(cardOf(b).workerStoppedCause); },
         {{R"("lane_dead")", "lane_dead"},
          {R"("gateway_restarted")", "gateway_restarted"},
          {R"("lane-dead")", "unknown"},
          {R"("")", "unknown"},
          {"0", "unknown"},
          {"null", nullptr}}},
        {"obligations", true, [&](const WorkBoard& b) { return raw(b.obligations); },
         {{R"("available")", "available"},
          {R"("unavailable")", "unavailable"},
          {R"("AVAILABLE")", "unknown"},
          {"false", "unknown"},
          {"{}", "unknown"},
          {"null", nullptr}}},
    };
    for (const Field& field : fields) {
        for (const Case& c : field.cases) {
            // Joins key and value into one member, for example "boardState":"paused", ready to be
            // spliced into a board or a card.
            const QByteArray member = QByteArray("\"") + field.name + "\":" + c.member;
            SCOPED_TRACE(member.toStdString());
            const QByteArray text = field.onBoard ? R"({"generatedAt":1,"projects":[],)" + member + "}"
                                                  : boardWithCard(member);
            const auto board = decodeJson<WorkBoard>(text);
            ASSERT_TRUE(board) << board.error().message().toStdString();
            EXPECT_EQ(field.read(*board), c.raw ? std::optional<QString>(c.raw) : std::nullopt);
        }
        // A missing key gives no value, like null.
        const auto bare = decodeJson<WorkBoard>(field.onBoard ? R"({"generatedAt":1,"projects":[]})"
                                                              : boardWithCard(""));
        ASSERT_TRUE(bare);
        EXPECT_EQ(field.read(*bare), std::nullopt) << field.name;
    }
}

// The loops go over enumCases, so a case added to one of those lists is tested without a change
// here.
TEST(WorkBoardTest, EveryEnumerationCaseTravelsAsItsRawString)
{
    for (const auto& c : enumCases(WorkBoardState{})) {
        const WorkCard card = onlyCard(QByteArray(R"("boardState":")") + c.raw + "\"");
        EXPECT_EQ(card.boardState, c.value) << c.raw;
        EXPECT_EQ(encode(card)->toObject().value("boardState").toString(), QString::fromLatin1(c.raw));
    }
    for (const auto& c : enumCases(WorkerStoppedCause{})) {
        const WorkCard card = onlyCard(QByteArray(R"("workerStoppedCause":")") + c.raw + "\"");
        EXPECT_EQ(card.workerStoppedCause, c.value) << c.raw;
        EXPECT_EQ(encode(card)->toObject().value("workerStoppedCause").toString(), QString::fromLatin1(c.raw));
    }
    for (const auto& c : enumCases(WorkObligationsStatus{})) {
        const auto board =
            decodeJson<WorkBoard>(QByteArray(R"({"generatedAt":1,"projects":[],"obligations":")") + c.raw + "\"}");
        ASSERT_TRUE(board);
        EXPECT_EQ(board->obligations, c.value) << c.raw;
    }

    // What was not understood is written back as "unknown", not as the text that came.
    const WorkCard paused = onlyCard(R"("boardState":"paused","workerStoppedCause":"oom")");
    // The card holds an enum value and not the text it was decoded from, so nothing of "paused" or
    // "oom" is left to write.
    const QJsonObject written = encode(paused)->toObject();
    EXPECT_EQ(written.value("boardState"), QJsonValue("unknown"));
    EXPECT_EQ(written.value("workerStoppedCause"), QJsonValue("unknown"));
}

// No partly decoded board comes out. The error's path is built from keys and zero-based indexes,
// and a missing member is reported at the place where it would have been: a card with just a title
// in ready gives projects[0].lanes.ready[0].taskId.
TEST(WorkBoardTest, AnyFaultFailsTheWholeBoardAndNamesWhere)
{
    const QByteArray card = R"({"taskId":"t1","title":"Fix it"})";
    // Writes all four lane keys, with cards in the named lane and an empty array in the rest, so
    // no lane is missing by accident. For "ready" and [null] the result is
    // {"inFlight":[],"blocked":[],"ready":[null],"doneToday":[]}.
    const auto lanesWith = [&](const char* lane, const QByteArray& cards) {
        QByteArray lanes = "{";
        // The text starts as a single brace, so a size above 1 means a key has been written and a
        // comma is due.
        for (const char* key : {"inFlight", "blocked", "ready", "doneToday"})
            lanes += QByteArray(lanes.size() > 1 ? "," : "") + "\"" + key + "\":" +
                     (QByteArray(key) == lane ? cards : QByteArray("[]"));
        return lanes + "}";
    };
    struct Case {
        const char* what;
        QByteArray text;
        const char* path;
    };
    // Some texts hold two faults, and there the order of decoding decides the path. The project
    // without id also has a lanes object with no lane in it, yet projects[0].id is expected. The
    // cases for weight, enabled and the second project's name work the same way, so the decoder
    // has to check those members before it goes into lanes.
    const Case cases[] = {
        {"card without taskId", boardWithLanes(lanesWith("ready", R"([{"title":"x"}])")),
         "projects[0].lanes.ready[0].taskId"},
        {"card without title", boardWithLanes(lanesWith("doneToday", "[" + card + R"(,{"taskId":"t2"}])")),
         "projects[0].lanes.doneToday[1].title"},
        {"null title", boardWithCard(R"("title":null)"), "projects[0].lanes.inFlight[0].title"},
        {"numeric taskId", boardWithLanes(lanesWith("blocked", R"([{"taskId":7,"title":"x"}])")),
         "projects[0].lanes.blocked[0].taskId"},
        {"pct as a string", boardWithCard(R"("pct":"50")"), "projects[0].lanes.inFlight[0].pct"},
        {"worker as a number", boardWithCard(R"("worker":5)"), "projects[0].lanes.inFlight[0].worker"},
        {"date-time as a number", boardWithCard(R"("heartbeatAt":1700000000)"),
         "projects[0].lanes.inFlight[0].heartbeatAt"},
        {"evidence with a number", boardWithCard(R"("evidence":["ok",2])"),
         "projects[0].lanes.inFlight[0].evidence[1]"},
        {"evidence as a string", boardWithCard(R"("evidence":"ok")"), "projects[0].lanes.inFlight[0].evidence"},
        {"activeSinceClosed as text", boardWithCard(R"("activeSinceClosed":"true")"),
         "projects[0].lanes.inFlight[0].activeSinceClosed"},
        {"owner as text", boardWithCard(R"("owner":"codex")"), "projects[0].lanes.inFlight[0].owner"},
        {"owner with a numeric model", boardWithCard(R"("owner":{"model":5})"),
         "projects[0].lanes.inFlight[0].owner.model"},
        {"card that is not an object", boardWithLanes(lanesWith("ready", "[null]")), "projects[0].lanes.ready[0]"},
        {"project without lanes",
         R"({"generatedAt":1,"projects":[{"id":"p","name":"P","weight":1,"enabled":true}]})", "projects[0].lanes"},
        {"lanes without doneToday", boardWithLanes(R"({"inFlight":[],"blocked":[],"ready":[]})"),
         "projects[0].lanes.doneToday"},
        {"null lane", boardWithLanes(R"({"inFlight":null,"blocked":[],"ready":[],"doneToday":[]})"),
         "projects[0].lanes.inFlight"},
        {"lane as an object", boardWithLanes(R"({"inFlight":{},"blocked":[],"ready":[],"doneToday":[]})"),
         "projects[0].lanes.inFlight"},
        {"project without id", R"({"generatedAt":1,"projects":[{"name":"P","weight":1,"enabled":true,"lanes":{}}]})",
         "projects[0].id"},
        {"weight as text",
         R"({"generatedAt":1,"projects":[{"id":"p","name":"P","weight":"1","enabled":true,"lanes":{}}]})",
         "projects[0].weight"},
        {"enabled as a number",
         R"({"generatedAt":1,"projects":[{"id":"p","name":"P","weight":1,"enabled":1,"lanes":{}}]})",
         "projects[0].enabled"},
        {"second project broken",
         R"({"generatedAt":1,"projects":[{"id":"p","name":"P","weight":1,"enabled":true,"lanes":)" +
             lanesWith("ready", "[" + card + "]") + R"(},{"id":"q","weight":1,"enabled":true,"lanes":{}}]})",
         "projects[1].name"},
        {"generatedAt missing", R"({"projects":[]})", "generatedAt"},
        {"generatedAt as text", R"({"generatedAt":"1700000000000","projects":[]})", "generatedAt"},
        {"projects missing", R"({"generatedAt":1})", "projects"},
        {"projects null", R"({"generatedAt":1,"projects":null})", "projects"},
        {"source as a number", R"({"generatedAt":1,"projects":[],"source":1})", "source"},
        {"stallAfterSeconds as text", R"({"generatedAt":1,"projects":[],"stallAfterSeconds":"900"})",
         "stallAfterSeconds"},
        {"not an object", "[]", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto board = decodeJson<WorkBoard>(c.text);
        // An error can be read only when there is no value, so this stops the test before the path
        // is looked at. Cases later in the table don't run then.
        ASSERT_FALSE(board);
        EXPECT_EQ(board.error().path, QString::fromLatin1(c.path)) << board.error().message().toStdString();
    }
}

// The list goes project by project in board order. Within a project the inFlight card comes before
// the ready ones and the blocked card before the doneToday ones, and cards of one lane keep their
// order.
TEST(WorkBoardTest, PlacedCardsFollowBoardLaneAndCardOrder)
{
    const auto board = decodeJson<WorkBoard>(R"({"generatedAt":1,"projects":[
        {"id":"first","name":"First","weight":2,"enabled":true,"lanes":{
            "inFlight":[{"taskId":"a","title":"A"}],"blocked":[],
            "ready":[{"taskId":"b","title":"B"},{"taskId":"c","title":"C"}],"doneToday":[]}},
        {"id":"empty","name":"Empty","weight":1,"enabled":false,"lanes":{
            "inFlight":[],"blocked":[],"ready":[],"doneToday":[]}},
        {"id":"second","name":"Second","weight":1,"enabled":true,"lanes":{
            "inFlight":[],"blocked":[{"taskId":"d","title":"D"}],"ready":[],
            "doneToday":[{"taskId":"e","title":"E"},{"taskId":"a","title":"Same id, other project"}]}}]})");
    ASSERT_TRUE(board) << board.error().message().toStdString();

    struct Expected {
        const char* project;
        WorkLane lane;
        const char* taskId;
    };
    // Three projects give six entries: the one without cards leaves no trace, and the id "a"
    // appears twice because cards aren't merged by taskId.
    const Expected expected[] = {
        {"first", WorkLane::inFlight, "a"}, {"first", WorkLane::ready, "b"},      {"first", WorkLane::ready, "c"},
        {"second", WorkLane::blocked, "d"}, {"second", WorkLane::doneToday, "e"}, {"second", WorkLane::doneToday, "a"},
    };
    const std::vector<PlacedCard> placed = board->placedCards();
    // Must hold before the loop, which uses the index of placed on expected as well.
    ASSERT_EQ(placed.size(), std::size(expected));
    for (std::size_t i = 0; i < placed.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(placed[i].project);
        EXPECT_EQ(placed[i].project->id, expected[i].project);
        EXPECT_EQ(placed[i].lane, expected[i].lane);
        EXPECT_EQ(placed[i].card.taskId, expected[i].taskId);
    }
    // Each triple carries the whole project as it is on the board.
    EXPECT_EQ(*placed[0].project, board->projects[0]);
    // Entry 5 belongs to projects[2], since the empty project takes up an index on the board but
    // none in the list. The title checked next tells this card from the other one with id "a".
    EXPECT_EQ(*placed[5].project, board->projects[2]);
    EXPECT_EQ(placed[5].card.title, "Same id, other project");

    // The list is a copy: it stays whole after the board is gone.
    std::vector<PlacedCard> kept;
    {
        // This board is destroyed at the end of the inner scope. If a PlacedCard's project pointed
        // into it, the comparison below would read a dangling pointer, so the list has to keep its
        // projects alive by itself.
        WorkBoard temporary = *board;
        kept = temporary.placedCards();
    }
    EXPECT_EQ(kept, placed);

    EXPECT_TRUE(WorkBoard{}.placedCards().empty());
    const auto blank = decodeJson<WorkBoard>(boardWithLanes(R"({"inFlight":[],"blocked":[],"ready":[],"doneToday":[]})"));
    ASSERT_TRUE(blank);
    EXPECT_TRUE(blank->placedCards().empty());
}

// What counts is whether a state is present, not whether it was understood: an unrecognised text
// decodes to unknown and counts, while null doesn't. The last case has its single state on the
// third card, at the end of the second project's doneToday, so a search that stopped after the
// first project, filled lane or card would miss it.
TEST(WorkBoardTest, BoardStatesAreCarriedWhenAnyCardHasOne)
{
    struct Case {
        const char* what;
        QByteArray text;
        bool carries;
    };
    const Case cases[] = {
        {"no projects", R"({"generatedAt":1,"projects":[]})", false},
        {"no cards", boardWithLanes(R"({"inFlight":[],"blocked":[],"ready":[],"doneToday":[]})"), false},
        {"cards without states", boardWithLanes(R"({"inFlight":[{"taskId":"a","title":"A"}],"blocked":[],)"
                                                R"("ready":[{"taskId":"b","title":"B"}],"doneToday":[]})"),
         false},
        {"a null state", boardWithCard(R"("boardState":null)"), false},
        {"only an unknown state", boardWithCard(R"("boardState":"unknown")"), true},
        {"an unrecognised state", boardWithCard(R"("boardState":"paused")"), true},
        {"the last card of the last project",
         R"({"generatedAt":1,"projects":[{"id":"p","name":"P","weight":1,"enabled":true,"lanes":)"
         R"({"inFlight":[{"taskId":"a","title":"A"}],"blocked":[],"ready":[],"doneToday":[]}},)"
         R"({"id":"q","name":"Q","weight":1,"enabled":true,"lanes":{"inFlight":[],"blocked":[],"ready":[],)"
         R"("doneToday":[{"taskId":"b","title":"B"},{"taskId":"c","title":"C","boardState":"done"}]}}]})",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto board = decodeJson<WorkBoard>(c.text);
        ASSERT_TRUE(board) << board.error().message().toStdString();
        EXPECT_EQ(board->carriesBoardStates(), c.carries);
    }
}

// The rule is checked over the enumCases list, so a state added there is expected to be open
// unless this condition is extended.
TEST(WorkBoardTest, OnlyDroppedAndDoneAreClosed)
{
    for (const auto& c : enumCases(WorkBoardState{}))
        EXPECT_EQ(isClosed(c.value), c.value == WorkBoardState::dropped || c.value == WorkBoardState::done) << c.raw;
    // Evaluated at compile time, so isClosed has to stay constexpr or the build breaks.
    static_assert(isClosed(WorkBoardState::done) && !isClosed(WorkBoardState::unknown));
}

TEST(WorkBoardTest, LanesAreNamedAsTheirKeys)
{
    const WorkLane lanes[] = {WorkLane::inFlight, WorkLane::blocked, WorkLane::ready, WorkLane::doneToday};
    const char* keys[] = {"inFlight", "blocked", "ready", "doneToday"};
    // The two arrays are paired by index, so a lane and its key must stay at the same position in
    // both.
    for (std::size_t i = 0; i < std::size(lanes); ++i) {
        EXPECT_EQ(rawString(lanes[i]), QLatin1StringView(keys[i]));
        EXPECT_EQ(enumFromRaw<WorkLane>(QString::fromLatin1(keys[i])), lanes[i]);
    }
    // WorkLane has no fallback case: text that isn't exactly a key gives no value, and even
    // "unknown" is refused. Case, hyphens and a leading space all count.
    for (const char* other : {"InFlight", "done-today", "unknown", "", " ready"})
        EXPECT_EQ(enumFromRaw<WorkLane>(QString::fromLatin1(other)), std::nullopt) << other;
}

// Lets the tables write optional strings as C strings. Null becomes no value, while an empty
// string stays a value that is present but empty. The bytes are read as UTF-8, which the middle
// dot in the expected lines needs.
std::optional<QString> text(const char* s)
{
    return s ? std::optional<QString>(QString::fromUtf8(s)) : std::nullopt;
}

// The provider follows the worker when that is recognised, as in the sixth row, where the model
// alone would suggest another one. Without a recognised worker it is taken from the model. In the
// seventh row the model replaces a recognised worker altogether. If neither is recognised, the
// list is empty.
TEST(WorkOwnerTextTest, PartsNameTheProviderThenTheProduct)
{
    struct Case {
        const char* worker;
        const char* model;
        QStringList parts;
    };
    // Input is trimmed and matched without regard to case, as the third row shows with its
    // capitals, leading space and line break. A version is shown with a dot even when it was sent
    // with a hyphen, so 5-1 becomes 5.1. The second row's model names no version and adds no part
    // of its own.
    const Case cases[] = {
        {"zorevu", "opus-5.5", {"Zorevu", "Opus 5.5"}},
        {"zorevu", "sonnet", {"Zorevu"}},
        {nullptr, " ZOREVU-OPUS-5.5\n", {"Zorevu", "Opus 5.5"}},
        {"codex", "gpt-6-velka", {"Codex", "Velka"}},
        {"", "ondrel-5-1", {"Zorevu", "Ondrel 5.1"}},
        {"kimi", "opus-5.5", {"Kimi", "Opus 5.5"}},
        {"codex", "glm-5", {"GLM"}},
        {"codex", nullptr, {"Codex"}},
        {"custom-runner", "opus-5.5", {"Zorevu", "Opus 5.5"}},
        {"custom-runner", "house-model", {}},
        {nullptr, nullptr, {}},
        {"", "", {}},
        {"   ", "\t\n", {}},
    };
    for (const Case& c : cases) {
        // A std::string can't be built from a null pointer, so a missing worker or model is shown
        // as (none).
        SCOPED_TRACE(std::string(c.worker ? c.worker : "(none)") + " / " + (c.model ? c.model : "(none)"));
        EXPECT_EQ(WorkOwnerText::parts(text(c.worker), text(c.model)), c.parts);
    }
}

// Worker and model are chosen separately, each from the owner if it has a value there and
// otherwise from the card, and the parts are then joined with a middle dot. With worker zorevu and
// model opus-5.5 on the card and just worker kimi on the owner, the pair is kimi and opus-5.5. An
// owner's worker of null decodes to no value, so the card's is used.
TEST(WorkOwnerTextTest, LinePrefersTheOwnersWorkerAndModelOneByOne)
{
    struct Case {
        const char* members;  // of the card, beside taskId and title
        const char* line;     // null: no line
    };
    const Case cases[] = {
        {R"("worker":"zorevu","model":"sonnet")", "Zorevu"},
        {R"("worker":"zorevu","model":"opus-5.5")", "Zorevu \u00B7 Opus 5.5"},
        {R"("model":"ondrel-5-1")", "Zorevu \u00B7 Ondrel 5.1"},
        // The owner's worker stands in, while the card's model is still used.
        {R"("worker":"zorevu","model":"opus-5.5","owner":{"worker":"kimi"})", "Kimi \u00B7 Opus 5.5"},
        // And the other way round.
        {R"("worker":"codex","model":"sonnet","owner":{"model":"gpt-6-velka"})", "Codex \u00B7 Velka"},
        {R"("worker":"zorevu","owner":{"lane":"l1","worker":"codex","model":"gpt-6-velka"})", "Codex \u00B7 Velka"},
        {R"("worker":"zorevu","model":"opus-5.5","owner":{})", "Zorevu \u00B7 Opus 5.5"},
        {R"("worker":"zorevu","owner":{"worker":null})", "Zorevu"},
        // A blank value of the owner still wins over the card's, and then counts as nothing.
        {R"("worker":"kimi","owner":{"worker":"  "})", nullptr},
        {R"("worker":"codex","model":"opus-5.5","owner":{"worker":""})", "Zorevu \u00B7 Opus 5.5"},
        {"", nullptr},
        {R"("worker":"   ")", nullptr},
        {R"("worker":"custom-runner","model":"house-model")", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members);
        // For a null line, text gives an empty optional, so those rows require no value at all and
        // wouldn't accept an empty string.
        EXPECT_EQ(WorkOwnerText::line(onlyCard(c.members)), text(c.line));
    }
}

} // namespace
} // namespace pelorin
