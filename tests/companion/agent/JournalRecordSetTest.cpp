/*
 * Checks which step records of a launch are accepted together, first as values in memory and then
 * as files read back from an operation directory. Nearly every case takes a fresh sample launch,
 * applies one edit, renews the digest links between the records and picks the records by letter.
 * Edit, relink and pick must come in that order, because a link holds the digest of another
 * record's present content. The file cases add the difference between published and pending files
 * and compare one report for the whole table.
 */
#include "JournalFixture.h"
#include "JournalSamples.h"
#include "JournalLaunchFiles.h"

#include "companion/agent/LocalGatewayLaunchJournalRecordSet.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pelorin {
namespace journal_record_set_test {

using Journal = LocalGatewayLaunchJournal;
using Failure = Journal::Failure;
using test::digestText;
using test::JournalFixture;
using test::SampleLaunch;

// The digest links of a launch; a case may keep one of them as it set it.
enum class Link {
    // Keeps nothing back: relink then renews all the links.
    none,
    custodyIntent,
    attemptIntent,
    preparedAttempt,
    gatePrepared,
    readyIntent,
    readyGate,
    exitAttempt,
};

// Points every link at what it names now, so that an edit breaks only the rule it aims at.
void relink(SampleLaunch& l, Link keep = Link::none)
{
    // The calls below must stay in this order. Each digest covers a record's own links, so the
    // attempt needs its intent link before the prepared child can name the attempt, and so on
    // through gate and ready. Were the prepared link set first, it would hold the digest of an
    // attempt that changes one step later.
    const auto set = [&](Link link, std::string& field, const std::string& value) {
        // The kept link stays wrong, but records further on are linked to the record that carries
        // it. With attemptIntent kept, the prepared child still names the attempt as it now
        // stands, so a single link is broken.
        if (link != keep)
            field = value;
    };
    set(Link::custodyIntent, l.custody.intentDigest, digestText(l.intent));
    set(Link::attemptIntent, l.spawnAttempt.intentDigest, digestText(l.intent));
    set(Link::preparedAttempt, l.childPrepared.attemptDigest, digestText(l.spawnAttempt));
    set(Link::gatePrepared, l.executionGate.preparedDigest, digestText(l.childPrepared));
    set(Link::readyIntent, l.nodeReady.intentDigest, digestText(l.intent));
    set(Link::readyGate, l.nodeReady.executionGateDigest, digestText(l.executionGate));
    set(Link::exitAttempt, l.childExit.attemptDigest, digestText(l.spawnAttempt));
}

// The step records named by letters: A spawn attempt, P prepared child, G execution gate,
// R node ready, E child exit.
Journal::LaunchRecords recordsOf(const SampleLaunch& l, std::string_view letters)
{
    const auto has = [&](char c) { return letters.find(c) != std::string_view::npos; };
    // Records whose letter is missing stay unset. The order of the letters has no effect.
    Journal::LaunchRecords r;
    if (has('A'))
        r.attempt = l.spawnAttempt;
    if (has('P'))
        r.prepared = l.childPrepared;
    if (has('G'))
        r.gate = l.executionGate;
    if (has('R'))
        r.ready = l.nodeReady;
    if (has('E'))
        r.exit = l.childExit;
    return r;
}

// The reverse of recordsOf, with the letters always in the order APGRE: records given as "EA" come
// back as "AE".
std::string lettersOf(const Journal::LaunchRecords& r)
{
    std::string out;
    out += r.attempt ? "A" : "";
    out += r.prepared ? "P" : "";
    out += r.gate ? "G" : "";
    out += r.ready ? "R" : "";
    out += r.exit ? "E" : "";
    return out;
}

template <class T>
std::string outcome(const Journal::Result<T>& result)
{
    return result ? std::string("ok") : std::string(failureName(result.error()));
}

// Stands in for another operation as well as another boot session, so it must differ from both IDs
// in the sample launch.
Uuid otherUuid() { return *Uuid::parse("7A7A7A7A-0000-4000-8000-000000000001"); }

// A complete launch of the same user under another operation ID. Digests of its records are well
// formed but name the wrong record, which is what the cases with broken links need.
SampleLaunch otherLaunch(std::uint32_t user)
{
    SampleLaunch other = test::sampleLaunch(user);
    other.intent.operationID = otherUuid();
    test::recompute(other);
    return other;
}

// Used where no files are involved. The tables take 502 and 7 as other users, so this must be
// neither.
constexpr std::uint32_t tableUser = 501;

// The table comes down to a few rules. Without A only the empty set passes. With A, a G or R
// without P is held. With A and P, an R without G is a conflict, as the ready record has no gate
// to be checked against. E may follow A at any stage: AE, APE, APGE and APGRE all pass.
TEST(JournalRecordSet, WhichRecordsMayStandTogether)
{
    // Every combination of the five step records, with fields that are right.
    const std::vector<std::pair<std::string_view, std::string_view>> cases = {
        {"", "ok"},         {"P", "held"},     {"G", "held"},     {"R", "held"},      {"E", "held"},
        {"PG", "held"},     {"PR", "held"},    {"PE", "held"},    {"GR", "held"},     {"GE", "held"},
        {"RE", "held"},     {"PGR", "held"},   {"PGE", "held"},   {"PRE", "held"},    {"GRE", "held"},
        {"PGRE", "held"},   {"A", "ok"},       {"AE", "ok"},      {"AG", "held"},     {"AGE", "held"},
        {"AR", "held"},     {"ARE", "held"},   {"AGR", "held"},   {"AGRE", "held"},   {"AP", "ok"},
        {"APE", "ok"},      {"APR", "conflict"}, {"APRE", "conflict"}, {"APG", "ok"}, {"APGE", "ok"},
        {"APGR", "ok"},     {"APGRE", "ok"},
    };
    // Used without relink: the sample comes with its links in order, or APGRE could not pass.
    const SampleLaunch l = test::sampleLaunch(tableUser);
    for (const auto& [letters, expected] : cases)
        EXPECT_EQ(outcome(LocalGatewayLaunchJournalRecordSet::validateLaunchRecords(recordsOf(l, letters), l.intent)),
                  expected)
            << "records " << letters;
}

// The defaults describe the common case: all five records present, all links renewed, and the edit
// leading to a conflict.
struct FieldCase {
    const char* name;
    std::function<void(SampleLaunch&)> edit;
    // Needed when the edit itself sets a link; relink would otherwise repair it and the case would
    // pass.
    Link keep = Link::none;
    std::string_view expected = "conflict";
    // Narrowed where another record would object as well. With "AE" there is no prepared child to
    // compare with, so a refused exit pid is refused for its own sake.
    std::string_view letters = "APGRE";
};

TEST(JournalRecordSet, EachRecordIsCheckedAgainstTheIntentAndTheRecordsBeforeIt)
{
    const SampleLaunch other = otherLaunch(tableUser);
    const Uuid elsewhere = otherUuid();
    // In the sample 4100 is the parent's pid and 4321 the prepared child's. An exit of pid 4999 is
    // therefore a conflict with all five records, where the prepared child names another pid, but
    // passes with "AE", where no record names the child. The helper at the gate may have a new
    // pid, such as 5000 after a restart, but must keep the executable and the boot session.
    const std::vector<FieldCase> cases = {
        {"the sample launch", [](SampleLaunch&) {}, Link::none, "ok"},
        // spawn attempt
        {"attempt schema 2", [](SampleLaunch& l) { l.spawnAttempt.schema = 2; }},
        {"attempt of another operation", [&](SampleLaunch& l) { l.spawnAttempt.operationID = elsewhere; }},
        {"attempt names another intent",
         [&](SampleLaunch& l) { l.spawnAttempt.intentDigest = digestText(other.intent); }, Link::attemptIntent},
        {"parent in another boot session", [&](SampleLaunch& l) { l.spawnAttempt.parent.bootID = elsewhere; }},
        // child exit
        {"exit schema 2", [](SampleLaunch& l) { l.childExit.schema = 2; }},
        {"exit of another operation", [&](SampleLaunch& l) { l.childExit.operationID = elsewhere; }},
        {"exit names another attempt",
         [&](SampleLaunch& l) { l.childExit.attemptDigest = digestText(other.spawnAttempt); }, Link::exitAttempt},
        {"exit of pid 0", [](SampleLaunch& l) { l.childExit.pid = 0; }, Link::none, "conflict", "AE"},
        {"exit of a negative pid", [](SampleLaunch& l) { l.childExit.pid = -4321; }, Link::none, "conflict", "AE"},
        {"exit of the parent", [](SampleLaunch& l) { l.childExit.pid = 4100; }, Link::none, "conflict", "AE"},
        {"exit of a process never prepared", [](SampleLaunch& l) { l.childExit.pid = 4999; }},
        {"exit before preparing, any other pid", [](SampleLaunch& l) { l.childExit.pid = 4999; }, Link::none, "ok",
         "AE"},
        // prepared child
        {"prepared schema 2", [](SampleLaunch& l) { l.childPrepared.schema = 2; }},
        {"prepared of another operation", [&](SampleLaunch& l) { l.childPrepared.operationID = elsewhere; }},
        {"prepared names another attempt",
         [&](SampleLaunch& l) { l.childPrepared.attemptDigest = digestText(other.spawnAttempt); },
         Link::preparedAttempt},
        {"prepared child of another user", [](SampleLaunch& l) { l.childPrepared.child.userID = 502; }},
        {"prepared child is the parent", [](SampleLaunch& l) { l.childPrepared.child.pid = 4100; }, Link::none,
         "conflict", "AP"},
        {"prepared child runs another executable",
         [](SampleLaunch& l) { l.childPrepared.child.executablePath = "/usr/bin/other"; }},
        {"prepared child in another audit session", [](SampleLaunch& l) { l.childPrepared.auditSessionID += 1; }},
        // execution gate
        {"gate schema 2", [](SampleLaunch& l) { l.executionGate.schema = 2; }},
        {"gate of another operation", [&](SampleLaunch& l) { l.executionGate.operationID = elsewhere; }},
        {"gate names another prepared child",
         [&](SampleLaunch& l) { l.executionGate.preparedDigest = digestText(other.childPrepared); },
         Link::gatePrepared},
        {"gate granted by the child itself", [](SampleLaunch& l) { l.executionGate.admittingHelper.pid = 4321; }},
        {"gate granted by another executable",
         [](SampleLaunch& l) { l.executionGate.admittingHelper.executablePath = "/usr/bin/other"; }},
        {"gate granted in another boot session",
         [&](SampleLaunch& l) { l.executionGate.admittingHelper.bootID = elsewhere; }},
        {"gate granted by a restarted agent", [](SampleLaunch& l) { l.executionGate.admittingHelper.pid = 5000; },
         Link::none, "ok"},
        // node ready
        {"ready for an intent without configuration digest",
         [](SampleLaunch& l) { l.intent.configSelectionDigest.reset(); }},
        {"no ready record, intent without configuration digest",
         [](SampleLaunch& l) { l.intent.configSelectionDigest.reset(); }, Link::none, "ok", "APGE"},
        {"ready schema 2", [](SampleLaunch& l) { l.nodeReady.schema = 2; }},
        {"ready under another policy", [](SampleLaunch& l) { l.nodeReady.policy = "gateway-transport-ready-v2"; }},
        {"ready of another operation", [&](SampleLaunch& l) { l.nodeReady.operationID = elsewhere; }},
        {"ready names another intent",
         [&](SampleLaunch& l) { l.nodeReady.intentDigest = digestText(other.intent); }, Link::readyIntent},
        {"ready names another gate",
         [&](SampleLaunch& l) { l.nodeReady.executionGateDigest = digestText(other.executionGate); },
         Link::readyGate},
        {"node is another process", [](SampleLaunch& l) { l.nodeReady.node.pid = 4322; }},
        {"node started at another second", [](SampleLaunch& l) { l.nodeReady.node.startSeconds += 1; }},
        {"node started at another microsecond", [](SampleLaunch& l) { l.nodeReady.node.startMicroseconds += 1; }},
        {"node still runs the agent",
         [](SampleLaunch& l) { l.nodeReady.node.executablePath = l.spawnAttempt.parent.executablePath; }},
        {"node path with an empty piece", [](SampleLaunch& l) { l.nodeReady.node.executablePath = "/opt//node"; }},
        {"node path with a dot", [](SampleLaunch& l) { l.nodeReady.node.executablePath = "/opt/./node"; }},
        {"node path with two dots", [](SampleLaunch& l) { l.nodeReady.node.executablePath = "/opt/../node"; }},
        {"node path ending in a slash", [](SampleLaunch& l) { l.nodeReady.node.executablePath = "/opt/node/"; }},
        {"node of another user", [](SampleLaunch& l) { l.nodeReady.node.userID = l.nodeReady.node.realUserID = 7; }},
        {"endpoint of another host",
         [](SampleLaunch& l) { l.nodeReady.endpoint.hostID = "00000000-0000-0000-0000-000000000000"; }},
        {"endpoint with the zero incarnation", [](SampleLaunch& l) { l.nodeReady.endpoint.incarnationID = Uuid{}; }},
        {"origin on port 8443 for an intent of 8444", [](SampleLaunch& l) { l.intent.tlsPort = 8444; }},
        {"origin by name", [](SampleLaunch& l) { l.nodeReady.endpoint.origin = "https://localhost:8443"; }},
        {"certificate digest in upper case",
         [](SampleLaunch& l) { l.nodeReady.endpoint.certificateSHA256 = std::string(64, 'E'); }},
        {"listeners digest of 63 digits",
         [](SampleLaunch& l) { l.nodeReady.ordinaryListenersDigest = std::string(63, 'f'); }},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case, so no edit carries over into the next.
        SampleLaunch l = test::sampleLaunch(tableUser);
        c.edit(l);
        // Must follow the edit. A changed attempt has a new digest, and without this the exit and
        // the prepared child would name the old one: the case would end in a conflict for the
        // wrong reason.
        relink(l, c.keep);
        // Passes the edited intent, since some cases change the intent and not a record, such as
        // the one that moves its TLS port to 8444.
        EXPECT_EQ(outcome(LocalGatewayLaunchJournalRecordSet::validateLaunchRecords(recordsOf(l, c.letters), l.intent)),
                  c.expected)
            << c.name;
    }
}

// An exit record holds the wait status twice, raw and decoded, and the two must agree. An exit
// code sits in the second byte, so code 1 is raw 256. A signal number sits in the low seven bits,
// with 0x80 added for a core dump, so signal 9 is raw 9 or 137.
TEST(JournalRecordSet, ChildExitFollowsTheWaitStatusWithRealTimeSignals)
{
    using Kind = Journal::ChildExit::Kind;
    struct Case {
        Kind kind;
        std::int32_t value;
        std::int32_t rawStatus;
        std::string_view expected;
    };
    // The refused rows break either the agreement or the range. Code 256 agrees with its raw
    // status but does not fit in a byte, and signal 65 lies past 64, the last one. Raw 9 | 0x100
    // carries a bit that no end by a signal sets, and raw 0 is a normal exit, not signal 0.
    const std::vector<Case> cases = {
        {Kind::exited, 0, 0, "ok"},
        {Kind::exited, 1, 256, "ok"},
        {Kind::exited, 255, 255 << 8, "ok"},
        {Kind::exited, 1, 1, "conflict"},
        {Kind::exited, 256, 256 << 8, "conflict"},
        {Kind::exited, -1, -256, "conflict"},
        {Kind::signaled, 9, 9, "ok"},
        {Kind::signaled, 9, 137, "ok"},  // the core-dump bit
        {Kind::signaled, 1, 1, "ok"},
        {Kind::signaled, 31, 31, "ok"},
        {Kind::signaled, 32, 32, "ok"},  // real-time signals end processes too
        {Kind::signaled, 34, 34 | 0x80, "ok"},
        {Kind::signaled, 64, 64, "ok"},
        {Kind::signaled, 64, 64 | 0x80, "ok"},
        {Kind::signaled, 65, 65, "conflict"},
        {Kind::signaled, 0, 0, "conflict"},
        {Kind::signaled, -9, -9, "conflict"},
        {Kind::signaled, 9, 9 << 8, "conflict"},
        {Kind::signaled, 9, 9 | 0x100, "conflict"},
    };
    for (const auto& c : cases) {
        SampleLaunch l = test::sampleLaunch(tableUser);
        l.childExit.kind = c.kind;
        l.childExit.value = c.value;
        // No relink is needed after these edits, because no other record holds a digest of the
        // exit.
        l.childExit.rawStatus = c.rawStatus;
        // Tried with and without a prepared child: the rule on the status must not depend on how
        // far the launch came.
        for (const std::string_view letters : {"AE", "APGRE"})
            EXPECT_EQ(
                outcome(LocalGatewayLaunchJournalRecordSet::validateLaunchRecords(recordsOf(l, letters), l.intent)),
                c.expected)
                << (c.kind == Kind::exited ? "exited " : "signaled ") << c.value << " raw " << c.rawStatus << " with "
                << letters;
    }
}

// sameUserAndBoot compares a process with the intent and also checks that the snapshot is well
// formed, so a bad pid, start time or path fails even when user and boot session match.
TEST(JournalRecordSet, AProcessMustBeTheIntentsUserInItsBootSession)
{
    const auto intent = test::sampleIntent(tableUser);
    const auto base = test::sampleProcess(4100, tableUser);
    struct Case {
        const char* name;
        std::function<void(LocalGatewayProcessIdentity::Snapshot&)> edit;
        bool passes;
    };
    // The limits are tested from both sides: 999999 microseconds pass and 1000000 do not, and a
    // path may have 4095 bytes with its slash but not 4096. The path with a NUL is built with its
    // length of 8, since the literal alone would end at the NUL and give the valid path /opt/a.
    // Control characters are refused, the delete character included, while bytes above it pass.
    const std::vector<Case> cases = {
        {"the sample process", [](auto&) {}, true},
        {"pid 0", [](auto& p) { p.pid = 0; }, false},
        {"a negative pid", [](auto& p) { p.pid = -2; }, false},
        {"another boot session", [](auto& p) { p.bootID = otherUuid(); }, false},
        {"another effective user", [](auto& p) { p.userID = 502; }, false},
        {"another real user", [](auto& p) { p.realUserID = 502; }, false},
        {"another user throughout", [](auto& p) { p.userID = p.realUserID = 502; }, false},
        {"no start second", [](auto& p) { p.startSeconds = 0; }, false},
        {"microseconds 999999", [](auto& p) { p.startMicroseconds = 999'999; }, true},
        {"microseconds 1000000", [](auto& p) { p.startMicroseconds = 1'000'000; }, false},
        {"a relative path", [](auto& p) { p.executablePath = "bin/agent"; }, false},
        {"the path /", [](auto& p) { p.executablePath = "/"; }, false},
        {"an empty path", [](auto& p) { p.executablePath.clear(); }, false},
        {"a path of 4095 bytes", [](auto& p) { p.executablePath = "/" + std::string(4094, 'a'); }, true},
        {"a path of 4096 bytes", [](auto& p) { p.executablePath = "/" + std::string(4095, 'a'); }, false},
        {"a line feed in the path", [](auto& p) { p.executablePath = "/opt/a\nb"; }, false},
        {"a delete in the path", [](auto& p) { p.executablePath = "/opt/a\x7f"; }, false},
        {"a NUL in the path", [](auto& p) { p.executablePath = std::string("/opt/a\0b", 8); }, false},
        {"letters beyond ASCII in the path", [](auto& p) { p.executablePath = "/opt/D\xc3\xa9sk/agent"; }, true},
    };
    for (const auto& c : cases) {
        // Copied, so `base` stays valid for the next case.
        auto process = base;
        c.edit(process);
        EXPECT_EQ(Journal::LaunchRecords::sameUserAndBoot(process, intent), c.passes) << c.name;
    }
}

struct FileCase {
    const char* name;
    std::string_view published;  // letters as in test::writeLaunch
    // Same letters, for records that are still in their pending files.
    std::string_view pending;
    std::string_view expected;  // "ok" and the letters read back, or the failure
    // Empty for most cases; the loop tests `edit` and `extra` before calling them.
    std::function<void(SampleLaunch&)> edit = {};
    Link keep = Link::none;
    // Runs after the regular files are written and gets the directory's descriptor, so it can add
    // files that writeLaunch is not asked for: wrong bytes, a wrong mode or a link.
    std::function<void(int, const SampleLaunch&)> extra = {};
};

TEST(JournalRecordSet, ReadsTheRecordsOfAnOperationDirectory)
{
    using test::canonical;
    using test::writeFile;
    // A step record counts the same whether published or pending, so ILC with APGRE pending reads
    // back all five, but having both forms of one record is held. Custody is stricter: once there
    // is an attempt it must be published, and a pending one is held. Rows without an attempt read
    // back no letters, hence "ok " with nothing after the space.
    const std::vector<FileCase> cases = {
        {"nothing yet", "", "", "ok "},
        {"admitted only", "IL", "", "ok "},
        {"spawned", "ILCA", "", "ok A"},
        {"prepared", "ILCAP", "", "ok AP"},
        {"gate recorded", "ILCAPG", "", "ok APG"},
        {"node ready", "ILCAPGR", "", "ok APGR"},
        {"child exited", "ILCAPGRE", "", "ok APGRE"},
        {"died before preparing", "ILCAE", "", "ok AE"},
        {"died before the gate", "ILCAPE", "", "ok APE"},
        {"every step only pending", "ILC", "APGRE", "ok APGRE"},
        {"gate pending", "ILCAP", "G", "ok APG"},
        {"attempt in both forms", "ILCAPGRE", "A", "held"},
        {"prepared in both forms", "ILCAPGRE", "P", "held"},
        {"gate in both forms", "ILCAPGRE", "G", "held"},
        {"ready in both forms", "ILCAPGRE", "R", "held"},
        {"exit in both forms", "ILCAPGRE", "E", "held"},
        {"prepared without attempt", "ILCP", "", "held"},
        {"gate without prepared", "ILCAG", "", "held"},
        {"ready without gate", "ILCAPR", "", "conflict"},
        {"attempt without custody", "ILA", "", "held"},
        {"attempt with custody pending", "ILA", "C", "held"},
        {"custody of another intent", "ILCAP", "", "conflict",
         [](SampleLaunch& l) { l.custody.intentDigest = digestText(otherLaunch(l.intent.userID).intent); },
         Link::custodyIntent},
        {"custody of another operation", "ILCAP", "", "conflict",
         [](SampleLaunch& l) { l.custody.operationID = otherUuid(); }},
        {"attempt broken from the intent", "ILCAPGRE", "", "conflict",
         [](SampleLaunch& l) { l.spawnAttempt.intentDigest = std::string(64, '0'); }, Link::attemptIntent},
        {"prepared broken from the attempt", "ILCAPGRE", "", "conflict",
         [](SampleLaunch& l) { l.childPrepared.attemptDigest = std::string(64, '0'); }, Link::preparedAttempt},
        {"gate broken from the prepared child", "ILCAPGRE", "", "conflict",
         [](SampleLaunch& l) { l.executionGate.preparedDigest = std::string(64, '0'); }, Link::gatePrepared},
        {"ready broken from the intent", "ILCAPGRE", "", "conflict",
         [](SampleLaunch& l) { l.nodeReady.intentDigest = std::string(64, '0'); }, Link::readyIntent},
        {"ready broken from the gate", "ILCAPGRE", "", "conflict",
         [](SampleLaunch& l) { l.nodeReady.executionGateDigest = std::string(64, '0'); }, Link::readyGate},
        {"exit broken from the attempt", "ILCAPGRE", "", "conflict",
         [](SampleLaunch& l) { l.childExit.attemptDigest = std::string(64, '0'); }, Link::exitAttempt},
        {"a prepared child of another operation", "ILCAPG", "", "conflict",
         [](SampleLaunch& l) { l.childPrepared = otherLaunch(l.intent.userID).childPrepared; },
         Link::preparedAttempt},
        {"an exit of another operation", "ILCAE", "", "conflict",
         [](SampleLaunch& l) { l.childExit = otherLaunch(l.intent.userID).childExit; }, Link::exitAttempt},
        {"an exit by a real-time signal", "ILCAPGRE", "", "ok APGRE",
         [](SampleLaunch& l) {
             // The kind is left as the sample sets it. Value 34 with raw status 34 fits only an
             // end by a signal, so the sample's exit has to be of that kind.
             l.childExit.value = 34;
             l.childExit.rawStatus = 34;
         }},
        {"an exit by the last signal with a core", "ILCAE", "", "ok AE",
         [](SampleLaunch& l) {
             l.childExit.value = 64;
             // Raw 192: signal 64 in the low seven bits and the core-dump bit above them.
             l.childExit.rawStatus = 64 | 0x80;
         }},
        {"prepared with a trailing line break", "ILCA", "", "held", {}, Link::none,
         [](int d, const SampleLaunch& l) { writeFile(d, "child-prepared.json", canonical(l.childPrepared) + "\n"); }},
        {"pending gate not canonical", "ILCAP", "", "held", {}, Link::none,
         [](int d, const SampleLaunch& l) {
             auto bytes = canonical(l.executionGate);
             // A space after the first character leaves the JSON's meaning as it was but changes
             // its bytes, so the record is held for its form, not for its content.
             bytes.insert(1, " ");
             writeFile(d, ".execution-gate.json.pending", bytes);
         }},
        {"ready readable by others", "ILCAPG", "", "unsafeStorage", {}, Link::none,
         [](int d, const SampleLaunch& l) { writeFile(d, "node-ready.json", canonical(l.nodeReady), 0644); }},
        {"exit as a symbolic link", "ILCAPGR", "", "unsafeStorage", {}, Link::none,
         [](int d, const SampleLaunch& l) {
             // The target holds the correct bytes, so what is refused is the link and not the
             // record.
             writeFile(d, "exit-elsewhere", canonical(l.childExit));
             // Throws when the link cannot be made, because the case would otherwise run without
             // the file it is about.
             if (::symlinkat("exit-elsewhere", d, "child-exit.json") != 0)
                 throw std::runtime_error("symlink");
         }},
    };
    JournalFixture fixture;
    const auto out = fixture.run([&] {
        // The case directories are made through this descriptor, below the directory the run
        // starts in.
        const UniqueFd home(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        std::string report;
        int index = 0;
        for (const auto& c : cases) {
            // Takes the fixture's user and not tableUser, since these records go to disk and are
            // read back during the run.
            SampleLaunch l = test::sampleLaunch(fixture.user());
            if (c.edit)
                c.edit(l);
            // Must come before writeLaunch, which writes the records as they stand at that moment.
            relink(l, c.keep);
            // The running index gives each case its own directory, so one fixture serves the whole
            // table.
            const UniqueFd dir = test::makeDirectory(home.get(), "case" + std::to_string(index++));
            test::writeLaunch(dir.get(), l, c.published, c.pending);
            if (c.extra)
                c.extra(dir.get(), l);
            // The intent comes from memory, so the records on disk are checked against the launch
            // as this case edited it.
            const auto records = LocalGatewayLaunchJournalRecordSet::launchRecords(dir.get(), l.intent);
            std::string result = outcome(records);
            if (records) {
                const std::string letters = lettersOf(*records);
                result += " " + letters;
                // The letters show only which records came back. This compares their content with
                // what was written, for just those records, and marks a difference in the report.
                if (*records != recordsOf(l, letters))
                    result += " (not as written)";
            }
            // A failure adds its name in place of letters and the loop goes on, so the report
            // covers every case even when several differ.
            report += std::string(c.name) + ": " + result + "\n";
        }
        return report;
    });
    // Checked first, because without a normal return the output is no report worth comparing.
    ASSERT_TRUE(out.returned()) << out.output;
    std::string expected;
    // Must build its lines exactly as the report does, in the same order, since the two texts are
    // compared whole.
    for (const auto& c : cases)
        expected += std::string(c.name) + ": " + std::string(c.expected) + "\n";
    EXPECT_EQ(out.output, expected);
}

} // namespace journal_record_set_test
} // namespace pelorin
