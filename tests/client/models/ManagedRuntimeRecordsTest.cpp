/*
 * Tests the records of a managed runtime session: decoding them, judging whether an approval can
 * still be answered, showing its input, checking answers to questions, and picking the session
 * created by a launch. Small builders make a matching session, approval and details, and the tests
 * then alter one aspect at a time. The builders depend on each other's values, since the turn,
 * alias and expiry have to agree for an approval to be current. Most tests are tables whose row
 * name is printed on failure.
 */
#include "client/models/ManagedRuntimeRecords.h"

#include "client/models/CharacterText.h"
#include "client/models/RuntimeClientError.h"
#include "tests/client/models/JsonText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace pelorin::managed_records_test {

using namespace Qt::StringLiterals;
using test::json;

// Taken from the error itself, so the launch test follows the wording if that sentence changes.
const QString wrongIdentitySentence = RuntimeClientError::wrongIdentity().description();

// Shared by the session and the details, so both describe the same runtime unless a test changes
// one.
RuntimeIdentity managedIdentity(const QString& host = u"h1"_s)
{
    return {host, u"managed-zorevu"_s, u"n1"_s, u"g1"_s};
}

// A verified, controlled managed session on turn "t1" that offers answers.
RuntimeSession managedRecord()
{
    RuntimeSession record;
    record.identity = managedIdentity();
    record.turnId = u"t1"_s;
    // The alias lane:one is what links this session to the approval built by approvalOnTurn, whose
    // sessionId has the same text. The flags are real JSON booleans, which matters because the
    // string "true" is not accepted.
    record.metadata = json(R"({"nativeSessionVerified":true,"controllerOwned":true,
                              "actions":["turn.send","approval.respond"],"aliases":["lane:one"]})");
    return record;
}

// Matches managedRecord by default: same turn and a sessionId among its aliases. The expiry of
// 2,000,000 lies after the 1,000,000 that the currency test uses as its present time.
ManagedApproval approvalOnTurn(const QString& turn = u"t1"_s)
{
    ManagedApproval approval;
    approval.aid = u"a1"_s;
    approval.sessionId = u"lane:one"_s;
    approval.turnId = turn;
    approval.tool = u"Bash"_s;
    approval.toolUseId = u"tu1"_s;
    approval.expiresAt = 2'000'000;
    return approval;
}

// Puts the given tool and input into otherwise consistent details; the identity and turn equal
// those of managedRecord. The input is taken by value and moved in, so callers can pass a table
// entry without losing it.
ManagedApprovalDetails detailsWith(const QString& tool, JSONValue input)
{
    ManagedApprovalDetails details;
    details.identity = managedIdentity();
    details.turnId = u"t1"_s;
    details.approval = approvalOnTurn();
    details.approval.tool = tool;
    details.input = std::move(input);
    return details;
}

TEST(ManagedRuntimeRecordsTest, RecordsDecodeOnlyWithEveryRequiredFieldOfItsType)
{
    const QByteArray identity = R"({"hostId":"h1","provider":"managed-zorevu","nativeId":"n1","generation":"g1"})";
    const QByteArray message = R"({"seq":3,"id":"m3","role":"user","text":"Hi","at":1775000000000.5})";
    struct Case {
        const char* name;
        // A plain function pointer lets one table cover several record types. The lambdas below
        // capture nothing, which is what allows them to convert to it.
        bool (*decodes)(const QByteArray&);
        QByteArray text;
        bool ok;
    };
    const auto page = [](const QByteArray& t) { return bool(decodeJson<ManagedHistoryPage>(t)); };
    const auto messageOf = [](const QByteArray& t) { return bool(decodeJson<ManagedMessage>(t)); };
    const auto approval = [](const QByteArray& t) { return bool(decodeJson<ManagedApproval>(t)); };
    const auto options = [](const QByteArray& t) { return bool(decodeJson<ManagedLaunchOptions>(t)); };
    const auto details = [](const QByteArray& t) { return bool(decodeJson<ManagedApprovalDetails>(t)); };
    const QByteArray approvalText = R"({"aid":"a1","sessionId":"s","turnId":"t1","tool":"Bash","toolUseId":"u",
                                        "expiresAt":5,"sessionGrant":{"rules":[],"directories":["/tmp"]}})";
    // Optional parts may be missing: a cursor, a message's turnId, a session grant. Required ones
    // may not, and a null hasMore is as bad as none. One message without text fails its whole
    // page, and a grant without rules fails its whole approval. A sequence number must be a whole
    // JSON number, so 3.5 and "3" are refused. An account's models may be null, and unknown keys
    // do no harm. The input of the details can have any shape but must be present.
    const Case cases[] = {
        {"page without a cursor", page, R"({"identity":)" + identity + R"(,"messages":[)" + message + R"(],"hasMore":false})", true},
        {"page without hasMore", page, R"({"identity":)" + identity + R"(,"messages":[],"nextCursor":4})", false},
        {"page with a null hasMore", page, R"({"identity":)" + identity + R"(,"messages":[],"hasMore":null})", false},
        {"page with a bad message", page,
         R"({"identity":)" + identity + R"(,"messages":[{"seq":1,"id":"m","role":"user","at":1}],"hasMore":true})", false},
        {"message without turnId", messageOf, message, true},
        {"message with seq 3.5", messageOf, R"({"seq":3.5,"id":"m3","role":"user","text":"Hi","at":1})", false},
        {"message with a string seq", messageOf, R"({"seq":"3","id":"m3","role":"user","text":"Hi","at":1})", false},
        {"approval with a grant", approval, approvalText, true},
        {"approval without toolUseId", approval, R"({"aid":"a1","sessionId":"s","turnId":"t","tool":"Bash","expiresAt":5})", false},
        {"grant without rules", approval,
         R"({"aid":"a1","sessionId":"s","turnId":"t","tool":"B","toolUseId":"u","expiresAt":5,"sessionGrant":{"directories":[]}})",
         false},
        {"options", options, R"({"accounts":[{"name":"a","models":null}],"projects":[],"models":[],"modelSelection":"x","extra":1})",
         true},
        {"options without modelSelection", options, R"({"accounts":[],"projects":[],"models":[]})", false},
        {"project without a name", options,
         R"({"accounts":[],"projects":[{"slug":"p"}],"models":[],"modelSelection":"x"})", false},
        {"details with any input", details,
         R"({"identity":)" + identity + R"(,"turnId":"t1","approval":)" + approvalText + R"(,"input":[1,"two"]})", true},
        {"details without input", details,
         R"({"identity":)" + identity + R"(,"turnId":"t1","approval":)" + approvalText + R"(})", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.decodes(c.text), c.ok) << c.name;

    // The table only shows that a page decodes; this reads one back to check that absent optionals
    // hold no value and that the fraction of the message time is kept.
    const auto read = decodeJson<ManagedHistoryPage>(R"({"identity":)" + identity + R"(,"messages":[)" + message +
                                                     R"(],"hasMore":false})");
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->nextCursor);
    ASSERT_EQ(read->messages.size(), 1u);
    EXPECT_FALSE(read->messages[0].turnId);
    EXPECT_EQ(read->messages[0].at, 1775000000000.5);
}

TEST(ManagedRuntimeRecordsTest, AnApprovalIsCurrentOnlyForItsControlledSessionTurnAliasAndBeforeItsExpiry)
{
    // The present time is passed in, not read from a clock, so the expiry edge can be tested
    // exactly.
    const double now = 1'000'000;
    struct Case {
        const char* name;
        void (*change)(RuntimeSession&, ManagedApproval&);
        bool current;
    };
    // Each change breaks or stretches one condition. The expiry must lie strictly after now:
    // 1,000,000 is already over, 1,000,001 is still open. It must also be finite, so infinity does
    // not mean forever. The session needs the same turn, a verified and an owned flag that are
    // both true, the approval.respond action and the managed provider. The approval's sessionId
    // must be a listed alias, or else "runtime:" followed by the session's identity id, which
    // works without any list.
    const Case cases[] = {
        {"as sent", [](RuntimeSession&, ManagedApproval&) {}, true},
        {"expiry is now", [](RuntimeSession&, ManagedApproval& a) { a.expiresAt = 1'000'000; }, false},
        {"a millisecond later", [](RuntimeSession&, ManagedApproval& a) { a.expiresAt = 1'000'001; }, true},
        {"expiry infinite", [](RuntimeSession&, ManagedApproval& a) { a.expiresAt = std::numeric_limits<double>::infinity(); },
         false},
        {"expiry NaN", [](RuntimeSession&, ManagedApproval& a) { a.expiresAt = std::nan(""); }, false},
        {"no turn", [](RuntimeSession& r, ManagedApproval&) { r.turnId.reset(); }, false},
        {"another turn", [](RuntimeSession& r, ManagedApproval&) { r.turnId = u"t2"_s; }, false},
        {"verified as the string true",
         [](RuntimeSession& r, ManagedApproval&) {
             r.metadata = json(R"({"nativeSessionVerified":"true","controllerOwned":true,
                                  "actions":["approval.respond"],"aliases":["lane:one"]})");
         },
         false},
        {"not owned",
         [](RuntimeSession& r, ManagedApproval&) {
             r.metadata = json(R"({"nativeSessionVerified":true,"actions":["approval.respond"],"aliases":["lane:one"]})");
         },
         false},
        {"answers not offered",
         [](RuntimeSession& r, ManagedApproval&) {
             r.metadata = json(R"({"nativeSessionVerified":true,"controllerOwned":true,"actions":["turn.send"],
                                  "aliases":["lane:one"]})");
         },
         false},
        {"another provider", [](RuntimeSession& r, ManagedApproval&) { r.identity.provider = u"acp"_s; }, false},
        {"an alias the session does not have", [](RuntimeSession&, ManagedApproval& a) { a.sessionId = u"lane:two"_s; },
         false},
        {"the runtime alias without listed aliases",
         [](RuntimeSession& r, ManagedApproval& a) {
             r.metadata = json(R"({"nativeSessionVerified":true,"controllerOwned":true,"actions":["approval.respond"]})");
             a.sessionId = u"runtime:"_s + r.identity.id();
         },
         true},
    };
    for (const Case& c : cases) {
        // Built afresh for each row, because the change edits both records in place.
        RuntimeSession record = managedRecord();
        ManagedApproval approval = approvalOnTurn();
        c.change(record, approval);
        EXPECT_EQ(approval.isCurrent(record, now), c.current) << c.name;
    }
}

TEST(ManagedRuntimeRecordsTest, ApprovalsAreReadWholeFromTheMetadata)
{
    struct Case {
        const char* metadata;
        std::optional<size_t> count;  // none: the read fails
    };
    // A missing approvals key, or metadata that is not an object, means there are none. A key that
    // is present must hold an array of complete approvals: null and a lone object fail. In the row
    // with two entries where the second lacks its turn, the read fails as a whole and does not
    // return just the first, so a caller can't mistake a partial list for the full one.
    const Case cases[] = {
        {R"({})", 0},
        {R"(["approvals"])", 0},
        {R"({"approvals":[]})", 0},
        {R"({"approvals":[{"aid":"a1","sessionId":"s","turnId":"t","tool":"Bash","toolUseId":"u","expiresAt":5},
                          {"aid":"a2","sessionId":"s","turnId":"t","tool":"Read","toolUseId":"v","expiresAt":6}]})", 2},
        {R"({"approvals":[{"aid":"a1","sessionId":"s","turnId":"t","tool":"Bash","toolUseId":"u","expiresAt":5},
                          {"aid":"a2","sessionId":"s"}]})", std::nullopt},
        {R"({"approvals":{"aid":"a1"}})", std::nullopt},
        {R"({"approvals":null})", std::nullopt},
    };
    for (const Case& c : cases) {
        RuntimeSession record = managedRecord();
        record.metadata = json(c.metadata);
        const auto approvals = managedApprovals(record);
        // Tests whether a count is expected, not its size: an optional holding 0 still converts to
        // true.
        ASSERT_EQ(bool(approvals), bool(c.count)) << c.metadata;
        if (c.count) {
            EXPECT_EQ(approvals->size(), *c.count) << c.metadata;
        }
    }
}

TEST(ManagedRuntimeRecordsTest, TheInputIsShownPrettyWithSortedKeysAndSlashesAsTheyAre)
{
    struct Case {
        JSONValue input;
        QString text;
    };
    // A bare string is shown with its quotes. Object keys come out sorted, so a precedes b
    // although the text began with url, and there is a space on both sides of the colon. Empty
    // containers stay on one line and slashes are not escaped, which keeps addresses readable. NaN
    // has no JSON form, so a fixed sentence takes the place of the text.
    const Case cases[] = {
        {JSONValue(u"a/b"_s), u"\"a/b\""_s},
        {json(R"({"url":"https://example.com/a","b":[1,2.5,true,null],"a":{},"c":[]})"),
         u"{\n  \"a\" : {},\n  \"b\" : [\n    1,\n    2.5,\n    true,\n    null\n  ],\n  \"c\" : [],\n"
         u"  \"url\" : \"https://example.com/a\"\n}"_s},
        {json(R"({"z":{"y":"line\nbreak \"quoted\""}})"), u"{\n  \"z\" : {\n    \"y\" : \"line\\nbreak \\\"quoted\\\"\"\n  }\n}"_s},
        {JSONValue(std::nan("")), u"Request details could not be displayed."_s},
    };
    for (const Case& c : cases) {
        const ManagedApprovalDetails details = detailsWith(u"Bash"_s, c.input);
        EXPECT_EQ(details.displayText(), c.text);
    }
    // An input that cannot be shown counts as truncated, so code that asks only this question does
    // not take the fallback sentence for the full request.
    EXPECT_TRUE(detailsWith(u"Bash"_s, JSONValue(std::nan(""))).displayTruncated());
}

TEST(ManagedRuntimeRecordsTest, AnInputIsTruncatedBeyondSixteenThousandCompactBytesOrTwentyThousandCharacters)
{
    // A bare string is two bytes more than its text, compact or pretty.
    const auto bareString = [](qsizetype bytes) { return JSONValue(QString(bytes - 2, u'x')); };
    // Small when compact, long when pretty: each element takes its own indented line.
    const auto ones = [](int count) { return JSONValue(JSONValue::Array(count, JSONValue(1))); };
    // Graphemes of two code units each: few characters, many bytes.
    const auto accents = [](int count) {
        QString text;
        for (int i = 0; i < count; ++i)
            text += u"e\u0301"_s;
        return JSONValue(text);
    };
    struct Case {
        const char* name;
        JSONValue input;
        bool truncated;
        // Counted in graphemes, not UTF-16 units or bytes.
        qsizetype shownCharacters;
    };
    // The two limits are independent. At 16,001 compact bytes the flag is set, yet all 16,001
    // characters are still shown, because only the 20,000-character limit shortens the text. An
    // array of n ones prints as 5n + 2 characters: 3,000 give 15,002, while 5,000 would give
    // 25,002 and are cut to 20,000 although their compact form has just 10,001 bytes. The accented
    // text takes 15,002 bytes, three per letter plus the quotes, and stays within both limits.
    const Case cases[] = {
        {"16,000 compact bytes", bareString(16000), false, 16000},
        {"16,001 compact bytes", bareString(16001), true, 16001},
        {"pretty text of 20,000 characters or more", ones(5000), true, 20000},
        {"pretty text under 20,000 characters", ones(3000), false, 15002},
        {"5,000 accented letters", accents(5000), false, 5002},
    };
    for (const Case& c : cases) {
        const ManagedApprovalDetails details = detailsWith(u"Bash"_s, c.input);
        EXPECT_EQ(details.displayTruncated(), c.truncated) << c.name;
        // The shown text is measured as well as the flag, since a set flag does not imply that the
        // text was shortened.
        EXPECT_EQ(graphemeCount(details.displayText()), c.shownCharacters) << c.name;
    }
}

TEST(ManagedRuntimeRecordsTest, AQuestionRequestIsAcceptedOnlyWithEveryQuestionAnsweredAndNothingElse)
{
    const JSONValue two = json(R"({"questions":[{"question":"Which branch?","options":[{"label":"main"}]},
                                                {"question":"Run tests?","multiSelect":false}]})");
    // Answers are keyed by question text, so two questions with the same text could not be told
    // apart in the map.
    const JSONValue same = json(R"({"questions":[{"question":"Same?"},{"question":"Same?"}]})");
    using Answers = std::map<QString, QString>;
    // The answer release is not an offered option; the only one is main. Free text must be
    // accepted all the same.
    const Answers both{{u"Which branch?"_s, u"release"_s}, {u"Run tests?"_s, u"yes"_s}};
    struct Case {
        const char* name;
        QString tool;
        JSONValue input;
        Answers answers;
        bool accepted;
    };
    // Answers every question correctly and adds one that was never asked, so only the surplus key
    // can cause the refusal.
    Answers extra = both;
    extra[u"Anything else?"_s] = u"no"_s;
    // Acceptance needs the AskUserQuestion tool, a readable and non-empty question list, distinct
    // question texts, and exactly one answer per question that is more than whitespace. The last
    // row keeps valid questions and answers but adds 16,000 characters of padding, which pushes
    // the compact input over its byte limit. Such a request is refused, because the user could not
    // have seen all of it.
    const Case cases[] = {
        {"every question answered", u"AskUserQuestion"_s, two, both, true},
        {"an answer not among the options", u"AskUserQuestion"_s, two, both, true},
        {"one missing", u"AskUserQuestion"_s, two, {{u"Which branch?"_s, u"main"_s}}, false},
        {"an extra key", u"AskUserQuestion"_s, two, extra, false},
        {"spaces and a line break", u"AskUserQuestion"_s, two,
         {{u"Which branch?"_s, u"main"_s}, {u"Run tests?"_s, u"  \n"_s}}, false},
        {"two questions of one text", u"AskUserQuestion"_s, same, {{u"Same?"_s, u"yes"_s}}, false},
        {"a Bash request", u"Bash"_s, two, both, false},
        {"no questions", u"AskUserQuestion"_s, json(R"({"questions":[]})"), {}, false},
        {"questions that do not read", u"AskUserQuestion"_s, json(R"({"questions":[{"header":"x"}]})"), {}, false},
        {"too large to show",
         u"AskUserQuestion"_s,
         JSONValue(JSONValue::Object{{u"questions"_s, two.member(u"questions"_s) ? *two.member(u"questions"_s) : JSONValue()},
                                     {u"padding"_s, JSONValue(QString(16000, u'p'))}}),
         both, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(detailsWith(c.tool, c.input).accepts(c.answers), c.accepted) << c.name;

    // Reading the questions does not depend on the tool name; it is accepts that insists on the
    // tool. That is why a Bash request with this input still lists them here.
    const auto questions = detailsWith(u"Bash"_s, two).questions();
    ASSERT_TRUE(questions);
    ASSERT_EQ(questions->size(), 2u);
    EXPECT_EQ((*questions)[0].options->at(0).label, u"main"_s);
    EXPECT_EQ((*questions)[1].multiSelect, false);
    // One entry without a question text makes the whole list unreadable instead of being skipped,
    // and an input that is not an object has no questions to read.
    EXPECT_FALSE(detailsWith(u"AskUserQuestion"_s, json(R"({"questions":[{"question":"a"},{"header":"b"}]})")).questions());
    EXPECT_FALSE(detailsWith(u"AskUserQuestion"_s, json(R"(["questions"])")).questions());
}

TEST(ManagedRuntimeRecordsTest, AGrantListsItsRulesThenItsDirectories)
{
    struct Case {
        std::vector<QString> rules;
        std::vector<QString> directories;
        std::vector<QString> lines;
    };
    // Rules are shown word for word, while each directory gets a prefix. Order is kept within both
    // groups. The directory with surrounding spaces is not trimmed, so its line has two spaces
    // after "in" and one at the end.
    const Case cases[] = {
        {{}, {}, {}},
        {{}, {u" ~/src/app "_s}, {u"Use files in  ~/src/app "_s}},
        {{u"Run npm test"_s, u"Edit files in src"_s},
         {u"/a"_s, u"/b"_s},
         {u"Run npm test"_s, u"Edit files in src"_s, u"Use files in /a"_s, u"Use files in /b"_s}},
    };
    for (const Case& c : cases) {
        ManagedSessionGrant grant;
        grant.rules = c.rules;
        grant.directories = c.directories;
        EXPECT_EQ(grant.lines(), c.lines);
    }
}

TEST(ManagedRuntimeRecordsTest, AnAccountUsesItsOwnModelsElseTheComputersAndNoneWhenUnknown)
{
    // The name work appears twice with different models, which lets the table show which entry is
    // used.
    const auto options = decodeJson<ManagedLaunchOptions>(
        R"({"accounts":[{"name":"default"},{"name":"work","models":["opus"]},{"name":"empty","models":[]},
                        {"name":"work","models":["haiku"]}],
            "projects":[],"models":["sonnet","opus"],"modelSelection":"account-default"})");
    ASSERT_TRUE(options);
    struct Case {
        QString account;
        std::vector<QString> models;
    };
    // The default account has no list of its own and gets the computer's sonnet and opus. An own
    // list replaces that one completely, even when it is empty, so empty offers nothing. For a
    // repeated name the first entry wins, giving opus and not haiku. Names are case-sensitive, and
    // an unknown account gets no models, not the computer's.
    const Case cases[] = {
        {u"default"_s, {u"sonnet"_s, u"opus"_s}},
        {u"work"_s, {u"opus"_s}},
        {u"empty"_s, {}},
        {u"Work"_s, {}},
        {u"nobody"_s, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ManagedLaunch::availableModels(*options, c.account), c.models) << c.account.toStdString();
}

TEST(ManagedRuntimeRecordsTest, OnlyAnAcknowledgedStartOfTheLauncherNamesTheCreatedSession)
{
    // The launcher has its own provider name, different from that of the sessions it creates, so
    // its identity can't stand in for a created one.
    const RuntimeIdentity launcher{u"h1"_s, u"managed-zorevu-launcher"_s, u"launcher-1"_s, u"1"_s};
    // Produces a receipt that is right in everything but the given state and result. It returns an
    // optional so that its rows have the same type as the row without a receipt.
    const auto receiptWith = [&](RuntimeOperationState state, const char* result) {
        RuntimeReceipt receipt;
        receipt.id = u"OP"_s;
        receipt.target = launcher;
        receipt.action = u"session.start"_s;
        receipt.state = state;
        receipt.result = json(result);
        return std::optional<RuntimeReceipt>(receipt);
    };
    const char* created = R"({"identity":{"hostId":"h1","provider":"managed-zorevu","nativeId":"n9","generation":"2"}})";
    using S = RuntimeOperationState;
    struct Case {
        const char* name;
        std::optional<RuntimeReceipt> receipt;
        std::optional<QString> error;  // none: the created session n9
    };
    auto otherTarget = receiptWith(S::applied, created);
    // Only the generation differs, 2 against the launcher's 1. A receipt from an earlier or later
    // run of the same launcher must not be taken for this one.
    otherTarget->target.generation = u"2"_s;
    auto otherAction = receiptWith(S::completed, created);
    otherAction->action = u"turn.send"_s;
    // Applied and completed are the states that count as done; accepted only means the request was
    // taken in. The receipt must also name this launcher and the session.start action. The
    // identity in its result must then be on the launcher's host, use the managed provider, and
    // have a non-empty native id and generation. A result without an identity gives the same
    // sentence as a mismatch, so the caller sees one uniform error.
    const Case cases[] = {
        {"applied", receiptWith(S::applied, created), std::nullopt},
        {"completed", receiptWith(S::completed, created), std::nullopt},
        {"no receipt", std::nullopt, wrongIdentitySentence},
        {"accepted", receiptWith(S::accepted, created), wrongIdentitySentence},
        {"rejected", receiptWith(S::rejected, created), wrongIdentitySentence},
        {"another launcher", otherTarget, wrongIdentitySentence},
        {"another action", otherAction, wrongIdentitySentence},
        {"no identity", receiptWith(S::applied, R"({"session":{}})"), wrongIdentitySentence},
        {"a result that is no object", receiptWith(S::applied, R"(["identity"])"), wrongIdentitySentence},
        {"another host",
         receiptWith(S::applied, R"({"identity":{"hostId":"h2","provider":"managed-zorevu","nativeId":"n9","generation":"2"}})"),
         wrongIdentitySentence},
        {"another provider",
         receiptWith(S::applied, R"({"identity":{"hostId":"h1","provider":"acp","nativeId":"n9","generation":"2"}})"),
         wrongIdentitySentence},
        {"an empty native id",
         receiptWith(S::applied, R"({"identity":{"hostId":"h1","provider":"managed-zorevu","nativeId":"","generation":"2"}})"),
         wrongIdentitySentence},
        {"an empty generation",
         receiptWith(S::applied, R"({"identity":{"hostId":"h1","provider":"managed-zorevu","nativeId":"n9","generation":""}})"),
         wrongIdentitySentence},
    };
    for (const Case& c : cases) {
        const auto target = ManagedLaunch::createdTarget(c.receipt, launcher);
        if (c.error) {
            ASSERT_FALSE(target) << c.name;
            EXPECT_EQ(target.error(), *c.error) << c.name;
        } else {
            ASSERT_TRUE(target) << c.name;
            // Compares the full identity, so a mix-up between the launcher's fields and those of
            // the result would show.
            EXPECT_EQ(*target, (RuntimeIdentity{u"h1"_s, u"managed-zorevu"_s, u"n9"_s, u"2"_s})) << c.name;
        }
    }

    // A blank native id is not empty: no trimming is done.
    const auto blank = ManagedLaunch::createdTarget(
        receiptWith(S::applied, R"({"identity":{"hostId":"h1","provider":"managed-zorevu","nativeId":" ","generation":"2"}})"),
        launcher);
    EXPECT_TRUE(blank);
    // A malformed identity passes on its decoding error, which is not the wrong-identity sentence.
    const auto malformed = ManagedLaunch::createdTarget(
        receiptWith(S::applied, R"({"identity":{"hostId":"h1","provider":"managed-zorevu","nativeId":"n9"}})"), launcher);
    // The generation is missing here, not empty. That fails in decoding, before the identity
    // checks are reached, and the message names the absent key.
    ASSERT_FALSE(malformed);
    EXPECT_NE(malformed.error(), wrongIdentitySentence);
    EXPECT_TRUE(malformed.error().contains(u"generation"_s)) << malformed.error().toStdString();
}

} // namespace pelorin::managed_records_test
