/*
 * Checks the JSON records of account setup by decoding sample documents, comparing what was read
 * and encoding it again. The sample builders return complete, sound documents and nest in one
 * another, so an overview holds the same accounts and receipts that are tested alone. A variant is
 * described as edits by dotted path, made on a copy of a sample, and then goes through
 * `setupDecoded` when it should be read or `setupFailure` when it should not. Encoded records are
 * compared with the samples key for key, so a change to a sample reaches many tests. Edits spell a
 * list position `windows.1`, while decode errors spell it `windows[1]`.
 */
#include "client/models/AccountSetupEvidence.h"
#include "client/models/AccountSetupOverview.h"
#include "client/models/AccountSetupReceipt.h"
#include "client/models/ManagedProviderAccount.h"
#include "tests/client/models/EncodedKeys.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <vector>

namespace pelorin {
namespace {

// Holds lower-case hex letters on purpose: the validation row that passes `setupHost.toUpper()`
// needs a text that really changes.
const QString setupHost = QStringLiteral("6b1f0c2a-8d3e-4f5a-9b7c-1d2e3f4a5b6c");
const QString setupOtherHost = QStringLiteral("a0a0a0a0-b1b1-4c2c-8d3d-e4e4e4e4e4e4");

// Samples are turned into bytes so that decoding starts from text, parser included.
// `QJsonDocument` holds an object or a list and nothing else; a value that is neither becomes an
// empty list here.
QByteArray setupText(const QJsonValue& value)
{
    return value.isObject() ? QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact)
                            : QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
}

// The document with the value at a dotted path ("usage.windows.0.resetsAt") replaced, or removed
// when no value is given.
QJsonValue setupEdit(const QJsonValue& document, QStringList path, const std::optional<QJsonValue>& value)
{
    // `path` is a copy, so taking its head off leaves the caller's list alone. It must not be
    // empty; the recursion below goes on only while parts remain.
    const QString head = path.takeFirst();
    if (document.isArray()) {
        QJsonArray array = document.toArray();
        // The part must be digits, since `toInt` gives 0 for other text and the edit would land on
        // the first element. The position must already exist: an edit replaces or removes an
        // element and cannot append one.
        const qsizetype at = head.toInt();
        if (!path.isEmpty())
            array[at] = setupEdit(array.at(at), path, value);
        else if (value)
            array[at] = *value;
        else
            array.removeAt(at);
        // Qt's JSON containers are values, so the edit was made on a copy. It takes effect because
        // each level returns its copy and the caller stores it back under its own key.
        return array;
    }
    // A missing or scalar value reads as an empty object here, so a path through an absent key
    // creates the objects on the way. Removing a key below an absent parent therefore leaves an
    // empty object behind.
    QJsonObject object = document.toObject();
    if (!path.isEmpty())
        object[head] = setupEdit(object.value(head), path, value);
    else if (value)
        object[head] = *value;
    else
        object.remove(head);
    return object;
}

// Splitting gives at least one part even for an empty path, which meets the need of `setupEdit`
// for a non-empty list. Keys that contain a dot cannot be reached this way.
QJsonObject setupEdited(const QJsonObject& document, const QString& path, const std::optional<QJsonValue>& value)
{
    return setupEdit(document, path.split(u'.'), value).toObject();
}

// Gives a sound account in which some optional values are left out: the second usage window has
// its three texts and no numbers, and the evidence of `secureStorage` is empty. A full round trip
// thus covers present and absent fields together. The id is a parameter because an overview
// refuses two accounts with the same one.
QJsonObject setupAccountJson(const QString& accountId)
{
    return QJsonObject{
        {"accountId", accountId},
        {"provider", "codex"},
        {"label", "Work"},
        {"hostId", setupHost},
        {"revision", "r1"},
        {"state", "verified"},
        {"managed", true},
        {"funding", "chatgpt-subscription"},
        {"identity", QJsonObject{{"status", "verified"},
                                 {"email", "owner@example.com"},
                                 {"planType", "plus"},
                                 {"reason", "Signed in as the owner."},
                                 {"evidence", QJsonObject{{"source", "auth"},
                                                          {"checkedAt", 1.7e12},
                                                          {"expiresAt", 1.8e12}}}}},
        {"login", QJsonObject{{"status", "ready"},
                              {"reason", "Signed in."},
                              {"evidence", QJsonObject{{"source", "login"}, {"checkedAt", 1.7e12}}}}},
        {"secureStorage", QJsonObject{{"status", "verified"}, {"reason", "Stored."}, {"evidence", QJsonObject{}}}},
        {"execution", QJsonObject{{"status", "eligible"}, {"reason", "Subscription verified."}}},
        {"models", QJsonObject{{"status", "known"},
                               {"ids", QJsonArray{"m-large", "m-small"}},
                               {"evidence", QJsonObject{{"checkedAt", 1.7e12}}}}},
        {"usage", QJsonObject{{"status", "known"},
                              {"reason", "Reported."},
                              {"windows", QJsonArray{QJsonObject{{"id", "5h"},
                                                                 {"label", "5 hours"},
                                                                 {"unit", "percent"},
                                                                 {"usedPercent", 12.5},
                                                                 {"remaining", 87.5},
                                                                 {"resetsAt", 1.7000018e12}},
                                                     QJsonObject{{"id", "week"}, {"label", "Week"}, {"unit", "percent"}}}},
                              {"evidence", QJsonObject{{"source", "usage"}, {"checkedAt", 1.7e12}}}}},
        {"signOut", QJsonObject{{"status", "not_requested"}, {"reason", "No sign-out."}, {"at", 1.6e12}}},
        {"createdAt", 1.69e12},
        {"verifiedAt", 1.7e12}};
}

// Gives a sound receipt with its optional parts filled in. The second piece of affected work
// carries just the two keys it needs. The final outcome travels under the key `result`, although
// the record's field is called `outcome`.
QJsonObject setupReceiptJson(const QString& operationId)
{
    return QJsonObject{
        {"operationId", operationId},
        {"attemptId", "att-1"},
        {"hostId", setupHost},
        {"provider", "codex"},
        {"intent", "add"},
        {"accountId", "acc-1"},
        {"label", "Work"},
        {"method", "chatgpt-browser"},
        {"requestDigest", "sha256:0a1b"},
        {"expectedAccountRevision", "r1"},
        {"allowIdentityChange", false},
        {"state", "waiting"},
        {"phase", "browser"},
        {"revision", 3},
        {"createdAt", 1.7e12},
        {"updatedAt", 1.7000001e12},
        {"expiresAt", 1.7009e12},
        {"reason", "Waiting for the owner to sign in."},
        {"code", "pending"},
        {"unresolved", QJsonObject{{"code", "reply_lost"}, {"message", "The outcome is not known yet."}}},
        {"affectedWork", QJsonArray{QJsonObject{{"threadId", "t1"},
                                                {"state", "running"},
                                                {"title", "Fix the build"},
                                                {"activeTurnId", "u1"}},
                                    QJsonObject{{"threadId", "t2"}, {"state", "idle"}}}},
        {"result", QJsonObject{{"accountId", "acc-1"},
                               {"email", "owner@example.com"},
                               {"planType", "plus"},
                               {"funding", "chatgpt-subscription"},
                               {"executionEligible", true}}}};
}

// Only the method and its status vary. The remaining values are the same for both methods in the
// overview, so they say nothing about how a real method of that name behaves.
QJsonObject setupMethodJson(const QString& method, const QString& status)
{
    return QJsonObject{{"method", method},
                       {"status", status},
                       {"funding", "chatgpt-subscription"},
                       {"authorizesExecution", true},
                       {"requiresSecret", false},
                       {"completion", "browser"},
                       {"reason", "Available."},
                       {"evidence", QJsonObject{{"checkedAt", 1.7e12}}}};
}

// One host id runs through the document, its accounts and its attempt, because `validate` compares
// them all with the expected host. `usageSupported` is false beside flags that are true, so both
// values make the round trip.
QJsonObject setupOverviewJson()
{
    return QJsonObject{
        {"protocolVersion", 1},
        {"hostId", setupHost},
        {"capabilities",
         QJsonObject{{"provider", "codex"},
                     {"status", "available"},
                     {"reason", "Ready."},
                     {"adapterVersion", "1.4.0"},
                     {"schemaDigest", "sha256:99"},
                     {"cancelSupported", true},
                     {"signOutSupported", true},
                     {"usageSupported", false},
                     {"secureStore", "secret-service"},
                     {"evidence", QJsonObject{{"source", "adapter"}}},
                     {"methods", QJsonArray{setupMethodJson("chatgpt-browser", "supported"),
                                            setupMethodJson("api-key", "unsupported")}}}},
        {"accounts", QJsonArray{setupAccountJson("acc-1"), setupAccountJson("acc-2")}},
        {"attempts", QJsonArray{setupReceiptJson("op-1")}}};
}

// For documents that should be read. A failure is recorded without ending the test, and an empty
// `T` is returned, so later checks may fail as a consequence; look at the first message. The error
// is asked for only when the check fails, as GoogleTest evaluates the streamed text in that case
// alone.
template <class T>
T setupDecoded(const QJsonObject& json)
{
    const auto decoded = decodeJson<T>(setupText(json));
    EXPECT_TRUE(decoded) << decoded.error().message().toStdString();
    return decoded ? *decoded : T{};
}

// An encoding failure is recorded and yields an empty object. A check that a key is absent would
// still pass on that object, so the recorded failure is what reveals the trouble.
template <class T>
QJsonObject setupEncoded(const T& value)
{
    const auto encoded = encode(value);
    EXPECT_TRUE(encoded);
    return encoded ? encoded->toObject() : QJsonObject{};
}

// For documents that should be refused. Empty means that decoding succeeded, so callers assert
// that there is an error before they read its path.
template <class T>
std::optional<DecodeError> setupFailure(const QJsonObject& json)
{
    const auto decoded = decodeJson<T>(setupText(json));
    if (decoded)
        return std::nullopt;
    return decoded.error();
}

// A change to a sound document, by dotted path: a value, or the key removed.
struct SetupChange {
    // Read as Latin-1 by `setupApplied`. The text must outlive the change, which string literals
    // do.
    const char* path;
    // Empty removes the key, while a default `QJsonValue()` writes an explicit null. The two often
    // decode alike, yet the tests need both, as a sender may use either.
    std::optional<QJsonValue> value;
};

// Changes are made in the order given, and each one sees the result of those before it. Removing a
// list element moves the later ones down, so a following path must use the new position.
QJsonObject setupApplied(QJsonObject json, const std::vector<SetupChange>& changes)
{
    for (const SetupChange& change : changes)
        json = setupEdited(json, QString::fromLatin1(change.path), change.value);
    return json;
}

// ---- evidence and usage windows --------------------------------------------------------------

TEST(AccountSetupEvidence, OptionalTimesReadAsAbsentAndStayOut)
{
    struct Case {
        const char* json;
        AccountSetupEvidence decoded;
        // The keys expected after writing, in alphabetical order whatever the order in the input:
        // the last row sends `source` first and expects `expiresAt` first.
        QStringList keys;
    };
    // A null counts as absent, so a record read from three nulls equals an empty one and writes no
    // keys. Unknown keys are skipped with whatever is nested in them and do not come back on
    // writing.
    const std::vector<Case> cases{
        {"{}", {}, {}},
        {R"({"source":null,"checkedAt":null,"expiresAt":null})", {}, {}},
        {R"({"checkedAt":1700000000000})", {std::nullopt, 1.7e12, std::nullopt}, {"checkedAt"}},
        {R"({"source":"auth","expiresAt":1.5,"unknown":{"deep":[1]}})", {"auth", std::nullopt, 1.5},
         {"expiresAt", "source"}},
    };
    for (const Case& c : cases) {
        const auto evidence = decodeJson<AccountSetupEvidence>(QByteArray(c.json));
        ASSERT_TRUE(evidence) << c.json;
        EXPECT_EQ(*evidence, c.decoded) << c.json;
        EXPECT_EQ(test::encodedKeys(*evidence), c.keys) << c.json;
    }
    EXPECT_EQ(AccountSetupEvidence{}, AccountSetupEvidence{});

    // Optional covers missing and null, not a wrong type. A text where a number belongs fails the
    // decoding, and the error names the key.
    const auto texted = decodeJson<AccountSetupEvidence>(QByteArray(R"({"checkedAt":"x"})"));
    ASSERT_FALSE(texted);
    EXPECT_EQ(texted.error().path, "checkedAt");
}

TEST(AccountSetupUsageWindow, NeedsItsThreeTextsAndComparesEveryNumber)
{
    const auto bare = decodeJson<AccountSetupUsageWindow>(QByteArray(R"({"id":"w","label":"Week","unit":"%"})"));
    ASSERT_TRUE(bare);
    // The three absent numbers must stay absent. A zero in their place would claim a reading that
    // nobody sent.
    EXPECT_EQ(*bare, (AccountSetupUsageWindow{"w", "Week", "%", std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(test::encodedKeys(*bare), (QStringList{"id", "label", "unit"}));

    struct Broken {
        const char* json;
        const char* path;
    };
    // A required text fails in the same way whether it is missing or null, with the path of its
    // key. The other two rows show that numbers and texts are not converted into each other, in
    // optional and required fields alike.
    const std::vector<Broken> broken{
        {R"({"id":"w","label":"Week"})", "unit"},
        {R"({"id":"w","label":"Week","unit":null})", "unit"},
        {R"({"id":"w","label":"Week","unit":"%","remaining":"4"})", "remaining"},
        {R"({"id":1,"label":"Week","unit":"%"})", "id"},
    };
    for (const Broken& c : broken) {
        const auto window = decodeJson<AccountSetupUsageWindow>(QByteArray(c.json));
        ASSERT_FALSE(window) << c.json;
        EXPECT_EQ(window.error().path, c.path) << c.json;
    }

    AccountSetupUsageWindow other = *bare;
    other.remaining = 3.0;
    EXPECT_NE(other, *bare);
    // NaN is unequal to itself, and the window takes that over because its numbers are compared by
    // value. Code that waits for two readings to become equal would never see it happen with such
    // a window.
    AccountSetupUsageWindow notANumber = other;
    notANumber.remaining = std::nan("");
    EXPECT_NE(notANumber, notANumber);
}

// ---- managed provider account ----------------------------------------------------------------

TEST(ManagedProviderAccount, DecodesEveryFieldAndWritesBackOnlyWhatItNames)
{
    QJsonObject json = setupAccountJson("acc-1");
    // Puts an unknown key at four depths: in the record, in a nested object, in a list element and
    // in the sign-out part. None may stop the decoding or come back when the record is written.
    json["note"] = "not ours";
    json["identity"] = setupEdited(json["identity"].toObject(), "unknown", QJsonValue(7));
    json["usage"] = setupEdited(json["usage"].toObject(), "windows.0.extra", QJsonValue(true));
    json["signOut"] = setupEdited(json["signOut"].toObject(), "later", QJsonObject{});

    const auto account = setupDecoded<ManagedProviderAccount>(json);
    EXPECT_EQ(account.id(), "acc-1");
    EXPECT_EQ(account.identity.email, "owner@example.com");
    EXPECT_EQ(account.models.ids, (std::vector<QString>{"m-large", "m-small"}));
    // Asserted, not just expected, because the lines below reach into the list by position.
    ASSERT_EQ(account.usage.windows.size(), 2u);
    EXPECT_EQ(account.usage.windows.at(0).resetsAt, 1.7000018e12);
    EXPECT_EQ(account.usage.windows.at(1).usedPercent, std::nullopt);
    EXPECT_EQ(account.signOut.at, 1.6e12);
    EXPECT_EQ(account.verifiedAt, 1.7e12);

    // Every key comes back as it was sent; only the ones the record does not name are gone.
    EXPECT_EQ(setupEncoded(account), setupAccountJson("acc-1"));
}

TEST(ManagedProviderAccount, OptionalFieldsMissingOrNullAreAbsentAndNotWritten)
{
    struct Case {
        const char* path;
        // Looks at the one field its row is about, so a row cannot pass because some other field
        // happens to be absent.
        std::function<bool(const ManagedProviderAccount&)> absent;
    };
    const std::vector<Case> cases{
        {"verifiedAt", [](const auto& a) { return !a.verifiedAt; }},
        {"identity.email", [](const auto& a) { return !a.identity.email; }},
        {"identity.planType", [](const auto& a) { return !a.identity.planType; }},
        {"signOut.at", [](const auto& a) { return !a.signOut.at; }},
    };
    for (const Case& c : cases) {
        // Runs each row twice: first with the key removed, then with an explicit null.
        for (const std::optional<QJsonValue>& given : {std::optional<QJsonValue>(), std::optional(QJsonValue())}) {
            const QJsonObject sent = setupEdited(setupAccountJson("acc-1"), c.path, given);
            const auto account = setupDecoded<ManagedProviderAccount>(sent);
            EXPECT_TRUE(c.absent(account)) << c.path;
            // Both runs are compared with the sample that lacks the key. A null that was sent is
            // therefore not written back as null, and the fields around it are still there.
            EXPECT_EQ(setupEncoded(account), setupEdited(setupAccountJson("acc-1"), c.path, std::nullopt)) << c.path;
        }
    }
}

TEST(ManagedProviderAccount, RequiredKeysAndTypesFailTheWholeRecord)
{
    struct Case {
        SetupChange change;
        const char* path;
    };
    // A single bad value deep inside refuses the whole account, and the error path leads to it. In
    // `["m", 1]` the first element is sound, so the path ends in `[1]`, counted from zero. Nothing
    // is converted: the text `"true"` is not a flag, and a time in quotes is not a number. A null
    // in a required field is refused like a missing key.
    const std::vector<Case> cases{
        {{"identity.reason", std::nullopt}, "identity.reason"},
        {{"login.evidence", std::nullopt}, "login.evidence"},
        {{"usage.windows", std::nullopt}, "usage.windows"},
        {{"models.ids", std::nullopt}, "models.ids"},
        {{"signOut.reason", std::nullopt}, "signOut.reason"},
        {{"funding", std::nullopt}, "funding"},
        {{"revision", QJsonValue()}, "revision"},
        {{"managed", "true"}, "managed"},
        {{"createdAt", "1690000000000"}, "createdAt"},
        {{"models.ids", QJsonArray{"m", 1}}, "models.ids[1]"},
        {{"identity", "verified"}, "identity"},
        {{"usage.windows.1.unit", std::nullopt}, "usage.windows[1].unit"},
        {{"secureStorage.evidence.checkedAt", "x"}, "secureStorage.evidence.checkedAt"},
        {{"execution.reason", QJsonValue()}, "execution.reason"},
    };
    for (const Case& c : cases) {
        const auto failure = setupFailure<ManagedProviderAccount>(setupApplied(setupAccountJson("acc-1"), {c.change}));
        ASSERT_TRUE(failure) << c.change.path;
        EXPECT_EQ(failure->path, c.path) << c.change.path;
    }

    // Words nobody lists are carried as they come; whole-number times and empty readings read.
    const auto unusual = setupDecoded<ManagedProviderAccount>(setupApplied(
        setupAccountJson("acc-1"), {{"state", "paused-by-owner"},
                                    {"execution.status", "Eligible"},
                                    {"createdAt", qint64(1690000000000)},
                                    {"models.ids", QJsonArray{}},
                                    {"usage.windows", QJsonArray{}}}));
    // States and statuses are plain texts, not a closed list, so an unfamiliar word does not fail
    // the record. Case is kept as well: `Eligible` stays different from `eligible`, and code that
    // compares statuses must expect that.
    EXPECT_EQ(unusual.state, "paused-by-owner");
    EXPECT_EQ(unusual.execution.status, "Eligible");
    EXPECT_EQ(unusual.createdAt, 1.69e12);
    // The status stays `known` although the list of models is empty. Decoding does not check one
    // field against another, so neither may be inferred from the other.
    EXPECT_EQ(unusual.models.status, "known");
    EXPECT_TRUE(unusual.models.ids.empty());
    EXPECT_TRUE(unusual.usage.windows.empty());
}

TEST(ManagedProviderAccount, EqualOnlyWhenEveryFieldIs)
{
    struct Case {
        const char* what;
        // Both sides start from the same sample, and the edits are made before decoding. Equality
        // is thus tested on records as they are read, not on the JSON that was sent.
        std::vector<SetupChange> left;
        std::vector<SetupChange> right;
        bool equal;
    };
    // A difference of 100,000 in one nested time is enough to make two accounts unequal, and so is
    // the same list of models in another order. Missing and null `verifiedAt` are equal, since
    // both are read as absent. An integer and a floating-point number of the same value give the
    // same time.
    const std::vector<Case> cases{
        {"same", {}, {}, true},
        {"usage checked later", {}, {{"usage.evidence.checkedAt", 1.7000001e12}}, false},
        {"models in another order", {}, {{"models.ids", QJsonArray{"m-small", "m-large"}}}, false},
        {"a window resets later", {}, {{"usage.windows.0.resetsAt", 1.7000019e12}}, false},
        {"another revision", {}, {{"revision", "r2"}}, false},
        {"both without verifiedAt", {{"verifiedAt", std::nullopt}}, {{"verifiedAt", QJsonValue()}}, true},
        {"one without verifiedAt", {{"verifiedAt", std::nullopt}}, {}, false},
        {"a whole-number time", {{"createdAt", qint64(1690000000000)}}, {}, true},
    };
    for (const Case& c : cases) {
        const auto left = setupDecoded<ManagedProviderAccount>(setupApplied(setupAccountJson("acc-1"), c.left));
        const auto right = setupDecoded<ManagedProviderAccount>(setupApplied(setupAccountJson("acc-1"), c.right));
        EXPECT_EQ(left == right, c.equal) << c.what;
    }
}

// ---- receipts, instructions and replies -----------------------------------------------------

TEST(AccountSetupReceipt, PhaseThatIsNotTextReadsAsNoneAndIsNotWrittenBack)
{
    struct Case {
        const char* what;
        std::optional<QJsonValue> phase;
        std::optional<QString> decoded;
    };
    // The phase is the lenient field of the receipt: a value of the wrong type reads as none and
    // does not fail the record, whereas a numeric `method` does. An empty text is still a text, so
    // it is kept apart from none and written back.
    const std::vector<Case> cases{
        {"text", QJsonValue("browser"), "browser"},
        {"empty text", QJsonValue(""), ""},
        {"a number", QJsonValue(3), std::nullopt},
        {"true", QJsonValue(true), std::nullopt},
        {"an object", QJsonObject{{"step", "browser"}}, std::nullopt},
        {"a list", QJsonArray{"browser"}, std::nullopt},
        {"null", QJsonValue(), std::nullopt},
        {"missing", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto receipt =
            setupDecoded<AccountSetupReceipt>(setupEdited(setupReceiptJson("op-1"), "phase", c.phase));
        EXPECT_EQ(receipt.phase, c.decoded) << c.what;
        // Shows that the rest of the receipt was read although its phase was dropped.
        EXPECT_EQ(receipt.revision, 3) << c.what;
        const QJsonObject written = setupEncoded(receipt);
        EXPECT_EQ(written.contains("phase"), c.decoded.has_value()) << c.what;
        // Reads the written object directly, without the detour through text. The receipt must
        // come out equal, so dropping an unreadable phase happens once and later round trips
        // change nothing more.
        EXPECT_EQ(decode<AccountSetupReceipt>(written).value(), receipt) << c.what;
    }
}

TEST(AccountSetupReceipt, AffectedWorkAndOutcomeKeys)
{
    struct Case {
        const char* what;
        std::vector<SetupChange> changes;
        std::vector<QString> threads;
        std::optional<QString> outcomeAccount;
    };
    // Missing and null affected work both read as an empty list. The row with an `outcome` key
    // holds a complete outcome and no `result`; it must read as having none, which proves that the
    // field's own name is not accepted as a key.
    const std::vector<Case> cases{
        {"as sent", {}, {"t1", "t2"}, "acc-1"},
        {"no affected work", {{"affectedWork", std::nullopt}}, {}, "acc-1"},
        {"null affected work", {{"affectedWork", QJsonValue()}}, {}, "acc-1"},
        {"outcome under its field name",
         {{"outcome", QJsonObject{{"accountId", "acc-1"}, {"funding", "api-key"}, {"executionEligible", false}}},
          {"result", std::nullopt}},
         {"t1", "t2"},
         std::nullopt},
        {"null result", {{"result", QJsonValue()}}, {"t1", "t2"}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto receipt = setupDecoded<AccountSetupReceipt>(setupApplied(setupReceiptJson("op-1"), c.changes));
        std::vector<QString> threads;
        for (const AccountSetupAffectedWork& work : receipt.affectedWork)
            threads.push_back(work.id());
        EXPECT_EQ(threads, c.threads) << c.what;
        // The outcome is looked into only when there is one, so rows without it compare as empty
        // on both sides.
        EXPECT_EQ(receipt.outcome ? std::optional(receipt.outcome->accountId) : std::nullopt, c.outcomeAccount)
            << c.what;

        const QJsonObject written = setupEncoded(receipt);
        EXPECT_EQ(written.value("affectedWork").toArray().size(), qsizetype(c.threads.size())) << c.what;
        // An empty list is written as a list, even when the sender left the key out or sent null.
        // `result` is treated differently: without an outcome its key is not written at all.
        EXPECT_TRUE(written.value("affectedWork").isArray()) << c.what;
        EXPECT_EQ(written.contains("result"), c.outcomeAccount.has_value()) << c.what;
        EXPECT_FALSE(written.contains("outcome")) << c.what;
    }

    // A whole receipt comes back key for key.
    const auto whole = setupDecoded<AccountSetupReceipt>(setupReceiptJson("op-1"));
    EXPECT_EQ(whole.id(), "op-1");
    EXPECT_EQ(setupEncoded(whole), setupReceiptJson("op-1"));
    // Strips optional values in both ways, by removal and by null, at three depths: in the
    // receipt, in its outcome and in an element of its list. All the edits go into one document,
    // which shows that they do not disturb one another.
    const auto sparse = setupDecoded<AccountSetupReceipt>(
        setupApplied(setupReceiptJson("op-1"), {{"affectedWork.1.title", QJsonValue()},
                                                {"result.email", std::nullopt},
                                                {"method", QJsonValue()},
                                                {"code", std::nullopt},
                                                {"unresolved", QJsonValue()}}));
    EXPECT_EQ(sparse.affectedWork.at(1), (AccountSetupAffectedWork{"t2", "idle", std::nullopt, std::nullopt}));
    ASSERT_TRUE(sparse.outcome);
    EXPECT_EQ(sparse.outcome->email, std::nullopt);
    EXPECT_EQ(sparse.method, std::nullopt);
    EXPECT_EQ(sparse.unresolved, std::nullopt);
    // The email is gone while `planType`, which is optional as well, is still there: each optional
    // key is left out for itself.
    EXPECT_EQ(test::encodedKeys(*sparse.outcome),
              (QStringList{"accountId", "executionEligible", "funding", "planType"}));
    EXPECT_FALSE(setupEncoded(sparse).contains("unresolved"));
}

TEST(AccountSetupReceipt, StrictFieldsFailTheReceiptAndEveryDocumentAroundIt)
{
    struct Case {
        SetupChange change;
        const char* path;  // within the receipt
    };
    // The revision must be a whole number: 2.5 is refused, not rounded, and the text `"2"` is not
    // converted. `affectedWork` may be missing or null, but an object in place of the list is an
    // error. An outcome that is present must be complete, even though the receipt may do without
    // one.
    const std::vector<Case> cases{
        {{"revision", 2.5}, "revision"},
        {{"revision", "2"}, "revision"},
        {{"revision", std::nullopt}, "revision"},
        {{"allowIdentityChange", "false"}, "allowIdentityChange"},
        {{"createdAt", "now"}, "createdAt"},
        {{"method", 1}, "method"},
        {{"label", QJsonValue()}, "label"},
        {{"unresolved.message", std::nullopt}, "unresolved.message"},
        {{"affectedWork", QJsonObject{}}, "affectedWork"},
        {{"affectedWork.1.state", std::nullopt}, "affectedWork[1].state"},
        {{"result.executionEligible", std::nullopt}, "result.executionEligible"},
    };
    // Sends one broken receipt through three places. The error path grows with the nesting:
    // `revision` alone, `receipt.revision` in a reply and `attempts[1].revision` in an overview.
    for (const Case& c : cases) {
        const QJsonObject receipt = setupApplied(setupReceiptJson("op-1"), {c.change});
        const auto alone = setupFailure<AccountSetupReceipt>(receipt);
        ASSERT_TRUE(alone) << c.change.path;
        EXPECT_EQ(alone->path, c.path) << c.change.path;

        const auto reply = setupFailure<AccountSetupReceiptResponse>(QJsonObject{{"hostId", setupHost}, {"receipt", receipt}});
        ASSERT_TRUE(reply) << c.change.path;
        EXPECT_EQ(reply->path, QStringLiteral("receipt.") + c.path) << c.change.path;

        QJsonObject overview = setupOverviewJson();
        // A sound receipt stands first, so the index in the path must be that of the broken one.
        // It also shows that the overview does not keep the good attempt and drop the bad one.
        overview["attempts"] = QJsonArray{setupReceiptJson("op-0"), receipt};
        const auto whole = setupFailure<AccountSetupOverview>(overview);
        ASSERT_TRUE(whole) << c.change.path;
        EXPECT_EQ(whole->path, QStringLiteral("attempts[1].") + c.path) << c.change.path;
    }
}

TEST(AccountSetupReceipt, UnequalWhenOnlyRevisionOrWorkOrderDiffers)
{
    const auto receipt = setupDecoded<AccountSetupReceipt>(setupReceiptJson("op-1"));
    EXPECT_EQ(receipt, setupDecoded<AccountSetupReceipt>(setupReceiptJson("op-1")));

    // The revision counts towards equality, so a receipt that differs in nothing else is still
    // seen as changed.
    AccountSetupReceipt revised = receipt;
    revised.revision = 4;
    EXPECT_NE(revised, receipt);

    // The order of the affected work counts too: the same two pieces swapped make a different
    // receipt.
    AccountSetupReceipt reordered = receipt;
    std::swap(reordered.affectedWork.at(0), reordered.affectedWork.at(1));
    EXPECT_NE(reordered, receipt);
}

TEST(AccountSetupReplies, EnvelopesNeedEveryPart)
{
    const QJsonObject instruction{{"kind", "device-code"},
                                  {"authorizationUrl", "https://auth.example/authorize"},
                                  {"verificationUrl", "https://auth.example/device"},
                                  {"userCode", "ABCD-1234"},
                                  {"expiresAt", 1.7009e12}};
    // Built from a complete receipt and a complete instruction, so the same object serves as input
    // and as the expected output of the round trip.
    const QJsonObject begin{{"hostId", setupHost}, {"receipt", setupReceiptJson("op-1")}, {"instruction", instruction}};
    const auto began = setupDecoded<AccountSetupBeginResponse>(begin);
    EXPECT_EQ(began.hostId, setupHost);
    EXPECT_EQ(began.receipt.id(), "op-1");
    EXPECT_EQ(began.instruction.userCode, "ABCD-1234");
    EXPECT_EQ(setupEncoded(began), begin);

    // The kind is the one value an instruction must have. The two addresses, the user code and the
    // expiry may all be missing, and users of the record have to check them before use.
    const auto onlyKind = setupDecoded<AccountSetupBeginResponse>(
        setupEdited(begin, "instruction", QJsonObject{{"kind", "browser"}, {"unknown", 1}}));
    EXPECT_EQ(onlyKind.instruction, (AccountSetupInstruction{"browser", std::nullopt, std::nullopt, std::nullopt,
                                                             std::nullopt}));
    EXPECT_EQ(test::encodedKeys(onlyKind.instruction), QStringList{"kind"});

    const QJsonObject checked{{"hostId", setupHost}, {"account", setupAccountJson("acc-1")}};
    EXPECT_EQ(setupDecoded<AccountSetupAccountResponse>(checked).account.id(), "acc-1");

    struct Broken {
        const char* what;
        // Worked out while the table is being built, because the rows decode different types and
        // could not share one call in the loop.
        std::optional<DecodeError> failure;
        const char* path;
    };
    // The parts of a reply are required, so a null instruction is refused just like a missing one.
    // An error inside a part carries the key of that part in front, as in `account.funding`.
    const std::vector<Broken> broken{
        {"begin without instruction",
         setupFailure<AccountSetupBeginResponse>(setupEdited(begin, "instruction", std::nullopt)), "instruction"},
        {"begin with null instruction",
         setupFailure<AccountSetupBeginResponse>(setupEdited(begin, "instruction", QJsonValue())), "instruction"},
        {"instruction without kind",
         setupFailure<AccountSetupBeginResponse>(setupEdited(begin, "instruction.kind", std::nullopt)),
         "instruction.kind"},
        {"instruction expiry as text",
         setupFailure<AccountSetupBeginResponse>(setupEdited(begin, "instruction.expiresAt", "soon")),
         "instruction.expiresAt"},
        {"begin without host", setupFailure<AccountSetupBeginResponse>(setupEdited(begin, "hostId", std::nullopt)),
         "hostId"},
        {"receipt reply without receipt", setupFailure<AccountSetupReceiptResponse>(QJsonObject{{"hostId", setupHost}}),
         "receipt"},
        {"check reply whose account lacks funding",
         setupFailure<AccountSetupAccountResponse>(setupEdited(checked, "account.funding", std::nullopt)),
         "account.funding"},
    };
    for (const Broken& c : broken) {
        ASSERT_TRUE(c.failure) << c.what;
        EXPECT_EQ(c.failure->path, c.path) << c.what;
    }
}

// ---- overview --------------------------------------------------------------------------------

TEST(AccountSetupOverview, DecodesWholeOrNotAtAll)
{
    const auto overview = setupDecoded<AccountSetupOverview>(setupOverviewJson());
    EXPECT_EQ(overview.capabilities.adapterVersion, "1.4.0");
    // The id of a method is its `method` text, so two entries for the same method have the same
    // id.
    EXPECT_EQ(overview.capabilities.methods.at(1).id(), "api-key");
    EXPECT_EQ(overview.accounts.size(), 2u);
    EXPECT_EQ(overview.attempts.at(0).id(), "op-1");
    EXPECT_EQ(setupEncoded(overview), setupOverviewJson());

    // One key is removed and the other set to null; both must be read as absent and be missing
    // from the written capabilities.
    const auto bare = setupDecoded<AccountSetupOverview>(setupApplied(
        setupOverviewJson(), {{"capabilities.adapterVersion", std::nullopt}, {"capabilities.schemaDigest", QJsonValue()}}));
    EXPECT_FALSE(setupEncoded(bare).value("capabilities").toObject().contains("adapterVersion"));
    EXPECT_FALSE(setupEncoded(bare).value("capabilities").toObject().contains("schemaDigest"));

    struct Case {
        SetupChange change;
        const char* path;
    };
    // An overview is never read in part: one bad field in one account or method refuses
    // everything. Numbers and flags are kept apart, so 0 is not taken for false. The version must
    // be a whole number, but its value is not judged here; that is left to `validate`.
    const std::vector<Case> cases{
        {{"capabilities.methods.0.evidence", std::nullopt}, "capabilities.methods[0].evidence"},
        {{"capabilities.evidence", std::nullopt}, "capabilities.evidence"},
        {{"capabilities.usageSupported", 0}, "capabilities.usageSupported"},
        {{"accounts.1.funding", std::nullopt}, "accounts[1].funding"},
        {{"accounts.0.login.evidence.checkedAt", "x"}, "accounts[0].login.evidence.checkedAt"},
        {{"accounts", QJsonValue()}, "accounts"},
        {{"attempts", std::nullopt}, "attempts"},
        {{"protocolVersion", "1"}, "protocolVersion"},
        {{"protocolVersion", 1.5}, "protocolVersion"},
    };
    for (const Case& c : cases) {
        const auto failure = setupFailure<AccountSetupOverview>(setupApplied(setupOverviewJson(), {c.change}));
        ASSERT_TRUE(failure) << c.change.path;
        EXPECT_EQ(failure->path, c.path) << c.change.path;
    }
}

TEST(AccountSetupOverview, ValidateChecksVersionHostBoundsAndAccounts)
{
    const AccountSetupOverview sound = setupDecoded<AccountSetupOverview>(setupOverviewJson());
    // Returns a change for the table below that fills the overview with copies of a sound account.
    // The values are captured by copy, because the inner function is called after the outer one
    // has returned.
    const auto withAccounts = [sound](std::size_t count) {
        return [sound, count](AccountSetupOverview& o) {
            o.accounts.assign(count, sound.accounts.at(0));
            // Gives the copies distinct ids, `acc-0` to `acc-63` for a count of 64. Without this
            // the rows about the limit would be refused for duplicate ids and would not test the
            // limit.
            for (std::size_t i = 0; i < count; ++i)
                o.accounts[i].accountId = QStringLiteral("acc-%1").arg(i);
        };
    };
    // These copies all keep the operation id `op-1`, and 128 of them are accepted. Unlike account
    // ids, the ids of attempts are not required to differ.
    const auto withAttempts = [sound](std::size_t count) {
        return [sound, count](AccountSetupOverview& o) { o.attempts.assign(count, sound.attempts.at(0)); };
    };
    struct Case {
        const char* what;
        std::function<void(AccountSetupOverview&)> change;
        // The host the caller believes it is talking to. Empty means that it does not know, and
        // then no overview fits, however sound it is.
        std::optional<QString> expected;
        bool fit;
    };
    // Starts from the sound overview and breaks one rule at a time. Both limits are inclusive: 64
    // accounts and 128 attempts fit, one more does not. Ids and hosts are compared with regard to
    // case, so `acc-1` and `ACC-1` are two accounts, and a host in capitals is another host. Empty
    // lists are in order.
    const std::vector<Case> cases{
        {"sound", [](auto&) {}, setupHost, true},
        {"no expected host", [](auto&) {}, std::nullopt, false},
        {"version 2", [](auto& o) { o.protocolVersion = 2; }, setupHost, false},
        {"version 0", [](auto& o) { o.protocolVersion = 0; }, setupHost, false},
        {"host in capitals", [](auto&) {}, setupHost.toUpper(), false},
        {"another host", [](auto&) {}, setupOtherHost, false},
        {"nothing managed, nothing under way",
         [](auto& o) {
             o.accounts.clear();
             o.attempts.clear();
         },
         setupHost, true},
        {"64 accounts", withAccounts(64), setupHost, true},
        {"65 accounts", withAccounts(65), setupHost, false},
        {"128 attempts", withAttempts(128), setupHost, true},
        {"129 attempts", withAttempts(129), setupHost, false},
        {"two accounts with one id", [](auto& o) { o.accounts.at(1).accountId = o.accounts.at(0).accountId; },
         setupHost, false},
        {"account ids equal once composed",
         [](auto& o) {
             // The same visible word in two spellings: one code point for the accented letter, or
             // a plain `e` followed by a combining accent. The code units differ, yet the ids
             // count as duplicates, so a plain `QString` comparison would not find them.
             o.accounts.at(0).accountId = QStringLiteral("caf\u00e9");
             o.accounts.at(1).accountId = QStringLiteral("cafe\u0301");
         },
         setupHost, false},
        {"account ids differing in case", [](auto& o) { o.accounts.at(1).accountId = "ACC-1"; }, setupHost, true},
        {"an account not managed", [](auto& o) { o.accounts.at(1).managed = false; }, setupHost, false},
        {"an account of another host", [](auto& o) { o.accounts.at(1).hostId = setupOtherHost; }, setupHost, false},
        {"an attempt of another host", [](auto& o) { o.attempts.at(0).hostId = setupOtherHost; }, setupHost, false},
        {"hosts equal once composed",
         [](auto& o) {
             // Mixes both spellings of one host name across the document, its accounts, its
             // attempt and the expected host. All must match, which shows that the comparison of
             // hosts is made on composed text as well.
             o.hostId = QStringLiteral("h\u00f4te");
             for (auto& account : o.accounts)
                 account.hostId = QStringLiteral("ho\u0302te");
             o.attempts.at(0).hostId = QStringLiteral("h\u00f4te");
         },
         QStringLiteral("ho\u0302te"), true},
    };
    for (const Case& c : cases) {
        // Each row works on a fresh copy, so its change cannot leak into the next row.
        AccountSetupOverview overview = sound;
        c.change(overview);
        // Taken after the change and before the call, to show below that `validate` alters
        // nothing, whether it accepts or refuses.
        const AccountSetupOverview before = overview;
        // An empty result means that the overview fits; a value is the reason for refusing it.
        const auto error = overview.validate(c.expected);
        EXPECT_EQ(!error, c.fit) << c.what;
        if (error) {
            // All refusals give the same error, whichever rule was broken, so a caller cannot tell
            // from it whether the version, the host or a limit was at fault.
            EXPECT_EQ(*error, RuntimeClientError::wrongIdentity()) << c.what;
        }
        EXPECT_EQ(overview, before) << c.what;
    }
}

TEST(AccountSetupCapabilities, SupportedMethodsAreExactlySupportedInOrder)
{
    struct Case {
        std::vector<QString> statuses;
        std::vector<QString> supported;  // the methods kept, named by their status index
    };
    // The status must match to the letter: a capital or a space at either end is enough to leave a
    // method out. In the third row four statuses are given and `m1` alone remains. The last row
    // shows that the kept methods stay in their given order.
    const std::vector<Case> cases{
        {{"supported", "unsupported", "Supported"}, {"m0"}},
        {{}, {}},
        {{"unsupported", "supported", " supported", "supported "}, {"m1"}},
        {{"supported", "supported"}, {"m0", "m1"}},
    };
    for (const Case& c : cases) {
        AccountSetupCapabilities capabilities;
        for (std::size_t i = 0; i < c.statuses.size(); ++i) {
            AccountSetupMethod method;
            method.method = QStringLiteral("m%1").arg(i);
            method.status = c.statuses[i];
            capabilities.methods.push_back(method);
        }
        std::vector<QString> kept;
        for (const AccountSetupMethod& method : capabilities.supportedMethods())
            kept.push_back(method.id());
        // The number of statuses serves as the label of the row; it is 3, 0, 4 and 2 in turn, so
        // it is enough to tell them apart.
        EXPECT_EQ(kept, c.supported) << c.statuses.size();
    }

    // Duplicates are kept as they come.
    const auto overview = setupDecoded<AccountSetupOverview>(setupEdited(
        setupOverviewJson(), "capabilities.methods",
        QJsonArray{setupMethodJson("chatgpt-browser", "supported"), setupMethodJson("chatgpt-browser", "supported")}));
    // Both entries are the same supported method, so the filtered list must equal the full one. A
    // filter that merged equal ids would return one entry.
    EXPECT_EQ(overview.capabilities.supportedMethods(), overview.capabilities.methods);
}

} // namespace
} // namespace pelorin
