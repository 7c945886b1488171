/*
 * Checks the text form of the launch journal's records and the rules their values must meet. The
 * tests start from a sample launch, change one thing at a time and compare the verdict with the
 * one written beside the change. Refusals are told apart by their Failure: held for bytes that
 * differ from the journal's own form, invalidIntent for an intent that breaks its rules, conflict
 * for a custody record that does not fit its intent. Whether an intent is valid depends on the
 * user of the process, so those tests go through JournalFixture and bring their verdict back as a
 * string.
 */
#include "JournalFixture.h"
#include "JournalSamples.h"

#include "companion/agent/LocalGatewayLaunchJournalRecords.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace pelorin {
namespace journal_records_test {

using Journal = LocalGatewayLaunchJournal;
using Failure = Journal::Failure;
using test::JournalFixture;
using test::sampleLaunch;

// Changes the first occurrence and no later one. If the wanted text is absent the test is marked
// as failed and the text comes back unchanged; without that mark, a refusal case could go on
// testing something other than its name says after the sample changes.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const auto at = text.find(from);
    if (at == std::string::npos)
        ADD_FAILURE() << "no " << from << " in " << text;
    else
        text.replace(at, from.size(), to);
    return text;
}

// The ASSERT lines leave this helper and not the calling test, so a record that fails to encode or
// decode does not stop the records after it from being checked. They also guard the dereferences
// that follow them.
template <class R>
void expectRoundTrip(const R& record, const char* what)
{
    // The comparison is between values and not between texts: a field that encode dropped would
    // come back with its default and show up as a difference from the record, as long as the
    // sample gives it another value.
    const auto bytes = Journal::encode(record);
    ASSERT_TRUE(bytes) << what;
    const auto decoded = Journal::decode<R>(*bytes);
    ASSERT_TRUE(decoded) << what << ": " << *bytes;
    EXPECT_EQ(*decoded, record) << what;
}

TEST(JournalRecords, EveryRecordReadsBackAsItWasWritten)
{
    auto l = sampleLaunch(1000);
    expectRoundTrip(l.intent, "intent");
    expectRoundTrip(l.active, "active");
    expectRoundTrip(l.custody, "custody");
    expectRoundTrip(l.spawnAttempt, "spawn attempt");
    expectRoundTrip(l.childPrepared, "child prepared");
    expectRoundTrip(l.executionGate, "execution gate");
    expectRoundTrip(l.nodeReady, "node ready");
    expectRoundTrip(l.childExit, "child exit");
    expectRoundTrip(l.retirement, "retirement");
    expectRoundTrip(l.rotationStarted, "rotation started");
    expectRoundTrip(l.rotationConfirmed, "rotation confirmed");
    // The other disposition carries the other optional field, and device numbers keep all 64 bits.
    l.retirement.disposition = Journal::Retirement::Disposition::bootChange;
    // An exit digest goes with a retirement after the child's exit, a current boot ID with one
    // after a restart. Both forms have to survive the trip, so the optional field left out must
    // come back as absent.
    l.retirement.exitDigest.reset();
    l.retirement.currentBootID = *Uuid::parse("FEDCBA98-7654-4321-8FED-CBA987654321");
    // This value is above 2^63, so it would come back changed from a reader that went through a
    // signed 64-bit integer, and a double with its 53 bits of precision could not hold it exactly
    // either.
    l.retirement.socket->socketIdentity.device = 0xfedcba9876543210ull;
    expectRoundTrip(l.retirement, "boot-change retirement");
}

TEST(JournalRecords, CanonicalTextSortsKeysAtEveryLevelAndLeavesTheSolidusAlone)
{
    auto l = sampleLaunch(1000);
    // One parent directory is enough to show how an array element is written, and it keeps the
    // expected text short.
    l.spawnAttempt.socket.parents.resize(1);
    // The expected text has no spaces, and its keys are sorted inside parent, socket and each
    // array element as well as at the top. Modes are written in decimal with their file type bits:
    // 16877 is octal 040755, a directory, and 49536 is 0140600, a socket. The digest is taken from
    // the sample because it is computed from the intent, not a constant.
    EXPECT_EQ(*Journal::encode(l.spawnAttempt),
              "{\"intentDigest\":\"" + l.spawnAttempt.intentDigest
                  + "\",\"operationID\":\"6F1C2A4E-93B5-4D8A-A1E2-0B7C3D5E9F10\","
                    "\"parent\":{\"bootID\":\"0E1D2C3B-4A59-4687-9766-554433221100\","
                    "\"executablePath\":\"/opt/pelorin/libexec/PelorinCompanionAgent\",\"pid\":4100,"
                    "\"realUserID\":1000,\"startMicroseconds\":250000,\"startSeconds\":1797000000,\"userID\":1000},"
                    "\"schema\":1,\"socket\":{\"parents\":[{\"device\":2049,\"inode\":2,\"links\":19,\"mode\":16877,"
                    "\"owner\":0}],\"path\":\"/home/ada/.tessary/vantra/local-gateway.sock\",\"schema\":1,"
                    "\"socketIdentity\":{\"device\":2049,\"inode\":131200,\"links\":1,\"mode\":49536,\"owner\":1000}}}");
    // The same form for a record with two nested objects. Here 16832 is octal 040700, a directory
    // open to its owner alone, and 33152 is 0100600, a regular file only its owner can read and
    // write.
    EXPECT_EQ(*Journal::encode(l.custody),
              "{\"intentDigest\":\"" + l.custody.intentDigest
                  + "\",\"operationID\":\"6F1C2A4E-93B5-4D8A-A1E2-0B7C3D5E9F10\",\"schema\":1,\"snapshot\":"
                    "{\"directory\":{\"device\":2049,\"inode\":131300,\"mode\":16832,\"owner\":1000},"
                    "\"file\":{\"device\":2049,\"inode\":131301,\"mode\":33152,\"owner\":1000}}}");
}

TEST(JournalRecords, ATextThatIsNotUtf8CannotBeWritten)
{
    // Linux paths are bytes; a record must still be JSON, so such a path is refused, not mangled.
    auto l = sampleLaunch(1000);
    // The byte 0xff cannot occur anywhere in UTF-8. The refusal is reported as invalidIntent even
    // though the record being written is an execution gate.
    l.executionGate.admittingHelper.executablePath = "/opt/agent\xff";
    EXPECT_EQ(Journal::encode(l.executionGate).error(), Failure::invalidIntent);
}

TEST(JournalRecords, OnlyTheJournalsOwnBytesAreAccepted)
{
    // The accepted texts are produced by encode itself, and the refused ones below are small edits
    // of them, so each refusal can be traced to its edit.
    const auto l = sampleLaunch(1000);
    const std::string intent = *Journal::encode(l.intent);
    auto withoutSelection = l.intent;
    // With the optional digest reset, the text has no such key. That is the accepted way to say it
    // is absent; a case below shows that an explicit null is not.
    withoutSelection.configSelectionDigest.reset();
    const std::string bare = *Journal::encode(withoutSelection);
    const std::string exit = *Journal::encode(l.childExit);
    const std::string spawn = *Journal::encode(l.spawnAttempt);
    // Written by hand with schema first instead of in sorted order. It is well-formed JSON, so a
    // refusal shows that the order of keys counts.
    const std::string declaredOrder = "{\"schema\":1,\"operationID\":\"6F1C2A4E-93B5-4D8A-A1E2-0B7C3D5E9F10\","
                                      "\"hostID\":\"3b0a7c52-1d9e-4f6a-8b2c-5e7d9f1a3c4b\","
                                      "\"tlsOperationID\":\"A2B4C6D8-E0F1-4A3B-8C5D-7E9F0A1B2C3D\",\"tlsPort\":8443,"
                                      "\"packageRelease\":\"2026.12.1-desk_3\",\"packageDigest\":\""
        + std::string(64, 'a') + "\",\"launchSelectionDigest\":\"" + std::string(64, 'b')
        + "\",\"configRevision\":\"" + std::string(64, 'c') + "\",\"configSelectionDigest\":\""
        + std::string(64, 'd')
        + "\",\"bootID\":\"0E1D2C3B-4A59-4687-9766-554433221100\",\"userID\":1000,\"auditSessionID\":100004}";
    // The unedited texts have to be accepted first. Otherwise a decoder that refused everything
    // would pass the whole table.
    ASSERT_TRUE(Journal::decode<Journal::Intent>(bare));
    ASSERT_EQ(*Journal::decode<Journal::Intent>(declaredOrder.substr(0, 0) + intent), l.intent);

    // The cases decode different record types, so each is wrapped in a function giving a bool.
    // Several edits are still good JSON with the same meaning, such as 8443.0 for 8443 or an
    // escaped solidus, and must be refused all the same. The user id 4294967296 is 2^32, which
    // would turn into 0 if it were cut to 32 bits.
    const struct {
        const char* what;
        std::function<bool()> accepted;
    } cases[] = {
        {"a trailing line break", [&] { return bool(Journal::decode<Journal::Intent>(intent + "\n")); }},
        {"keys in declared order", [&] { return bool(Journal::decode<Journal::Intent>(declaredOrder)); }},
        {"a space after a colon",
         [&] { return bool(Journal::decode<Journal::Intent>(replaced(intent, "\"tlsPort\":", "\"tlsPort\": "))); }},
        {"an escaped solidus",
         [&] { return bool(Journal::decode<Journal::SpawnAttempt>(replaced(spawn, "/opt/", "\\/opt/"))); }},
        {"a lower-case UUID",
         [&] {
             // Only the boot ID changes. Its hexadecimal digits mean the same in either case, so
             // the refusal comes from the spelling and not from the value.
             return bool(Journal::decode<Journal::Intent>(
                 replaced(intent, "0E1D2C3B-4A59-4687-9766-554433221100", "0e1d2c3b-4a59-4687-9766-554433221100")));
         }},
        {"configSelectionDigest null",
         [&] {
             // The null key is put right after configRevision, its sorted place, so order cannot
             // be the reason for the refusal.
             return bool(Journal::decode<Journal::Intent>(
                 replaced(bare, "\"configRevision\":\"" + std::string(64, 'c') + "\",",
                          "\"configRevision\":\"" + std::string(64, 'c') + "\",\"configSelectionDigest\":null,")));
         }},
        {"an extra key from another record",
         [&] {
             // The extra key also stands where sorting puts it, since attemptDigest comes before
             // auditSessionID. What is refused is the unknown key itself. The nested case below
             // does the same with ppid after pid.
             return bool(Journal::decode<Journal::Intent>(
                 replaced(intent, "\"auditSessionID\"", "\"attemptDigest\":\"" + std::string(64, 'a') + "\",\"auditSessionID\"")));
         }},
        {"an extra key in a nested record",
         [&] { return bool(Journal::decode<Journal::SpawnAttempt>(replaced(spawn, "\"pid\":4100,", "\"pid\":4100,\"ppid\":1,"))); }},
        {"a repeated key",
         [&] { return bool(Journal::decode<Journal::Intent>(replaced(intent, "\"tlsPort\":8443,", "\"tlsPort\":8443,\"tlsPort\":8443,"))); }},
        {"a number with a fraction",
         [&] { return bool(Journal::decode<Journal::Intent>(replaced(intent, "\"tlsPort\":8443", "\"tlsPort\":8443.0"))); }},
        {"a missing key",
         [&] { return bool(Journal::decode<Journal::Intent>(replaced(intent, "\"tlsPort\":8443,", ""))); }},
        {"a user id past 32 bits",
         [&] { return bool(Journal::decode<Journal::Intent>(replaced(intent, "\"userID\":1000", "\"userID\":4294967296"))); }},
        {"a negative user id",
         [&] { return bool(Journal::decode<Journal::Intent>(replaced(intent, "\"userID\":1000", "\"userID\":-1000"))); }},
        {"an unknown exit kind",
         [&] { return bool(Journal::decode<Journal::ChildExit>(replaced(exit, "\"signaled\"", "\"stopped\""))); }},
        {"an exit kind in another case",
         [&] { return bool(Journal::decode<Journal::ChildExit>(replaced(exit, "\"signaled\"", "\"Signaled\""))); }},
        {"not JSON", [&] { return bool(Journal::decode<Journal::Intent>(intent.substr(0, intent.size() - 1))); }},
        {"empty", [&] { return bool(Journal::decode<Journal::Intent>("")); }},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(c.accepted()) << c.what;
    // The table looks at acceptance alone; this line also fixes the kind of failure for bytes that
    // are not canonical.
    EXPECT_EQ(Journal::decode<Journal::Intent>(intent + "\n").error(), Failure::held);
}

TEST(JournalRecords, IntentValidationAsTheUserItBelongsTo)
{
    JournalFixture fixture;
    const auto out = fixture.run([] {
        // The user id is read inside the run, where validate is called too, so the sample belongs
        // to the user that validate sees. Changing the id to 0 or adding 1 then makes it someone
        // else's.
        const auto user = static_cast<std::uint32_t>(::getuid());
        using Edit = std::function<void(Journal::Intent&)>;
        const auto digits = [](std::size_t n, char c) { return std::string(n, c); };
        // The pairs of cases mark the limits: ports 1 to 65535, releases of 1 to 128 characters,
        // digests of exactly 64 lower-case characters. A zero host passes while a zero operation
        // does not, because hostID is text judged by its form. The releases "." and ".." are
        // refused but "..." passes, as it has no special meaning as a path component.
        const struct {
            const char* what;
            Edit edit;
            bool valid;
        } cases[] = {
            {"the sample", [](auto&) {}, true},
            {"no configuration digest", [](auto& i) { i.configSelectionDigest.reset(); }, true},
            {"schema 2", [](auto& i) { i.schema = 2; }, false},
            {"zero operation", [](auto& i) { i.operationID = Uuid{}; }, false},
            {"zero TLS operation", [](auto& i) { i.tlsOperationID = Uuid{}; }, false},
            {"zero boot", [](auto& i) { i.bootID = Uuid{}; }, false},
            {"zero host", [](auto& i) { i.hostID = "00000000-0000-0000-0000-000000000000"; }, true},
            {"host with an upper-case letter", [](auto& i) { i.hostID[0] = 'B'; i.hostID[1] = 'B'; }, false},
            {"host without hyphens", [](auto& i) { i.hostID = "3b0a7c521d9e4f6a8b2c5e7d9f1a3c4b"; }, false},
            {"port 0", [](auto& i) { i.tlsPort = 0; }, false},
            {"port 1", [](auto& i) { i.tlsPort = 1; }, true},
            {"port 65535", [](auto& i) { i.tlsPort = 65535; }, true},
            {"port 65536", [](auto& i) { i.tlsPort = 65536; }, false},
            {"release of 128", [&](auto& i) { i.packageRelease = digits(128, 'r'); }, true},
            {"release of 129", [&](auto& i) { i.packageRelease = digits(129, 'r'); }, false},
            {"release .", [](auto& i) { i.packageRelease = "."; }, false},
            {"release ..", [](auto& i) { i.packageRelease = ".."; }, false},
            {"release ...", [](auto& i) { i.packageRelease = "..."; }, true},
            {"release empty", [](auto& i) { i.packageRelease = ""; }, false},
            {"release with a solidus", [](auto& i) { i.packageRelease = "1/2"; }, false},
            {"release with a space", [](auto& i) { i.packageRelease = "1 2"; }, false},
            {"release with a plus", [](auto& i) { i.packageRelease = "1+2"; }, false},
            {"release with a non-ASCII letter", [](auto& i) { i.packageRelease = "r\xc3\xa9"; }, false},
            {"package digest of 63", [&](auto& i) { i.packageDigest = digits(63, 'a'); }, false},
            {"selection digest of 65", [&](auto& i) { i.launchSelectionDigest = digits(65, 'b'); }, false},
            {"revision in upper case", [&](auto& i) { i.configRevision = digits(63, 'c') + "C"; }, false},
            {"configuration digest of 63", [&](auto& i) { i.configSelectionDigest = digits(63, 'd'); }, false},
            {"user 0", [](auto& i) { i.userID = 0; }, false},
            {"another user", [](auto& i) { i.userID += 1; }, false},
            {"audit session 0", [](auto& i) { i.auditSessionID = 0; }, false},
            {"audit session -1", [](auto& i) { i.auditSessionID = -1; }, false},
        };
        // Collects the names of the cases that went wrong, so one run reports them together. An
        // empty string means that each case gave the expected verdict.
        std::string wrong;
        for (const auto& c : cases) {
            auto intent = test::sampleIntent(user);
            c.edit(intent);
            const auto result = Journal::validate(intent);
            // A case goes wrong in two ways: the verdict differs from the table, or the refusal
            // carries a failure other than invalidIntent.
            if (bool(result) != c.valid || (!result && result.error() != Failure::invalidIntent))
                wrong += std::string(c.what) + "\n";
        }
        return wrong;
    });
    // Checked before the output, which says something about the cases only if the run came to its
    // end.
    ASSERT_TRUE(out.returned());
    EXPECT_EQ(out.output, "");
}

TEST(JournalRecords, IntentValidationRefusesRootAndABorrowedEffectiveUser)
{
    // As the superuser nothing passes, its own id included.
    if (::getuid() == 0) {
        auto intent = test::sampleIntent(0);
        // The intent names the very user that runs the test, so a mismatch of ids cannot explain
        // the refusal; user 0 is refused as such.
        EXPECT_EQ(Journal::validate(intent).error(), Failure::invalidIntent);
    }
    if (!JournalFixture::privileged())
        GTEST_SKIP() << "setting an effective user apart needs root";
    JournalFixture fixture;
    const auto out = fixture.run(
        [] {
            // The intent is made for the real user id. It therefore fits the real user, and what
            // remains to refuse it is the effective user, which the second argument of run sets
            // apart.
            const auto intent = test::sampleIntent(static_cast<std::uint32_t>(::getuid()));
            return std::string(Journal::validate(intent) ? "valid" : "invalid");
        },
        JournalFixture::strangerUser);
    ASSERT_TRUE(out.returned());
    EXPECT_EQ(out.output, "invalid");
}

TEST(JournalRecords, CustodyBelongsToItsIntent)
{
    const auto l = sampleLaunch(1000);
    using Edit = std::function<void(Journal::Custody&)>;
    // Devices may differ freely, even beyond 32 bits, but inodes must not be 0 and both owners
    // must be the intent's user, 1000 here. Modes are compared with their type bits: S_IFDIR |
    // 0600 has the right permissions for the file and is still refused.
    const struct {
        const char* what;
        Edit edit;
        std::optional<Failure> failure;
    } cases[] = {
        {"as recorded", [](auto&) {}, std::nullopt},
        {"other devices", [](auto& c) { c.snapshot.directory.device = 7; c.snapshot.file.device = 0xffffffffffull; }, std::nullopt},
        {"schema 2", [](auto& c) { c.schema = 2; }, Failure::conflict},
        {"another operation", [](auto& c) { c.operationID = *Uuid::parse("11111111-2222-4333-8444-555555555555"); }, Failure::conflict},
        {"another intent", [](auto& c) { c.intentDigest = std::string(64, '0'); }, Failure::conflict},
        {"directory inode 0", [](auto& c) { c.snapshot.directory.inode = 0; }, Failure::conflict},
        {"file inode 0", [](auto& c) { c.snapshot.file.inode = 0; }, Failure::conflict},
        {"directory of another user", [](auto& c) { c.snapshot.directory.owner = 1001; c.snapshot.file.owner = 1001; }, Failure::conflict},
        {"file of another user", [](auto& c) { c.snapshot.file.owner = 1001; }, Failure::conflict},
        {"directory 0755", [](auto& c) { c.snapshot.directory.mode = S_IFDIR | 0755; }, Failure::conflict},
        {"file 0644", [](auto& c) { c.snapshot.file.mode = S_IFREG | 0644; }, Failure::conflict},
        {"file that is a directory", [](auto& c) { c.snapshot.file.mode = S_IFDIR | 0600; }, Failure::conflict},
    };
    for (const auto& c : cases) {
        auto custody = l.custody;
        c.edit(custody);
        // encode writes a custody record without holding it against an intent, so even the wrong
        // ones turn into canonical bytes. The refusal then comes from decodeCustody comparing the
        // values.
        const auto result = Journal::decodeCustody(*Journal::encode(custody), l.intent);
        // Turns the result into an optional failure, where nullopt stands for success, so that one
        // comparison covers both outcomes.
        EXPECT_EQ(result ? std::nullopt : std::optional(result.error()), c.failure) << c.what;
        if (result) {
            EXPECT_EQ(*result, custody) << c.what;
        }
    }
    const auto bytes = *Journal::encode(l.custody);
    // One space more makes the bytes differ from the canonical ones. That gives held, while a
    // well-formed record with the wrong values gives conflict.
    EXPECT_EQ(Journal::decodeCustody(bytes + " ", l.intent).error(), Failure::held);
}

TEST(JournalRecords, ChildExitFollowsTheWaitStatusUpToTheLastRealTimeSignal)
{
    using Kind = Journal::ChildExit::Kind;
    // Linux keeps an exit code in bits 8 to 15 and a signal in the low 7 bits, with 0x80 for a
    // core dump. Exit 1 is thus 1 << 8 = 256, and signal 9 may be 9 or 9 | 0x80 = 137. A raw 15 <<
    // 8 is exit code 15 and not signal 15, and 9 | 0x100 mixes both forms. Codes stop at 255 and
    // signals at 64.
    const struct {
        Kind kind;
        std::int32_t value;
        std::int32_t raw;
        bool follows;
    } cases[] = {
        {Kind::exited, 0, 0, true},        {Kind::exited, 1, 256, true},       {Kind::exited, 255, 65280, true},
        {Kind::exited, 1, 1, false},       {Kind::exited, 256, 65536, false},  {Kind::exited, -1, -256, false},
        {Kind::signaled, 9, 9, true},      {Kind::signaled, 9, 137, true},     {Kind::signaled, 15, 15 << 8, false},
        {Kind::signaled, 31, 31, true},    {Kind::signaled, 34, 34, true},     {Kind::signaled, 64, 64 | 0x80, true},
        {Kind::signaled, 65, 65, false},   {Kind::signaled, 0, 0, false},      {Kind::signaled, -9, -9, false},
        {Kind::signaled, 9, 9 | 0x100, false},
    };
    for (const auto& c : cases) {
        // Just these three fields are set, so the answer must not depend on the rest of the
        // record.
        Journal::ChildExit exit;
        exit.kind = c.kind;
        exit.value = c.value;
        exit.rawStatus = c.raw;
        EXPECT_EQ(exit.followsWaitStatus(), c.follows)
            << (c.kind == Kind::exited ? "exited " : "signaled ") << c.value << " " << c.raw;
    }
}

TEST(JournalRecords, PendingRecordKindsAndFileNames)
{
    using P = Journal::PendingRecord;
    // The raw name and the file name are separate and cannot be derived from each other by one
    // rule: preparedChild is stored in child-prepared.json, with the words the other way round.
    const struct {
        P kind;
        const char* raw;
        const char* file;
    } cases[] = {
        {P::active, "active", "active.json"},
        {P::intent, "intent", "intent.json"},
        {P::custody, "custody", "custody.json"},
        {P::spawnAttempt, "spawnAttempt", "spawn-attempt.json"},
        {P::preparedChild, "preparedChild", "child-prepared.json"},
        {P::executionGate, "executionGate", "execution-gate.json"},
        {P::nodeReady, "nodeReady", "node-ready.json"},
        {P::childExit, "childExit", "child-exit.json"},
        {P::retirement, "retirement", "retirement.json"},
        {P::credentialRotation, "credentialRotation", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rawValue(c.kind), c.raw);
        EXPECT_EQ(pendingRecordFromRawValue(c.raw), c.kind);
        // credentialRotation gives no file name, because rotations have numbered files of their
        // own; value_or turns that into the empty text in the table.
        EXPECT_EQ(recordFileName(c.kind).value_or(""), c.file);
    }
    // The file's word order is not accepted as a raw name, and an unknown name gives nullopt.
    EXPECT_EQ(pendingRecordFromRawValue("childPrepared"), std::nullopt);
    EXPECT_EQ(Journal::CredentialRotation::startedName(3), "credential-rotation.3.pending.json");
    // The word pending appears here with two meanings. Inside the name it marks a rotation that
    // has started and is not confirmed; the leading dot and the final .pending, added by
    // pendingName, mark a file whose publication is not finished.
    EXPECT_EQ(Journal::pendingName(Journal::CredentialRotation::startedName(16)),
              ".credential-rotation.16.pending.json.pending");
}

} // namespace journal_records_test
} // namespace pelorin
