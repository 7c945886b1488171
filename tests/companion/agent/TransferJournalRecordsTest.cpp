/*
 * Pins the exact text of the transfer journal's records, the rules for a valid intent, and the
 * journal's file and write helpers. Sample intents and receipts are encoded and compared with text
 * spelt out here, then one detail at a time is bent and the outcome's name checked. Checks that
 * depend on the user or the disk run through a fixture as its user and hand back a text report.
 * The expected texts repeat the literals of the samples, so the two have to change together.
 */
#include "JournalFixture.h"
#include "JournalTree.h"
#include "TransferJournalSamples.h"

#include "base/UniqueFd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace pelorin {
namespace transfer_records_test {

using test::JournalFixture;
using test::outcomeName;
using test::TransferJournal;
using Step = TransferJournal::Step;

std::string hex(char c) { return std::string(64, c); }

// The canonical text of transferHelper() for the same user and boot: keys in alphabetical order,
// no spaces, and the user written twice because realUserID and userID of the sample are equal.
const std::string helperText(std::uint32_t user, const std::string& boot)
{
    return "{\"bootID\":\"" + boot
        + "\",\"executablePath\":\"/opt/pelorin/libexec/PelorinCompanionAgent\",\"pid\":4242,\"realUserID\":"
        + std::to_string(user) + ",\"startMicroseconds\":250000,\"startSeconds\":1797000000,\"userID\":"
        + std::to_string(user) + "}";
}

// Device and inode are text while mode, owner and size are numbers. The mode is S_IFREG | 0644 in
// decimal: octal 100644 is 32768 + 420 = 33188. The owner is fixed, so this text fits samples made
// for user 501 alone.
const std::string plistText = "{\"device\":\"2049\",\"digest\":\"" + hex('e')
    + "\",\"inode\":\"131400\",\"mode\":33188,\"owner\":501,\"size\":612}";

// A record that does not encode yields its failure's name after a prefix, so the comparison shows
// the reason.
std::string encoded(const auto& record)
{
    const auto bytes = TransferJournal::encode(record);
    return bytes ? *bytes : "encode: " + std::string(failureName(bytes.error()));
}

// Spells out whole records, because the intent digest is taken over these bytes: another key
// order, spacing or case would give another digest. An optional member that is not set is left
// out, as originalTransferID is from the transfer and expected from the restore. UUID fields come
// out in upper case, while hostID is plain text and keeps its lower case.
TEST(TransferJournalRecords, EachRecordHasOneCanonicalTextWithUpperCaseUuids)
{
    const std::string boot = "5D0F6E3A-7B21-4C98-A4E5-1F2B3C4D5E6F";
    const std::string later = "9A8B7C6D-5E4F-4A3B-8C2D-1E0F9A8B7C6D";
    const auto transfer = test::transferIntent(501, true);
    EXPECT_EQ(encoded(transfer),
              "{\"auditSessionID\":100004,\"bootID\":\"" + boot + "\",\"expected\":{\"configSelectionDigest\":\""
                  + hex('d') + "\",\"hostID\":\"3b0a7c52-1d9e-4f6a-8b2c-5e7d9f1a3c4b\",\"launchSelectionDigest\":\""
                  + hex('b') + "\",\"packageDigest\":\"" + hex('a')
                  + "\",\"packageRelease\":\"2026.12.1-desk_3\",\"revision\":\"" + hex('c')
                  + "\"},\"helper\":" + helperText(501, boot)
                  + ",\"kind\":\"transfer\",\"operationID\":\"C3A1F0E2-5B7D-4E69-8A1C-2D3E4F5A6B7C\","
                    "\"originallyDisabled\":false,\"plist\":"
                  + plistText
                  + ",\"retainedGeneration\":\"7E6D5C4B-3A29-4817-9605-F4E3D2C1B0A9\",\"schema\":1,\"userID\":501}");

    const auto restore = test::restoreIntent(501, true);
    EXPECT_EQ(encoded(restore),
              "{\"auditSessionID\":100004,\"bootID\":\"" + boot + "\",\"helper\":" + helperText(501, boot)
                  + ",\"kind\":\"restore\",\"operationID\":\"1B2C3D4E-5F60-4718-A9B0-C1D2E3F4A5B6\","
                    "\"originalTransferID\":\"C3A1F0E2-5B7D-4E69-8A1C-2D3E4F5A6B7C\",\"originallyDisabled\":true,"
                    "\"plist\":"
                  + plistText + ",\"schema\":1,\"userID\":501}");

    // Both receipts below belong to steps after the restart, so their bootID and their helper's
    // are the later boot, while the intents keep the admission boot.
    const std::string digest = test::intentDigestOf(transfer);
    EXPECT_EQ(encoded(test::receiptFor(transfer, Step::generationPreserved)),
              "{\"bootID\":\"" + later + "\",\"generationID\":\"C3A1F0E2-5B7D-4E69-8A1C-2D3E4F5A6B7C\",\"helper\":"
                  + helperText(501, later) + ",\"intentDigest\":\"" + digest + "\",\"manifestDigest\":\""
                  + std::string(32, '0') + std::string(32, 'f')
                  + "\",\"operationID\":\"C3A1F0E2-5B7D-4E69-8A1C-2D3E4F5A6B7C\",\"schema\":1,"
                    "\"step\":\"generationPreserved\"}");
    // The restore was made with originallyDisabled true, so the service settles as disabled and
    // not loaded. The false is written out, since a set optional differs from an absent one.
    EXPECT_EQ(encoded(test::receiptFor(restore, Step::fixedServiceSettled)),
              "{\"bootID\":\"" + later + "\",\"helper\":" + helperText(501, later) + ",\"intentDigest\":\""
                  + test::intentDigestOf(restore)
                  + "\",\"operationID\":\"1B2C3D4E-5F60-4718-A9B0-C1D2E3F4A5B6\",\"overrideState\":\"disabled\","
                    "\"schema\":1,\"serviceLoaded\":false,\"step\":\"fixedServiceSettled\"}");

    EXPECT_EQ(encoded(TransferJournal::Active{1, transfer.operationID, digest, transfer}),
              "{\"intent\":" + encoded(transfer) + ",\"intentDigest\":\"" + digest
                  + "\",\"operationID\":\"C3A1F0E2-5B7D-4E69-8A1C-2D3E4F5A6B7C\",\"schema\":1}");
    EXPECT_EQ(encoded(TransferJournal::Latest{1, restore.operationID, TransferJournal::Kind::restore, true}),
              "{\"finished\":true,\"kind\":\"restore\",\"operationID\":\"1B2C3D4E-5F60-4718-A9B0-C1D2E3F4A5B6\","
              "\"schema\":1}");
    // The digest is the SHA-256 of exactly those bytes.
    EXPECT_EQ(TransferJournal::digest(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(TransferJournal::digest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Decoding accepts one spelling of a record. Some altered texts are equal as JSON, such as 1.0 for
// 1 or an escaped solidus, but their bytes and so their digest would differ; they are held like
// the malformed ones.
TEST(TransferJournalRecords, OnlyTheCanonicalBytesDecode)
{
    const auto intent = test::transferIntent(501);
    const std::string bytes = encoded(intent);
    const std::string boot = test::admissionBoot().upperText();
    const auto receipt = test::receiptFor(intent, Step::disabled);
    const std::string receiptBytes = encoded(receipt);
    // The unaltered bytes must decode first; otherwise a held result further down would say
    // nothing about the alteration.
    ASSERT_EQ(TransferJournal::decode<TransferJournal::Intent>(bytes).value(), intent);
    ASSERT_EQ(TransferJournal::decode<TransferJournal::Receipt>(receiptBytes).value(), receipt);

    // Replaces the first occurrence, so a pattern has to be chosen for where it first appears. A
    // pattern that is not found fails the test, which keeps a case from passing for the wrong
    // reason.
    const auto swapped = [](std::string text, const std::string& from, const std::string& to) {
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    // The inserted members stand where sorting puts them, spare after schema and
    // retainedGeneration before it, so key order is not what refuses them. The user id pattern
    // first matches inside the helper, whose object ends the same way. 4294967797 is 4294967296 +
    // 501 and would read as 501 if it were cut to 32 bits.
    const std::pair<const char*, std::string> intents[] = {
        {"a space", swapped(bytes, ",\"kind\"", ", \"kind\"")},
        {"a trailing line break", bytes + "\n"},
        {"keys out of order", swapped(bytes, "{\"auditSessionID\":100004,\"bootID\":\"" + boot + "\"",
                                      "{\"bootID\":\"" + boot + "\",\"auditSessionID\":100004")},
        {"an unknown member", swapped(bytes, "\"schema\":1", "\"schema\":1,\"spare\":0")},
        {"a lower-case id", swapped(bytes, "C3A1F0E2-5B7D-4E69-8A1C-2D3E4F5A6B7C", "c3a1f0e2-5b7d-4e69-8a1c-2d3e4f5a6b7c")},
        {"a number spelt 1.0", swapped(bytes, "\"schema\":1", "\"schema\":1.0")},
        {"an escaped solidus", swapped(bytes, "/opt/pelorin", "\\/opt/pelorin")},
        {"a null optional", swapped(bytes, "\"schema\":1", "\"retainedGeneration\":null,\"schema\":1")},
        {"an unknown kind", swapped(bytes, "\"transfer\"", "\"handover\"")},
        {"a user id past 32 bits", swapped(bytes, "\"userID\":501}", "\"userID\":4294967797}")},
    };
    for (const auto& [what, text] : intents)
        EXPECT_EQ(outcomeName(TransferJournal::decode<TransferJournal::Intent>(text)), "held") << what;

    // The closing brace in the first pattern matters: the receipt holds disabled twice, as
    // overrideState and as step, and the step is the one that ends the object.
    const std::pair<const char*, std::string> receipts[] = {
        {"an unknown step", swapped(receiptBytes, "\"disabled\"}", "\"paused\"}")},
        {"an unknown override state", swapped(receiptBytes, "\"overrideState\":\"disabled\"", "\"overrideState\":\"masked\"")},
        {"a boolean as text", swapped(receiptBytes, "\"schema\":1", "\"schema\":1,\"serviceLoaded\":\"false\"")},
    };
    for (const auto& [what, text] : receipts)
        EXPECT_EQ(outcomeName(TransferJournal::decode<TransferJournal::Receipt>(text)), "held") << what;
}

TEST(TransferJournalRecords, EveryRecordIsAtMostSixteenKibibytes)
{
    // The release name is the one text of an intent that may grow.
    auto intent = test::transferIntent(501);
    const std::size_t base = encoded(intent).size();
    ASSERT_LT(base, TransferJournal::recordLimit);
    // An ASCII letter takes one byte in the encoded text, so the padding lands exactly on the
    // limit: a base of 1000 bytes would get 15384 letters.
    intent.expected->packageRelease += std::string(TransferJournal::recordLimit - base, 'r');
    const auto atLimit = TransferJournal::encode(intent);
    ASSERT_TRUE(atLimit);
    // A plain number, so that a changed recordLimit fails here instead of moving the expectation
    // along with it.
    EXPECT_EQ(atLimit->size(), 16384u);
    EXPECT_EQ(outcomeName(TransferJournal::decode<TransferJournal::Intent>(*atLimit)), "ok");
    intent.expected->packageRelease += "r";
    EXPECT_EQ(outcomeName(TransferJournal::encode(intent)), "invalidIntent");

    // Every record, not only intents.
    auto receipt = test::receiptFor(test::transferIntent(501), Step::disabled);
    // The added path is as long as the limit by itself, so the receipt is too long whatever its
    // other fields take.
    receipt.helper.executablePath += std::string(TransferJournal::recordLimit, 'x');
    EXPECT_EQ(outcomeName(TransferJournal::encode(receipt)), "invalidIntent");
}

// A digest is exactly 64 characters from 0-9 and a-f. Lengths of 63 and 65 fail, and so does g,
// the letter just past f, even in the last place.
TEST(TransferJournalRecords, WellFormedDigests)
{
    const std::pair<std::string, bool> cases[] = {
        {hex('0'), true},
        {std::string(32, '9') + std::string(32, 'a'), true},
        {hex('A'), false},
        {hex('a').substr(1), false},
        {hex('a') + "a", false},
        {std::string(63, 'a') + "g", false},
        {"", false},
    };
    for (const auto& [text, valid] : cases)
        EXPECT_EQ(TransferJournal::validDigest(text), valid) << text;
}

// One intent changed by a case, and what validation says of it.
struct IntentCase {
    const char* what;
    bool restore;
    // Edits a fresh copy of the sample that restore picks; an empty body checks the sample itself.
    std::function<void(TransferJournal::Intent&)> change;
    const char* expected;
};

// Starts from intents that validate and bends them. Where a value is repeated in other fields, a
// case moves the copies too: a zero boot is set in the intent and in its helper, so the refusal is
// not merely for the two disagreeing, which is a case of its own.
TEST(TransferJournalRecords, IntentValidityRules)
{
    const JournalFixture fixture;
    const std::uint32_t user = fixture.user();
    const Uuid zero;
    // Well formed and unlike the ids of the samples, so a refusal comes from the field being set
    // at all.
    const Uuid other = *Uuid::parse("00112233-4455-4677-8899-AABBCCDDEEFF");
    const std::vector<IntentCase> cases{
        {"a transfer", false, [](auto&) {}, "ok"},
        {"a transfer writing a generation back", false, [](auto& i) { i.retainedGeneration = *Uuid::parse("7E6D5C4B-3A29-4817-9605-F4E3D2C1B0A9"); }, "ok"},
        {"a restore", true, [](auto&) {}, "ok"},
        {"schema 2", false, [](auto& i) { i.schema = 2; }, "invalidIntent"},
        {"a zero operation", false, [&](auto& i) { i.operationID = zero; }, "invalidIntent"},
        {"a zero boot", false, [&](auto& i) { i.bootID = zero; i.helper.bootID = zero; }, "invalidIntent"},
        {"root's", false, [](auto& i) { i.userID = 0; i.helper.userID = 0; i.plist.owner = 0; }, "invalidIntent"},
        {"another user's", false, [](auto& i) { i.userID += 1; i.helper.userID += 1; i.plist.owner += 1; }, "invalidIntent"},
        {"no audit session", false, [](auto& i) { i.auditSessionID = 0; }, "invalidIntent"},
        {"a helper without pid", false, [](auto& i) { i.helper.pid = 0; }, "invalidIntent"},
        {"a helper of another boot", false, [](auto& i) { i.helper.bootID = test::laterBoot(); }, "invalidIntent"},
        {"a helper of another user", false, [](auto& i) { i.helper.userID += 1; }, "invalidIntent"},
        {"an upper-case plist digest", false, [](auto& i) { i.plist.digest = hex('E'); }, "invalidIntent"},
        {"an empty plist", false, [](auto& i) { i.plist.size = 0; }, "invalidIntent"},
        {"a plist of another owner", false, [](auto& i) { i.plist.owner += 1; }, "invalidIntent"},
        {"a zero retained generation", false, [&](auto& i) { i.retainedGeneration = zero; }, "invalidIntent"},
        {"the operation as retained generation", false, [](auto& i) { i.retainedGeneration = i.operationID; }, "invalidIntent"},
        {"a transfer without its selection", false, [](auto& i) { i.expected.reset(); }, "invalidIntent"},
        {"a transfer naming a transfer to undo", false, [&](auto& i) { i.originalTransferID = other; }, "invalidIntent"},
        {"an upper-case host id", false, [](auto& i) { i.expected->hostID = "3B0A7C52-1D9E-4F6A-8B2C-5E7D9F1A3C4B"; }, "invalidIntent"},
        {"a host id that is no UUID", false, [](auto& i) { i.expected->hostID = "ada"; }, "invalidIntent"},
        {"a short revision", false, [](auto& i) { i.expected->revision.pop_back(); }, "invalidIntent"},
        {"an upper-case package digest", false, [](auto& i) { i.expected->packageDigest = hex('A'); }, "invalidIntent"},
        {"no launch selection digest", false, [](auto& i) { i.expected->launchSelectionDigest.clear(); }, "invalidIntent"},
        {"no configuration selection digest", false, [](auto& i) { i.expected->configSelectionDigest.clear(); }, "invalidIntent"},
        {"no release", false, [](auto& i) { i.expected->packageRelease.clear(); }, "invalidIntent"},
        {"a restore of nothing", true, [](auto& i) { i.originalTransferID.reset(); }, "invalidIntent"},
        {"a restore of the zero transfer", true, [&](auto& i) { i.originalTransferID = zero; }, "invalidIntent"},
        {"a restore of itself", true, [](auto& i) { i.originalTransferID = i.operationID; }, "invalidIntent"},
        {"a restore with a selection", true, [](auto& i) { i.expected = test::transferIntent(i.userID).expected; }, "invalidIntent"},
        {"a restore writing a generation back", true, [&](auto& i) { i.retainedGeneration = other; }, "invalidIntent"},
    };
    // Validation depends on the user of the calling process, so the cases run as the fixture's
    // user, for whom the samples are made.
    const auto out = fixture.run([&] {
        std::string report;
        for (const IntentCase& c : cases) {
            auto intent = c.restore ? test::restoreIntent(user) : test::transferIntent(user);
            c.change(intent);
            report += std::string(c.what) + ": " + outcomeName(TransferJournal::validate(intent)) + "\n";
        }
        return report;
    });
    ASSERT_TRUE(out.returned()) << out.output;
    std::string expected;
    for (const IntentCase& c : cases)
        expected += std::string(c.what) + ": " + c.expected + "\n";
    EXPECT_EQ(out.output, expected);

    // The real user as root, or with another effective user, owns no operation.
    EXPECT_EQ(outcomeName(TransferJournal::validate(test::transferIntent(::getuid()))),
              ::getuid() == 0 ? "invalidIntent" : "ok");
    if (JournalFixture::privileged()) {
        // The body runs with strangerUser as its effective user while the intent names the
        // fixture's user. The same unchanged intent passes in the table above.
        const auto borrowed = fixture.run(
            [&] { return outcomeName(TransferJournal::validate(test::transferIntent(user))); },
            JournalFixture::strangerUser);
        EXPECT_EQ(borrowed.output, "invalidIntent");
    }
}

// Holds regular, which judges an open descriptor, and read, which takes a folder and a name, to
// the same rule: a regular file of at most 16384 bytes with a single link, where mode 0600 passes
// and 0644 does not.
TEST(TransferJournalRecords, RecordFilesFollowTheFileRule)
{
    const JournalFixture fixture;
    const auto out = fixture.run([&] {
        const auto file = [](const std::string& name, std::size_t size, mode_t mode) {
            test::makeFile(name, mode, std::string(size, 'x'));
        };
        file("limit", 16384, 0600);
        file("beyond", 16385, 0600);
        file("readable", 10, 0644);
        // Gets a second hard link next. With a link count of 2 the same bytes could be changed
        // through another name.
        file("linked", 10, 0600);
        ::link("linked", "second-link");
        test::makeFolder("folder");
        const UniqueFd here(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        std::string report;
        for (const char* name : {"limit", "beyond", "readable", "linked", "folder"}) {
            // A folder opens read-only without an error, so regular gets a real descriptor for it
            // and has to refuse by file type.
            const UniqueFd fd(::open(name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            report += std::string(name) + " " + outcomeName(TransferJournal::regular(fd.get())) + " "
                + outcomeName(TransferJournal::read(here.get(), name)) + "\n";
        }
        return report;
    });
    ASSERT_TRUE(out.returned()) << out.output;
    EXPECT_EQ(out.output,
              "limit ok ok\n"
              "beyond unsafeStorage unsafeStorage\n"
              "readable unsafeStorage unsafeStorage\n"
              "linked unsafeStorage unsafeStorage\n"
              "folder unsafeStorage unsafeStorage\n");
}

TEST(TransferJournalRecords, WriteAllWritesEveryByteOrFails)
{
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const UniqueFd reader(fds[0]);
    UniqueFd writer(fds[1]);
    EXPECT_EQ(outcomeName(TransferJournal::writeAll(writer.get(), "")), "ok");
    EXPECT_EQ(outcomeName(TransferJournal::writeAll(writer.get(), "journal")), "ok");
    // With the write end closed, reading an empty pipe reports its end instead of waiting, so a
    // writeAll that wrote nothing fails the test and does not hang it.
    writer.reset();
    char buffer[16] = {};
    EXPECT_EQ(::read(reader.get(), buffer, sizeof buffer), 7);
    EXPECT_EQ(std::string(buffer, 7), "journal");
    // The read end of a pipe cannot be written to, so the write fails and the error comes out as
    // unavailable.
    EXPECT_EQ(outcomeName(TransferJournal::writeAll(reader.get(), "x")), "unavailable");
}

} // namespace transfer_records_test
} // namespace pelorin
