/*
 * Tests the notes an app keeps of account changes it is about to make: the record and its JSON
 * list, the store that guards the list, and the places where the list can live. An Operation goes
 * through encodeDocument into a backing and comes back through load and decodeDocument, and a note
 * counts as recorded once that way back shows it. The store is driven over a scripted backing,
 * then over an in-memory file system with failing calls and simulated crashes, then through the
 * takeover of an older list in preferences, and last in a real temporary folder. Stores share
 * state through their backing, not in memory.
 */
#include "base/FaultPoints.h"
#include "base/InMemoryFileSystem.h"
#include "base/PosixFileSystem.h"
#include "client/core/async/VirtualClock.h"
#include "desktop/accounts/MacAccountSetupPending.h"
#include "platform/preferences/InMemoryPreferencesStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using Fault = MacAccountSetupPendingFault;
using Operation = MacAccountSetupPendingOperation;
using Migration = MacAccountSetupPending::Migration;

// The three paths nest and have to stay in step: tests seed files under them by hand, while
// MacAccountSetupPending::standard works out the same document path from "/home/owner" alone.
constexpr auto pendingDataHome = "/home/owner/.local/share";
constexpr auto pendingFolder = "/home/owner/.local/share/Vantra/account-setup";
constexpr auto pendingPath = "/home/owner/.local/share/Vantra/account-setup/pending-operations.json";

// Pads the number to eight decimal digits, so pendingId(7) is
// "00000007-aaaa-4bbb-8ccc-0123456789ab", 36 characters. The fixed tail holds the letters a to c,
// which is what makes toUpper() give a different, malformed id in later tests.
QString pendingId(int n)
{
    return QStringLiteral("%1-aaaa-4bbb-8ccc-0123456789ab").arg(n, 8, 10, QLatin1Char('0'));
}

// Derives the id and account from n, so two calls with the same arguments compare equal and can
// serve as both input and expected value. The shared default start means that notes built this way
// tie when sorted by time. Its quarter second has an exact binary form, so it prints and reads
// back without rounding.
Operation pendingOp(int n, const QString& host = QStringLiteral("host-a"), double startedAt = 788918400.25)
{
    return Operation{pendingId(n), host, QStringLiteral("acct-%1").arg(n), QStringLiteral("add"),
                     QStringLiteral("chatgpt-browser"), startedAt};
}

// Gives count records with consecutive numbers: pendingOps(17, 10) holds 10 to 26. A count of zero
// gives an empty list.
std::vector<Operation> pendingOps(int count, int from = 1)
{
    std::vector<Operation> ops;
    for (int n = from; n < from + count; ++n)
        ops.push_back(pendingOp(n));
    return ops;
}

// Encoding does not ask for well-formed records: one with an upper-case id still gets through,
// which lets tests build documents that the store must refuse. A start that is not finite makes
// encodeDocument empty, and value() then throws.
QByteArray pendingDocument(const std::vector<Operation>& ops)
{
    return MacAccountSetupPendingOperation::encodeDocument(ops).value();
}

// Goes through the document's own encoder, so the older list in preferences has the same keys and
// number forms as the file, but as a JSON array value instead of bytes.
QJsonArray pendingLegacyValue(const std::vector<Operation>& ops)
{
    return QJsonDocument::fromJson(pendingDocument(ops)).array();
}

std::string pendingText(const QByteArray& bytes)
{
    return bytes.toStdString();
}

// A backing whose document and failures the test sets directly, counting what it is asked.
class PendingScriptedBacking final : public MacAccountSetupPendingBacking {
public:
    // A set loadError wins over the document, so a test can hold both and see that the store goes
    // by the error.
    Expected<std::optional<QByteArray>, MacAccountSetupPendingBackingError> load() override
    {
        if (loadError)
            return Unexpected{*loadError};
        return document;
    }
    // An empty result means the save was accepted; a value is the error. The document changes just
    // on the accepting path, so after a refused save the old list still loads.
    std::optional<MacAccountSetupPendingBackingError> save(const QByteArray& bytes) override
    {
        // Counted before the error check, so a refused save counts as well. A count of zero
        // therefore proves that the store never asked.
        ++saves;
        if (saveError)
            return saveError;
        if (!keepsOldDocument)
            document = bytes;
        return std::nullopt;
    }
    // Imitates moving a document away: the content is kept under another name and the original
    // place is empty afterwards.
    std::optional<MacAccountSetupPendingBackingError> setAside() override
    {
        ++setAsides;
        if (setAsideError)
            return setAsideError;
        asideDocument = document;
        document.reset();
        // Whatever made loading fail went away with the document, so the next load answers "no
        // document" and the store can start a new list.
        loadError.reset();
        return std::nullopt;
    }

    // No value means that there is no document, which is a good empty state. A value with zero
    // bytes is a document that exists and cannot be read as a list; the tests expect the two to be
    // told apart.
    std::optional<QByteArray> document;
    std::optional<QByteArray> asideDocument;
    std::optional<MacAccountSetupPendingBackingError> loadError;
    std::optional<MacAccountSetupPendingBackingError> saveError;
    std::optional<MacAccountSetupPendingBackingError> setAsideError;
    bool keepsOldDocument = false;  // save answers success but the document stays what it was
    int saves = 0;
    int setAsides = 0;
};

// The shared pointer lets the test keep changing and inspecting the backing after the store has
// taken its own share of it.
std::shared_ptr<PendingScriptedBacking> pendingScripted(std::optional<QByteArray> document = std::nullopt)
{
    auto backing = std::make_shared<PendingScriptedBacking>();
    backing->document = std::move(document);
    return backing;
}

// ---- the record and its document ---------------------------------------------------------------

TEST(MacAccountSetupPendingOperation, EveryFieldKeepsItsRule)
{
    const QString composed = QStringLiteral("e\u0301");  // one character, two code units
    struct Case {
        const char* name;
        std::function<void(Operation&)> change;
        bool wellFormed;
    };
    // Each case bends one rule of an otherwise good record. Lengths count characters as a reader
    // sees them: 128 repeats of the composed letter are 256 code units and still pass, while 129
    // repeats do not. An absent account or method is allowed, but one that is present and empty is
    // refused. The id needs exactly 36 characters from the lower-case hex digits and hyphens, and
    // the hyphens may stand anywhere, as in 32 digits followed by four hyphens.
    const Case cases[] = {
        {"as made", [](Operation&) {}, true},
        {"no account or method", [](Operation& o) { o.accountId.reset(), o.method.reset(); }, true},
        {"hyphens anywhere in the id",
         [](Operation& o) { o.operationId = QStringLiteral("0123456789abcdef0123456789abcdef----"); }, true},
        {"an id of 35", [](Operation& o) { o.operationId.chop(1); }, false},
        {"an id of 37", [](Operation& o) { o.operationId += u'a'; }, false},
        {"an upper-case id", [](Operation& o) { o.operationId = o.operationId.toUpper(); }, false},
        {"a letter past f", [](Operation& o) { o.operationId[0] = u'g'; }, false},
        {"an empty computer", [](Operation& o) { o.hostId.clear(); }, false},
        {"128 characters of computer", [&](Operation& o) { o.hostId = composed.repeated(128); }, true},
        {"129 characters of computer", [&](Operation& o) { o.hostId = composed.repeated(129); }, false},
        {"an empty account", [](Operation& o) { o.accountId = QString(); }, false},
        {"64 characters of account", [&](Operation& o) { o.accountId = composed.repeated(64); }, true},
        {"65 characters of account", [](Operation& o) { o.accountId = QString(65, u'a'); }, false},
        {"an empty method", [](Operation& o) { o.method = QString(); }, false},
        {"65 characters of method", [](Operation& o) { o.method = QString(65, u'm'); }, false},
        {"reconnect", [](Operation& o) { o.intent = QStringLiteral("reconnect"); }, true},
        {"disconnect", [](Operation& o) { o.intent = QStringLiteral("disconnect"); }, true},
        {"Add in capitals", [](Operation& o) { o.intent = QStringLiteral("Add"); }, false},
        {"another intent", [](Operation& o) { o.intent = QStringLiteral("check"); }, false},
        {"a start before 2001", [](Operation& o) { o.startedAt = -1e9; }, true},
        {"a start that is not a number",
         [](Operation& o) { o.startedAt = std::numeric_limits<double>::quiet_NaN(); }, false},
        {"an infinite start", [](Operation& o) { o.startedAt = std::numeric_limits<double>::infinity(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh record for each case, so that one case's change can't carry over into the next.
        Operation op = pendingOp(1);
        c.change(op);
        EXPECT_EQ(op.isWellFormed(), c.wellFormed);
    }
}

// Pins the exact bytes, since the store's byte limit and the comparisons of whole documents in
// other tests depend on one record having one form. Keys stand in alphabetical order without
// spaces, absent optional fields are left out instead of written as null, and a quote inside a
// computer's name is escaped.
TEST(MacAccountSetupPendingOperation, TheDocumentIsCompactSortedAndReadsBackExactly)
{
    const Operation full{pendingId(1), QStringLiteral("host-a"), QStringLiteral("acct-1"), QStringLiteral("add"),
                         QStringLiteral("api-key"), 788918400.25};
    // The sum 0.1 + 0.2 is not the double nearest to 0.3, so it has to be written with 17
    // significant digits, 0.30000000000000004, to read back as the same value.
    const Operation bare{pendingId(2), QStringLiteral("host \"b\""), std::nullopt, QStringLiteral("disconnect"),
                         std::nullopt, 0.1 + 0.2};
    const QByteArray document = pendingDocument({full, bare});
    EXPECT_EQ(pendingText(document),
              R"([{"accountId":"acct-1","hostId":"host-a","intent":"add","method":"api-key","operationId":")"
                  + pendingId(1).toStdString() + R"(","startedAt":788918400.25},)"
                  + R"({"hostId":"host \"b\"","intent":"disconnect","operationId":")" + pendingId(2).toStdString()
                  + R"(","startedAt":0.30000000000000004}])");
    EXPECT_EQ(Operation::decodeDocument(document), (std::vector<Operation>{full, bare}));

    // Starts that a careless number format would damage: long fractions, a tiny exponent, a
    // negative value and a whole number above four quadrillion that still fits a double exactly.
    // Negative zero equals positive zero under ==, so for that one the comparison says nothing
    // about the sign.
    for (const double at : {0.1 + 0.2, 1e-300, -978307200.5, 788918400.123456789, 4e15 + 1, -0.0}) {
        SCOPED_TRACE(at);
        Operation op = pendingOp(3, QStringLiteral("host-a"), at);
        const auto canonical = op.canonical();
        ASSERT_TRUE(canonical);
        // Compared with plain equality and no tolerance on purpose: a start that moved by one
        // rounding step would make a repeated note look like a different one, and the store
        // refuses that.
        EXPECT_EQ(canonical->startedAt, at);
        EXPECT_EQ(*canonical, op);
    }
    Operation notFinite = pendingOp(4);
    notFinite.startedAt = std::numeric_limits<double>::infinity();
    EXPECT_EQ(notFinite.canonical(), std::nullopt);
    // One record that can't be written makes the whole document fail. Nothing is dropped silently,
    // so a list can't come out shorter than the one given.
    EXPECT_EQ(Operation::encodeDocument({pendingOp(1), notFinite}), std::nullopt);

    // 2001-01-01T00:00:00Z is where the seconds count from.
    const auto reference = std::chrono::sys_days(std::chrono::year(2001) / std::chrono::January / 1);
    // Whole and part seconds both count: 1500 milliseconds after the reference must give 1.5, not
    // 1.
    EXPECT_EQ(Operation::referenceSeconds(reference), 0.0);
    EXPECT_EQ(Operation::referenceSeconds(reference + std::chrono::milliseconds(1500)), 1.5);
}

// Decoding is all or nothing. Either every record in the text is taken or the answer is empty, and
// an empty answer differs from an empty list.
TEST(MacAccountSetupPendingOperation, DocumentsReadAsTheirFormSays)
{
    const std::string id = pendingId(1).toStdString();
    // Wraps the keys in a list of one object, so each text below differs from a good document just
    // in the part that its case names.
    const auto object = [&](const std::string& inside) { return "[{" + inside + "}]"; };
    const std::string required = R"("hostId":"h","intent":"add","operationId":")" + id + R"(","startedAt":5)";
    // The expected record for the texts that are accepted. The whole number 5 in the JSON has to
    // arrive as the double 5.0, and both optional fields stay unset.
    const Operation plain{pendingId(1), QStringLiteral("h"), std::nullopt, QStringLiteral("add"), std::nullopt, 5};
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::vector<Operation>> expected;
    };
    // A null optional key reads the same as a missing one, and an unknown key is dropped without
    // failing the record, so its value doesn't reach an Operation. A missing required key or a
    // value of the wrong kind fails the document, even "5" in quotes for a start. Zero bytes, "{}"
    // and "null" are failures too, while "[]" is a good list with nothing in it.
    const Case cases[] = {
        {"an empty array", "[]", std::vector<Operation>{}},
        {"the required keys", object(required), std::vector<Operation>{plain}},
        {"nulls for the optional keys", object(required + R"(,"accountId":null,"method":null)"),
         std::vector<Operation>{plain}},
        {"an unknown key, even a secret-looking one", object(required + R"(,"apiKey":"sk-whatever")"),
         std::vector<Operation>{plain}},
        {"no intent", object(R"("hostId":"h","operationId":")" + id + R"(","startedAt":5)"), std::nullopt},
        {"a start as text", object(R"("hostId":"h","intent":"add","operationId":")" + id + R"(","startedAt":"5")"),
         std::nullopt},
        {"a number for the account", object(required + R"(,"accountId":7)"), std::nullopt},
        {"no bytes", "", std::nullopt},
        {"an object", "{}", std::nullopt},
        {"null", "null", std::nullopt},
        {"cut short", "[{", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Operation::decodeDocument(QByteArray::fromStdString(c.text)), c.expected);
    }
}

// ---- the store over a scripted backing -----------------------------------------------------------

// What the store makes of what the backing holds, and what a new note then does.
TEST(MacAccountSetupPendingStore, ADocumentItCannotTrustIsNeverWrittenOverUntilSetAside)
{
    // Made by editing encoded bytes: the JSON stays sound and a single field breaks its rule, so
    // the refusal comes from checking the records and not from parsing.
    QByteArray upper = pendingDocument({pendingOp(1)});
    upper.replace(pendingId(1).toLatin1(), pendingId(1).toUpper().toLatin1());
    QByteArray check = pendingDocument({pendingOp(1)});
    // The quotes belong to the match, so just the value "add" is replaced and no longer text that
    // happens to contain those letters.
    check.replace("\"add\"", "\"check\"");
    // Longer than the one note that replaces it after a set-aside.
    const QByteArray one = pendingDocument({pendingOp(1, QStringLiteral("host-a-with-a-longer-name"))});
    // Stands for a failure of the file system, as opposed to a Fault that a backing reports
    // itself. The store turns it into Fault::unreadable.
    const MacAccountSetupPendingBackingError ioError =
        FileError::fromErrno(EIO, FileError::Action::reading, "read", pendingPath);

    struct Case {
        const char* name;
        std::optional<QByteArray> document;
        std::optional<MacAccountSetupPendingBackingError> loadError;
        qsizetype maximumBytes;
        std::optional<Fault> fault;        // when built
        std::optional<Fault> afterRecord;  // after noting a new operation
        bool canSetAside;
    };
    // The size cases rest on the length of one note. The longer computer name makes that document
    // 181 bytes, so a bound of 180 refuses it, yet a plain 162-byte note fits once it has been set
    // aside. With a bound of 181 the held list is fine and a second note would bring it to 342
    // bytes, so the fault appears at record and there is nothing to set aside. One id twice on one
    // computer is damage, while the same id on two computers is two notes.
    const Case cases[] = {
        {"no document", std::nullopt, std::nullopt, 65536, std::nullopt, std::nullopt, false},
        {"an empty list", QByteArray("[]"), std::nullopt, 65536, std::nullopt, std::nullopt, false},
        {"no bytes", QByteArray(), std::nullopt, 65536, Fault::unreadable, Fault::unreadable, true},
        {"an object", QByteArray("{}"), std::nullopt, 65536, Fault::unreadable, Fault::unreadable, true},
        {"not JSON", QByteArray("[{"), std::nullopt, 65536, Fault::unreadable, Fault::unreadable, true},
        {"17 good records over a limit of 16", pendingDocument(pendingOps(17, 10)), std::nullopt, 65536,
         Fault::tooMany, Fault::tooMany, true},
        {"a byte over the bound", one, std::nullopt, one.size() - 1, Fault::tooLarge, Fault::tooLarge, true},
        {"exactly the bound, so only the new document is too large", one, std::nullopt, one.size(),
         std::nullopt, Fault::tooLarge, false},
        {"an upper-case id", upper, std::nullopt, 65536, Fault::unreadable, Fault::unreadable, true},
        {"an intent not allowed", check, std::nullopt, 65536, Fault::unreadable, Fault::unreadable, true},
        {"one operation noted twice for a computer", pendingDocument({pendingOp(1), pendingOp(1)}), std::nullopt,
         65536, Fault::unreadable, Fault::unreadable, true},
        {"one operation id on two computers",
         pendingDocument({pendingOp(1), pendingOp(1, QStringLiteral("host-b"))}), std::nullopt, 65536,
         std::nullopt, std::nullopt, false},
        {"a read error of the file", std::nullopt, ioError, 65536, Fault::unreadable, Fault::unreadable, true},
        {"a fault of the backing", std::nullopt, MacAccountSetupPendingBackingError(Fault::tooLarge), 65536,
         Fault::tooLarge, Fault::tooLarge, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto backing = pendingScripted(c.document);
        backing->loadError = c.loadError;
        // Building the store already loads and judges the document, which is why the fault can be
        // checked before any other call.
        MacAccountSetupPendingStore store(backing, nullptr, 16, c.maximumBytes);
        EXPECT_EQ(store.fault(), c.fault);
        EXPECT_EQ(store.canSetAside(), c.canSetAside);
        EXPECT_EQ(store.obstruction(),
                  c.fault ? std::optional(macAccountSetupPendingSentence(*c.fault)) : std::nullopt);

        const auto listed = store.operations(QStringLiteral("host-a"));
        if (c.fault) {
            EXPECT_TRUE(listed.empty());
        }
        // Copied before record runs, because the later checks need the bytes as they were both to
        // prove that nothing was overwritten and to compare with what was set aside.
        const std::optional<QByteArray> before = backing->document;
        const bool recorded = store.record(pendingOp(9));
        EXPECT_EQ(recorded, !c.afterRecord);
        EXPECT_EQ(store.fault(), c.afterRecord);
        if (c.fault) {
            EXPECT_EQ(backing->saves, 0);
            EXPECT_EQ(backing->document, before);
            // Forgetting rewrites the list as well, so over a document that can't be read it must
            // do nothing. Writing back a list without this note would destroy the content that the
            // store failed to read.
            store.forget(pendingId(1), QStringLiteral("host-a"));
            EXPECT_EQ(backing->saves, 0);
        }
        if (c.canSetAside) {
            EXPECT_TRUE(store.setAsideUnreadable());
            // The set-aside copy must be byte for byte what the backing held. In the read error
            // cases there was no document to hold, and both sides are empty.
            EXPECT_EQ(backing->asideDocument, before);
            EXPECT_EQ(store.fault(), std::nullopt);
            EXPECT_EQ(store.obstruction(), std::nullopt);
            EXPECT_TRUE(store.record(pendingOp(9)));
            // The new list starts from nothing and holds one note; no record is salvaged from the
            // document that went aside.
            EXPECT_EQ(backing->document, pendingDocument({pendingOp(9)}));
        } else {
            // The refusal is the store's own: the count below shows that the backing isn't even
            // asked, so a good list can't be moved away by mistake.
            EXPECT_FALSE(store.setAsideUnreadable());
            EXPECT_EQ(backing->setAsides, 0);
        }
    }
}

// A note is known by its operation id together with its computer. Recording the same content again
// is accepted, but different content under a name in use is refused, so the first account of what
// was begun stands until it is forgotten.
TEST(MacAccountSetupPendingStore, ANoteIsNeverChangedInPlace)
{
    auto backing = pendingScripted();
    MacAccountSetupPendingStore store(backing, nullptr, 16, 65536);

    ASSERT_TRUE(store.record(pendingOp(1)));
    const QByteArray once = backing->document.value();
    EXPECT_EQ(once, pendingDocument({pendingOp(1)}));
    EXPECT_TRUE(store.record(pendingOp(1)));  // the same again: harmless, verified again
    EXPECT_EQ(backing->document, once);
    // The repeated note was saved a second time even though the bytes are the same, so a true
    // answer rests on a fresh write and read.
    EXPECT_EQ(backing->saves, 2);

    // Changes each field outside the note's name in turn. One microsecond is enough to count as
    // different: near 788918400 neighbouring doubles lie about 0.00000012 apart, so the sum really
    // moves the start by several steps.
    for (const auto& change : std::vector<std::function<void(Operation&)>>{
             [](Operation& o) { o.intent = QStringLiteral("reconnect"); },
             [](Operation& o) { o.startedAt += 1e-6; },
             [](Operation& o) { o.accountId.reset(); },
             [](Operation& o) { o.method = QStringLiteral("api-key"); }}) {
        Operation other = pendingOp(1);
        change(other);
        EXPECT_FALSE(store.record(other));
        EXPECT_EQ(store.fault(), Fault::nameInUse);
        EXPECT_EQ(store.obstruction(), macAccountSetupPendingSentence(Fault::nameInUse));
        EXPECT_FALSE(store.canSetAside());
        EXPECT_EQ(backing->document, once);
    }
    // Still the two saves from before the loop, so all four clashes were turned down before
    // anything was written.
    EXPECT_EQ(backing->saves, 2);

    // The same id for another computer is another note; a successful read clears the refusal.
    EXPECT_TRUE(store.record(pendingOp(1, QStringLiteral("host-b"))));
    EXPECT_EQ(store.fault(), std::nullopt);
    // The note for the other computer must not show up here, although both share an id and a
    // document.
    EXPECT_EQ(store.operations(QStringLiteral("host-a")), std::vector<Operation>{pendingOp(1)});
}

// The limit counts notes across the whole document. Being full is a refusal of one new note and
// not a fault of the list, so setting aside is not offered and forgetting a note is the way on.
TEST(MacAccountSetupPendingStore, TheLimitRefusesANewNoteUntilOneIsForgotten)
{
    // A limit below one is raised to one. With zero taken literally the store could never hold a
    // note.
    for (const int limit : {0, -3}) {
        SCOPED_TRACE(limit);
        auto backing = pendingScripted();
        MacAccountSetupPendingStore store(backing, nullptr, limit, 65536);
        EXPECT_EQ(store.limit(), 1);
        EXPECT_TRUE(store.record(pendingOp(1)));
        EXPECT_FALSE(store.record(pendingOp(2)));
        EXPECT_EQ(store.fault(), Fault::full);
    }

    auto backing = pendingScripted(pendingDocument(pendingOps(16)));
    MacAccountSetupPendingStore store(backing, nullptr, 16, 65536);
    // The sixteen-note document as first seeded; refused notes and forgets that match nothing must
    // leave exactly these bytes.
    const QByteArray full = backing->document.value();
    EXPECT_FALSE(store.record(pendingOp(17)));
    EXPECT_EQ(store.fault(), Fault::full);
    EXPECT_EQ(store.obstruction(), macAccountSetupPendingSentence(Fault::full));
    EXPECT_FALSE(store.canSetAside());
    EXPECT_EQ(backing->document, full);
    EXPECT_TRUE(store.record(pendingOp(16)));  // one already held is still fine at the limit

    store.forget(pendingId(3), QStringLiteral("host-b"));  // not this computer's: nothing written
    store.forget(pendingId(42), QStringLiteral("host-a"));
    EXPECT_EQ(backing->document, full);
    // Taken as a base because the repeated note above has already saved once; the check is that
    // one matching forget costs one more save.
    const int saves = backing->saves;
    store.forget(pendingId(3), QStringLiteral("host-a"));
    EXPECT_EQ(backing->saves, saves + 1);
    EXPECT_TRUE(store.record(pendingOp(17)));
    auto expected = pendingOps(16);
    // Index 2 is note 3. The expected order is 1, 2, 4 to 16, then 17: forgetting closes the gap
    // and a new note goes to the end, and since whole documents are compared, that order matters.
    expected.erase(expected.begin() + 2);
    expected.push_back(pendingOp(17));
    EXPECT_EQ(backing->document, pendingDocument(expected));

    // Forgetting the last note leaves an empty list, not a missing document.
    auto last = pendingScripted(pendingDocument({pendingOp(1)}));
    MacAccountSetupPendingStore single(last, nullptr, 16, 65536);
    single.forget(pendingId(1), QStringLiteral("host-a"));
    EXPECT_EQ(last->document, QByteArray("[]"));
}

// A save that reports success is not enough. The store loads the document again and answers true
// if the note is there, which catches a backing that accepts a write and keeps the old content.
TEST(MacAccountSetupPendingStore, ANoteCountsOnlyOnceItReadsBack)
{
    const MacAccountSetupPendingBackingError writeError =
        FileError::fromErrno(ENOSPC, FileError::Action::writing, "write", pendingPath);
    struct Case {
        const char* name;
        std::function<void(PendingScriptedBacking&)> prepare;
        qsizetype maximumBytes;
        bool recorded;
        std::optional<Fault> fault;
        // How many times the backing is asked to save. Zero means that the store refused
        // beforehand, one that it tried and did not retry.
        int saves;
    };
    // Whatever error the backing gives, the store reports Fault::notPersisted, even if the backing
    // named a fault of its own. The bound of 200 lies between one note at 162 bytes and two at
    // 323, so the seeded list loads and the new one is turned down before a save.
    const Case cases[] = {
        {"written and read back", [](PendingScriptedBacking&) {}, 65536, true, std::nullopt, 1},
        {"the save fails", [&](PendingScriptedBacking& b) { b.saveError = writeError; }, 65536, false,
         Fault::notPersisted, 1},
        {"the save fails with a fault of its own",
         [](PendingScriptedBacking& b) { b.saveError = MacAccountSetupPendingBackingError(Fault::unreachable); },
         65536, false, Fault::notPersisted, 1},
        {"the save answers but the old list reads back",
         [](PendingScriptedBacking& b) { b.keepsOldDocument = true; }, 65536, false, Fault::notPersisted, 1},
        {"the new list would pass the bound", [](PendingScriptedBacking&) {}, 200, false, Fault::tooLarge, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto backing = pendingScripted(pendingDocument({pendingOp(1)}));
        c.prepare(*backing);
        MacAccountSetupPendingStore store(backing, nullptr, 16, c.maximumBytes);
        // The seeded list has to load well in every case, or the fault checked after record could
        // come from building the store instead.
        ASSERT_EQ(store.fault(), std::nullopt);
        EXPECT_EQ(store.record(pendingOp(2)), c.recorded);
        EXPECT_EQ(store.fault(), c.fault);
        EXPECT_EQ(backing->saves, c.saves);
    }

    // A note that is not well-formed is refused without touching the fault or the backing.
    auto damaged = pendingScripted(QByteArray("{}"));
    MacAccountSetupPendingStore refusing(damaged, nullptr, 16, 65536);
    auto fine = pendingScripted();
    MacAccountSetupPendingStore accepting(fine, nullptr, 16, 65536);
    Operation bad = pendingOp(3);
    // Not among the accepted intents add, reconnect and disconnect, so the record fails its own
    // check before the store looks at its document.
    bad.intent = QStringLiteral("remove");
    EXPECT_FALSE(refusing.record(bad));
    EXPECT_EQ(refusing.fault(), Fault::unreadable);
    EXPECT_EQ(refusing.obstruction(), macAccountSetupPendingSentence(Fault::unreadable));
    EXPECT_FALSE(accepting.record(bad));
    EXPECT_EQ(accepting.fault(), std::nullopt);
    EXPECT_EQ(accepting.obstruction(), std::nullopt);
    // Adding the two counts is enough, since neither can be negative: a sum of zero means that
    // neither backing was written.
    EXPECT_EQ(fine->saves + damaged->saves, 0);

    // A failed forget is kept as the fault, and the next good read clears it.
    auto forgetting = pendingScripted(pendingDocument({pendingOp(1)}));
    MacAccountSetupPendingStore store(forgetting, nullptr, 16, 65536);
    // Set after the store is built, so loading works and just the save inside forget fails.
    forgetting->saveError = writeError;
    store.forget(pendingId(1), QStringLiteral("host-a"));
    EXPECT_EQ(store.fault(), Fault::notPersisted);
    // The failed save left the document alone, so the note is still listed. Forgetting gives no
    // answer of its own, which makes fault() right after the call the place to learn that it
    // failed.
    EXPECT_EQ(store.operations(QStringLiteral("host-a")), std::vector<Operation>{pendingOp(1)});
    EXPECT_EQ(store.fault(), std::nullopt);
}

// Listing filters by the exact computer name and then sorts by start. Records with equal starts
// keep their order in the document.
TEST(MacAccountSetupPendingStore, OperationsAreTheComputersOwnEarliestFirst)
{
    const auto at = [](int n, const char* host, double startedAt) {
        return pendingOp(n, QString::fromLatin1(host), startedAt);
    };
    // Notes 3 and 6 share start 20 and notes 1 and 4 share start 30, so the expected order is 3,
    // 6, 1, 4. "Host-a" and "host-a " with a trailing space have the earliest starts but are other
    // computers, and would come first if names were trimmed or compared without case.
    auto backing = pendingScripted(pendingDocument(
        {at(1, "host-a", 30), at(2, "host-b", 10), at(3, "host-a", 20), at(4, "host-a", 30), at(5, "Host-a", 1),
         at(6, "host-a", 20), at(7, "host-a ", 0)}));
    MacAccountSetupPendingStore store(backing, nullptr, 16, 65536);
    EXPECT_EQ(store.operations(QStringLiteral("host-a")),
              (std::vector<Operation>{at(3, "host-a", 20), at(6, "host-a", 20), at(1, "host-a", 30),
                                      at(4, "host-a", 30)}));
    EXPECT_EQ(store.operations(QStringLiteral("host-c")), std::vector<Operation>{});

    // Nothing is kept in memory: a second store over the same backing sees what the first wrote.
    MacAccountSetupPendingStore other(backing, nullptr, 16, 65536);
    ASSERT_TRUE(other.record(at(8, "host-c", 5)));
    EXPECT_EQ(store.operations(QStringLiteral("host-c")), std::vector<Operation>{at(8, "host-c", 5)});
    store.forget(pendingId(8), QStringLiteral("host-c"));
    EXPECT_EQ(other.operations(QStringLiteral("host-c")), std::vector<Operation>{});
}

// When no place for the document can be found, a backing that answers with a fixed fault takes its
// place. The store is still usable as an object, but it lists nothing and refuses each note.
TEST(MacAccountSetupPendingStore, NowhereToKeepTheDocumentRefusesEveryNote)
{
    MacAccountSetupPendingStore store(std::make_shared<MacAccountSetupPendingObstructedBacking>(Fault::unreachable),
                                      nullptr, 16, 65536);
    EXPECT_EQ(store.fault(), Fault::unreachable);
    EXPECT_EQ(store.operations(QStringLiteral("host-a")), std::vector<Operation>{});
    EXPECT_FALSE(store.record(pendingOp(1)));
    // Spelled out in full, where other tests compare with macAccountSetupPendingSentence, so that
    // a change to the wording shown to the user fails here.
    EXPECT_EQ(store.obstruction(),
              QStringLiteral("This app has nowhere on this computer to note down what it is about to do, so it will "
                             "not make a change. Close and reopen it; if that does not help, this app's data folder "
                             "cannot be written to."));
    // There is no document behind this fault, so there is nothing to move, and setting aside must
    // neither succeed nor clear it.
    EXPECT_FALSE(store.canSetAside());
    EXPECT_FALSE(store.setAsideUnreadable());
    EXPECT_EQ(store.fault(), Fault::unreachable);
}

// ---- the file ------------------------------------------------------------------------------------

class MacAccountSetupPendingFile : public ::testing::Test {
protected:
    // Creates the data folder alone. The folders below it are missing unless a test adds them, so
    // a first note has to make them itself.
    void SetUp() override { fs.putFolder(pendingDataHome, 0755); }

    std::shared_ptr<MacAccountSetupPendingFileBacking> backing(qsizetype maximumBytes = 65536)
    {
        return std::make_shared<MacAccountSetupPendingFileBacking>(QString::fromLatin1(pendingPath), fs, maximumBytes,
                                                                   clock.wall());
    }
    // Every call builds a new backing and a new store over the same file system, like another
    // start of the app. The byte bound is handed to both, since the backing checks the file's size
    // and the store checks the list it is about to write.
    MacAccountSetupPendingStore store(std::shared_ptr<MacAccountSetupPendingDefaultsBacking> legacy = nullptr)
    {
        return MacAccountSetupPendingStore(backing(), std::move(legacy), 16, 65536);
    }
    // What the folder holds besides the document.
    std::vector<std::string> strays() const
    {
        std::vector<std::string> names = fs.list(pendingFolder);
        std::erase(names, "pending-operations.json");
        return names;
    }

    InMemoryFileSystem fs;
    VirtualClock clock;  // 2025-01-06 09:00:00 UTC
};

// Loading checks what kind of thing stands at the path and how large it is, without looking into
// the content.
TEST_F(MacAccountSetupPendingFile, WhatStandsAtTheDocumentsPlaceReadsAsItIs)
{
    // Spaces are not a valid list, yet this loads without a fault, which shows that judging the
    // content is left to the store.
    const std::string exact(65536, ' ');
    struct Case {
        const char* name;
        std::function<void(InMemoryFileSystem&)> prepare;
        // Looked at just for cases that load; the failing ones leave the loop before it is
        // compared.
        std::optional<qsizetype> bytes;  // read; none: no document
        std::optional<Fault> fault;
        bool fileError;
    };
    // The bound is inclusive: 65,536 bytes load and one more does not. A link to an existing file
    // is refused and not followed, while a link whose target is missing counts as no document. A
    // failed open comes back as a FileError, so it stays distinct from the faults that the backing
    // decides itself.
    const Case cases[] = {
        {"nothing, not even the folders", [](InMemoryFileSystem&) {}, std::nullopt, std::nullopt, false},
        {"exactly 65,536 bytes", [&](InMemoryFileSystem& f) { f.putFile(pendingPath, exact); }, 65536,
         std::nullopt, false},
        {"65,537 bytes", [&](InMemoryFileSystem& f) { f.putFile(pendingPath, exact + " "); }, std::nullopt,
         Fault::tooLarge, false},
        {"a folder", [](InMemoryFileSystem& f) { f.putFolder(pendingPath); }, std::nullopt, Fault::unreadable, false},
        {"a link to a regular file",
         [](InMemoryFileSystem& f) {
             f.putFile("/home/owner/elsewhere.json", "[]");
             f.putFolder(pendingFolder);
             f.putSymlink(pendingPath, "/home/owner/elsewhere.json");
         },
         std::nullopt, Fault::unreadable, false},
        {"a link that leads nowhere",
         [](InMemoryFileSystem& f) {
             f.putFolder(pendingFolder);
             f.putSymlink(pendingPath, "/home/owner/missing.json");
         },
         std::nullopt, std::nullopt, false},
        {"a file that cannot be opened",
         [](InMemoryFileSystem& f) {
             f.putFile(pendingPath, "[]");
             f.failCall("open", EACCES);
         },
         std::nullopt, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InMemoryFileSystem local;
        c.prepare(local);
        // Built over this case's own file system instead of the fixture's, so that files and armed
        // failures don't leak between cases.
        MacAccountSetupPendingFileBacking file(QString::fromLatin1(pendingPath), local, 65536, clock.wall());
        const auto loaded = file.load();
        if (c.fault || c.fileError) {
            ASSERT_FALSE(loaded);
            // The error holds either a Fault or a FileError. Asking with get_if first turns the
            // wrong kind into a failed comparison, where std::get would throw.
            if (c.fault)
                EXPECT_EQ(std::get_if<Fault>(&loaded.error()) ? std::optional(std::get<Fault>(loaded.error()))
                                                               : std::nullopt,
                          c.fault);
            else
                EXPECT_TRUE(std::holds_alternative<FileError>(loaded.error()));
            continue;
        }
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->has_value() ? std::optional((*loaded)->size()) : std::nullopt, c.bytes);
    }
}

// Setting aside renames the document, so its bytes survive for someone to look at, and the free
// path lets notes start again.
TEST_F(MacAccountSetupPendingFile, SettingAsideMovesTheDocumentUnderADatedNameAndKeepsIt)
{
    fs.putFolder(pendingFolder);
    fs.putFile(pendingPath, "not a list");
    auto notes = store();
    EXPECT_EQ(notes.fault(), Fault::unreadable);
    EXPECT_FALSE(notes.record(pendingOp(1)));
    // The refused note left the damaged file as it was; it moves when setting aside is asked for,
    // not before.
    EXPECT_EQ(fs.contents(pendingPath), "not a list");

    ASSERT_TRUE(notes.setAsideUnreadable());
    EXPECT_EQ(notes.fault(), std::nullopt);
    EXPECT_EQ(fs.contents(pendingPath), std::nullopt);
    // The time is the wall clock's in UTC with hyphens in place of colons. The clock doesn't move
    // during the test, so later set-asides meet the same name.
    const std::string aside = std::string(pendingPath) + ".unreadable-2025-01-06T09-00-00Z";
    EXPECT_EQ(fs.contents(aside), "not a list");
    ASSERT_TRUE(notes.record(pendingOp(1)));
    EXPECT_FALSE(notes.setAsideUnreadable());  // nothing wrong, nothing to move

    // Within the same second the dated name is taken: the next one gets a name of its own and
    // the earlier one stays as it was.
    fs.putFile(pendingPath, "{}");
    // Listing loads the document again, which is how a store that had a good list comes to notice
    // the changed file.
    EXPECT_EQ(notes.operations(QStringLiteral("host-a")), std::vector<Operation>{});
    ASSERT_TRUE(notes.setAsideUnreadable());
    EXPECT_EQ(fs.contents(aside), "not a list");
    EXPECT_EQ(fs.contents(aside + "-2"), "{}");

    // A link in the document's place moves as a link; what it points at is not touched.
    fs.putFile("/home/owner/elsewhere.json", "[]");
    fs.putSymlink(pendingPath, "/home/owner/elsewhere.json");
    EXPECT_EQ(notes.operations(QStringLiteral("host-a")), std::vector<Operation>{});
    EXPECT_TRUE(notes.canSetAside());
    ASSERT_TRUE(notes.setAsideUnreadable());
    // This is the third set-aside within the same second, so the name gets "-3". Asking for the
    // entry's kind shows that the link itself was moved, not a copy of its target.
    EXPECT_EQ(fs.lookUp(aside + "-3")->kind, FileStatus::Kind::symlink);
    EXPECT_EQ(fs.contents("/home/owner/elsewhere.json"), "[]");

    // A set-aside that cannot move anything answers false and keeps the fault.
    fs.putFile(pendingPath, "{}");
    EXPECT_EQ(notes.operations(QStringLiteral("host-a")), std::vector<Operation>{});
    // Arms the rename to fail, so that the document can't leave its place; the store must then go
    // on refusing and keep its content.
    fs.failCall("rename", EACCES);
    EXPECT_FALSE(notes.setAsideUnreadable());
    EXPECT_EQ(notes.fault(), Fault::unreadable);
    EXPECT_EQ(fs.contents(pendingPath), "{}");
}

// Finds the fault points of one save with a dry run, then repeats the save once per point,
// crashing there and starting again from what survived. New fault points in the save path are
// covered without changing the test.
TEST_F(MacAccountSetupPendingFile, ACrashAtEachStepOfASaveLeavesTheOldDocumentOrTheNew)
{
    if (!FaultPoints::compiledIn)
        GTEST_SKIP() << "fault points are not compiled in";
    const std::vector<Operation> old = {pendingOp(1)};
    const std::vector<Operation> both = {pendingOp(1), pendingOp(2)};

    // The first save also has to create folders, so it can pass other points than a save over an
    // existing document.
    for (const bool firstSave : {true, false}) {
        SCOPED_TRACE(firstSave ? "the first save" : "a save over a document");
        // Shared by the dry run and each crash run. Both must start from the same state, or the
        // recorded points would not match the steps of the run that is to crash.
        const auto prepare = [&](InMemoryFileSystem& f) {
            f.putFolder(pendingDataHome, 0755);
            if (!firstSave) {
                f.putFolder(pendingFolder);
                f.putFile(pendingPath, pendingText(pendingDocument(old)));
            }
        };
        // The two lists that are acceptable after a crash. Anything else, such as a lost old note
        // or an unreadable document, is a failure.
        const std::vector<Operation> before = firstSave ? std::vector<Operation>{} : old;
        const std::vector<Operation> after = firstSave ? std::vector<Operation>{pendingOp(2)} : both;

        std::vector<std::string> points;
        {
            InMemoryFileSystem dry;
            prepare(dry);
            FaultPoints::Scope scope;
            // Built inside the scope, as in the crash runs, so that points reached while the store
            // loads are counted the same way in both.
            MacAccountSetupPendingStore notes(
                std::make_shared<MacAccountSetupPendingFileBacking>(QString::fromLatin1(pendingPath), dry, 65536,
                                                                    clock.wall()),
                nullptr, 16, 65536);
            ASSERT_TRUE(notes.record(pendingOp(2)));
            points = FaultPoints::reached();
        }
        // Guards the loop below: without the rename and the folder flush among the points, it
        // could pass while missing the steps that matter.
        ASSERT_NE(std::find(points.begin(), points.end(), "atomic.renamed"), points.end());
        ASSERT_EQ(points.back(), "atomic.folder-synced");

        // A point can be reached more than once, so each gets a running number: the points a, b, a
        // are armed as a 1, b 1, a 2. Without it the loop would stop at the first a twice and
        // never at the second.
        std::map<std::string, int> seen;
        for (const std::string& point : points) {
            const int occurrence = ++seen[point];
            SCOPED_TRACE(point + " #" + std::to_string(occurrence));
            InMemoryFileSystem crashing;
            prepare(crashing);
            {
                FaultPoints::Scope scope;
                FaultPoints::arm(point, occurrence);
                MacAccountSetupPendingStore notes(
                    std::make_shared<MacAccountSetupPendingFileBacking>(QString::fromLatin1(pendingPath), crashing,
                                                                        65536, clock.wall()),
                    nullptr, 16, 65536);
                EXPECT_THROW((void)notes.record(pendingOp(2)), SimulatedCrash);
            }
            // Simulates the power going, so that just what had been made lasting is there for the
            // store built next.
            crashing.crash();
            MacAccountSetupPendingStore rebuilt(
                std::make_shared<MacAccountSetupPendingFileBacking>(QString::fromLatin1(pendingPath), crashing, 65536,
                                                                    clock.wall()),
                nullptr, 16, 65536);
            EXPECT_EQ(rebuilt.fault(), std::nullopt);
            const auto survived = rebuilt.operations(QStringLiteral("host-a"));
            EXPECT_TRUE(survived == before || survived == after) << survived.size();
            // Once the folder has been flushed after the rename, the new name is lasting. Falling
            // back to the old list here would mean that a finished save was lost.
            if (point == "atomic.folder-synced") {
                EXPECT_EQ(survived, after);
            }
            // The rebuilt store goes on as if nothing happened.
            EXPECT_TRUE(rebuilt.record(pendingOp(2)));
            EXPECT_EQ(rebuilt.operations(QStringLiteral("host-a")), after);
        }
    }
}

// Fails one system call of a save at a time. The answer must be false for each, the temporary file
// must be gone, and the next listing must show a whole list, old or new.
TEST_F(MacAccountSetupPendingFile, ANoteIsTrueOnlyWhenItReadsBackAndAFailedSaveLeavesNoTemporary)
{
    struct Case {
        const char* name;
        const char* op;
        int occurrence;  // of the call within one note into an existing folder
        bool newDocumentInPlace;
    };
    // The occurrence numbers follow the order of calls in a save: the first fsync is for the
    // temporary file and the second for the folder. If a save gains or loses a read or a flush,
    // they have to move with it, or a case fails another step than it names. After the rename the
    // new document is already in place, so the answer is false although the note can be read.
    const Case cases[] = {
        {"the temporary's mode", "fchmod", 1, false},
        {"writing the temporary", "write", 1, false},
        {"flushing the temporary", "fsync", 1, false},
        {"the rename", "rename", 1, false},
        {"flushing the folder after the rename", "fsync", 2, true},
        {"reading back", "read", 3, true},
    };
    const std::vector<Operation> old = {pendingOp(1)};
    const std::vector<Operation> both = {pendingOp(1), pendingOp(2)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InMemoryFileSystem local;
        local.putFolder(pendingFolder);
        local.putFile(pendingPath, pendingText(pendingDocument(old)));
        MacAccountSetupPendingStore notes(
            std::make_shared<MacAccountSetupPendingFileBacking>(QString::fromLatin1(pendingPath), local, 65536,
                                                                clock.wall()),
            nullptr, 16, 65536);
        // Armed after the store is built, so the seeded list loads first and the failure falls
        // into record.
        local.failCall(c.op, EIO, c.occurrence);
        EXPECT_FALSE(notes.record(pendingOp(2)));
        EXPECT_EQ(notes.fault(), Fault::notPersisted);
        EXPECT_EQ(notes.obstruction(), macAccountSetupPendingSentence(Fault::notPersisted));
        std::vector<std::string> names = local.list(pendingFolder);
        // The folder holds the document and nothing else, so the temporary was removed even when
        // the failure came before the rename.
        EXPECT_EQ(names, std::vector<std::string>{"pending-operations.json"});
        // Reads the document afresh. A caller told false may therefore still find the note, and
        // recording the same note again is accepted.
        EXPECT_EQ(notes.operations(QStringLiteral("host-a")), c.newDocumentInPlace ? both : old);
    }

    // A note that answered true outlives the power going.
    InMemoryFileSystem local;
    local.putFolder(pendingDataHome, 0755);
    {
        MacAccountSetupPendingStore notes(
            std::make_shared<MacAccountSetupPendingFileBacking>(QString::fromLatin1(pendingPath), local, 65536,
                                                                clock.wall()),
            nullptr, 16, 65536);
        ASSERT_TRUE(notes.record(pendingOp(1)));
    }
    local.crash();
    EXPECT_EQ(local.contents(pendingPath), pendingText(pendingDocument(old)));
}

// ---- the earlier version's record ---------------------------------------------------------------

std::vector<Operation> pendingInFile(const InMemoryFileSystem& files)
{
    // A missing file and an empty list both give an empty vector, so a test that cares about the
    // difference must look at the file itself. A document that doesn't decode makes value() throw.
    const auto text = files.contents(pendingPath);
    return text ? Operation::decodeDocument(QByteArray::fromStdString(*text)).value() : std::vector<Operation>{};
}

class MacAccountSetupPendingLegacy : public MacAccountSetupPendingFile {
protected:
    // Read from the preferences at each call. Undefined means that the key is gone, which is how
    // tests tell that a takeover finished or that the value was set aside.
    QJsonValue legacyValue() const { return defaults.value(QLatin1String(MacAccountSetupPending::legacyKey)); }
    QJsonValue asideValue() const
    {
        // The value that was set aside lives under the old key with ".unreadable" added, so it
        // doesn't get in the way of the next start's takeover.
        return defaults.value(QLatin1String(MacAccountSetupPending::legacyKey) + QLatin1String(".unreadable"));
    }
    std::vector<Operation> inFile() const { return pendingInFile(fs); }

    InMemoryPreferencesStore defaults;
};

// Preferences that keep every change in memory but never reach lasting storage.
class PendingUnsavedPreferences final : public InMemoryPreferencesStore {
public:
    // The base class makes the change, so reading the key gives the new value, but the false
    // answer says that it was not saved.
    bool setValue(const QString& key, const QJsonValue& value) override
    {
        InMemoryPreferencesStore::setValue(key, value);
        return false;
    }
};

// The preferences backing gives the older list the same load and save steps as the file, so a
// plain store can run over it.
TEST(MacAccountSetupPendingDefaults, TheKeyHoldsTheListItselfAndOnlyALastingChangeCounts)
{
    const QString key = QLatin1String(MacAccountSetupPending::legacyKey);
    InMemoryPreferencesStore prefs;
    auto backing = std::make_shared<MacAccountSetupPendingDefaultsBacking>(prefs, key);
    MacAccountSetupPendingStore store(backing, nullptr, 16, 65536);
    ASSERT_TRUE(store.record(pendingOp(1)));
    EXPECT_EQ(prefs.value(key), QJsonValue(pendingLegacyValue({pendingOp(1)})));

    // The text "[]" is refused too: the key must hold an actual list, not JSON written out as a
    // string.
    for (const QJsonValue& other : {QJsonValue(QStringLiteral("[]")), QJsonValue(QJsonObject()), QJsonValue(3)}) {
        prefs.setValue(key, other);
        const auto loaded = backing->load();
        ASSERT_FALSE(loaded);
        EXPECT_EQ(std::get<Fault>(loaded.error()), Fault::unreadable);
    }
    // The bytes are sound JSON but not a list, and the key must not come to hold anything else.
    EXPECT_EQ(backing->save(QByteArray("{}")), MacAccountSetupPendingBackingError(Fault::notPersisted));

    PendingUnsavedPreferences unsaved;
    auto volatileBacking = std::make_shared<MacAccountSetupPendingDefaultsBacking>(unsaved, key);
    MacAccountSetupPendingStore volatileStore(volatileBacking, nullptr, 16, 65536);
    // Reading back alone would show the note, since the value did change in memory. The answer is
    // false because the preferences said that the change was not saved.
    EXPECT_FALSE(volatileStore.record(pendingOp(1)));
    EXPECT_EQ(volatileStore.fault(), Fault::notPersisted);
    // Setting aside removes the key only once its value is kept under the other name.
    EXPECT_EQ(volatileBacking->setAside(), std::nullopt);
    EXPECT_TRUE(unsaved.value(key).isArray());
}

// The takeover copies each older record into the file as a note and drops the old key after the
// last one. If something stops it, the old key keeps its full value and the store refuses new
// notes for that reason.
TEST_F(MacAccountSetupPendingLegacy, TheEarlierRecordIsTakenOverOnceOrBlocksWithItsReason)
{
    Operation disagreeing = pendingOp(1);
    disagreeing.intent = QStringLiteral("reconnect");
    Operation upper = pendingOp(5);
    upper.operationId = upper.operationId.toUpper();
    struct Case {
        const char* name;
        QJsonValue legacy;
        std::optional<std::string> file;
        Migration answer;
        bool legacyStays;
        std::vector<Operation> inFile;
        bool canSetAside;
    };
    // Older records are checked together first, so one malformed record or two that disagree leave
    // the file empty. A clash with the file, or a full file, shows up while noting, and what was
    // noted before stays: of 20 records 16 arrive, and note 2 is added before note 1 clashes.
    // Equal copies count once, but a record the file already holds still counts, so notes 1 and 2
    // over a file with 2 and 3 give migrated(2) and the order 2, 3, 1.
    const Case cases[] = {
        {"no earlier record", QJsonValue(QJsonValue::Undefined), std::nullopt, Migration::nothing(), false, {}, false},
        {"an empty list", QJsonArray(), std::nullopt, Migration::nothing(), false, {}, false},
        {"two records", pendingLegacyValue(pendingOps(2)), std::nullopt, Migration::migrated(2), false, pendingOps(2),
         false},
        {"one record twice", pendingLegacyValue({pendingOp(1), pendingOp(1)}), std::nullopt, Migration::migrated(1),
         false, {pendingOp(1)}, false},
        {"one id for two computers", pendingLegacyValue({pendingOp(1), pendingOp(1, QStringLiteral("host-b"))}),
         std::nullopt, Migration::migrated(2), false, {pendingOp(1), pendingOp(1, QStringLiteral("host-b"))}, false},
        {"two records under one name", pendingLegacyValue({pendingOp(1), disagreeing}), std::nullopt,
         Migration::blocked(Fault::conflict), true, {}, true},
        {"20 records and an empty file", pendingLegacyValue(pendingOps(20)), std::nullopt,
         Migration::blocked(Fault::full), true, pendingOps(16), true},
        {"text instead of a list", QJsonValue(QStringLiteral("[]")), std::nullopt,
         Migration::blocked(Fault::unreadable), true, {}, true},
        {"a list of other things", QJsonArray{1, 2}, std::nullopt, Migration::blocked(Fault::unreadable), true, {},
         true},
        {"a record that is not well-formed", pendingLegacyValue({pendingOp(1), upper}), std::nullopt,
         Migration::blocked(Fault::unreadable), true, {}, true},
        {"a record the file holds otherwise", pendingLegacyValue({pendingOp(2), pendingOp(1)}),
         pendingText(pendingDocument({disagreeing})), Migration::blocked(Fault::conflict), true,
         {disagreeing, pendingOp(2)}, true},
        {"records the file already holds", pendingLegacyValue(pendingOps(2)),
         pendingText(pendingDocument({pendingOp(2), pendingOp(3)})), Migration::migrated(2), false,
         {pendingOp(2), pendingOp(3), pendingOp(1)}, false},
        {"a damaged file", pendingLegacyValue(pendingOps(1)), std::string("[{"),
         Migration::blocked(Fault::unreadable), true, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InMemoryFileSystem files;
        files.putFolder(pendingDataHome, 0755);
        if (c.file) {
            files.putFolder(pendingFolder);
            files.putFile(pendingPath, *c.file);
        }
        InMemoryPreferencesStore prefs;
        // Undefined stands for a key that was never set, so it is left out instead of stored.
        if (!c.legacy.isUndefined())
            prefs.setValue(QLatin1String(MacAccountSetupPending::legacyKey), c.legacy);

        MacAccountSetupPendingStore notes(
            std::make_shared<MacAccountSetupPendingFileBacking>(QString::fromLatin1(pendingPath), files, 65536,
                                                                clock.wall()),
            std::make_shared<MacAccountSetupPendingDefaultsBacking>(prefs,
                                                                    QLatin1String(MacAccountSetupPending::legacyKey)),
            16, 65536);
        EXPECT_EQ(MacAccountSetupPending::migrateLegacyRecords(notes, prefs), c.answer);
        EXPECT_EQ(notes.migrationBlock(), c.answer.fault);
        // A blocked takeover keeps the complete older value, including records that already
        // reached the file. Taking those over again later is harmless, since an equal note is
        // accepted.
        EXPECT_EQ(prefs.value(QLatin1String(MacAccountSetupPending::legacyKey)),
                  c.legacyStays ? c.legacy : QJsonValue(QJsonValue::Undefined));
        // The damaged file can't be decoded, and pendingInFile would throw on it.
        if (c.file != std::string("[{")) {
            EXPECT_EQ(pendingInFile(files), c.inFile);
        }
        EXPECT_EQ(notes.canSetAside(), c.canSetAside);
        EXPECT_EQ(notes.obstruction(),
                  c.answer.fault ? std::optional(macAccountSetupPendingSentence(*c.answer.fault)) : std::nullopt);
        if (c.answer.fault) {
            // While blocked nothing new is noted, whatever the file is like.
            EXPECT_FALSE(notes.record(pendingOp(30)));
            EXPECT_EQ(notes.fault(), c.answer.fault);
        } else if (c.legacy.isArray() && c.legacy.toArray().isEmpty()) {
            // An older list without records has nothing to carry over, so the key is dropped and
            // no document is created.
            EXPECT_EQ(files.contents(pendingPath), std::nullopt);
        }
    }
}

// Setting aside acts on whichever thing blocks the store, here the older list in preferences, and
// afterwards the store works without a restart.
TEST_F(MacAccountSetupPendingLegacy, SettingAsideABlockedTakeoverKeepsTheEarlierRecordUnderItsOwnKey)
{
    Operation disagreeing = pendingOp(1);
    // One second of difference under the same id and computer is enough for a conflict, and
    // nothing says which of the two is right.
    disagreeing.startedAt += 1;
    const QJsonArray value = pendingLegacyValue({pendingOp(1), disagreeing});
    defaults.setValue(QLatin1String(MacAccountSetupPending::legacyKey), value);
    // With an empty first path the document's place comes from the home folder. The takeover runs
    // inside standard, so the store it returns already knows whether it is blocked.
    auto notes = MacAccountSetupPending::standard(defaults, QString(), QStringLiteral("/home/owner"), clock.wall(), fs);
    EXPECT_EQ(notes->obstruction(), macAccountSetupPendingSentence(Fault::conflict));
    EXPECT_TRUE(notes->canSetAside());

    ASSERT_TRUE(notes->setAsideUnreadable());
    // The whole list is kept, not just the two that disagree.
    EXPECT_EQ(asideValue(), QJsonValue(value));
    EXPECT_EQ(legacyValue(), QJsonValue(QJsonValue::Undefined));
    EXPECT_EQ(notes->obstruction(), std::nullopt);
    EXPECT_FALSE(notes->canSetAside());
    EXPECT_TRUE(notes->record(pendingOp(2)));
    EXPECT_EQ(inFile(), std::vector<Operation>{pendingOp(2)});

    // The next start finds nothing left to take over.
    auto again = MacAccountSetupPending::standard(defaults, QString(), QStringLiteral("/home/owner"), clock.wall(), fs);
    EXPECT_EQ(again->obstruction(), std::nullopt);
    EXPECT_EQ(again->operations(QStringLiteral("host-a")), std::vector<Operation>{pendingOp(2)});
}

// Two things are wrong at once, and each set-aside clears one of them. The store has to look again
// after the first, or it would start writing over the damaged file.
TEST_F(MacAccountSetupPendingLegacy, ADamagedFileAndAnEarlierRecordAreSetAsideOneAfterTheOther)
{
    fs.putFolder(pendingFolder);
    fs.putFile(pendingPath, "[{");
    const QJsonArray value = pendingLegacyValue({pendingOp(1)});
    defaults.setValue(QLatin1String(MacAccountSetupPending::legacyKey), value);
    auto notes = MacAccountSetupPending::standard(defaults, QString(), QStringLiteral("/home/owner"), clock.wall(), fs);
    EXPECT_EQ(notes->obstruction(), macAccountSetupPendingSentence(Fault::unreadable));
    EXPECT_TRUE(notes->canSetAside());

    // First the earlier record goes aside; the file is still damaged.
    ASSERT_TRUE(notes->setAsideUnreadable());
    EXPECT_EQ(asideValue(), QJsonValue(value));
    EXPECT_EQ(legacyValue(), QJsonValue(QJsonValue::Undefined));
    EXPECT_EQ(fs.contents(pendingPath), "[{");
    // The sentence is the same as before but now comes from the file itself, since the older list
    // no longer stands in the way.
    EXPECT_EQ(notes->obstruction(), macAccountSetupPendingSentence(Fault::unreadable));
    EXPECT_TRUE(notes->canSetAside());
    EXPECT_FALSE(notes->record(pendingOp(2)));

    // Then the file.
    ASSERT_TRUE(notes->setAsideUnreadable());
    EXPECT_EQ(fs.contents(std::string(pendingPath) + ".unreadable-2025-01-06T09-00-00Z"), "[{");
    EXPECT_EQ(notes->obstruction(), std::nullopt);
    EXPECT_TRUE(notes->record(pendingOp(2)));
}

TEST_F(MacAccountSetupPendingLegacy, ATakeoverCutOffMidwayIsCompletedByTheNextStart)
{
    if (!FaultPoints::compiledIn)
        GTEST_SKIP() << "fault points are not compiled in";
    defaults.setValue(QLatin1String(MacAccountSetupPending::legacyKey), pendingLegacyValue(pendingOps(3)));
    {
        FaultPoints::Scope scope;
        // Crashes when the second of three older records has been noted, which leaves the file and
        // the old key both holding records.
        FaultPoints::arm("account-setup.legacy.noted", 2);
        EXPECT_THROW(
            MacAccountSetupPending::standard(defaults, QString(), QStringLiteral("/home/owner"), clock.wall(), fs),
            SimulatedCrash);
    }
    fs.crash();
    EXPECT_EQ(inFile(), pendingOps(2));
    // The old key is removed after the last record is noted. Removing it sooner would lose the
    // third record in this crash.
    EXPECT_TRUE(legacyValue().isArray());

    // Starts over from the first record. Notes 1 and 2 are equal to what the file holds and pass
    // as repeats, and note 3 is added, so no marker of progress is needed.
    auto notes = MacAccountSetupPending::standard(defaults, QString(), QStringLiteral("/home/owner"), clock.wall(), fs);
    EXPECT_EQ(notes->obstruction(), std::nullopt);
    EXPECT_EQ(inFile(), pendingOps(3));
    EXPECT_EQ(legacyValue(), QJsonValue(QJsonValue::Undefined));
}

// A relative path would depend on the folder the app was started in, so without an absolute one
// the store is built over nowhere. It stays blocked and the older list is left for a start that
// has a place to put it.
TEST_F(MacAccountSetupPendingLegacy, WithoutAnAbsoluteHomeNothingIsWrittenAndTheEarlierRecordStays)
{
    const QJsonArray value = pendingLegacyValue(pendingOps(2));
    defaults.setValue(QLatin1String(MacAccountSetupPending::legacyKey), value);
    // Drops the calls made by the fixture's setup, so that the check for no calls at the end
    // covers the stores alone.
    fs.clearCalls();
    for (const auto& [xdg, home] : {std::pair{QString(), QString()},
                                    std::pair{QStringLiteral("relative/data"), QStringLiteral("owner")}}) {
        auto notes = MacAccountSetupPending::standard(defaults, xdg, home, clock.wall(), fs);
        EXPECT_EQ(notes->obstruction(), macAccountSetupPendingSentence(Fault::unreachable));
        EXPECT_FALSE(notes->canSetAside());
        EXPECT_FALSE(notes->record(pendingOp(3)));
        // The older list is intact and merely has nowhere to go, so it must not be moved to the
        // other key as if it were damaged.
        EXPECT_FALSE(notes->setAsideUnreadable());
        EXPECT_EQ(notes->operations(QStringLiteral("host-a")), std::vector<Operation>{});
    }
    EXPECT_EQ(legacyValue(), QJsonValue(value));
    EXPECT_EQ(asideValue(), QJsonValue(QJsonValue::Undefined));
    EXPECT_TRUE(fs.calls().empty());

    // A relative XDG_DATA_HOME falls back to the home folder's.
    using File = MacAccountSetupPendingFileBacking;
    EXPECT_EQ(File::standardPath(QStringLiteral("relative"), QStringLiteral("/home/owner")),
              QString::fromLatin1(pendingPath));
    // The trailing slash must not end up doubled in the path, and an absolute data folder wins
    // over the home folder.
    EXPECT_EQ(File::standardPath(QStringLiteral("/data/owner/"), QStringLiteral("/home/o")),
              QStringLiteral("/data/owner/Vantra/account-setup/pending-operations.json"));
}

// ---- on the real file system --------------------------------------------------------------------

class PendingScratchFolder {
public:
    // Makes a folder with a name of its own for each run. mkdtemp writes the chosen name over the
    // X characters in place, so the string must be writable and is stored after the call.
    PendingScratchFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "pelorin-pending-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~PendingScratchFolder()
    {
        // Takes an error code so that a failed clean-up doesn't throw out of the destructor, which
        // would end the test program.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // Not copyable, because the destructor of a copy would delete the folder while the other
    // object still uses it.
    PendingScratchFolder(const PendingScratchFolder&) = delete;
    PendingScratchFolder& operator=(const PendingScratchFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Gives the permission bits with the special bits included, of the link itself if the path is one.
// Zero means that the entry can't be looked at, and that can't pass for the expected modes.
unsigned pendingModeOf(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Runs on the real file system, where folders and the document must be open to the owner alone,
// and with two stores over one path, as two running copies of the app would have.
TEST(MacAccountSetupPendingOnDisk, ANoteIsPrivateHoldsOnlyItsSixKeysAndTwoStoresAgree)
{
    PendingScratchFolder scratch;
    const QString dataHome = QString::fromStdString(scratch.path() + "/data");
    const std::string folder = scratch.path() + "/data/Vantra/account-setup";
    const std::string file = folder + "/pending-operations.json";
    VirtualClock clock;
    InMemoryPreferencesStore defaults;

    auto first = MacAccountSetupPending::standard(defaults, dataHome, QString(), clock.wall());
    auto second = MacAccountSetupPending::standard(defaults, dataHome, QString(), clock.wall());
    EXPECT_EQ(first->obstruction(), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(scratch.path() + "/data"));  // nothing is made before a note

    // A begin with a typed key: the note has no room for it.
    const Operation begin{pendingId(7), QStringLiteral("host-a"), QStringLiteral("acct-7"),
                          QStringLiteral("reconnect"), QStringLiteral("api-key"), 788918400.5};
    ASSERT_TRUE(first->record(begin));
    // Each folder that had to be created is checked, since the outer ones would otherwise show
    // others what lies inside.
    EXPECT_EQ(pendingModeOf(scratch.path() + "/data"), 0700u);
    EXPECT_EQ(pendingModeOf(scratch.path() + "/data/Vantra"), 0700u);
    EXPECT_EQ(pendingModeOf(folder), 0700u);
    EXPECT_EQ(pendingModeOf(file), 0600u);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"pending-operations.json"});

    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const QJsonArray saved = QJsonDocument::fromJson(QByteArray::fromStdString(text.str())).array();
    ASSERT_EQ(saved.size(), 1);
    // QJsonObject::keys() gives the names sorted, so this compares the whole set: a seventh key
    // would fail the test just as a missing one would.
    EXPECT_EQ(saved[0].toObject().keys(), (QStringList{QStringLiteral("accountId"), QStringLiteral("hostId"),
                                                       QStringLiteral("intent"),
                                                       QStringLiteral("method"), QStringLiteral("operationId"),
                                                       QStringLiteral("startedAt")}));

    Operation disconnect = pendingOp(8);
    disconnect.intent = QStringLiteral("disconnect");
    disconnect.method.reset();
    // The second store was built before the first one wrote, so it has to load the document again
    // now. Writing from what it saw at the start would lose the first note, and the size of two
    // below catches that.
    ASSERT_TRUE(second->record(disconnect));
    ASSERT_TRUE(std::filesystem::exists(file));
    std::ifstream again(file, std::ios::binary);
    std::stringstream full;
    full << again.rdbuf();
    const QJsonArray both = QJsonDocument::fromJson(QByteArray::fromStdString(full.str())).array();
    ASSERT_EQ(both.size(), 2);
    // An unset method leaves its key out of the file, so this note has five keys.
    EXPECT_EQ(both[1].toObject().keys(), (QStringList{QStringLiteral("accountId"), QStringLiteral("hostId"),
                                                      QStringLiteral("intent"), QStringLiteral("operationId"),
                                                      QStringLiteral("startedAt")}));

    // The disconnect starts at .25 and the reconnect at .5 of the same second, so the later
    // written note is listed first.
    EXPECT_EQ(first->operations(QStringLiteral("host-a")), (std::vector<Operation>{disconnect, begin}));
    first->forget(pendingId(7), QStringLiteral("host-a"));
    EXPECT_EQ(second->operations(QStringLiteral("host-a")), std::vector<Operation>{disconnect});
    Operation clash = disconnect;
    clash.accountId = QStringLiteral("acct-other");
    // The first store refuses a clash with a note that the other store wrote, which shows that it
    // compares with the document and not with its own earlier notes.
    EXPECT_FALSE(first->record(clash));
    EXPECT_EQ(first->obstruction(), macAccountSetupPendingSentence(Fault::nameInUse));
    // Checked again after further saves. Each save puts a new file in place by renaming, so the
    // private mode has to be set every time and not just when the document is first made.
    EXPECT_EQ(pendingModeOf(file), 0600u);
}

} // namespace
} // namespace pelorin
