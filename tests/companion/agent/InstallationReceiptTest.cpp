/*
 * Tests the record of an installation: the reservation folder, the receipt in it and the chain of
 * token rotations that starts from the receipt. inInstallation publishes a fresh installation in a
 * child, and the bodies then replace the token file, record rotations and read the chain back from
 * disk. The numbered helpers share one scheme: rotation n leads from revision and token n - 1 to
 * n, so recordings have to follow in order. The token file is replaced before its rotation is
 * recorded, because recording compares the file with the digests it is given. Every body returns
 * its findings as one string, which the calling test compares.
 */
#include "InstallationWorld.h"

#include <gtest/gtest.h>

#include <sys/file.h>

#include <filesystem>
#include <functional>

namespace pelorin {
namespace installation_receipt {

using test::always;
using test::childOutput;
using test::Init;
using test::initOutcome;
using test::InstallationPaths;
using test::JournalFixture;
using test::makeFile;
using test::makeFolder;
using test::tokenOf;

// Gives the same id for the same number, so a later step can name an earlier rotation again.
// Numbers up to 65535 stay distinct.
Uuid rotationNumber(int n)
{
    std::array<std::uint8_t, 16> bytes{};
    // Keeps the low eight bits, and the line below stores the next eight: 300 becomes 44 here and
    // 1 in byte 14, since 256 + 44 = 300.
    bytes[15] = static_cast<std::uint8_t>(n);
    bytes[14] = static_cast<std::uint8_t>(n >> 8);
    // The upper half of byte 6 holds the version of a UUID, so this marks the id as version 4.
    bytes[6] = 0x40;
    return Uuid(bytes);
}

// Pads with zeros on the left to 64 characters, the length of a SHA-256 in hexadecimal: 7 becomes
// 63 zeros and a "7". The number must not be negative, because a minus sign is not a digit of that
// form.
std::string revisionOf(int n)
{
    std::string text = std::to_string(n);
    return std::string(64 - text.size(), '0') + text;
}

// Padding with "e" keeps the text within lowercase hexadecimal, so it passes as a token, and keeps
// it apart from the revision of the same number: 12 becomes 62 times "e" followed by "12".
std::string tokenNumber(int n)
{
    std::string text = std::to_string(n);
    return std::string(64 - text.size(), 'e') + text;
}

// Runs body(paths, init) in a child over a fresh published installation whose token is
// tokenNumber(0).
template <class Body>
std::string inInstallation(const Body& body, std::optional<std::string> adopted = std::nullopt)
{
    // A new home for every call, so tests and table rows share no reservation, lock or chain.
    JournalFixture fixture;
    const InstallationPaths paths{fixture.home()};
    return childOutput(fixture.run([&] {
        // Publishing happens in the child, under the same user that the checks run as. The
        // optional digest marks an installation that took over an existing credential; without it
        // the receipt's own token is the starting point.
        test::publishInstallation(paths, tokenNumber(0), adopted);
        const Init init(LocalGatewayState{paths.home});
        return body(paths, init);
    }));
}

// Rotation n: the gateway writes tokenNumber(n), then the companion records it.
Init::Result<Init::Done> rotate(const InstallationPaths& paths, const Init& init, int n)
{
    // The file has to change first. Recorded against the old file, the rotation is refused, as one
    // row of a table below shows.
    test::replaceToken(paths, tokenNumber(n));
    // The previous revision and digest are derived from n - 1, so n starts at 1 and must follow
    // the last rotation recorded.
    return init.recordCredentialRotation(rotationNumber(n), revisionOf(n - 1), revisionOf(n),
                                         Init::digest(tokenNumber(n - 1)), Init::digest(tokenNumber(n)), always);
}

Init::RotationChain chainOnDisk(const InstallationPaths& paths)
{
    // The chain file must exist and decode, because the result is dereferenced at once. For a
    // missing file fileText gives "<absent>", which is no chain.
    return *Init::decode<Init::RotationChain>(test::fileText(paths.chain()), Init::chainLimit);
}

// A home without a reservation is not an error for the scope: it reports ok and leaves the body
// out. Whoever needs the body to have run must track that, as the flag here does.
TEST(InstallationReceipt, WithoutAReservationNothingRunsAndNothingIsRecorded)
{
    JournalFixture fixture;
    const InstallationPaths paths{fixture.home()};
    const auto outcome = fixture.run([&] {
        // Only the folder that would hold the reservation is made, so the calls get that far and
        // find nothing in it.
        makeFolder(paths.tessary());
        const Init init(LocalGatewayState{paths.home});
        bool ran = false;
        std::string out = initOutcome(init.withPublishedReceipt(always, [&](auto&, auto&, auto&) -> Init::Result<Init::Done> {
            ran = true;
            return Init::Done{};
        }));
        out += ran ? " ran" : " not run";
        // The same missing reservation that was ok for the scope is a refusal here, since a
        // rotation could not be recorded.
        out += " " + initOutcome(init.requireRotationSupport(always));
        // A rotation with no chain to link it to is not recorded as if it were.
        out += " " + initOutcome(init.recordCredentialRotation(rotationNumber(1), revisionOf(0), revisionOf(1),
                                                               Init::digest(tokenNumber(0)), Init::digest(tokenNumber(1)),
                                                               always));
        // Confirms on disk that the refused recording left no chain file behind.
        out += " " + test::fileText(paths.chain());
        return out;
    });
    EXPECT_EQ(childOutput(outcome), "ok not run rotationUnsupported setupMissing <absent>");
}

// Nothing is published in this home, and still both calls say unsafeLocalState, not that something
// is missing. The rights of the process are therefore judged before the files.
TEST(InstallationReceipt, AProcessWithBorrowedRightsIsRefused)
{
    if (!JournalFixture::privileged())
        GTEST_SKIP() << "only root can run the child with another effective user";
    JournalFixture fixture;
    const InstallationPaths paths{fixture.home()};
    const auto outcome = fixture.run(
        [&] {
            const Init init(LocalGatewayState{paths.home});
            std::string out = initOutcome(init.requireRotationSupport(always));
            // The empty arguments do not matter, because the refusal comes before any digest would
            // be compared.
            out += " " + initOutcome(init.publishedOwnerKey({}, {}, always));
            return out;
        },
        JournalFixture::strangerUser);
    EXPECT_EQ(childOutput(outcome), "unsafeLocalState unsafeLocalState");
}

// With no rotation recorded, the receipt's token is the end of the chain, so rotation is supported
// although no chain file exists.
TEST(InstallationReceipt, AFreshInstallationEndsAtItsReceiptToken)
{
    const auto out = inInstallation([](const InstallationPaths& paths, const Init& init) {
        std::string seen;
        // The scope hands the body three things: the receipt as read, a function that asks for
        // authorization again and one that reads the token.
        auto scoped = init.withPublishedReceipt(always, [&](const Init::PublishedReceipt& p, const Init::Authorize& authorize,
                                                             const Init::TokenReader& token) -> Init::Result<Init::Done> {
            // Expected is "0 ok ok": no links, nothing rolled over, and both functions usable
            // while the scope is open.
            seen = std::to_string(p.links.size()) + (p.rolledOver ? " rolled" : "") + " "
                + initOutcome(authorize()) + " " + initOutcome(token());
            // A missing chain file is a success holding an empty optional. The other text covers
            // both a failure and a chain that is unexpectedly there.
            const auto chain = Init::rotationChain(p.reservation, p.receiptBytes);
            seen += chain && !*chain ? " no chain" : " chain?";
            return Init::Done{};
        });
        // "seen" is filled inside the body and can only be read once the scope has returned, hence
        // the separate statement.
        const std::string result = initOutcome(scoped) + " " + seen;
        return result + " " + initOutcome(init.requireRotationSupport(always)) + " " + test::fileText(paths.chain());
    });
    EXPECT_EQ(out, "ok 0 ok ok no chain ok <absent>");
}

// Shows how the links hold together: the first carries the digest of the receipt, and each later
// one carries the digest of the encoded link before it. Altering an earlier record would break the
// digest after it.
TEST(InstallationReceipt, RotationsAppendLinksChainedToTheReceipt)
{
    const auto out = inInstallation([](const InstallationPaths& paths, const Init& init) {
        std::string result;
        // The token changed but not yet recorded: rotation is refused until it is.
        test::replaceToken(paths, tokenNumber(1));
        // Refused because the token file no longer matches the end of the chain; the recording
        // below moves that end to the new token, and the same question is then answered with ok.
        result += initOutcome(init.requireRotationSupport(always));
        result += " " + initOutcome(init.recordCredentialRotation(rotationNumber(1), revisionOf(0), revisionOf(1),
                                                                  Init::digest(tokenNumber(0)),
                                                                  Init::digest(tokenNumber(1)), always));
        result += " " + initOutcome(init.requireRotationSupport(always));
        // Read before the second rotation, since recording puts a new chain file in place of this
        // one.
        const auto first = chainOnDisk(paths);
        const std::string receipt = test::fileText(paths.reservation() + "/receipt.json");
        const auto& link = first.links.at(0);
        // Sequence numbers start at 1 while the vector starts at 0. The token part of a link is
        // compared with the saved state of the token file and not just with its text.
        result += " links " + std::to_string(first.links.size()) + " seq " + std::to_string(link.sequence)
            + (link.previousDigest == Init::digest(receipt) ? " anchored" : " unanchored")
            + (link.token == test::savedAt(paths.root(), "token") ? " token" : " other token");
        result += " " + initOutcome(rotate(paths, init, 2));
        const auto second = chainOnDisk(paths);
        // The link has to be encoded exactly as when it was recorded, because the digest covers
        // those bytes. For the second link that is the encoding of links.at(0).
        result += " links " + std::to_string(second.links.size())
            + (second.links.at(1).previousDigest == Init::digest(*Init::encode(second.links.at(0), Init::recordLimit))
                   ? " linked"
                   : " unlinked");
        return result;
    });
    EXPECT_EQ(out, "rotationUnsupported ok ok links 1 seq 1 anchored token ok links 2 linked");
}

// A caller that lost the answer may ask again. Both a repeat of the last link and a repeat of an
// earlier one succeed without touching the reservation.
TEST(InstallationReceipt, ARecordedRotationIsNotRecordedTwice)
{
    const auto out = inInstallation([](const InstallationPaths& paths, const Init& init) {
        std::string result = initOutcome(rotate(paths, init, 1));
        result += " " + initOutcome(rotate(paths, init, 2));
        // A picture of the whole reservation, so a leftover file would show as well as a changed
        // chain.
        const auto before = test::listTree(paths.reservation());
        // Unlike rotate, this leaves the token file alone, so the repeat of the recording is
        // tested by itself.
        const auto again = [&](int n) {
            return initOutcome(init.recordCredentialRotation(rotationNumber(n), revisionOf(n - 1), revisionOf(n),
                                                             Init::digest(tokenNumber(n - 1)),
                                                             Init::digest(tokenNumber(n)), always));
        };
        // The last link again, an earlier link again: nothing written.
        result += " " + again(2) + " " + again(1);
        result += test::listTree(paths.reservation()) == before ? " unchanged" : " changed";
        // The token file changed since the last link was saved.
        test::replaceToken(paths, tokenNumber(2));
        // The text is still token 2, but it stands in a new file, so the last link no longer
        // matches what it saved and the repeat fails. Rotation 1 is not the last link and is not
        // compared with the token file, so it still succeeds.
        result += " " + again(2) + " " + again(1);
        result += test::listTree(paths.reservation()) == before ? " unchanged" : " changed";
        return result;
    });
    EXPECT_EQ(out, "ok ok ok ok unchanged localStateChanged ok unchanged");
}

// Both ends are checked: the presented previous digest has to match the end of the chain, and the
// token file has to hold the new token. Each failing row breaks one of these or the form of the
// token itself.
TEST(InstallationReceipt, ARotationMustStartAtTheEndAndEndAtTheTokenFile)
{
    const struct {
        const char* what;
        std::string written;  // what the gateway left in the token file
        std::string previous;  // the presented digest of the token before
        std::string expected;
    } cases[] = {
        {"as recorded", tokenNumber(1), Init::digest(tokenNumber(0)), "ok"},
        {"another previous token", tokenNumber(1), Init::digest(tokenNumber(7)), "localStateChanged"},
        {"the token file holds another token", tokenNumber(9), Init::digest(tokenNumber(0)), "localStateChanged"},
        {"the token file was never rewritten", tokenNumber(0), Init::digest(tokenNumber(0)), "localStateChanged"},
        {"the new token ends with a line feed", tokenNumber(1) + "\n", Init::digest(tokenNumber(0)), "unsafeLocalState"},
    };
    for (const auto& c : cases) {
        const auto out = inInstallation([&](const InstallationPaths& paths, const Init& init) {
            // The row that keeps token 0 must leave the original file untouched; writing the same
            // text again would make it a different file.
            if (c.written != tokenNumber(0))
                test::replaceToken(paths, c.written);
            // The new digest is that of token 1 in every row, so a row that writes token 9 or
            // nothing presents a digest its file does not have.
            const auto recorded = init.recordCredentialRotation(rotationNumber(1), revisionOf(0), revisionOf(1),
                                                                c.previous, Init::digest(tokenNumber(1)), always);
            // Eight characters are enough to tell the cases apart: a chain begins with {"links"
            // and a missing file reads <absent>, and both are eight long.
            return initOutcome(recorded) + " " + test::fileText(paths.chain()).substr(0, 8);
        });
        // Each failed row must also leave no chain file, so a refused rotation is not partly
        // recorded.
        EXPECT_EQ(out, c.expected == "ok" ? "ok {\"links\"" : c.expected + " <absent>") << c.what;
    }
}

// A chain holds at most 64 links. The 65th recording moves them into a summary that keeps the last
// link, and starts a new list with one link. The chain of digests runs on across that step,
// although the sequence numbers start again.
TEST(InstallationReceipt, AFullChainRollsOver)
{
    const auto out = inInstallation([](const InstallationPaths& paths, const Init& init) {
        std::string result;
        // Returns at the first failure with its number; otherwise the later checks would run on a
        // chain shorter than they assume.
        for (int n = 1; n <= 64; ++n)
            if (auto r = rotate(paths, init, n); !r)
                return "rotation " + std::to_string(n) + " " + initOutcome(r);
        const auto full = chainOnDisk(paths);
        result += "links " + std::to_string(full.links.size()) + (full.rolledOver ? " rolled" : "");
        // The recording that triggers the roll-over looks like any other to its caller and reports
        // ok.
        result += " " + initOutcome(rotate(paths, init, 65));
        const auto rolled = chainOnDisk(paths);
        const std::string receipt = test::fileText(paths.reservation() + "/receipt.json");
        result += " links " + std::to_string(rolled.links.size()) + " seq " + std::to_string(rolled.links.at(0).sequence);
        // The summary exists only after a roll-over, so it is dereferenced here and not for the
        // full chain above. Its generation counts roll-overs, starting at 1.
        result += " generation " + std::to_string(rolled.rolledOver->generation);
        result += rolled.rolledOver->last == full.links.back() ? " last" : " other";
        result += rolled.rolledOver->receiptDigest == Init::digest(receipt) ? " receipt" : " other receipt";
        // The first new link points to the link of rotation 64 and not back to the receipt, so the
        // summary has to keep that link whole.
        result += rolled.links[0].previousDigest == Init::digest(*Init::encode(full.links.back(), Init::recordLimit))
            ? " chained"
            : " unchained";
        // After the roll-over the chain still ends at the present token, now through its single
        // link.
        result += " " + initOutcome(init.requireRotationSupport(always));
        // The summary's rotation is still known; one the roll-over dropped no longer ends the chain.
        result += " " + initOutcome(init.recordCredentialRotation(rotationNumber(64), revisionOf(63), revisionOf(64),
                                                                  Init::digest(tokenNumber(63)),
                                                                  Init::digest(tokenNumber(64)), always));
        // Rotation 10 is no longer on record, so it is taken as a new one. It claims to start from
        // token 9 while the chain ends at token 65, and is refused.
        result += " " + initOutcome(init.recordCredentialRotation(rotationNumber(10), revisionOf(9), revisionOf(10),
                                                                  Init::digest(tokenNumber(9)),
                                                                  Init::digest(tokenNumber(10)), always));
        // These are 64 more rotations. 65 was link 1, so 66 to 128 fill links 2 to 64, and 129
        // finds the list full and causes the second roll-over.
        for (int n = 66; n <= 129; ++n)
            if (auto r = rotate(paths, init, n); !r)
                return result + " rotation " + std::to_string(n) + " " + initOutcome(r);
        const auto second = chainOnDisk(paths);
        // One link and generation 2: the second summary takes the place of the first, so the file
        // does not grow with each roll-over.
        result += " links " + std::to_string(second.links.size()) + " generation "
            + std::to_string(second.rolledOver->generation);
        return result;
    });
    EXPECT_EQ(out, "links 64 ok links 1 seq 1 generation 1 last receipt chained ok ok localStateChanged links 1 generation 2");
}

// The replacement is written beside the chain under another name and then renamed over it. A stop
// before the rename leaves the old chain valid, so the leftover must neither block reading nor the
// next recording.
TEST(InstallationReceipt, AnInterruptedReplacementIsFinishedByTheNextRecording)
{
    const auto out = inInstallation([](const InstallationPaths& paths, const Init& init) {
        std::string result = initOutcome(rotate(paths, init, 1));
        const std::string chainBefore = test::fileText(paths.chain());
        // Killed while writing the replacement: a partial ".next" beside the chain in force.
        makeFile(paths.reservation() + "/.credential-rotations.json.next", 0600, "{\"links\":[");
        result += " " + initOutcome(init.requireRotationSupport(always));
        // Asking for support only reads: the chain in force is byte for byte as before, and the
        // partial file has no say in it.
        result += test::fileText(paths.chain()) == chainBefore ? " kept" : " lost";
        result += " " + initOutcome(rotate(paths, init, 2));
        result += " links " + std::to_string(chainOnDisk(paths).links.size());
        // The leftover name is free again after a full recording, which shows that it was reused
        // or removed on the way.
        result += test::fileText(paths.reservation() + "/.credential-rotations.json.next") == "<absent>" ? " no next"
                                                                                                           : " next";
        return result;
    });
    EXPECT_EQ(out, "ok ok kept ok links 2 no next");
}

// The token file can change after it was checked but before the call returns. The call must then
// not report success, even though the new chain is already in place.
TEST(InstallationReceipt, ATokenReplacedWhileTheChainIsReplacedIsReported)
{
    const auto out = inInstallation([](const InstallationPaths& paths, const Init&) {
        // Counts calls of the flush hook, which picks out one exact moment inside the recording
        // without threads. The Init handed to the body is ignored because it has no such hook.
        int flushes = 0;
        // The second flush is the reservation's, right after the rename put the new chain in place.
        const Init init(LocalGatewayState{paths.home}, {}, [&](int fd) {
            // Writes the same text again, but as another file, so only the identity of the file
            // gives the change away.
            if (++flushes == 2)
                test::replaceToken(paths, tokenNumber(1));
            // The real flush still runs, and its result is passed on, so the hook adds the change
            // and nothing else.
            return ::fsync(fd);
        });
        test::replaceToken(paths, tokenNumber(1));
        std::string result = initOutcome(init.recordCredentialRotation(rotationNumber(1), revisionOf(0), revisionOf(1),
                                                                       Init::digest(tokenNumber(0)),
                                                                       Init::digest(tokenNumber(1)), always));
        // One link although the call failed: after the rename the new chain stays and is not
        // rolled back.
        result += " links " + std::to_string(chainOnDisk(paths).links.size());
        // The last link describes the file before the second replacement, so the end of the chain
        // does not match and further rotation is refused.
        result += " " + initOutcome(init.requireRotationSupport(always));
        return result;
    });
    EXPECT_EQ(out, "localStateChanged links 1 rotationUnsupported");
}

// Each row damages a valid chain of two links in one respect. Reading has to refuse it, and so
// does a new rotation, which might otherwise overwrite the damage with a fresh chain.
TEST(InstallationReceipt, ABrokenChainIsNeverRepaired)
{
    using Mutate = std::function<void(Init::RotationChain&, const std::string& receipt)>;
    const struct {
        const char* what;
        Mutate mutate;
    } cases[] = {
        {"no links", [](Init::RotationChain& c, const std::string&) { c.links.clear(); }},
        {"65 links",
         [](Init::RotationChain& c, const std::string&) {
             // Grows the two recorded links to 65, one more than a chain may hold. Sequence, id
             // and previous digest are kept in step, so these give no cause for refusal ahead of
             // the count.
             while (c.links.size() < 65) {
                 auto next = c.links.back();
                 next.sequence += 1;
                 // Adding 100 keeps the new ids clear of rotations 1 and 2: the first added link
                 // has sequence 3 and gets number 103. A repeated id would be refused for another
                 // reason.
                 next.rotationID = rotationNumber(static_cast<int>(next.sequence) + 100);
                 // Has to be computed before push_back, while back() is still the link that the
                 // new one follows.
                 next.previousDigest = Init::digest(*Init::encode(c.links.back(), Init::recordLimit));
                 c.links.push_back(next);
             }
         }},
        {"a sequence out of place", [](Init::RotationChain& c, const std::string&) { c.links[1].sequence = 3; }},
        {"a repeated rotation id", [](Init::RotationChain& c, const std::string&) { c.links[1].rotationID = c.links[0].rotationID; }},
        {"another receipt's digest", [](Init::RotationChain& c, const std::string&) { c.links[0].previousDigest = std::string(64, '0'); }},
        {"a malformed revision", [](Init::RotationChain& c, const std::string&) { c.links[1].revision = "ABC"; }},
        {"a summary of another receipt",
         [](Init::RotationChain& c, const std::string&) {
             Init::RolledOver summary;
             summary.receiptDigest = std::string(64, '0');
             // The last link is a real one, so the digest of the receipt, all zeros here, is what
             // does not belong.
             summary.last = c.links[0];
             c.rolledOver = summary;
         }},
    };
    for (const auto& c : cases) {
        const auto out = inInstallation([&](const InstallationPaths& paths, const Init& init) {
            // Two rotations are needed because several rows change links[1].
            if (!rotate(paths, init, 1) || !rotate(paths, init, 2))
                return std::string("setup failed");
            auto chain = chainOnDisk(paths);
            c.mutate(chain, test::fileText(paths.reservation() + "/receipt.json"));
            ::unlink(paths.chain().c_str());
            // The generous limit lets the chain with 65 links be encoded, so the refusal comes
            // from the reader and not from this setup.
            makeFile(paths.chain(), 0600, *Init::encode(chain, 1 << 20));
            const std::string supported = initOutcome(init.requireRotationSupport(always));
            // Rotation 3 would follow on correctly from token 2; it fails only because of the
            // damaged chain.
            return supported + " " + initOutcome(rotate(paths, init, 3));
        });
        EXPECT_EQ(out, "localStateChanged localStateChanged") << c.what;
    }
}

// The scope accepts a reservation only with the names and contents that publishing leaves there.
// The answers differ by cause: changed content, too many names, unfit rights, a missing folder and
// a lock held by someone else.
TEST(InstallationReceipt, TheScopeRefusesAReservationItDidNotLeave)
{
    const struct {
        const char* what;
        std::function<void(const InstallationPaths&)> change;
        const char* expected;
    } cases[] = {
        {"untouched", [](const InstallationPaths&) {}, "ok"},
        {"a stray file", [](const InstallationPaths& p) { makeFile(p.reservation() + "/stray"); }, "localStateChanged"},
        {"a stage", [](const InstallationPaths& p) { makeFolder(p.reservation() + "/stage"); }, "localStateChanged"},
        {"seventeen names",
         [](const InstallationPaths& p) {
             // 13 added names and the 4 published ones make 17, one more than a listing holds, so
             // the failure is that of the listing and not the one for a stray file.
             for (int i = 0; i < 13; ++i)  // beside the four published names
                 makeFile(p.reservation() + "/n" + std::to_string(i));
         },
         "responseUnconfirmed"},
        {"a leftover replacement chain",
         [](const InstallationPaths& p) { makeFile(p.reservation() + "/.credential-rotations.json.next", 0600, "{"); },
         "ok"},
        {"a lock file with content",
         [](const InstallationPaths& p) { test::appendToFile(p.reservation() + "/admission.lock", "x"); }, "unsafeLocalState"},
        {"no lock file", [](const InstallationPaths& p) { ::unlink((p.reservation() + "/admission.lock").c_str()); },
         "responseUnconfirmed"},
        {"no receipt", [](const InstallationPaths& p) { ::unlink((p.reservation() + "/receipt.json").c_str()); },
         "localStateChanged"},
        {"no intent", [](const InstallationPaths& p) { ::unlink((p.reservation() + "/intent.json").c_str()); },
         "localStateChanged"},
        {"another layout",
         [](const InstallationPaths& p) {
             ::unlink((p.reservation() + "/layout.json").c_str());
             // The name is present and the JSON is valid, so the content of the layout file must
             // be compared, not just its presence.
             makeFile(p.reservation() + "/layout.json", 0600, "{}");
         },
         "localStateChanged"},
        {"a receipt with a space",
         [](const InstallationPaths& p) { test::appendToFile(p.reservation() + "/receipt.json", " "); }, "responseUnconfirmed"},
        {"another host id",
         [](const InstallationPaths& p) {
             ::unlink(p.host().c_str());
             // A well-formed host id, so what fails is the comparison with the published one and
             // not the check of its form.
             makeFile(p.host(), 0600, test::sampleHost);
         },
         "localStateChanged"},
        {"the home swapped",
         [](const InstallationPaths& p) {
             ::rename(p.root().c_str(), (p.tessary() + "/old").c_str());
             // Puts folders of the same names back, so the paths still resolve. What gives the
             // swap away is that these are not the folders that were published; with
             // session-runtime merely missing the answer is setupMissing instead.
             makeFolder(p.root());
             makeFolder(p.root() + "/session-runtime");
         },
         "localStateChanged"},
        {"no session-runtime", [](const InstallationPaths& p) {
             ::rename((p.root() + "/session-runtime").c_str(), (p.root() + "/gone").c_str());
         }, "setupMissing"},
        {"a reservation of mode 0750", [](const InstallationPaths& p) { ::chmod(p.reservation().c_str(), 0750); },
         "unsafeLocalState"},
        {".tessary of mode 0755", [](const InstallationPaths& p) { ::chmod(p.tessary().c_str(), 0755); }, "ok"},
        {"the lock held elsewhere",
         [](const InstallationPaths& p) {
             // A flock belongs to the open file and not to the process, so this lock also shuts
             // out a second open in the same child. The scope then answers unavailable and does
             // not wait.
             const int fd = ::open((p.reservation() + "/admission.lock").c_str(), O_RDONLY | O_CLOEXEC);
             ::flock(fd, LOCK_EX);  // kept open: held until the child ends
         },
         "unavailable"},
    };
    for (const auto& c : cases) {
        const auto out = inInstallation([&](const InstallationPaths& paths, const Init& init) {
            c.change(paths);
            bool ran = false;
            auto scoped = init.withPublishedReceipt(always, [&](auto&, auto&, auto&) -> Init::Result<Init::Done> {
                ran = true;
                return Init::Done{};
            });
            // A damaged reservation must not pass for a missing one. The scope is also ok when it
            // skips the body, so that case is marked and would not equal "ok".
            return initOutcome(scoped) + (scoped && !ran ? " not run" : "");
        });
        EXPECT_EQ(out, c.expected) << c.what;
    }
}

// Authorization is asked for again at several points, and its loss gives unavailable. A loss after
// the rename does not undo the new chain, so the caller can repeat the recording and be told that
// it is done.
TEST(InstallationReceipt, TheGuardFollowsTheCallersAuthorization)
{
    const auto out = inInstallation([](const InstallationPaths& paths, const Init& init) {
        // Everything on disk is in order here; the caller's refusal alone decides the outcome.
        std::string result = initOutcome(init.requireRotationSupport([] { return false; }));
        // Authorization lost after the rename: the new chain stays in force, and the repeat finds it.
        int asked = 0;
        // The authorization function reads this each time it is asked, so setting it later
        // withdraws the right in the middle of the work.
        bool lost = false;
        test::replaceToken(paths, tokenNumber(1));
        result += " " + initOutcome(init.withPublishedReceipt([&] { ++asked; return !lost; },
            [&](const Init::PublishedReceipt& p, const Init::Authorize& authorize, auto&) -> Init::Result<Init::Done> {
                // The chain is built by hand so that replaceRotationChain can be called with a
                // validator of the test's own. It has to match what recording rotation 1 would
                // write, or the repeat below would not recognise it.
                Init::RotationChain chain;
                Init::RotationLink link;
                link.sequence = 1;
                link.rotationID = rotationNumber(1);
                // As the first link it is anchored to the receipt, so the bytes must be those the
                // scope has read.
                link.previousDigest = Init::digest(p.receiptBytes);
                link.previousRevision = revisionOf(0);
                link.revision = revisionOf(1);
                link.token = test::savedAt(paths.root(), "token");
                chain.links = {link};
                int validations = 0;
                return init.replaceRotationChain(*Init::encode(chain, Init::chainLimit), p.reservation,
                                                 [&]() -> Init::Result<Init::Done> {
                                                     // The third validation falls after the rename. The
                                                     // flag is set before authorize is called, so that
                                                     // same validation already fails.
                                                     if (++validations == 3)
                                                         lost = true;
                                                     return authorize();
                                                 });
            }));
        // The chain from the interrupted call already ends in this rotation, so the repeat reports
        // ok.
        result += " " + initOutcome(init.recordCredentialRotation(rotationNumber(1), revisionOf(0), revisionOf(1),
                                                                  Init::digest(tokenNumber(0)),
                                                                  Init::digest(tokenNumber(1)), always));
        result += " " + initOutcome(init.requireRotationSupport(always));
        result += test::fileText(paths.reservation() + "/.credential-rotations.json.next") == "<absent>" ? " no next" : " next";
        return result;
    });
    EXPECT_EQ(out, "unavailable unavailable ok ok no next");
}

// Turns a lookup into one word. For a linked rotation the last four digits of its revision are
// added, so a test can see which link was found.
std::string linkedText(const Init::Result<Init::LinkedRotation>& found)
{
    if (!found)
        return initOutcome(found);
    switch (found->kind) {
    // A revision has 64 characters, so position 60 leaves the last four: revision 2 gives "0002".
    case Init::LinkedRotation::Kind::linked: return "linked " + found->revision.substr(60);
    case Init::LinkedRotation::Kind::notLinked: return "notLinked";
    case Init::LinkedRotation::Kind::mismatched: return "mismatched";
    }
    // Reached only for a value outside the three kinds; no expected text contains it.
    return "?";
}

// Where one rotation stands in the published chain, after `rotations` recorded rotations and
// whatever the case changes next.
TEST(InstallationReceipt, TheLinkedRotationOfARequest)
{
    // A rotation counts as linked only if it is the last link, was asked for with the revision it
    // started from, and the token file is still the one it saved. An id that is known but fails
    // one of these is mismatched, and an unknown id is notLinked.
    const struct {
        const char* what;
        int rotations;
        // nullptr makes an empty function, which the loop tests before calling.
        std::function<void(const InstallationPaths&)> change;
        int rotation;  // looked up with the revision it started from
        std::string expected;
        // -1 stands for "use the rotation's own", because 0 is a real revision and one row asks
        // with it.
        int previous = -1;  // the request's previous revision, when not the rotation's own
    } cases[] = {
        {"the last link, token unchanged", 2, nullptr, 2, "linked 0002"},
        {"an earlier link", 2, nullptr, 1, "mismatched"},
        {"the last link, another previous revision", 2, nullptr, 2, "mismatched", 0},
        {"the last link, its token file replaced by the same text", 2,
         [](const InstallationPaths& paths) { test::replaceToken(paths, tokenNumber(2)); }, 2, "mismatched"},
        {"the last link, another token since", 2,
         [](const InstallationPaths& paths) { test::replaceToken(paths, tokenNumber(3)); }, 2, "mismatched"},
        {"the last link, its token file no longer well formed", 2,
         [](const InstallationPaths& paths) { test::replaceToken(paths, tokenNumber(2) + "\n"); }, 2,
         "unsafeLocalState"},
        {"an earlier link is not read against the token", 2,
         [](const InstallationPaths& paths) { test::replaceToken(paths, tokenNumber(2) + "\n"); }, 1, "mismatched"},
        {"an id no link carries", 2, nullptr, 7, "notLinked"},
        {"no chain yet", 0, nullptr, 1, "notLinked"},
        {"no reservation", 0,
         [](const InstallationPaths& paths) { std::filesystem::remove_all(paths.reservation()); }, 1, "notLinked"},
        {"the lock held elsewhere", 2,
         [](const InstallationPaths& paths) {
             // Left open: the lock lasts as long as the child.
             const int fd = ::open((paths.reservation() + "/admission.lock").c_str(), O_RDWR | O_CLOEXEC);
             // LOCK_NB makes a failed setup throw at once and not wait; without the lock in place
             // the row would test nothing.
             if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0)
                 throw std::runtime_error("cannot hold the lock");
         },
         2, "unavailable"},
    };
    for (const auto& c : cases) {
        const auto out = inInstallation([&](const InstallationPaths& paths, const Init& init) {
            // With 0 rotations the loop is skipped, and the installation has a receipt but no
            // chain file.
            for (int n = 1; n <= c.rotations; ++n)
                if (auto r = rotate(paths, init, n); !r)
                    return "rotation " + std::to_string(n) + " " + initOutcome(r);
            if (c.change)
                c.change(paths);
            // For rotation 2 this gives revision 1, which its link starts from. The row that sets
            // 0 asks for the same rotation from revision 0 and is told mismatched.
            const int previous = c.previous >= 0 ? c.previous : c.rotation - 1;
            return linkedText(init.linkedRotation(rotationNumber(c.rotation), revisionOf(previous), always));
        });
        EXPECT_EQ(out, c.expected) << c.what;
    }
    // Once rolled over: the summary's last link, the first link after it, a link it dropped.
    const auto rolled = inInstallation([&](const InstallationPaths& paths, const Init& init) {
        // 65 rotations are the fewest that cause a roll-over: 64 fill the chain, and the last
        // becomes the only link after the summary.
        for (int n = 1; n <= 65; ++n)
            if (auto r = rotate(paths, init, n); !r)
                return "rotation " + std::to_string(n) + " " + initOutcome(r);
        std::string out;
        // 64 is known from the summary but is not the last link, so it is mismatched; 65 is the
        // last link; 10 was dropped and counts as unknown.
        for (int n : {64, 65, 10})
            out += linkedText(init.linkedRotation(rotationNumber(n), revisionOf(n - 1), always)) + " ";
        return out;
    });
    // The space at the end comes from the loop, which adds one after each answer.
    EXPECT_EQ(rolled, "mismatched linked 0065 notLinked ");
}

// An adopted installation has a credential it did not create, and its digest is the start of the
// chain. Rotation is supported as long as the token file matches that digest, and the first link
// then takes over as the end.
TEST(InstallationReceipt, AnAdoptedInstallationEndsAtItsAdoptedCredential)
{
    // The adopted token file kept the earlier service's trailing line feed.
    const std::string adopted = tokenNumber(0);
    const auto out = inInstallation(
        [&](const InstallationPaths& paths, const Init& init) {
            std::string result = initOutcome(init.requireRotationSupport(always));
            test::replaceToken(paths, tokenNumber(1));
            // The previous digest presented here is the adopted one, since no link exists yet that
            // could name another.
            result += " " + initOutcome(init.recordCredentialRotation(rotationNumber(1), revisionOf(0), revisionOf(1),
                                                                      Init::digest(adopted), Init::digest(tokenNumber(1)),
                                                                      always));
            result += " " + initOutcome(init.requireRotationSupport(always));
            return result;
        },
        Init::digest(adopted));
    EXPECT_EQ(out, "ok ok ok");

    // The token file holds token 0 while the adopted digest is that of token 5. The end of the
    // chain does not match the file, so rotation is refused from the start.
    const auto other = inInstallation([](const InstallationPaths&, const Init& init) {
        return initOutcome(init.requireRotationSupport(always));
    }, Init::digest(tokenNumber(5)));
    EXPECT_EQ(other, "rotationUnsupported");
}

// Sorts the present token by where it came from: still the transferred one, one that a known
// rotation produced, or one that nobody accounts for. A missing token or host id is a failure, and
// a missing receipt means that there is no key to judge.
TEST(InstallationReceipt, TheOwnerKeyOfATransferredInstallation)
{
    const std::string transferred = Init::digest(tokenNumber(0));
    const struct {
        const char* what;
        // Gets the Init as well, because one row has to record its rotation and not only change
        // files.
        std::function<void(const InstallationPaths&, const Init&)> change;
        // Digests of tokens known from the launch. Two rows make the same change on disk, and this
        // set alone decides between "rotated" and "changed".
        std::set<std::string> rotations;
        const char* expected;
    } cases[] = {
        {"as transferred", [](const InstallationPaths&, const Init&) {}, {}, "adopted"},
        {"rotated and recorded", [](const InstallationPaths& p, const Init& i) { (void)rotate(p, i, 1); }, {}, "rotated"},
        {"rotated, recorded only in the launch",
         [](const InstallationPaths& p, const Init&) { test::replaceToken(p, tokenNumber(1)); },
         {Init::digest(tokenNumber(1))}, "rotated"},
        {"changed by someone else",
         [](const InstallationPaths& p, const Init&) { test::replaceToken(p, tokenNumber(1)); }, {}, "changed"},
        {"another host id",
         [](const InstallationPaths& p, const Init&) {
             ::unlink(p.host().c_str());
             // The token is left as transferred, so this row shows that a different host id is
             // enough to give "changed".
             makeFile(p.host(), 0600, test::sampleHost);
         },
         {}, "changed"},
        {"no receipt", [](const InstallationPaths& p, const Init&) { ::unlink((p.reservation() + "/receipt.json").c_str()); },
         {}, "none"},
        {"no token", [](const InstallationPaths& p, const Init&) { ::unlink(p.token().c_str()); }, {}, "setupMissing"},
        {"no host id", [](const InstallationPaths& p, const Init&) { ::unlink(p.host().c_str()); }, {}, "setupMissing"},
    };
    for (const auto& c : cases) {
        const auto out = inInstallation([&](const InstallationPaths& paths, const Init& init) {
            c.change(paths, init);
            const auto key = init.publishedOwnerKey({transferred, std::string(64, '1')}, c.rotations, always);
            // As with file reads there are two layers: a failure in the result, and an empty
            // optional for "none". The value is therefore dereferenced twice below.
            if (!key)
                return initOutcome(key);
            return *key ? std::string(wireName(**key)) : std::string("none");
        });
        EXPECT_EQ(out, c.expected) << c.what;
    }
}

} // namespace installation
} // namespace pelorin
