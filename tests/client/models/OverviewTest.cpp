/*
 * Tests how an Overview is decoded from JSON, compared and encoded again. Most cases start from
 * one complete document, change a single value at a dotted path, decode the result, and then check
 * either the path in the error or the record that came out. Because the document is parsed afresh
 * whenever it is needed, no case sees another's change. Together the cases fix which keys are
 * required, which may be absent or null, and how unfamiliar enumeration text is treated.
 */
#include "client/models/Overview.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

namespace pelorin {
namespace {

// A complete overview with one of everything, so each case changes one value.
const char* const fullOverview = R"({
    "host": "studio",
    "ts": 1760000000123.5,
    "accounts": [{"name": "main", "email": "o@example.com", "plan": "max", "ondrel": true,
                  "fh": 0.25, "wk": 0.5, "scoped": 1, "blocked": false, "age": 12}],
    "system": {"load": [1.5, 0.75, 0.5], "cores": 10, "memUsedGb": 12.5, "memTotalGb": 32,
               "disks": [{"mount": "/", "freeGb": 100.5, "totalGb": 500}],
               "procs": {"zorevu": 3, "codex": 1}},
    "alerts": [{"tty": "ttys001", "project": "desk", "status": "NEEDS-PERMISSION", "context": "rm -rf build"}],
    "sessions": [{"id": "s1", "kind": "tmux", "title": "build", "project": "desk", "status": "WORKING",
                  "account": "main", "idleSec": 4.5}],
    "projects": {"total": 7, "doing": 2, "alerts": 1},
    "extra": {"ignored": true}
})";

QJsonObject fullObject() { return parseJson(fullOverview).value().toObject(); }

// Sets (or, without a value, removes) the value at a path of keys and array indexes.
QJsonValue changed(const QJsonValue& root, QStringList path, const std::optional<QJsonValue>& value)
{
    // The path is passed by value, so taking its head shortens only this call's copy. For
    // sessions.0.idleSec the calls handle the root object, then the array, then the session
    // object, where the key is set or removed.
    const QString head = path.takeFirst();
    bool isIndex = false;
    const int index = head.toInt(&isIndex);
    if (isIndex) {
        // An array element cannot be removed here: without a value it becomes null. The index must
        // already exist in the array.
        QJsonArray array = root.toArray();
        if (path.isEmpty())
            array[index] = value.value_or(QJsonValue());
        else
            array[index] = changed(array.at(index), path, value);
        return array;
    }
    // A missing key reads as an empty object, so a misspelt path creates new keys instead of
    // failing. Paths have to match the keys of the document exactly.
    QJsonObject object = root.toObject();
    if (path.isEmpty()) {
        if (value)
            object.insert(head, *value);
        else
            object.remove(head);
    } else {
        // QJsonObject hands out copies, so the changed child has to be inserted back into its
        // parent or the change would be lost.
        object.insert(head, changed(object.value(head), path, value));
    }
    return object;
}

// Splits the path at each dot, so "system.load.1" reaches the second load figure. Without a value
// the key is removed, which differs from passing a JSON null.
Expected<Overview, DecodeError> decodeChanged(const char* path, const std::optional<QJsonValue>& value)
{
    return decode<Overview>(changed(fullObject(), QString::fromLatin1(path).split('.'), value));
}

// Returns a reference into the decoded overview, so the caller must keep that object in a
// variable. It must hold a value and at least one session.
const SessionSummary& firstSession(const Expected<Overview, DecodeError>& overview)
{
    return overview->sessions.at(0);
}

TEST(OverviewTest, DecodesEveryRecord)
{
    const auto overview = decodeJson<Overview>(fullOverview);
    ASSERT_TRUE(overview) << overview.error().message().toStdString();
    EXPECT_EQ(overview->host, "studio");
    // The fractions in the document, such as .5, .25 and .75, are exact in binary, so the figures
    // can be compared with plain equality.
    EXPECT_EQ(overview->ts, 1760000000123.5);
    // Members are filled by position, so reordering the fields of Account changes what this line
    // means. The same goes for the other records below.
    EXPECT_EQ(overview->accounts,
              (std::vector<Account>{{"main", "o@example.com", "max", true, 0.25, 0.5, 1, false, 12}}));
    EXPECT_EQ(overview->system.load, (std::vector<double>{1.5, 0.75, 0.5}));
    EXPECT_EQ(overview->system.cores, 10);
    EXPECT_EQ(overview->system.memTotalGb, 32);
    EXPECT_EQ(overview->system.disks, (std::vector<DiskInfo>{{"/", 100.5, 500}}));
    EXPECT_EQ(overview->system.procs, (std::map<QString, qint64>{{"codex", 1}, {"zorevu", 3}}));
    EXPECT_EQ(overview->alerts, (std::vector<Alert>{{"ttys001", "desk", "NEEDS-PERMISSION", "rm -rf build"}}));
    EXPECT_EQ(overview->sessions, (std::vector<SessionSummary>{{"s1", SessionKind::tmux, "build", "desk",
                                                                SessionStatus::working, "main", 4.5}}));
    EXPECT_EQ(overview->projects, (OverviewProjectCounts{7, 2, 1}));
}

TEST(OverviewTest, RoundTripsThroughEncoding)
{
    const auto overview = decodeJson<Overview>(fullOverview);
    ASSERT_TRUE(overview);
    const auto text = encodeJson(*overview);
    ASSERT_TRUE(text);
    // The unlisted key "extra" is tolerated when decoding but is not carried along, so encoding
    // cannot bring it back.
    EXPECT_FALSE(text->contains("extra"));
    // Compares the records rather than the texts, so key order and spacing in the output are free
    // to differ.
    EXPECT_EQ(decodeJson<Overview>(*text).value(), *overview);
}

// Every key of every record is required unless listed optional, and nothing is coerced.
TEST(OverviewTest, RefusesMissingNullAndWronglyTypedValuesWithTheirPath)
{
    struct Case {
        const char* path;
        std::optional<QJsonValue> value;  // none: the key is removed
        const char* errorPath;
    };
    const QJsonValue null(QJsonValue::Null);
    // Paths go in with dots and come back in errors with brackets: sessions.0.status is reported
    // as sessions[0].status. Optional keys appear too, because a value that is present must still
    // have the right type: idleSec as "4" is refused although leaving it out is fine. Whole-number
    // fields such as cores refuse 10.5 instead of rounding it.
    const Case cases[] = {
        {"host", std::nullopt, "host"},
        {"ts", QJsonValue("1760000000"), "ts"},
        {"sessions", std::nullopt, "sessions"},
        {"sessions", null, "sessions"},
        {"sessions.0.status", QJsonValue(3), "sessions[0].status"},
        {"sessions.0.status", null, "sessions[0].status"},
        {"sessions.0.kind", QJsonValue(true), "sessions[0].kind"},
        {"sessions.0.kind", std::nullopt, "sessions[0].kind"},
        {"sessions.0.title", std::nullopt, "sessions[0].title"},
        {"sessions.0.project", QJsonValue(1), "sessions[0].project"},
        {"sessions.0.idleSec", QJsonValue("4"), "sessions[0].idleSec"},
        {"accounts.0.fh", QJsonValue("0.25"), "accounts[0].fh"},
        {"accounts.0.blocked", QJsonValue(0), "accounts[0].blocked"},
        {"accounts.0.age", std::nullopt, "accounts[0].age"},
        {"accounts.0.ondrel", QJsonValue("yes"), "accounts[0].ondrel"},
        {"system.cores", QJsonValue(10.5), "system.cores"},
        {"system.cores", QJsonValue("10"), "system.cores"},
        {"system.load.1", QJsonValue("0.75"), "system.load[1]"},
        {"system.procs", QJsonValue(QJsonArray{}), "system.procs"},
        {"system.procs.zorevu", QJsonValue(2.5), "system.procs.zorevu"},
        {"system.disks.0.freeGb", null, "system.disks[0].freeGb"},
        {"alerts.0.context", std::nullopt, "alerts[0].context"},
        {"alerts.0.tty", QJsonValue(1), "alerts[0].tty"},
        {"projects.doing", QJsonValue(1.5), "projects.doing"},
        {"projects", QJsonValue(QJsonArray{}), "projects"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto overview = decodeChanged(c.path, c.value);
        // A decode that succeeds has no error to read, so the test stops here, and the rows after
        // it are not tried.
        ASSERT_FALSE(overview);
        EXPECT_EQ(overview.error().path, QString::fromLatin1(c.errorPath));
    }
}

TEST(OverviewTest, AcceptsWhatTheRulesAllow)
{
    const QJsonValue null(QJsonValue::Null);

    // An empty list is a valid answer, unlike a missing or null one, which the previous test
    // refuses.
    const auto noSessions = decodeChanged("sessions", QJsonArray{});
    ASSERT_TRUE(noSessions);
    EXPECT_TRUE(noSessions->sessions.empty());

    // A whole number is accepted where a fraction is allowed; the reverse, 10.5 for cores, is
    // refused above.
    const auto wholeMemory = decodeChanged("system.memUsedGb", QJsonValue(12));
    ASSERT_TRUE(wholeMemory);
    EXPECT_EQ(wholeMemory->system.memUsedGb, 12.0);

    const auto noProcs = decodeChanged("system.procs", QJsonObject{});
    ASSERT_TRUE(noProcs);
    EXPECT_TRUE(noProcs->system.procs.empty());

    // The first value is an empty optional, which removes the key; the second is an optional
    // holding JSON null, which writes null. Both must be accepted for the three optional session
    // keys.
    for (const auto& value : {std::optional<QJsonValue>(), std::optional<QJsonValue>(null)}) {
        for (const char* key : {"project", "account", "idleSec"}) {
            SCOPED_TRACE(key);
            // The buffer behind qPrintable lasts only until the end of this statement, which is
            // enough because decodeChanged makes its own string from it.
            const auto overview = decodeChanged(qPrintable(QStringLiteral("sessions.0.") + key), value);
            ASSERT_TRUE(overview);
        }
    }
}

TEST(OverviewTest, OptionalKeysWithoutAValueAreLeftOutWhenEncoding)
{
    struct Case {
        const char* path;
        std::optional<QJsonValue> value;
        const char* record;  // the encoded record that must lack (or keep) the key
        const char* key;
        bool written;
    };
    const QJsonValue null(QJsonValue::Null);
    // Null and missing both decode to no value, and so both are left out when encoding. A false is
    // a value and must be written, or "ondrel": false would turn into an absent key on the way
    // through.
    const Case cases[] = {
        {"sessions.0.idleSec", null, "sessions", "idleSec", false},
        {"sessions.0.idleSec", std::nullopt, "sessions", "idleSec", false},
        {"sessions.0.project", null, "sessions", "project", false},
        {"sessions.0.account", std::nullopt, "sessions", "account", false},
        {"accounts.0.ondrel", std::nullopt, "accounts", "ondrel", false},
        {"accounts.0.ondrel", QJsonValue(false), "accounts", "ondrel", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto overview = decodeChanged(c.path, c.value);
        ASSERT_TRUE(overview);
        // Encodes the whole overview and takes the first element of the named list, so the record
        // column has to name an array at the top level.
        const QJsonObject record = encode(*overview).value().toObject().value(c.record).toArray().at(0).toObject();
        EXPECT_EQ(record.contains(c.key), c.written);
        // Only rows that expect the key to be written carry a value, so the optional may be read
        // only under this condition.
        if (c.written) {
            EXPECT_EQ(record.value(c.key), *c.value);
        }
    }
    const auto noIdle = decodeChanged("sessions.0.idleSec", null);
    EXPECT_EQ(firstSession(noIdle).idleSec, std::nullopt);
    // The temporary overview lives until the end of the statement, so reading a member straight
    // from it is fine here. A reference kept for longer would dangle.
    EXPECT_EQ(decodeChanged("accounts.0.ondrel", std::nullopt)->accounts.at(0).ondrel, std::nullopt);
}

TEST(OverviewTest, EnumerationsCompareExactlyAndWriteBackTheirOwnText)
{
    struct Case {
        const char* kind;
        const char* status;
        SessionKind expectedKind;
        SessionStatus expectedStatus;
        const char* writtenKind;
        const char* writtenStatus;
    };
    // Text that matches no enumerator exactly decodes to unknown instead of failing, whereas a
    // status that is not a string at all is refused. The original text is not kept: a kind of "vm"
    // is written back as "unknown", and a status of "working" as "UNKNOWN".
    const Case cases[] = {
        {"tower", "NEEDS-DECISION", SessionKind::tower, SessionStatus::needsDecision, "tower", "NEEDS-DECISION"},
        {"managed", "IDLE-AT-PROMPT", SessionKind::managed, SessionStatus::idleAtPrompt, "managed",
         "IDLE-AT-PROMPT"},
        {"tmux", "working", SessionKind::tmux, SessionStatus::unknown, "tmux", "UNKNOWN"},
        {"vm", "NEEDS_DECISION", SessionKind::unknown, SessionStatus::unknown, "unknown", "UNKNOWN"},
        {"Tmux", " DONE", SessionKind::unknown, SessionStatus::unknown, "unknown", "UNKNOWN"},
        {"unknown", "UNKNOWN", SessionKind::unknown, SessionStatus::unknown, "unknown", "UNKNOWN"},
        {"tmux", "ERROR", SessionKind::tmux, SessionStatus::error, "tmux", "ERROR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.status);
        QJsonValue root = changed(fullObject(), {"sessions", "0", "kind"}, QJsonValue(c.kind));
        // Builds on the root changed just before, since decodeChanged can alter only one value per
        // document.
        root = changed(root, {"sessions", "0", "status"}, QJsonValue(c.status));
        const auto overview = decode<Overview>(root);
        ASSERT_TRUE(overview);
        EXPECT_EQ(firstSession(overview).kind, c.expectedKind);
        EXPECT_EQ(firstSession(overview).status, c.expectedStatus);
        const QJsonObject written = encode(firstSession(overview)).value().toObject();
        EXPECT_EQ(written.value("kind"), QJsonValue(c.writtenKind));
        EXPECT_EQ(written.value("status"), QJsonValue(c.writtenStatus));
    }

    EXPECT_EQ(enumFromRaw<SessionStatus>(u"NEEDS-PERMISSION"), SessionStatus::needsPermission);
    // The lookup itself reports a mismatch as no value; falling back to unknown happens only when
    // a record is decoded.
    EXPECT_EQ(enumFromRaw<SessionStatus>(u"needs-permission"), std::nullopt);
    EXPECT_EQ(enumFromRaw<SessionKind>(u"tower"), SessionKind::tower);
    EXPECT_EQ(enumFromRaw<SessionKind>(u"Tower"), std::nullopt);
    EXPECT_EQ(rawString(SessionStatus::connected), QLatin1StringView("CONNECTED"));
    EXPECT_EQ(rawString(SessionKind::managed), QLatin1StringView("managed"));
}

TEST(OverviewTest, EqualityComparesEveryFigure)
{
    const Overview base = decodeJson<Overview>(fullOverview).value();
    EXPECT_EQ(decodeJson<Overview>(fullOverview).value(), base);
    // One changed figure deep inside, here 100.5 to 100.25 for a disk, has to make the whole
    // overviews unequal.
    EXPECT_NE(decodeChanged("system.disks.0.freeGb", QJsonValue(100.25)).value(), base);
    EXPECT_NE(decodeChanged("system.load.2", QJsonValue(0.25)).value(), base);
    EXPECT_NE(decodeChanged("sessions.0.idleSec", std::nullopt).value(), base);
    // The document writes 32 and this writes 32.0. Both decode to the same number, so the
    // overviews must stay equal.
    EXPECT_EQ(decodeChanged("system.memTotalGb", QJsonValue(32.0)).value(), base);
}

} // namespace
} // namespace pelorin
