// What every transfer operation shares: an operation identifier resolved against the journal
// (finishing a cut-off step or archive first, and only for a caller still trusted), the admission
// of a new intent with the journal's refusals in the owner's words, the active-operation check,
// and the agent's own identity.

#include "TransferOwnerWorld.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace pelorin {
namespace transfer_internals_test {

using test::TransferJournal;
using test::TransferOwner;
using test::TransferOwnerWorld;
using Intent = TransferJournal::Intent;
using Step = TransferJournal::Step;
using Testing = LocalGatewayColdTransferOwnerTesting;
using Observation = LocalGatewayProcessObserver::Observation;

// Turns a failed journal call into an exception naming the action and the failure, so a case whose
// arrangement did not take effect cannot go on and be judged as if it had.
template <class T>
void must(const TransferJournal::Result<T>& result, const std::string& what)
{
    if (!result)
        throw std::runtime_error(what + ": " + std::string(failureName(result.error())));
}

// A journal whose checkpoint refuses one named step, to leave a step or an archive cut off.
TransferJournal stoppingAt(const TransferOwnerWorld& world, const std::string& step)
{
    // The refused checkpoint makes the journal call return a failure midway, and the files stay as
    // they were at that point while the process goes on. The step is captured by value because the
    // returned journal carries the lambda out of this function, and the parameter may refer to a
    // temporary string.
    return TransferJournal(
        world.fixture.state(),
        [step](const TransferJournal::Checkpoint& c) -> TransferJournal::Result<TransferJournal::Done> {
            // The match is exact: a name the journal never reports refuses nothing and the call
            // simply succeeds. That is why the callers treat success as an error and throw.
            if (c.text() == step)
                return Unexpected{LocalGatewayJournalFailure::unavailable};
            return TransferJournal::Done{};
        },
        [](int fd) { return ::fsync(fd); });
}

// Brings an operation to a chosen point through ordinary journal calls, recording the receipts in
// the order given. An empty list leaves the intent admitted with no receipt. It can run twice in
// one home, as the superseded case does, so preparing an existing journal has to succeed too.
void admit(const TransferJournal& journal, const Intent& intent, const std::vector<Step>& steps)
{
    must(journal.prepare(), "prepare");
    must(journal.admit(intent), "admit");
    for (const Step step : steps)
        must(journal.record(test::receiptFor(intent, step), intent), "record");
}

// The same intent under a second identifier. Nothing else differs, so an answer that changes with
// it comes from the identifier alone. The parameter is a copy, which leaves the caller's intent as
// it was.
Intent another(Intent intent)
{
    intent.operationID = *Uuid::parse("D4B2A1F3-6C8E-4F7A-9B2D-3E4F5A6B7C8D");
    return intent;
}

// Each case arranges a journal in a home of its own, resolves one identifier and reads the journal
// back, all joined into one string. For the step cut off before its rename, disabled is recorded
// and prepared stops at its temporary file; resolve asks once and completes it, giving "live
// C3A1F0E2: disabled prepared", then "1 asked", then "active". Where nothing is left to finish, or
// the cut-off work belongs to another identifier, the expected count is 0.
TEST(TransferOwnerResolve, EachJournalStateAnswersOneCase)
{
    using Arrange = std::function<void(const TransferOwnerWorld&, const Intent&)>;
    struct Case {
        const char* name;
        Arrange arrange;
        bool other = false;  // resolve another operation's id
        // What the caller answers when asked whether it is still trusted. It has no effect in the
        // cases that expect 0 asked, since the question is never put.
        bool authorized = true;
        std::string expected;  // the resolution, the questions asked, then the journal's state
    };
    // Leaves the journal pristine with one archive, so another operation can be admitted after it.
    // The false given to archive is what reads back as "latest unfinished".
    const auto cancelledBefore = [](const TransferOwnerWorld& w, const Intent& i) {
        const TransferJournal journal(w.fixture.state());
        admit(journal, i, test::stepsOf(i, true));
        must(journal.archive(i, false), "archive");
    };
    // The first receipt goes through an ordinary journal and only the second through the stopping
    // one, so disabled is in place while prepared exists just as a temporary file. Until someone
    // completes it, the journal reads as "active (pending)".
    const auto cutOffStep = [](const TransferOwnerWorld& w, const Intent& i) {
        admit(TransferJournal(w.fixture.state()), i, {Step::disabled});
        if (stoppingAt(w, "temporaryWritten(prepared.json)").record(test::receiptFor(i, Step::prepared), i))
            throw std::runtime_error("the step did not stop");
    };
    // Builds an arrangement for either ending: the second argument of stepsOf selects the
    // cancelled sequence, hence the negation. All receipts are in place and the archive stops at
    // its renamed checkpoint, which leaves the journal "archiving". The flag is captured by value
    // because the arrangement runs after this lambda has returned.
    const auto cutOffArchive = [](bool finished) {
        return Arrange([finished](const TransferOwnerWorld& w, const Intent& i) {
            admit(TransferJournal(w.fixture.state()), i, test::stepsOf(i, !finished));
            if (stoppingAt(w, "archiveRenamed(" + i.operationID.upperText() + ")").archive(i, finished))
                throw std::runtime_error("the archive did not stop");
        });
    };
    // The cut-off states recur with a trusted caller, an untrusted one and another operation's
    // identifier. Only the trusted owner of the work moves the journal on; the other two must
    // leave it pending or archiving.
    const Case cases[] = {
        {"no journal", [](const TransferOwnerWorld&, const Intent&) {}, false, true, "unrecorded, 0 asked, missing"},
        {"the live operation",
         [](const TransferOwnerWorld& w, const Intent& i) { admit(TransferJournal(w.fixture.state()), i, {Step::disabled}); },
         false, true, "live C3A1F0E2: disabled, 0 asked, active"},
        {"another live operation",
         [](const TransferOwnerWorld& w, const Intent& i) { admit(TransferJournal(w.fixture.state()), i, {}); }, true,
         true, "elsewhere, 0 asked, active"},
        {"archived and the latest", cancelledBefore, false, true,
         "completed C3A1F0E2: disabled prepared cancelled, 0 asked, pristine, latest unfinished"},
        {"never seen beside an archive", cancelledBefore, true, true, "unrecorded, 0 asked, pristine, latest unfinished"},
        {"archived, then another ended",
         [cancelledBefore](const TransferOwnerWorld& w, const Intent& i) {
             // The order decides the answer. The operation asked about ends first, so the other
             // one is the latest archive and this one is superseded; the other way round it would
             // still be the latest and answer as completed.
             cancelledBefore(w, i);
             cancelledBefore(w, another(i));
         },
         false, true, "superseded, 0 asked, pristine, latest unfinished"},
        {"a step cut off before its rename", cutOffStep, false, true, "live C3A1F0E2: disabled prepared, 1 asked, active"},
        {"a step cut off, the caller no longer trusted", cutOffStep, false, false,
         "error untrusted, 1 asked, active (pending)"},
        {"a step cut off, asked by another operation", cutOffStep, true, true, "elsewhere, 0 asked, active (pending)"},
        {"an admission cut off before the intent's rename",
         [](const TransferOwnerWorld& w, const Intent& i) {
             // The journal is prepared in full beforehand, so the stop falls within the admission.
             // The intent is then only a temporary file, and resolving it yields a live operation
             // with an empty receipt list.
             must(TransferJournal(w.fixture.state()).prepare(), "prepare");
             if (stoppingAt(w, "temporaryWritten(intent.json)").admit(i))
                 throw std::runtime_error("the admission did not stop");
         },
         false, true, "live C3A1F0E2:, 1 asked, active"},
        {"a finished operation's archive cut off", cutOffArchive(true), false, true,
         "completed C3A1F0E2: disabled prepared bootVerified generationPreserved prerequisitesReady finished, 1 asked, "
         "pristine, latest finished"},
        {"a cancelled operation's archive cut off", cutOffArchive(false), false, true,
         "completed C3A1F0E2: disabled prepared cancelled, 1 asked, pristine, latest unfinished"},
        {"an archive cut off, the caller no longer trusted", cutOffArchive(true), false, false,
         "error untrusted, 1 asked, archiving"},
        {"an archive cut off, asked by another operation", cutOffArchive(true), true, true, "elsewhere, 0 asked, archiving"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransferOwnerWorld world;
        const Intent intent = test::transferIntent(world.fixture.user());
        const auto out = world.run([&](TransferOwner& owner) {
            // The owner already exists when the journal is arranged, so resolve has to go by what
            // the journal holds at the time of the call.
            c.arrange(world, intent);
            int asked = 0;
            std::string said = Testing::resolve(owner, c.other ? another(intent).operationID : intent.operationID, [&] {
                ++asked;
                return c.authorized;
            });
            said += ", " + std::to_string(asked) + " asked, ";
            // A fresh journal object reads the state from the home, so the case checks what
            // resolve left behind as well as what it answered. After "error untrusted" this is
            // what shows that the cut-off work was not completed.
            const TransferJournal journal(world.fixture.state());
            const auto state = journal.inspect();
            said += state ? std::string(rawValue(state->which)) : "unreadable";
            if (state && state->inspection && !state->inspection->pending.empty())
                said += " (pending)";
            // The first test is for a successful read, the second for an archive being there at
            // all.
            const auto latest = journal.latest();
            if (latest && *latest)
                said += (*latest)->finished ? ", latest finished" : ", latest unfinished";
            return said;
        });
        EXPECT_EQ(out.output, c.expected);
    }
}

// One intent is followed through its whole life in a single run, so every answer depends on the
// calls before it and the order cannot be changed without changing the expected string.
TEST(TransferOwnerAdmission, TheJournalsRefusalsInTheOwnersWords)
{
    TransferOwnerWorld world;
    const auto out = world.run([&](TransferOwner& owner) {
        const Intent intent = test::transferIntent(world.fixture.user());
        must(TransferJournal(world.fixture.state()).prepare(), "prepare");
        // The journal is prepared but holds no operation yet, so even the right intent is "error
        // held" here. After the admission the same question answers "active".
        std::string said = Testing::requireActive(owner, intent);
        said += " | " + Testing::admit(owner, intent);
        // Admitting an identical intent again is not a refusal, which lets a repeated call carry
        // on with the operation it already started.
        said += " | " + Testing::admit(owner, intent);
        said += " | " + Testing::requireActive(owner, intent);
        Intent differing = intent;
        // Same identifier, one field changed. Admission tells this apart as "error changed", while
        // the active check answers "error held", as admission does for a different identifier.
        differing.originallyDisabled = true;
        said += " | " + Testing::admit(owner, differing);
        said += " | " + Testing::requireActive(owner, differing);
        said += " | " + Testing::admit(owner, another(intent));
        // Once it has ended, its id is never admitted again.
        const TransferJournal journal(world.fixture.state());
        // The cancelled receipt is accepted straight after the admission, with neither disabled
        // nor prepared before it. It has to be recorded before the archive call that ends the
        // operation as unfinished.
        must(journal.record(test::receiptFor(intent, Step::cancelled), intent), "record");
        must(journal.archive(intent, false), "archive");
        said += " | " + Testing::admit(owner, intent);
        return said;
    });
    // The last answer, "error journal held", is worded differently from the plain "error held"
    // given while another operation is live: here no operation is live and the identifier itself
    // is used up.
    EXPECT_EQ(out.output, "error held | admitted | admitted | active | error changed | error held | error held | "
                          "error journal held");
}

// Starts from an identity whose process snapshot, audit and real user agree, then disturbs one
// thing per case. The untouched first case must give the process and session numbers, which shows
// that the refusals in the others come from their change.
TEST(TransferOwnerIdentity, OnlyTheAgentsOwnConsistentIdentityOfAnOrdinaryUser)
{
    using Change = std::function<void(LocalGatewayProcessObserver&, const TransferOwnerWorld&)>;
    struct Case {
        const char* name;
        Change change;
        // The effective user the child runs under; empty leaves it as the fixture has it.
        std::optional<uid_t> effectiveUser;
        std::string expected;
    };
    // Edits one copy of the world's process and has the observer return that copy on every call.
    // The copy is captured by value because the observer is called after the change has returned.
    const auto snapshot = [](std::function<void(TransferOwner::ProcessSnapshot&)> edit) {
        return Change([edit](LocalGatewayProcessObserver& o, const TransferOwnerWorld& w) {
            auto process = w.process();
            edit(process);
            o.observe = [process](std::int32_t, const std::optional<TransferOwner::ProcessSnapshot>&) {
                return Observation::present(process);
            };
        });
    };
    // The world is held by reference and read only when the owner asks for its audit, so it must
    // outlive the owner's use of it. An empty result stands for no audit identity.
    const auto audit = [](std::function<std::optional<TransferOwner::SelfAudit>(const TransferOwnerWorld&)> read) {
        return Change([read](LocalGatewayProcessObserver& o, const TransferOwnerWorld& w) {
            o.observeSelfAudit = [read, &w] { return read(w); };
        });
    };
    const Case cases[] = {
        {"as it is", [](LocalGatewayProcessObserver&, const TransferOwnerWorld&) {}, std::nullopt, "pid 4242 session 100004"},
        {"its process unreadable",
         [](LocalGatewayProcessObserver& o, const TransferOwnerWorld&) {
             o.observe = [](std::int32_t, const std::optional<TransferOwner::ProcessSnapshot>&) {
                 return Observation::unreadable();
             };
         },
         std::nullopt, "untrusted"},
        {"its process gone",
         [](LocalGatewayProcessObserver& o, const TransferOwnerWorld&) {
             o.observe = [](std::int32_t, const std::optional<TransferOwner::ProcessSnapshot>&) {
                 return Observation::absent();
             };
         },
         std::nullopt, "untrusted"},
        {"no audit identity", audit([](const TransferOwnerWorld&) { return std::nullopt; }), std::nullopt, "untrusted"},
        {"another effective user in the snapshot", snapshot([](auto& p) { p.userID += 1; }), std::nullopt, "untrusted"},
        {"another real user in the snapshot", snapshot([](auto& p) { p.realUserID += 1; }), std::nullopt, "untrusted"},
        {"the audit of another process",
         audit([](const TransferOwnerWorld& w) {
             return std::optional<TransferOwner::SelfAudit>({test::ownerPid + 1, w.fixture.user(), test::ownerSession});
         }),
         std::nullopt, "untrusted"},
        {"the audit of another user",
         audit([](const TransferOwnerWorld& w) {
             return std::optional<TransferOwner::SelfAudit>({test::ownerPid, w.fixture.user() + 1, test::ownerSession});
         }),
         std::nullopt, "untrusted"},
        {"rights borrowed from another user", [](LocalGatewayProcessObserver&, const TransferOwnerWorld&) {},
         test::JournalFixture::strangerUser, "untrusted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the borrowed-rights case names an effective user, so it alone passes true here. A
        // case that is passed over gets no verdict.
        if (test::JournalFixture::passesOver(c.effectiveUser.has_value(), c.name))
            continue;
        TransferOwnerWorld world;
        // Uses the fixture's run and builds the owner itself, because the observer has to be
        // altered before the owner is constructed from it.
        const auto out = world.fixture.run(
            [&] {
                auto dependencies = world.dependencies();
                // As the snapshot says, whoever runs: the checks compare it with the real ids.
                dependencies.observer.observe = [&](std::int32_t, const std::optional<TransferOwner::ProcessSnapshot>&) {
                    auto process = world.process();
                    // Both user fields follow the real user, and so does the audit below. In the
                    // borrowed-rights case snapshot and audit therefore agree, and the process's
                    // own effective user is the one thing that differs.
                    process.userID = process.realUserID = static_cast<std::uint32_t>(::getuid());
                    return Observation::present(process);
                };
                dependencies.observer.observeSelfAudit = [] {
                    return std::optional<TransferOwner::SelfAudit>(
                        {test::ownerPid, static_cast<std::uint32_t>(::getuid()), test::ownerSession});
                };
                // Applied after the defaults, which would otherwise overwrite it, and before the
                // owner receives the dependencies.
                c.change(dependencies.observer, world);
                TransferOwner owner(world.fixture.state(), dependencies);
                const auto identity = Testing::selfIdentity(owner);
                if (!identity)
                    return errorText(identity.error());
                return "pid " + std::to_string(identity->process.pid) + " session "
                    + std::to_string(identity->audit.sessionID);
            },
            c.effectiveUser);
        EXPECT_EQ(out.output, c.expected);
    }
    // The superuser itself is never trusted, whatever its observer says.
    if (test::JournalFixture::privileged()) {
        TransferOwnerWorld world;
        auto dependencies = world.dependencies();
        dependencies.observer.observe = [&](std::int32_t, const std::optional<TransferOwner::ProcessSnapshot>&) {
            auto process = world.process();
            // Snapshot and audit both say user 0, so the refusal cannot come from a mismatch
            // between them.
            process.userID = process.realUserID = 0;
            return Observation::present(process);
        };
        dependencies.observer.observeSelfAudit = [] {
            return std::optional<TransferOwner::SelfAudit>({test::ownerPid, 0, test::ownerSession});
        };
        TransferOwner owner(world.fixture.state(), dependencies);
        const auto identity = Testing::selfIdentity(owner);
        // Stops the test if an identity was given, since there would then be no error to read on
        // the next line.
        ASSERT_FALSE(identity);
        EXPECT_EQ(errorText(identity.error()), "untrusted");
    }
}

} // namespace transfer_internals_test
} // namespace pelorin
