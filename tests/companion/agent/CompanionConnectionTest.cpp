// The connection's requests against a launch owner whose six calls the test decides: what each
// request answers, which refusal wins, what the flags admit side by side, and that every request
// is answered once, also when its peer is lost while the owner works.

#include "ConnectionRequestDocuments.h"

#include "companion/agent/CompanionConnection.h"
#include "companion/protocol/CompanionInitialization.h"
#include "companion/protocol/CompanionLaunchRequest.h"
#include "companion/protocol/CompanionLaunchWire.h"
#include "companion/protocol/CompanionRetirement.h"
#include "companion/protocol/CompanionStop.h"
#include "companion/protocol/CompanionTransfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <stdlib.h>

namespace pelorin {
namespace {

using Owner = LocalGatewayLaunchOwner;
using Flag = CompanionConnection::Flag;
using namespace test::connection_documents;

// Swaps only the first occurrence. A text that does not occur is reported as a test failure, since
// the case would otherwise send an unaltered document and test something other than what its name
// says; the document is then returned unchanged.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// The acceptance is atomic because tests change it while the connection may be asking for it on a
// task's thread.
class FakePeer final : public CompanionPeerLink {
public:
    std::atomic<bool> accepts{true};
    bool acceptsPeer() override { return accepts; }
};

// Holds the owner inside its call until the test lets it go.
class Gate {
public:
    // Counts the caller in before it waits, so awaitEntered can see a caller that is still held.
    // An opened gate stays open, and later callers are counted but go straight through.
    void pass()
    {
        std::unique_lock guard(mutex_);
        ++entered_;
        changed_.notify_all();
        changed_.wait(guard, [this] { return open_; });
    }
    // Returns once at least count callers have entered since the gate was made, whether or not
    // they have left. There is no time limit, so count must be a number of owner calls that the
    // test really brings about.
    void awaitEntered(int count)
    {
        std::unique_lock guard(mutex_);
        changed_.wait(guard, [&] { return entered_ >= count; });
    }
    // The flag is set under the mutex so that a caller that has just tested it and is about to
    // sleep cannot miss the wake-up. Nothing closes the gate again; a test that needs a closed one
    // makes a new one.
    void open()
    {
        const std::lock_guard guard(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    // Guards both entered_ and open_, the two values that the wait conditions read.
    std::mutex mutex_;
    std::condition_variable changed_;
    int entered_ = 0;
    bool open_ = false;
};

// The owner's six calls, answered as the case sets them; every call is counted by name.
struct FakeOwner {
    Owner::Status status;
    // When set, every call of this owner is still written down and then returns this error instead
    // of its result.
    std::optional<Owner::Error> failure;
    // Not owned, and null for an owner that answers at once. It is a plain pointer read on the
    // tasks' threads, so it may be changed only while no task can be inside the owner.
    Gate* gate = nullptr;
    std::function<void()> during;  // runs inside every owner call
    // Guards calls alone, since several tasks may be in the owner at the same time.
    std::mutex mutex;
    std::vector<std::string> calls;

    FakeOwner()
    {
        status.selection = selection();
        status.operationID = uuid('1');
        status.phase = CompanionLaunchPhase::executionAdmitted;
        status.intentDigest = std::string(64, 'e');
        // Filled in on purpose although no reply may carry it: the launch cases search the answer
        // for "waited" and fail when it turns up.
        status.waited = LocalGatewayChildProcess::Outcome{};
    }

    // The order matters. First during runs, so a peer lost there is seen by the check that
    // follows; then the call is recorded; the gate comes last, so a held call is already on the
    // list. A start of operation 1 is written as "start 1", and as "start 1 unauthorized" when
    // during took the peer away.
    void enter(const std::string& name, const Owner::StillAuthorized* check = nullptr)
    {
        if (during)
            during();
        {
            // The lock ends with this block, before the gate; a held call that kept it would block
            // called() and every other owner call.
            const std::lock_guard guard(mutex);
            calls.push_back(name + (check && !(*check)() ? " unauthorized" : ""));
        }
        if (gate)
            gate->pass();
    }
    // Gives back a copy made under the lock, so a test can compare it while tasks are still
    // running.
    std::vector<std::string> called()
    {
        const std::lock_guard guard(mutex);
        return calls;
    }

    // The calls hold a bare pointer to this fake and read status, failure and gate when they run.
    // The fake must therefore stay alive as long as a task can call it, and a case may set those
    // fields after this returns.
    CompanionLaunchOperations operations()
    {
        CompanionLaunchOperations ops;
        ops.inspect = [this]() -> Owner::Result<Owner::Status> {
            enter("inspect");
            if (failure)
                return Unexpected{*failure};
            return status;
        };
        // Start and resume differ only in the recorded name, so one maker serves both. The inner
        // lambda copies the name because the parameter is gone when the call comes.
        const auto launch = [this](const char* name) {
            return [this, name](const Owner::Request& request,
                                const Owner::StillAuthorized& check) -> Owner::Result<Owner::Status> {
                // The first digit of the operation id is enough to tell requests apart:
                // launchDocument('5') sent as a resume is recorded as "resume 5", which shows that
                // the id in the document reached the owner.
                enter(std::string(name) + " " + request.operationID.upperText().substr(0, 1), &check);
                if (failure)
                    return Unexpected{*failure};
                return status;
            };
        };
        ops.start = launch("start");
        ops.resume = launch("resume");
        // The ids and the digest come back as the request gave them, while the disposition is
        // fixed to bootChange, which the expected reply of the retirement row names.
        ops.retire = [this](const Owner::RetirementRequest& request,
                            const Owner::StillAuthorized& check) -> Owner::Result<Owner::RetirementOutcome> {
            enter("retire", &check);
            if (failure)
                return Unexpected{*failure};
            return Owner::RetirementOutcome{request.retirementID, request.originalOperationID,
                                            request.originalIntentDigest,
                                            Owner::Journal::Retirement::Disposition::bootChange, true, status};
        };
        ops.stop = [this](const Owner::StopRequest& request,
                          const Owner::StillAuthorized& check) -> Owner::Result<Owner::StopOutcome> {
            enter("stop", &check);
            if (failure)
                return Unexpected{*failure};
            return Owner::StopOutcome{request.stopID, request.originalOperationID, request.originalIntentDigest, status};
        };
        // The id handed in is ignored and the snapshot has no place for it, so the operationID in
        // an initialization's reply must come from the request itself.
        ops.initialize = [this](const Uuid&, const Owner::StillAuthorized& check) -> Owner::Result<LocalGatewaySnapshot> {
            enter("initialize", &check);
            if (failure)
                return Unexpected{*failure};
            return LocalGatewaySnapshot{hostID, std::string(64, 'c')};
        };
        return ops;
    }
};

// The transfer owner's six calls, answered as the case sets them; every call is written down with
// the arguments it got.
struct FakeTransferOwner {
    using Transfer = LocalGatewayColdTransferOwner;
    // The starting value is the status that transferStatusDocument spells out as JSON. The two
    // must be changed together, because the transfer tests compare whole replies.
    Transfer::Status status = waitingTransfer();
    std::optional<Transfer::Error> failure;
    Gate* gate = nullptr;
    std::function<void()> during;
    std::mutex mutex;
    std::vector<std::string> calls;

    // Keeps the same order as the launch fake, namely during, check, record and gate, but also
    // chooses the result, so each operation below is a single line. The failure is looked at last,
    // which means a failing call is recorded like any other.
    Transfer::Result<Transfer::Status> enter(std::string call, const Transfer::StillAuthorized* check = nullptr)
    {
        if (during)
            during();
        {
            const std::lock_guard guard(mutex);
            calls.push_back(call + (check && !(*check)() ? " unauthorized" : ""));
        }
        if (gate)
            gate->pass();
        if (failure)
            return Unexpected{*failure};
        return status;
    }
    std::vector<std::string> called()
    {
        const std::lock_guard guard(mutex);
        return calls;
    }

    static std::string id(const Uuid& value) { return value.upperText().substr(0, 1); }
    // An absent id is written as a dash, which keeps its place in the recorded text: a finish with
    // a retained generation reads "finish 1 7" and one without reads "finish 1 -".
    static std::string id(const std::optional<Uuid>& value) { return value ? id(*value) : "-"; }

    CompanionTransferOperations operations()
    {
        CompanionTransferOperations ops;
        // The inspection is handed no authorization check, so its record never ends in
        // "unauthorized", not even when the peer is lost during the call.
        ops.inspect = [this] { return enter("inspect"); };
        // The selection is too long to write out, so only its equality with the fixture's is
        // recorded. A selection damaged on its way from the document shows up as "other" in the
        // list of calls.
        ops.prepare = [this](const Uuid& transfer, const Transfer::Selection& expected,
                             const std::optional<Uuid>& retained, const Transfer::StillAuthorized& check) {
            return enter("prepare " + id(transfer) + " " + (expected == selection() ? "expected" : "other") + " "
                             + id(retained),
                         &check);
        };
        ops.cancel = [this](const Uuid& transfer, const Transfer::StillAuthorized& check) {
            return enter("cancel " + id(transfer), &check);
        };
        ops.finish = [this](const Uuid& transfer, const std::optional<Uuid>& retained,
                            const Transfer::StillAuthorized& check) {
            return enter("finish " + id(transfer) + " " + id(retained), &check);
        };
        ops.requestRestore = [this](const Uuid& transfer, const Uuid& restore, const Transfer::StillAuthorized& check) {
            return enter("requestRestore " + id(transfer) + " " + id(restore), &check);
        };
        ops.finishRestore = [this](const Uuid& transfer, const Uuid& restore, const Transfer::StillAuthorized& check) {
            return enter("finishRestore " + id(transfer) + " " + id(restore), &check);
        };
        return ops;
    }
};

// The replies of one request, in the order they came.
class Replies {
public:
    // The callback points back to this object and may be called from any thread. Nothing stops a
    // second answer here; it is stored as well, so that count can expose it.
    CompanionServiceProtocol::Reply reply()
    {
        return [this](std::string document) {
            const std::lock_guard guard(mutex_);
            documents_.push_back(std::move(document));
            changed_.notify_all();
        };
    }
    // Waits for the n-th reply (an answer that never comes fails the test after a long while).
    std::string await(std::size_t n = 1)
    {
        std::unique_lock guard(mutex_);
        // The limit turns a missing answer into the text "no reply", which equals no expected
        // document, so the test fails with a readable value instead of hanging. The number n
        // counts from one.
        if (!changed_.wait_for(guard, std::chrono::seconds(60), [&] { return documents_.size() >= n; }))
            return "no reply";
        return documents_[n - 1];
    }
    // Tells whether a request was answered too often, but only once its tasks are joined; before
    // that, a second answer could still be on its way.
    std::size_t count()
    {
        const std::lock_guard guard(mutex_);
        return documents_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> documents_;
};

// Runs each of the connection's tasks on a thread of its own and keeps hold of what those threads
// need: the connections, the peers and the gate. A test that looks at the final state has to call
// joinTasks first, because an answer arrives before its task has ended.
class CompanionConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An empty home of its own: the state folder is missing, not unsafe.
        char pattern[] = "/tmp/pelorin-connection-XXXXXX";
        // The call writes the name it chose into pattern, which therefore has to be a writable
        // array. When it fails, the test body is skipped but TearDown still runs, with home_ left
        // empty.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        home_ = pattern;
    }

    // The order is needed. A task held in the gate would never end, so the gate opens before the
    // join; the connections and the folder go only when no task can use them.
    void TearDown() override
    {
        if (gate_)
            gate_->open();
        joinTasks();
        connections_.clear();
        // The name is empty when SetUp could not make the folder, and then there is nothing to
        // remove.
        if (!home_.empty())
            std::filesystem::remove_all(home_);
    }

    // Without a peer the connection gets one that accepts. Without a transfer owner it gets a
    // default set of operations, which the tests expect to be answered with unavailable. The
    // credentials are left empty in either case. Both owners are taken by reference or pointer and
    // are not kept alive here.
    std::shared_ptr<CompanionConnection> connect(FakeOwner& owner, std::shared_ptr<FakePeer> peer = nullptr,
                                                 FakeTransferOwner* transfer = nullptr)
    {
        if (!peer)
            peer = std::make_shared<FakePeer>();
        // Keeps the peer alive beyond the caller's own reference; the test of a lost peer has to
        // clear this list as well as its local pointer.
        peers_.push_back(peer);
        auto connection = CompanionConnection::make(
            peer, CompanionConnection::Context{LocalGatewayState{home_}, owner.operations(),
                                               [this](std::function<void()> task) {
                                                   // The lock is needed because a task can itself start
                                                   // a request, as happens when a reply callback sends
                                                   // the next one, so this may run on the test's thread
                                                   // and on a task's thread at once.
                                                   const std::lock_guard guard(tasksMutex_);
                                                   tasks_.emplace_back(std::move(task));
                                               },
                                               {}, transfer ? transfer->operations() : CompanionTransferOperations{}});
        connections_.push_back(connection);
        return connection;
    }

    // Goes round until a pass finds no thread, because a joined task may have started another one.
    // It must be called from the test's own thread: a task that called it would wait for itself.
    void joinTasks()
    {
        for (;;) {
            std::vector<std::thread> running;
            {
                // The list is only emptied under the lock, and the joining happens outside it. A
                // running task that starts another needs this mutex, so holding it during the join
                // would leave both waiting for ever.
                const std::lock_guard guard(tasksMutex_);
                running.swap(tasks_);
            }
            if (running.empty())
                return;
            for (auto& thread : running)
                thread.join();
        }
    }

    // Each call makes a closed gate with a count of zero and destroys the one before, so a loop
    // over cases has to join its tasks before it comes round again.
    Gate& gate()
    {
        gate_ = std::make_unique<Gate>();
        return *gate_;
    }

    std::vector<std::shared_ptr<FakePeer>> peers_;
    std::vector<std::shared_ptr<CompanionConnection>> connections_;
    std::unique_ptr<Gate> gate_;
    std::string home_;
    std::mutex tasksMutex_;
    std::vector<std::thread> tasks_;
};

// Retire stands for both forms of retireGatewayLaunch: the same value is used with a stop document
// and with a retirement document.
enum class Call { start, resume, retire, initialize };

void send(CompanionConnection& connection, Call call, std::string document, Replies& replies)
{
    switch (call) {
    case Call::start: return connection.startGateway(std::move(document), replies.reply());
    case Call::resume: return connection.resumeGatewayLaunch(std::move(document), replies.reply());
    case Call::retire: return connection.retireGatewayLaunch(std::move(document), replies.reply());
    case Call::initialize: return connection.initializeGateway(std::move(document), replies.reply());
    }
}

// The start of every successful answer used here, whichever request it belongs to, so tests that
// only need to tell success from refusal compare just this much.
const std::string statusPrefix = R"({"schema":2,"status":{)";
// The refusal document of the launch and transfer requests, with error written before schema. The
// general inspection writes schema first, which is why its cases spell out their text instead of
// using this.
std::string error(const char* name) { return std::string(R"({"error":")") + name + R"(","schema":2})"; }

// Each row sends one request to a fresh owner and connection. Refusals by the peer come first and
// bad documents next, both with an empty list of calls to show that the owner was not reached;
// owner failures follow, and then a peer lost during the call, which outweighs even a successful
// result.
TEST_F(CompanionConnectionTest, LaunchRequestsAnswerOnceWithTheOwnersResultOrTheRefusalThatWins)
{
    // The opening of a launch status as the fake owner reports it, up to the selection. It sits at
    // the top of a start's status and inside "launch" for a stop or a retirement, so the rows put
    // it behind different prefixes.
    const std::string running = R"("intentDigest":")" + std::string(64, 'e')
                                + R"(","operationID":"11111111-1111-1111-1111-111111111111","phase":"executionAdmitted","retirement":"unavailable","selection":{)";
    struct Case {
        const char* name;
        Call call;
        std::string document;
        bool peerAccepts = true;
        std::optional<Owner::Error> failure;
        // Withdraws the acceptance from inside the owner call, unlike peerAccepts, which decides
        // it before the request is sent.
        bool loseThePeerInside = false;
        bool stoppedByBootChange = false;
        std::string expected;  // the whole reply, or its start when it ends in "..."
        // What the owner must have recorded, in full; an empty list means that the request was
        // refused before it got there.
        std::vector<std::string> calls;
    };
    // Spaces fill the valid document up to exactly 8,193 bytes, one more than 8,192; a document of
    // 500 bytes would get 7,693 of them. The base document has to be shorter than that, as the
    // subtraction is unsigned.
    const std::string bigDocument = launchDocument() + std::string(8193 - launchDocument().size(), ' ');
    // The rows fill the fields by position, so a new field in Case means going through all of
    // them. A stop whose own id equals that of the launch it names fits neither form of
    // retireGatewayLaunch and is refused in decoding, with no owner call.
    const Case cases[] = {
        {"start", Call::start, launchDocument(), true, {}, false, false, statusPrefix + running + "...", {"start 1"}},
        {"resume", Call::resume, launchDocument('5'), true, {}, false, false, statusPrefix + running + "...",
         {"resume 5"}},
        {"stopped by a restart", Call::start, launchDocument(), true, {}, false, true,
         statusPrefix + running + "...", {"start 1"}},
        {"peer refused before the start", Call::start, launchDocument(), false, {}, false, false,
         error("untrustedPeer"), {}},
        {"refused peer and a bad document", Call::start, "{}", false, {}, false, false, error("untrustedPeer"), {}},
        {"zero operation", Call::start, replaced(launchDocument(), uuid('1').upperText(), std::string(CompanionLaunchWire::zero.upperText())),
         true, {}, false, false, error("invalidRequest"), {}},
        {"keys out of order", Call::start, replaced(launchDocument(), R"({"expected":)", R"({ "expected":)"), true, {},
         false, false, error("invalidRequest"), {}},
        {"lower-case operation", Call::start, replaced(launchDocument('a'), uuid('a').upperText(), uuid('a').lowerText()),
         true, {}, false, false, error("invalidRequest"), {}},
        {"empty document", Call::start, "", true, {}, false, false, error("invalidRequest"), {}},
        {"8,193 bytes", Call::start, bigDocument, true, {}, false, false, error("invalidRequest"), {}},
        {"owner: changed", Call::start, launchDocument(), true, Owner::Failure::changed, false, false,
         error("localStateChanged"), {"start 1"}},
        {"owner: held", Call::resume, launchDocument(), true, Owner::Failure::held, false, false,
         error("responseUnconfirmed"), {"resume 1"}},
        {"owner: untrusted", Call::start, launchDocument(), true, Owner::Failure::untrusted, false, false,
         error("untrustedPeer"), {"start 1"}},
        {"owner: not owned", Call::retire, stopDocument(), true, Owner::Failure::notOwned, false, false,
         error("stopNotOwned"), {"stop"}},
        {"owner: its own companion failure", Call::initialize, initializationDocument(), true,
         CompanionFailure::setupMissing, false, false, error("setupMissing"), {"initialize"}},
        {"owner: a journal failure", Call::start, launchDocument(), true, Owner::Journal::Failure::busy, false, false,
         error("unavailable"), {"start 1"}},
        {"owner done but the peer lost meanwhile", Call::start, launchDocument(), true, {}, true, false,
         error("untrustedPeer"), {"start 1 unauthorized"}},
        {"owner fails after the peer is lost", Call::retire, retirementDocument(), true, Owner::Failure::untrusted,
         true, false, error("untrustedPeer"), {"retire unauthorized"}},
        {"stop form", Call::retire, stopDocument(), true, {}, false, false,
         R"({"schema":2,"status":{"launch":{)" + running + "...", {"stop"}},
        {"stop naming its own launch: neither form", Call::retire, stopDocument('1', '1'), true, {}, false, false,
         error("invalidRequest"), {}},
        {"retirement form", Call::retire, retirementDocument(), true, {}, false, false,
         R"({"schema":2,"status":{"completed":true,"disposition":"bootChange","launch":{)" + running + "...",
         {"retire"}},
        {"initialization", Call::initialize, initializationDocument(), true, {}, false, false,
         R"({"schema":2,"status":{"hostID":")" + hostID + R"(","operationID":"44444444-4444-4444-4444-444444444444","revision":")"
             + std::string(64, 'c') + R"("}})",
         {"initialize"}},
        {"initialization with a zero operation", Call::initialize,
         replaced(initializationDocument(), uuid('4').upperText(), std::string(CompanionLaunchWire::zero.upperText())),
         true, {}, false, false, error("invalidRequest"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeOwner owner;
        owner.failure = c.failure;
        owner.status.stoppedByBootChange = c.stoppedByBootChange;
        auto peer = std::make_shared<FakePeer>();
        peer->accepts = c.peerAccepts;
        // The lambda refers to this turn's local peer, which is still there when the task runs
        // because the tasks are joined before the turn ends.
        if (c.loseThePeerInside)
            owner.during = [&peer] { peer->accepts = false; };
        auto connection = connect(owner, peer);
        Replies replies;
        send(*connection, c.call, c.document, replies);
        const std::string reply = replies.await();
        // The answer is delivered before the task is over. Joining here makes the later checks
        // final: no further reply can come, and the flag has its last value.
        joinTasks();
        // A trailing "..." is cut off, and the remaining text must be the start of the reply;
        // without it the whole reply must match.
        if (c.expected.ends_with("...")) {
            EXPECT_TRUE(reply.starts_with(c.expected.substr(0, c.expected.size() - 3))) << reply;
            EXPECT_EQ(reply.find("waited"), std::string::npos) << reply;
            // The key must be present exactly when the owner reported a restart. The next check
            // rules out the other way of saying no, an explicit false.
            EXPECT_EQ(reply.find("stoppedByBootChange") != std::string::npos, c.stoppedByBootChange) << reply;
            EXPECT_EQ(reply.find("stoppedByBootChange\":false"), std::string::npos) << reply;
        } else {
            EXPECT_EQ(reply, c.expected);
        }
        EXPECT_EQ(owner.called(), c.calls);
        EXPECT_EQ(replies.count(), 1u);
        EXPECT_FALSE(connection->flagged(Flag::launching));
    }
}

// Holds a start inside the owner and sends a second request on the same connection. The refusal
// has to come while the first is still held, so the second neither waits for the flag nor reaches
// the owner. Decoding comes before the flag, so a malformed document is still called invalid and
// not unavailable.
TEST_F(CompanionConnectionTest, ASecondStateChangingRequestBesideARunningOneIsUnavailableAtOnce)
{
    struct Case {
        const char* name;
        Call second;
        std::string document;
        std::string expected;
    };
    const Case cases[] = {
        {"a second start", Call::start, launchDocument(), error("unavailable")},
        {"a resume", Call::resume, launchDocument(), error("unavailable")},
        {"an initialization", Call::initialize, initializationDocument(), error("unavailable")},
        {"a stop", Call::retire, stopDocument(), error("unavailable")},
        {"a retirement", Call::retire, retirementDocument(), error("unavailable")},
        {"a bad document still fails its decoding first", Call::start, "{}", error("invalidRequest")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeOwner owner;
        // A new gate for each case, closed and with nobody counted in.
        Gate& held = gate();
        owner.gate = &held;
        auto connection = connect(owner);
        Replies first, second;
        connection->startGateway(launchDocument(), first.reply());
        // Without this wait the second request might be sent before the first is known to have got
        // as far as the owner.
        held.awaitEntered(1);
        send(*connection, c.second, c.document, second);
        EXPECT_EQ(second.await(), c.expected);
        // The first request is still unanswered, which proves that the refusal above did not wait
        // for it to finish.
        EXPECT_EQ(first.count(), 0u);
        held.open();
        EXPECT_TRUE(first.await().starts_with(statusPrefix));
        joinTasks();
        // Only the start is on the list, so the refused request left no trace with the owner.
        EXPECT_EQ(owner.called(), std::vector<std::string>{"start 1"});
        EXPECT_FALSE(connection->flagged(Flag::launching));

        // Once answered, the flag is free again.
        Replies third;
        // The tasks have been joined, so nothing reads the pointer while it changes. The third
        // start then runs through without a gate.
        owner.gate = nullptr;
        connection->startGateway(launchDocument('6'), third.reply());
        EXPECT_TRUE(third.await().starts_with(statusPrefix));
        joinTasks();
    }
}

// A desk sends its next request the moment it has the answer: the first no longer runs then.
TEST_F(CompanionConnectionTest, ARequestSentAsTheAnswerArrivesIsServed)
{
    struct Case {
        const char* name;
        Call next;
        std::string document;
    };
    const Case cases[] = {
        {"another start", Call::start, launchDocument('6')},
        {"a resume", Call::resume, launchDocument()},
        {"an initialization", Call::initialize, initializationDocument()},
        {"a stop", Call::retire, stopDocument()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeOwner owner;
        auto connection = connect(owner);
        Replies first, second;
        // The callback first stores the answer in first and then sends, all within the first
        // request's task. The second request's task is thus added to the fixture's list from a
        // task's thread.
        connection->startGateway(launchDocument(), [&, answered = first.reply()](std::string document) {
            answered(std::move(document));
            send(*connection, c.next, c.document, second);
        });
        EXPECT_TRUE(first.await().starts_with(statusPrefix));
        EXPECT_TRUE(second.await().starts_with(statusPrefix)) << second.await();
        // Joins both tasks, including the one that the first of them started.
        joinTasks();
        EXPECT_EQ(owner.called().size(), 2u);
        EXPECT_FALSE(connection->flagged(Flag::launching));
    }
}

// Two connections share one owner and one gate. The flag belongs to a connection, so the other
// connection's start is not refused here, and the inspection goes ahead on the very connection
// whose flag is held.
TEST_F(CompanionConnectionTest, InspectionsAndOtherConnectionsRunBesideAStart)
{
    FakeOwner owner;
    Gate& held = gate();
    owner.gate = &held;
    auto connection = connect(owner);
    auto other = connect(owner);
    Replies start, inspection, otherStart;
    connection->startGateway(launchDocument(), start.reply());
    held.awaitEntered(1);

    // No flag: the inspection meets the owner (held here too), then answers.
    connection->inspectGatewayLaunch(inspection.reply());
    // Another connection's flags are its own; the owner decides between the two.
    other->startGateway(launchDocument('7'), otherStart.reply());
    // Three callers inside the closed gate at the same time prove that none of the requests waited
    // for another. Opening it earlier would let them pass one by one and prove nothing.
    held.awaitEntered(3);
    held.open();
    EXPECT_TRUE(inspection.await().starts_with(statusPrefix));
    EXPECT_TRUE(start.await().starts_with(statusPrefix));
    EXPECT_TRUE(otherStart.await().starts_with(statusPrefix));
}

// Works on the flags directly, without a request in between. Taking a flag fails when it is held
// already, when one of the flags named as a condition is held, or when the connection has been
// revoked.
TEST_F(CompanionConnectionTest, TheFlagsKeepAuthorizationAndLaunchingApartAndRevocationIsFinal)
{
    FakeOwner owner;
    auto connection = connect(owner);
    ASSERT_TRUE(connection->take(Flag::launching));
    // An authorization runs beside a start...
    EXPECT_TRUE(connection->take(Flag::authorizing));
    // The same flag cannot be taken twice, although the other one can be taken beside it.
    EXPECT_FALSE(connection->take(Flag::authorizing));
    connection->clear(Flag::launching);
    // ...but a rotation (launching, tested against authorizing) waits for neither: it is refused.
    EXPECT_FALSE(connection->take(Flag::launching, {Flag::authorizing}));
    connection->clear(Flag::authorizing);
    // The flag in braces is only tested, not taken, so clearing launching afterwards leaves both
    // flags free. That matters for the last part, where a refused take can then be due to nothing
    // but the revocation.
    EXPECT_TRUE(connection->take(Flag::launching, {Flag::authorizing}));
    connection->clear(Flag::launching);

    EXPECT_TRUE(connection->stillAuthorized());
    // The peer itself goes on accepting, so the untrustedPeer answer that follows comes from the
    // revocation alone.
    connection->revoke();
    EXPECT_FALSE(connection->stillAuthorized());
    EXPECT_FALSE(connection->take(Flag::authorizing));
    Replies replies;
    connection->startGateway(launchDocument(), replies.reply());
    EXPECT_EQ(replies.await(), error("untrustedPeer"));
    EXPECT_TRUE(owner.called().empty());
}

// The peer goes away while the owner is held inside a stop. The owner then finishes normally, but
// its result must not be handed out: the single answer is untrustedPeer, and the flag is cleared
// as after any other request.
TEST_F(CompanionConnectionTest, ARequestThatOutlivesItsPeerStillAnswersOnceAndClearsItsFlag)
{
    FakeOwner owner;
    Gate& held = gate();
    owner.gate = &held;
    auto peer = std::make_shared<FakePeer>();
    auto connection = connect(owner, peer);
    Replies replies;
    connection->retireGatewayLaunch(stopDocument(), replies.reply());
    // Makes sure the request has passed its first check and is with the owner; revoked any
    // earlier, it could be refused without showing anything about a late loss.
    held.awaitEntered(1);
    // The listener lets go of the peer and revokes the connection, as on a hang-up.
    connection->revoke();
    // Drops the fixture's reference and then the test's own, so nothing in the test keeps the peer
    // alive while the task finishes.
    peers_.clear();
    peer.reset();
    held.open();
    EXPECT_EQ(replies.await(), error("untrustedPeer"));
    joinTasks();
    EXPECT_EQ(replies.count(), 1u);
    EXPECT_FALSE(connection->flagged(Flag::launching));
}

// The rows also fix the order of the checks for a transfer step. With the same document {}, a
// refused peer gets untrustedPeer and an accepted one invalidRequest, even though there is no
// transfer owner; only a valid document gets as far as unavailable.
TEST_F(CompanionConnectionTest, TheInspectionAndTheRequestsWithoutTheirOwnerAnswerWithTheirFamilysDocument)
{
    FakeOwner owner;
    auto refused = std::make_shared<FakePeer>();
    refused->accepts = false;
    // Connected without a transfer owner and over the empty home, which is what leads to the
    // unavailable and setupMissing answers.
    auto connection = connect(owner);
    auto untrusted = connect(owner, refused);
    struct Case {
        const char* name;
        // Binds the request and the connection it is sent on, since the rows use both the accepted
        // and the refused one.
        std::function<void(Replies&)> call;
        std::string expected;
    };
    const Case cases[] = {
        {"inspection of a computer without the state folder", [&](Replies& r) { connection->inspect(r.reply()); },
         R"({"schema":2,"error":"setupMissing"})"},
        {"inspection for a refused peer", [&](Replies& r) { untrusted->inspect(r.reply()); },
         R"({"schema":2,"error":"untrustedPeer"})"},
        {"launch inspection for a refused peer", [&](Replies& r) { untrusted->inspectGatewayLaunch(r.reply()); },
         error("untrustedPeer")},
        {"transfer inspection without a transfer owner", [&](Replies& r) { connection->inspectGatewayTransfer(r.reply()); },
         error("unavailable")},
        {"transfer step without a transfer owner",
         [&](Replies& r) { connection->performGatewayTransfer(transferDocument(CompanionTransferAction::cancel), r.reply()); },
         error("unavailable")},
        {"a transfer document that is no request", [&](Replies& r) { connection->performGatewayTransfer("{}", r.reply()); },
         error("invalidRequest")},
        {"transfer for a refused peer", [&](Replies& r) { untrusted->performGatewayTransfer("{}", r.reply()); },
         error("untrustedPeer")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Replies replies;
        c.call(replies);
        EXPECT_EQ(replies.await(), c.expected);
        joinTasks();
        EXPECT_EQ(replies.count(), 1u);
    }
    // None of the rows may touch the launch owner, the refused launch inspection included.
    EXPECT_TRUE(owner.called().empty());
}

// Five of the launch owner's own failures are listed with their answers, a companion failure
// passes through as it is, and journal or package failures are folded into unavailable, so their
// details do not reach the peer.
TEST(CompanionConnectionFailures, TheOwnersErrorsMapByTheTable)
{
    struct Case {
        Owner::Error error;
        CompanionFailure expected;
    };
    const Case cases[] = {
        {Owner::Failure::changed, CompanionFailure::localStateChanged},
        {Owner::Failure::held, CompanionFailure::responseUnconfirmed},
        {Owner::Failure::untrusted, CompanionFailure::untrustedPeer},
        {Owner::Failure::unavailable, CompanionFailure::unavailable},
        {Owner::Failure::notOwned, CompanionFailure::stopNotOwned},
        {CompanionFailure::rotationLimit, CompanionFailure::rotationLimit},
        {Owner::Journal::Failure::conflict, CompanionFailure::unavailable},
        {LocalGatewayPackageSelection::Failure::untrustedCode, CompanionFailure::unavailable},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompanionConnection::launchFailure(c.error), c.expected);
}

// ---- the transfer requests ----------------------------------------------------------------------

const std::string transferStatusDocument =
    R"({"schema":2,"status":{"fixedService":"disabled","fixedServiceLoaded":true,"originallyDisabled":false,)"
    R"("phase":"waitingForRestart","retainedNativeGenerations":["77777777-7777-7777-7777-777777777777"],)"
    R"("sameBoot":true,"schema":2,"selection":{"configSelectionDigest":")"
    + std::string(64, 'd') + R"(","hostID":")" + hostID + R"(","launchSelectionDigest":")" + std::string(64, 'b')
    + R"(","packageDigest":")" + std::string(64, 'a') + R"(","packageRelease":"2026.12.1-desk_3","revision":")"
    + std::string(64, 'c') + R"("},"transferID":"11111111-1111-1111-1111-111111111111"}})";

// The written form of uuid('1'), for the documents that are put together by hand.
const std::string one = "11111111-1111-1111-1111-111111111111";

// The transfer counterpart of the launch cases, with the same precedence: peer, document, owner's
// result, and then the peer once more. Successful rows compare the entire status document, and the
// recorded call shows which arguments were decoded from the request.
TEST_F(CompanionConnectionTest, TransferStepsAnswerOnceWithTheOwnersStatusOrTheRefusalThatWins)
{
    using Transfer = LocalGatewayColdTransferOwner;
    using Action = CompanionTransferAction;
    struct Case {
        const char* name;
        std::string document;
        bool peerAccepts = true;
        std::optional<Transfer::Error> failure;
        bool loseThePeerInside = false;
        std::string expected;
        std::vector<std::string> calls;
    };
    // Shortens the rows for the owner's own failures. The blocked failure is built separately,
    // because it also carries a reason.
    const auto owner = [](Transfer::Failure::Kind kind) { return Transfer::Error{Transfer::Failure::of(kind)}; };
    const std::string cancel = transferDocument(Action::cancel);
    // Written out by hand because the ready-made finish document names a retained generation, and
    // this row needs one without.
    const std::string finishAlone = R"({"action":"finish","schema":2,"transferID":")" + one + R"("})";
    // A finish may name a retained generation but a cancel may not; a prepare needs its selection;
    // both restore actions need an id, and a restore request's id must differ from the transfer's.
    // The keys have to come in alphabetical order, so the row that puts schema before action is
    // refused. Each of these documents must fail before the owner is called.
    const Case cases[] = {
        {"prepare", transferDocument(Action::prepare), true, {}, false, transferStatusDocument, {"prepare 1 expected 7"}},
        {"cancel", cancel, true, {}, false, transferStatusDocument, {"cancel 1"}},
        {"finish with a retained generation", transferDocument(Action::finish), true, {}, false, transferStatusDocument,
         {"finish 1 7"}},
        {"finish", finishAlone, true, {}, false, transferStatusDocument, {"finish 1 -"}},
        {"request a restore", transferDocument(Action::requestRestore), true, {}, false, transferStatusDocument,
         {"requestRestore 1 2"}},
        {"finish a restore", transferDocument(Action::finishRestore), true, {}, false, transferStatusDocument,
         {"finishRestore 1 2"}},

        {"peer refused before the step", cancel, false, {}, false, error("untrustedPeer"), {}},
        {"peer refused and a bad document", "{}", false, {}, false, error("untrustedPeer"), {}},
        {"prepare without a selection", R"({"action":"prepare","schema":2,"transferID":")" + one + R"("})", true, {},
         false, error("invalidRequest"), {}},
        {"a restore request without its id", R"({"action":"requestRestore","schema":2,"transferID":")" + one + R"("})",
         true, {}, false, error("invalidRequest"), {}},
        {"a restore finish without its id", R"({"action":"finishRestore","schema":2,"transferID":")" + one + R"("})",
         true, {}, false, error("invalidRequest"), {}},
        {"cancel naming a generation",
         R"({"action":"cancel","retainedGeneration":"77777777-7777-7777-7777-777777777777","schema":2,"transferID":")"
             + one + R"("})",
         true, {}, false, error("invalidRequest"), {}},
        {"a restore named as its transfer",
         R"({"action":"requestRestore","restoreID":")" + one + R"(","schema":2,"transferID":")" + one + R"("})", true,
         {}, false, error("invalidRequest"), {}},
        {"the zero transfer", replaced(cancel, one, std::string(CompanionLaunchWire::zero.upperText())), true, {},
         false, error("invalidRequest"), {}},
        {"a transfer id written in lower case",
         R"({"action":"cancel","schema":2,"transferID":"aaaaaaaa-aaaa-aaaa-aaaa-aaaaaaaaaaaa"})", true, {}, false,
         error("invalidRequest"), {}},
        {"an extra key", R"({"action":"cancel","more":1,"schema":2,"transferID":")" + one + R"("})", true, {}, false,
         error("invalidRequest"), {}},
        {"keys out of order", R"({"schema":2,"action":"cancel","transferID":")" + one + R"("})", true, {}, false,
         error("invalidRequest"), {}},
        {"an action that is none", R"({"action":"undo","schema":2,"transferID":")" + one + R"("})", true, {}, false,
         error("invalidRequest"), {}},
        {"schema 1", R"({"action":"cancel","schema":1,"transferID":")" + one + R"("})", true, {}, false,
         error("invalidRequest"), {}},
        {"8,193 bytes", cancel + std::string(8193 - cancel.size(), ' '), true, {}, false, error("invalidRequest"), {}},
        {"empty", "", true, {}, false, error("invalidRequest"), {}},

        {"owner: blocked", cancel, true, Transfer::Error{Transfer::Failure::blocked(CompanionTransferBlockedReason::sameBoot)},
         false, error("responseUnconfirmed"), {"cancel 1"}},
        {"owner: changed", cancel, true, owner(Transfer::Failure::Kind::changed), false, error("localStateChanged"),
         {"cancel 1"}},
        {"owner: held", cancel, true, owner(Transfer::Failure::Kind::held), false, error("responseUnconfirmed"),
         {"cancel 1"}},
        {"owner: untrusted", cancel, true, owner(Transfer::Failure::Kind::untrusted), false, error("untrustedPeer"),
         {"cancel 1"}},
        {"owner: unavailable", cancel, true, owner(Transfer::Failure::Kind::unavailable), false, error("unavailable"),
         {"cancel 1"}},
        {"owner: a companion failure", cancel, true, Transfer::Error{CompanionFailure::setupMissing}, false,
         error("setupMissing"), {"cancel 1"}},
        {"owner: the journal busy", cancel, true, Transfer::Error{LocalGatewayJournalFailure::busy}, false,
         error("unavailable"), {"cancel 1"}},
        {"owner: the admission lock held elsewhere", transferDocument(Action::prepare), true,
         Transfer::Error{LocalGatewayLifecycleAdmission::Failure::busy}, false, error("unavailable"),
         {"prepare 1 expected 7"}},
        {"owner: systemctl failed", cancel, true,
         Transfer::Error{LocalGatewayFixedService::Failure::commandFailed(1)}, false, error("unavailable"), {"cancel 1"}},
        {"owner: the package", cancel, true, Transfer::Error{LocalGatewayPackageSelection::Failure::changed}, false,
         error("unavailable"), {"cancel 1"}},
        {"owner done but the peer lost meanwhile", cancel, true, {}, true, error("untrustedPeer"),
         {"cancel 1 unauthorized"}},
        {"owner fails after the peer is lost", cancel, true, owner(Transfer::Failure::Kind::untrusted), true,
         error("untrustedPeer"), {"cancel 1 unauthorized"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeOwner launch;
        FakeTransferOwner transfer;
        transfer.failure = c.failure;
        auto peer = std::make_shared<FakePeer>();
        peer->accepts = c.peerAccepts;
        if (c.loseThePeerInside)
            transfer.during = [&peer] { peer->accepts = false; };
        auto connection = connect(launch, peer, &transfer);
        Replies replies;
        connection->performGatewayTransfer(c.document, replies.reply());
        EXPECT_EQ(replies.await(), c.expected);
        // The flag and the recorded calls are looked at only after the task has ended, and by then
        // nothing uses this turn's local owners and peer any more.
        joinTasks();
        EXPECT_EQ(transfer.called(), c.calls);
        EXPECT_EQ(replies.count(), 1u);
        EXPECT_FALSE(connection->flagged(Flag::launching));
        // A transfer step must not reach the launch owner, although the two share a connection and
        // its launching flag.
        EXPECT_TRUE(launch.called().empty());
    }
}

// The launching flag is held throughout, yet the inspection answers as usual. When the peer is
// lost during the call, the owner records a plain "inspect" and still returns a status, so it is
// the connection's own later check that turns the answer into untrustedPeer.
TEST_F(CompanionConnectionTest, TheTransferInspectionTakesNoFlagAndAnswersOnce)
{
    using Transfer = LocalGatewayColdTransferOwner;
    struct Case {
        const char* name;
        bool peerAccepts = true;
        std::optional<Transfer::Error> failure;
        bool loseThePeerInside = false;
        std::string expected;
        std::vector<std::string> calls;
    };
    // The held value in the journal row is a journal failure and ends as unavailable. The transfer
    // owner's own failure of the same name is a different type and is answered with
    // responseUnconfirmed.
    const Case cases[] = {
        {"the status", true, {}, false, transferStatusDocument, {"inspect"}},
        {"a refused peer", false, {}, false, error("untrustedPeer"), {}},
        {"the journal unreadable", true, Transfer::Error{LocalGatewayJournalFailure::held}, false, error("unavailable"),
         {"inspect"}},
        {"the peer lost meanwhile", true, {}, true, error("untrustedPeer"), {"inspect"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeOwner launch;
        FakeTransferOwner transfer;
        transfer.failure = c.failure;
        auto peer = std::make_shared<FakePeer>();
        peer->accepts = c.peerAccepts;
        if (c.loseThePeerInside)
            transfer.during = [&peer] { peer->accepts = false; };
        auto connection = connect(launch, peer, &transfer);
        // The flag is taken first so that an inspection that needed it would be refused and fail
        // the row. The row with the refused peer is let through without the flag, since its answer
        // does not depend on it.
        ASSERT_TRUE(connection->take(Flag::launching) || !c.peerAccepts);
        Replies replies;
        connection->inspectGatewayTransfer(replies.reply());
        EXPECT_EQ(replies.await(), c.expected);
        joinTasks();
        EXPECT_EQ(transfer.called(), c.calls);
        EXPECT_EQ(replies.count(), 1u);
    }
}

// Transfer steps and launches use the same flag, so whichever comes first shuts out the other.
// Both orders are tried, and a malformed transfer document is again turned down for its content
// before the flag is looked at.
TEST_F(CompanionConnectionTest, ATransferStepIsExclusiveWithEveryStateChangingRequestOfItsConnection)
{
    struct Case {
        const char* name;
        // Chooses which kind of request is held in the gate while the second one is sent.
        bool transferFirst;
        std::function<void(CompanionConnection&, Replies&)> second;
        std::string expected;
    };
    // Returns a sender for the given action. The action is copied into it, because the parameter
    // no longer exists when the case runs.
    const auto step = [](CompanionTransferAction action) {
        return [action](CompanionConnection& c, Replies& r) { c.performGatewayTransfer(transferDocument(action), r.reply()); };
    };
    const Case cases[] = {
        {"a second transfer step", true, step(CompanionTransferAction::finish), error("unavailable")},
        {"a start beside a transfer step", true,
         [](CompanionConnection& c, Replies& r) { c.startGateway(launchDocument(), r.reply()); }, error("unavailable")},
        {"a transfer step beside a start", false, step(CompanionTransferAction::prepare), error("unavailable")},
        {"a bad transfer document still fails its decoding first", true,
         [](CompanionConnection& c, Replies& r) { c.performGatewayTransfer("{}", r.reply()); }, error("invalidRequest")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeOwner launch;
        FakeTransferOwner transfer;
        Gate& held = gate();
        // Both owners share one gate, so waiting for a single caller works whichever kind of
        // request came first.
        launch.gate = &held;
        transfer.gate = &held;
        auto connection = connect(launch, nullptr, &transfer);
        Replies first, second;
        if (c.transferFirst)
            connection->performGatewayTransfer(transferDocument(CompanionTransferAction::cancel), first.reply());
        else
            connection->startGateway(launchDocument(), first.reply());
        held.awaitEntered(1);
        c.second(*connection, second);
        EXPECT_EQ(second.await(), c.expected);
        EXPECT_EQ(first.count(), 0u);
        held.open();
        // Only the common start is compared, because the first request may be a launch or a
        // transfer and their statuses differ.
        EXPECT_TRUE(first.await().starts_with(R"({"schema":2,"status":{)"));
        joinTasks();
        // The sum over both owners is one: the held request was recorded, and the refused one
        // reached neither owner.
        EXPECT_EQ(transfer.called().size() + launch.called().size(), 1u);
        EXPECT_FALSE(connection->flagged(Flag::launching));
    }
}

// As with launches, the inspection needs no flag and another connection has flags of its own. All
// three calls meet in the one transfer owner.
TEST_F(CompanionConnectionTest, TheTransferInspectionAndOtherConnectionsRunBesideAStep)
{
    FakeOwner launch;
    FakeTransferOwner transfer;
    Gate& held = gate();
    transfer.gate = &held;
    auto connection = connect(launch, nullptr, &transfer);
    auto other = connect(launch, nullptr, &transfer);
    Replies step, inspection, otherStep;
    connection->performGatewayTransfer(transferDocument(CompanionTransferAction::prepare), step.reply());
    held.awaitEntered(1);
    connection->inspectGatewayTransfer(inspection.reply());
    other->performGatewayTransfer(transferDocument(CompanionTransferAction::cancel), otherStep.reply());
    // All three calls must be inside the owner together before the gate opens, which rules out
    // that one of them waited for another to end.
    held.awaitEntered(3);
    held.open();
    EXPECT_EQ(inspection.await(), transferStatusDocument);
    EXPECT_EQ(step.await(), transferStatusDocument);
    EXPECT_EQ(otherStep.await(), transferStatusDocument);
    joinTasks();
    auto calls = transfer.called();
    // The calls come from separate threads, so the order in which they were recorded is not fixed;
    // sorting makes the comparison independent of it.
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (std::vector<std::string>{"cancel 1", "inspect", "prepare 1 expected 7"}));
}

// Field for field, absent ones left out, and nothing else.
TEST(CompanionConnectionTransfer, TheStatusIsCopiedWhole)
{
    using Transfer = LocalGatewayColdTransferOwner;
    // The ids run from 1 to 5 without a repeat, so a copy that mixed up the transfer, the restore
    // and the cancelled transfer, or the order of the generations, would not compare equal.
    Transfer::Status full;
    full.phase = CompanionTransferPhase::finished;
    full.transferID = uuid('1');
    full.restoreID = uuid('2');
    full.cancelledTransferID = uuid('3');
    full.fixedService = CompanionFixedServiceState::enabled;
    full.fixedServiceLoaded = false;
    full.originallyDisabled = true;
    full.sameBoot = false;
    full.retainedNativeGenerations = {uuid('4'), uuid('5')};
    full.selection = selection();
    full.blockedReason = CompanionTransferBlockedReason::rotationInProgress;
    full.ownerKey = CompanionTransferOwnerKey::rotated;
    const CompanionTransferStatus copied = CompanionConnection::transferStatus(full);
    // Filled by position, so its order has to follow the declaration of CompanionTransferStatus.
    // The leading 2 is the schema, which the owner's status is not given here and the copy has to
    // supply.
    const CompanionTransferStatus expected{2,
                                           CompanionTransferPhase::finished,
                                           uuid('1'),
                                           uuid('2'),
                                           uuid('3'),
                                           CompanionFixedServiceState::enabled,
                                           false,
                                           true,
                                           false,
                                           {uuid('4'), uuid('5')},
                                           selection(),
                                           CompanionTransferBlockedReason::rotationInProgress,
                                           CompanionTransferOwnerKey::rotated};
    EXPECT_EQ(copied, expected);
    // An owner's status with nothing set must give a status with nothing set: the copy adds no
    // value of its own apart from the schema, which is still 2.
    const CompanionTransferStatus empty = CompanionConnection::transferStatus(Transfer::Status{});
    EXPECT_EQ(empty, CompanionTransferStatus{});
    EXPECT_EQ(empty.schema, 2);
}

// The reason of a blocked failure is lost in this mapping, and only responseUnconfirmed remains.
// The name alone does not decide either: changed from the transfer owner becomes
// localStateChanged, while changed from the launch configuration becomes unavailable.
TEST(CompanionConnectionTransfer, TheOwnersErrorsMapByTheTable)
{
    using Transfer = LocalGatewayColdTransferOwner;
    using Kind = Transfer::Failure::Kind;
    struct Case {
        Transfer::Error error;
        CompanionFailure expected;
    };
    const Case cases[] = {
        {Transfer::Failure::blocked(CompanionTransferBlockedReason::bootChanged), CompanionFailure::responseUnconfirmed},
        {Transfer::Failure::of(Kind::changed), CompanionFailure::localStateChanged},
        {Transfer::Failure::of(Kind::held), CompanionFailure::responseUnconfirmed},
        {Transfer::Failure::of(Kind::untrusted), CompanionFailure::untrustedPeer},
        {Transfer::Failure::of(Kind::unavailable), CompanionFailure::unavailable},
        {CompanionFailure::rotationLimit, CompanionFailure::rotationLimit},
        {LocalGatewayJournalFailure::conflict, CompanionFailure::unavailable},
        {LocalGatewayLifecycleAdmission::Failure::busy, CompanionFailure::unavailable},
        {LocalGatewayColdStorage::Failure::identityChanged, CompanionFailure::unavailable},
        {LocalGatewayLaunchConfiguration::Failure::changed, CompanionFailure::unavailable},
    };
    // The rows have no names, so the error's own text is printed to show which one failed.
    for (const Case& c : cases)
        EXPECT_EQ(CompanionConnection::transferFailure(c.error), c.expected) << errorText(c.error);
}

} // namespace
} // namespace pelorin
