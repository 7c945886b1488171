// SSH identity checks and Linux measurements started from the computer rows, against the gateway
// double: the identifier kept per computer until a record confirms it, the access read before
// anything is sent, and the sentence the rows show.

#include "desktop/machines/UsageComputersSectionRuns.h"

#include "client/core/async/Waiters.h"
#include "desktop/machines/UsageComputersSectionState.h"
#include "tests/desktop/machines/ComputeRegistryDouble.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace pelorin {

namespace computers_section_runs_test {

namespace {

using namespace Qt::StringLiterals;

// Holds a confirmed run's refresh until the test lets it end.
struct RefreshGate {
    // While this stays false, passGate() runs straight through without suspending, so a confirmed
    // run counts one start and one end with no help from the test.
    bool held = false;
    bool open = false;
    int started = 0;
    int ended = 0;
    detail::Waiters waiters;

    // `open` has to be set before the waiters resume, because passGate() tests it again on waking
    // and would otherwise wait a second time. A caller that reads `ended` straight after release()
    // relies on the resumed coroutines running inside this call.
    void release()
    {
        open = true;
        waiters.resumeAll();
    }
};

// The gate is taken by value so that the coroutine frame owns a share of it. A suspended refresh
// therefore stays valid even if the test drops its own sections.
QCoro::Task<> passGate(std::shared_ptr<RefreshGate> gate)
{
    ++gate->started;
    // A loop rather than a single wait, so a wake-up that comes while the gate is still shut leads
    // back to waiting instead of ending the refresh.
    while (gate->held && !gate->open)
        co_await gate->waiters.wait();
    ++gate->ended;
}

// Gives a task without a result a value, so that it can be passed to test::finish(), which returns
// what the task produced.
QCoro::Task<bool> ended(QCoro::Task<> run)
{
    co_await std::move(run);
    co_return true;
}

// Runs a row's check or measurement to its end on the real main loop.
void finishRun(QCoro::Task<> run)
{
    test::finish(ended(std::move(run)));
}

// The sections around the runs: their shared state, the reading's access, the selected
// computer and whether it is still the one a run began with.
struct Sections {
    DashboardMachineSectionsState state;
    // When false, the `state` hook returns null, as if the sections had been destroyed. The object
    // itself survives, so a test can still look for writes that should not have happened.
    bool alive = true;
    std::optional<QString> access = u"owner"_s;
    bool selected = true;
    QString token;
    // Read each time the target's predicate is called, not when the target is built, so a test can
    // change the selection in the middle of a run.
    bool current = true;
    // Counts calls of the `changed` hook. A run that is turned away before it begins must leave
    // this at 0.
    int changes = 0;
    std::shared_ptr<RefreshGate> gate = std::make_shared<RefreshGate>();
};

class DashboardComputersSectionRunsTest : public test::ComputeRegistryTest {
protected:
    void SetUp() override
    {
        test::ComputeRegistryTest::SetUp();
        // A fatal assertion in the base SetUp() leaves only that function. Without this check the
        // lines below would go on to use a gateway that may not have started.
        if (HasFatalFailure())
            return;
        sections->token = gateway->token();
        setRegistry(QJsonArray{test::computeRecord()});
    }

    // Each hook captures copies: the shared sections, the host and the transport, and not the
    // fixture. A run thus keeps the sections it was started with, even when a test later puts a
    // new object into `sections`.
    UsageComputerRunSections hooks()
    {
        const std::shared_ptr<Sections> s = sections;
        const Host host = local;
        const GatewayDataTransport transport = hub.dataTransport(local);
        UsageComputerRunSections out;
        out.state = [s]() -> DashboardMachineSectionsState* { return s->alive ? &s->state : nullptr; };
        out.readingAccess = [s] { return s->access; };
        // An empty optional stands for no selected computer. An empty token is passed on as it is,
        // so the run has to turn that case away itself.
        out.target = [s, host, transport]() -> std::optional<UsageComputerRunTarget> {
            if (!s->selected)
                return std::nullopt;
            return UsageComputerRunTarget{host, s->token, transport, [s] { return s->current; }};
        };
        out.changed = [s] { ++s->changes; };
        out.refresh = [s] { return passGate(s->gate); };
        return out;
    }

    // The registered computer as the sections last read it.
    ComputeHost listed()
    {
        // Asks the gateway again on every call, so the returned revision is the current one. Tests
        // that need an outdated revision keep an earlier result instead.
        const auto hosts = test::finish(client().hosts());
        EXPECT_TRUE(hosts && hosts->hosts.size() == 1u);
        // The expectation above doesn't stop the test, so a failed or empty read yields a default
        // computer rather than an out-of-range access.
        return hosts && !hosts->hosts.empty() ? hosts->hosts[0] : ComputeHost{};
    }

    void verify(const ComputeHost& host) { finishRun(UsageComputersSectionRuns::verify(hooks(), host)); }
    void measure(const ComputeHost& host) { finishRun(UsageComputersSectionRuns::measure(hooks(), host)); }

    static QString requestIdOf(const QJsonValue& entry) { return bodyOf(entry)["requestId"].toString(); }

    std::shared_ptr<Sections> sections = std::make_shared<Sections>();
};

// Three checks are sent. The first goes out at revision 3 and isn't confirmed, so its identifier
// is kept. The second repeats revision 3 under that identifier and is confirmed, which drops it.
// The third uses the re-read computer at revision 4 and gets a new identifier.
TEST_F(DashboardComputersSectionRunsTest, ARetryKeepsItsIdentifierAndAConfirmedCheckRenewsIt)
{
    const ComputeHost host = listed();
    // The fault affects one reply: the second check below succeeds without anything being cleared.
    fault("verify", "unconfirmed");
    verify(host);
    EXPECT_EQ(sections->state.verificationMessage, UsageComputersSectionRuns::verifyFailed(u"Lab server"_s));
    // The comparison above uses the production function on both sides, so the literal wording is
    // pinned here as well.
    EXPECT_EQ(*sections->state.verificationMessage,
              u"SSH check could not be confirmed for Lab server. Check the pinned host key, this computer\u2019s SSH "
              "alias and remote user, then retry. The registry status has not been promoted."_s);
    EXPECT_FALSE(sections->state.verifyingComputer);
    const auto kept = sections->state.verificationRequests.pending(host.id);
    ASSERT_TRUE(kept);
    // An unconfirmed run must not trigger the refresh; there is nothing new to read.
    EXPECT_EQ(sections->gate->started, 0);

    // Nothing was read again: the same revision under the same identifier.
    verify(host);
    EXPECT_EQ(*sections->state.verificationMessage,
              u"SSH identity checked for Lab server. The computer remains reserved; Tailscale and capacity still "
              "need observation."_s);
    EXPECT_FALSE(sections->state.verificationRequests.pending(host.id));
    EXPECT_EQ(sections->gate->ended, 1);

    verify(listed());
    const QJsonArray checks = seenOf("verify");
    ASSERT_EQ(checks.size(), 3);
    // The request body carries the UUID without braces, while QUuid's default text form has them.
    EXPECT_EQ(requestIdOf(checks[0]), kept->toString(QUuid::WithoutBraces));
    EXPECT_EQ(requestIdOf(checks[1]), requestIdOf(checks[0]));
    EXPECT_EQ(bodyOf(checks[1])["expectedRevision"].toInt(), 3);
    EXPECT_NE(requestIdOf(checks[2]), requestIdOf(checks[0]));
    EXPECT_EQ(bodyOf(checks[2])["expectedRevision"].toInt(), 4);
    EXPECT_EQ(checks[2]["outcome"].toString(), u"applied"_s);
}

TEST_F(DashboardComputersSectionRunsTest, AMeasurementKeepsAnIdentifierOfItsOwn)
{
    verify(listed());
    // The confirmed check has just dropped its identifier. Taking a new one under this computer's
    // id gives the measurement something it could wrongly reuse or clear.
    sections->state.verificationRequests.take(u"6d1e3f7a-0b2c-4d5e-8f90-a1b2c3d4e5f6"_s);
    // Read again after the check, so the measurement starts from a computer with a verified
    // identity and the current revision.
    const ComputeHost checked = listed();
    fault("metrics", "unconfirmed");
    measure(checked);
    EXPECT_EQ(*sections->state.verificationMessage,
              u"System measurement could not be confirmed for Lab server. Check the SSH alias and Linux tools, then "
              "retry. Existing readings remain unchanged."_s);
    EXPECT_FALSE(sections->state.measuringComputer);
    const auto kept = sections->state.measurementRequests.pending(checked.id);
    ASSERT_TRUE(kept);
    EXPECT_NE(kept, sections->state.verificationRequests.pending(checked.id));

    measure(checked);
    EXPECT_EQ(*sections->state.verificationMessage, u"Linux system measurement recorded for Lab server."_s);
    EXPECT_FALSE(sections->state.measurementRequests.pending(checked.id));
    // The check's own identifier is untouched by the measurement.
    EXPECT_TRUE(sections->state.verificationRequests.pending(checked.id));
    const QJsonArray measurements = seenOf("metrics");
    ASSERT_EQ(measurements.size(), 2);
    EXPECT_EQ(requestIdOf(measurements[0]), kept->toString(QUuid::WithoutBraces));
    EXPECT_EQ(requestIdOf(measurements[1]), requestIdOf(measurements[0]));
    EXPECT_TRUE(listed().capacity.measured->system);
}

TEST_F(DashboardComputersSectionRunsTest, WhatTheAccessReadAndTheReplyShowDecides)
{
    // The access field says "owner", yet the reply also describes a paired device. The run must
    // treat that as a device and send nothing.
    const QJsonObject device{{"hostId", test::computeOwnerHost},
                             {"access", "owner"},
                             {"device", QJsonObject{{"id", "d"}, {"name", "Phone"}, {"createdAt", "2026-12-01"}}}};
    struct Case {
        const char* name;
        // Runs after the defaults are restored and before the run, so it can replace the owner's
        // access or plant a fault for this case alone.
        std::function<void()> arm;
        bool measuring;
        // How many check or measurement requests must reach the gateway: 0 when the access read
        // stops the run, 1 when the reply itself fails.
        int sent;
    };
    const Case cases[] = {
        {"a paired device's receipt", [device] { setAccess(device); }, false, 0},
        {"a device's access", [] { setAccess(QJsonObject{{"hostId", test::computeOwnerHost}, {"access", "device"}}); },
         false, 0},
        {"the access read refused", [] { gateway->script({{"path", "/v1/devices/self"}, {"reply", QJsonObject{{"status", 500}}}}); },
         false, 0},
        {"a reply for another computer", [] { fault("verify", "otherId"); }, false, 1},
        {"a check reply without verifiedAt", [] { fault("verify", "unconfirmed"); }, false, 1},
        {"a measurement reply without its system", [] { fault("metrics", "unconfirmed"); }, true, 1},
        {"the check refused", [] { fault("verify", "status", {{"status", 500}}); }, false, 1},
    };
    // A measurement needs a computer whose identity is already verified; otherwise it would be
    // refused before reaching the reply under test.
    const QJsonObject verified{{"identity", QJsonObject{{"fingerprint", "f"}, {"verifiedAt", "2026-12-18T08:00:00Z"}}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case sent and scripted, so that `sent` can be compared with an
        // absolute count.
        gateway->reset();
        setAccess(QJsonObject{{"hostId", test::computeOwnerHost}, {"access", "owner"}});
        setRegistry(QJsonArray{test::computeRecord(c.measuring ? verified : QJsonObject{})});
        sections->state = {};
        c.arm();
        const ComputeHost host = listed();
        if (c.measuring)
            measure(host);
        else
            verify(host);
        EXPECT_EQ(sections->state.verificationMessage, c.measuring
                                                           ? UsageComputersSectionRuns::measureFailed(host.label)
                                                           : UsageComputersSectionRuns::verifyFailed(host.label));
        EXPECT_FALSE(sections->state.verifyingComputer || sections->state.measuringComputer);
        // Kept for the retry even when nothing left.
        EXPECT_TRUE((c.measuring ? sections->state.measurementRequests : sections->state.verificationRequests)
                        .pending(host.id));
        EXPECT_EQ(seenOf(c.measuring ? "metrics" : "verify").size(), c.sent);
        EXPECT_EQ(sections->gate->started, 0);
        // A failed run leaves the registered record as it was, revision included.
        EXPECT_EQ(listed(), host);
    }
}

TEST_F(DashboardComputersSectionRunsTest, ASelectionChangedBeforeTheAccessReplyFailsTheRun)
{
    const ComputeHost host = listed();
    // A QCoro task starts running as soon as it is called and returns at its first suspension.
    // That leaves a gap before the access reply arrives, in which the selection can change.
    auto running = UsageComputersSectionRuns::verify(hooks(), host);
    // Under way: the row is marked before the first reply.
    EXPECT_EQ(sections->state.verifyingComputer, host.id);
    sections->current = false;
    finishRun(std::move(running));
    EXPECT_EQ(sections->state.verificationMessage, UsageComputersSectionRuns::verifyFailed(host.label));
    EXPECT_FALSE(sections->state.verifyingComputer);
    EXPECT_TRUE(sections->state.verificationRequests.pending(host.id));
    // The selection is checked again after the access reply, so the check itself is not sent.
    EXPECT_TRUE(seenOf("verify").isEmpty());
}

TEST_F(DashboardComputersSectionRunsTest, ARunOutlivesTheSectionsThatStartedIt)
{
    const ComputeHost host = listed();
    auto running = UsageComputersSectionRuns::verify(hooks(), host);
    sections->alive = false;
    // Emptied as well as detached, so any later write through a retained pointer would show up in
    // the expectations below.
    sections->state = {};
    finishRun(std::move(running));
    // The check reached the gateway; nothing was written into sections that are gone.
    EXPECT_EQ(seenOf("verify").size(), 1);
    EXPECT_TRUE(listed().identity.verifiedAt);
    EXPECT_FALSE(sections->state.verificationMessage);
    EXPECT_FALSE(sections->state.verifyingComputer);
    EXPECT_EQ(sections->gate->started, 0);
}

TEST_F(DashboardComputersSectionRunsTest, WithoutWhatARunNeedsNothingHappens)
{
    // The identity is verified, so the capitalised platform name is the one remaining reason to
    // refuse this measurement.
    const QJsonObject verifiedLinux{{"identity", QJsonObject{{"fingerprint", "f"}, {"verifiedAt", "2026-12-18T08:00:00Z"}}},
                                    {"platform", "Linux"}};
    struct Case {
        const char* name;
        std::function<void(Sections&)> arrange;
        bool measuring;
        QJsonObject record;
    };
    const Case cases[] = {
        {"a check already running", [](Sections& s) { s.state.verifyingComputer = u"other"_s; }, false, {}},
        {"a measurement while a check runs", [](Sections& s) { s.state.verifyingComputer = u"other"_s; }, true, {}},
        {"a measurement while one runs", [](Sections& s) { s.state.measuringComputer = u"other"_s; }, true, {}},
        {"no reading", [](Sections& s) { s.access.reset(); }, false, {}},
        {"a device's reading", [](Sections& s) { s.access = u"device"_s; }, false, {}},
        {"no selected computer", [](Sections& s) { s.selected = false; }, false, {}},
        {"no token", [](Sections& s) { s.token.clear(); }, false, {}},
        {"platform \"Linux\"", [](Sections&) {}, true, verifiedLinux},
        {"sections gone", [](Sections& s) { s.alive = false; }, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gateway->reset();
        // The gateway would grant the owner's access, so a refusal must come from the arranged
        // state and not from a reply.
        setAccess(QJsonObject{{"hostId", test::computeOwnerHost}, {"access", "owner"}});
        sections = std::make_shared<Sections>();
        sections->token = gateway->token();
        sections->state.verificationMessage = u"Earlier outcome"_s;
        c.arrange(*sections);
        // Noted after arrange(), because some cases plant a running mark that the refused run must
        // neither clear nor replace.
        const bool verifying = sections->state.verifyingComputer.has_value();
        const bool measuring = sections->state.measuringComputer.has_value();
        // Built locally instead of read through listed(), so the test adds no request of its own
        // before the request list is checked for being empty.
        const ComputeHost host = test::computeHost(c.record);
        if (c.measuring)
            measure(host);
        else
            verify(host);
        EXPECT_EQ(sections->changes, 0);
        EXPECT_EQ(sections->state.verificationMessage, u"Earlier outcome"_s);
        EXPECT_EQ(sections->state.verifyingComputer.has_value(), verifying);
        EXPECT_EQ(sections->state.measuringComputer.has_value(), measuring);
        // A refused run must not even reserve an identifier, unlike a run that starts and then
        // fails.
        EXPECT_TRUE(sections->state.verificationRequests.isEmpty());
        EXPECT_TRUE(sections->state.measurementRequests.isEmpty());
        EXPECT_TRUE(registrySeen()["requests"].toArray().isEmpty());
    }
}

TEST_F(DashboardComputersSectionRunsTest, TheRowsStayDisabledUntilTheRefreshAfterAConfirmedRunEnds)
{
    const ComputeHost host = listed();
    // Has to be set before the run starts; otherwise the refresh would pass the gate at once and
    // the interval under test would not exist.
    sections->gate->held = true;
    DashboardStore::Snapshot snapshot;
    snapshot.access = u"owner"_s;
    snapshot.overview = DashboardOverview{};
    snapshot.overview->computers.status = u"available"_s;
    snapshot.overview->computers.rows = {host};
    // Builds the section afresh on each call, so it reflects the running mark at that moment.
    const auto rowEnabled = [&] {
        return UsageComputersSectionState::make(snapshot, sections->state, QDateTime::currentDateTimeUtc())
            .rows.at(0)
            .actionsEnabled;
    };
    // startVerify() gives back nothing to wait on, so the test turns the main loop until the
    // refresh has reached the gate.
    UsageComputersSectionRuns::startVerify(hooks(), host);
    ASSERT_TRUE(test::spinUntil([&] { return sections->gate->started == 1; }));
    // The outcome shows while the refresh still runs, and every row stays disabled.
    EXPECT_EQ(*sections->state.verificationMessage,
              UsageComputersSectionRuns::verified(host.label, u"reserved"_s));
    EXPECT_EQ(sections->state.verifyingComputer, host.id);
    EXPECT_FALSE(rowEnabled());
    // A second press meanwhile, of either kind, does nothing.
    finishRun(UsageComputersSectionRuns::verify(hooks(), host));
    // The re-read computer is verified by now, so the measurement is refused because of the
    // running check and not for want of an identity.
    finishRun(UsageComputersSectionRuns::measure(hooks(), listed()));
    EXPECT_EQ(seenOf("verify").size(), 1);
    EXPECT_TRUE(seenOf("metrics").isEmpty());

    sections->gate->release();
    // Read without another turn of the main loop: releasing the gate carries the refresh to its
    // end, and the run then clears its mark.
    EXPECT_EQ(sections->gate->ended, 1);
    EXPECT_FALSE(sections->state.verifyingComputer);
    EXPECT_TRUE(rowEnabled());
}

} // namespace

} // namespace computers_section_runs_test

} // namespace pelorin
