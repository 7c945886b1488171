#pragma once

// The agent's one owner of the local gateway launch. Its operations run one at a time: each takes
// the owner's turn (a mutex) and gives it up only while it sleeps, so that the child's exit
// observer, which takes the same turn, may run during a stop's waits. Every operation reads the
// journal, the child handle and the process table afresh after such a wait.
//
// What the owner holds of the launch it spawned (the child, the descriptor copies it handed that
// child and which exits it wrote) is one LocalGatewayLaunchCustody; each operation takes it by
// reference as it runs on the turn. The source holds first the turn, the journal and the read side
// every operation shares, then initialize and inspect, start, resume, stop and retire.

#include "base/Expected.h"
#include "companion/agent/LocalGatewayChildProcess.h"
#include "companion/agent/LocalGatewayCompanionServices.h"
#include "companion/agent/LocalGatewayLaunchConfiguration.h"
#include "companion/agent/LocalGatewayLaunchCustody.h"
#include "companion/agent/LocalGatewayLaunchJournal.h"
#include "companion/agent/LocalGatewayLaunchJournalInspection.h"
#include "companion/agent/LocalGatewayLaunchJournalRecords.h"
#include "companion/agent/LocalGatewayLifetimeLock.h"
#include "companion/agent/LocalGatewayPackageSelection.h"
#include "companion/agent/LocalGatewaySocketBinding.h"
#include "companion/agent/LocalGatewayState.h"
#include "companion/protocol/CompanionFailure.h"
#include "companion/protocol/CompanionLaunchSelection.h"
#include "companion/protocol/CompanionLaunchStatus.h"
#include "companion/protocol/Uuid.h"
#include "companion/protocol/WireCodec.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

namespace pelorin {

class LocalGatewayLaunchOwner {
public:
    using Journal = LocalGatewayLaunchJournal;
    using Package = LocalGatewayPackageSelection;
    using ProcessSnapshot = LocalGatewayProcessIdentity::Snapshot;

    // The owner's own refusals.
    enum class Failure { changed, held, untrusted, unavailable, notOwned };
    // Every error an operation reports: its own, or one of the parts it relies on, unchanged.
    // The socket binding's failures are the companion protocol's own and keep their names.
    using Error = std::variant<Failure, Journal::Failure, Package::Failure, LocalGatewayLaunchConfiguration::Failure,
                               LocalGatewayLifetimeLock::Failure, CompanionFailure>;
    template <class T>
    using Result = Expected<T, Error>;
    using Done = std::monostate;

    // Whether the requesting client is still trusted; may be asked any number of times.
    using StillAuthorized = std::function<bool()>;

    // The six values that name what a launch would run now; JSON members are the field names.
    using Selection = CompanionLaunchSelection;
    using Phase = CompanionLaunchPhase;
    using RetirementAvailability = CompanionRetirementAvailability;

    struct Status {
        Selection selection;  // the expected selection, in its presented form
        std::optional<Uuid> operationID;  // absent without a launch
        Phase phase = Phase::available;
        std::optional<LocalGatewayChildProcess::Outcome> waited;  // of the child this owner holds
        RetirementAvailability retirement = RetirementAvailability::unavailable;
        std::optional<std::string> intentDigest;
        bool stoppedByBootChange = false;  // only with retirement ready

        bool operator==(const Status&) const = default;
    };

    // A start or a resume: the launch's operation and the selection the client last saw.
    struct Request {
        Uuid operationID;
        Selection expected;

        bool operator==(const Request&) const = default;
        static auto fields()
        {
            using R = Request;
            return std::tuple{
                wire::required("operationID", &R::operationID),
                wire::required("expected", &R::expected),
            };
        }
    };

    struct StopRequest {
        Uuid stopID;
        Uuid originalOperationID;
        std::string originalIntentDigest;

        bool operator==(const StopRequest&) const = default;
        static auto fields()
        {
            using R = StopRequest;
            return std::tuple{
                wire::required("stopID", &R::stopID),
                wire::required("originalOperationID", &R::originalOperationID),
                wire::required("originalIntentDigest", &R::originalIntentDigest),
            };
        }
    };

    struct StopOutcome {
        Uuid stopID;
        Uuid originalOperationID;
        std::string originalIntentDigest;
        Status launch;  // the status after the stop

        bool operator==(const StopOutcome&) const = default;
    };

    struct RetirementRequest {
        Uuid retirementID;
        Uuid originalOperationID;
        std::string originalIntentDigest;

        bool operator==(const RetirementRequest&) const = default;
        static auto fields()
        {
            using R = RetirementRequest;
            return std::tuple{
                wire::required("retirementID", &R::retirementID),
                wire::required("originalOperationID", &R::originalOperationID),
                wire::required("originalIntentDigest", &R::originalIntentDigest),
            };
        }
    };

    struct RetirementOutcome {
        Uuid retirementID;
        Uuid originalOperationID;
        std::string originalIntentDigest;
        Journal::Retirement::Disposition disposition = Journal::Retirement::Disposition::childExit;
        bool completed = false;
        Status launch;

        bool operator==(const RetirementOutcome&) const = default;
    };

    // The monotonic uptime clock in nanoseconds and the owner's sleep; tests move a virtual one.
    struct Clock {
        std::function<std::uint64_t()> uptime;
        std::function<void(std::uint64_t nanoseconds)> sleep;

        static Clock live();
    };

    struct StopGrace {
        std::uint64_t terminate = 10'000'000'000;  // after the polite signal
        std::uint64_t kill = 5'000'000'000;  // after SIGKILL
    };

    // Every wait polls this often.
    static constexpr std::uint64_t pollInterval = 50'000'000;
    // How long a read of the journal waits for another's write to end: the child writing what it
    // prepared as it starts, the next agent's first read.
    static constexpr std::uint64_t journalPatience = 3'000'000'000;

    // Whether a cold transfer or a restore keeps native launches off; its failures pass on.
    struct NativeLaunchGate {
        std::function<Result<bool>()> blocksNativeLaunch;
    };

    // The companion-wide lock around admitting a new launch: runs the body while holding it, busy
    // at once when someone else does.
    struct LifecycleAdmission {
        std::function<Result<Done>(const std::function<Result<Done>()>& body)> exclusive;
    };

    // The first-time setup of the state directory, and the credential rotations a running launch
    // may have left committed but unconfirmed.
    struct Initialization {
        // Creates or confirms the state directory; its identity afterwards.
        std::function<Result<LocalGatewaySnapshot>(const Uuid& operationID, const StillAuthorized&)> prepare;
        // Confirms in the journal a rotation the gateway has committed; else changes nothing.
        std::function<Result<Done>(const Journal::OriginalInspection&, const StillAuthorized&)> settleIfCommitted;
        // Drops one rotation's entry from the agent's table of committed values.
        std::function<void(const Uuid& rotationID)> forgetCommittedValue;
    };

    // The gateway's listening socket, as the start makes it and hands it to the child.
    class ListeningSocket {
    public:
        virtual ~ListeningSocket() = default;
        virtual LocalGatewaySocketBinding::Snapshot snapshot() const = 0;
        // Runs `body` with the descriptor once the socket file and its folders are checked again.
        virtual Result<Done> withDescriptorForSpawn(const std::function<Result<Done>(int descriptor)>& body) = 0;
        // Closes the descriptor, under the socket's own lock; a second call does nothing.
        virtual void close() = 0;
    };

    struct SocketBinding {
        // Nothing at all exists at the socket path.
        std::function<Result<Done>(const LocalGatewayState&)> requireVacantPath;
        // What a start cut off before its spawn attempt left at the socket path is removed, when
        // it is a socket of ours that nothing listens on.
        std::function<Result<Done>(const LocalGatewayState&)> vacateUnrecorded;
        std::function<Result<std::shared_ptr<ListeningSocket>>(const LocalGatewayState&)> bind;
        // The descriptor is still the listening socket of the recorded file.
        std::function<Result<Done>(int descriptor, const LocalGatewayState&,
                                   const LocalGatewaySocketBinding::Snapshot&)>
            validateInherited;
    };

    // Starts the agent's own program as the gateway child of `operationID`, with `listener` on
    // descriptor 3 and `lifetime` on descriptor 4.
    using Spawner = std::function<Result<std::shared_ptr<LocalGatewayChildProcess>>(
        const Package::Selection& package, const Uuid& operationID, const LocalGatewayState& state, int listener,
        int lifetime)>;

    // Every process of a launch beside its gateway child: what runs in the session and process
    // group the child leads, and below it, and what carries the launch's mark (live:
    // LocalGatewayLaunchProcesses). `operation` is the launch's, `watched` the child this agent
    // holds and reaps itself, while it is unreaped. Owners without them see nothing beside the child.
    struct LaunchProcesses {
        // Whether any process of the launch led by `leader` still runs.
        std::function<bool(const ProcessSnapshot& leader, const Uuid& operation, std::optional<std::int32_t> watched)>
            remain;
        // Ends them all, through pidfds; true once none is left.
        std::function<bool(const ProcessSnapshot& leader, const Uuid& operation, std::optional<std::int32_t> watched)>
            end;
    };

    struct Dependencies {
        // The verified package within the operation's step (live: LocalGatewayPackageSelection::current()).
        std::function<Package::Result<Package::Selection>(const Package::Step& step)> package;
        LocalGatewayProcessObserver observer;
        Journal::CheckpointHook checkpoint;
        Journal::Synchronize synchronize;
        // Whether the gateway wants the screen-control helper, and the process that wants it.
        std::function<void(bool wanted, const std::optional<ProcessSnapshot>& process)> handsDemand;
        StopGrace stopGrace;
        std::uint64_t exitSettle = 2'000'000'000;  // how long a gone child's watcher gets
        std::int32_t terminateSignal = 15;
        Clock clock;
        // The companion service's parts: the identity files of the installation, and the removal
        // of a launch's socket file while it still is the recorded one and nobody listens.
        std::function<Result<LocalGatewaySnapshot>(const LocalGatewayState&)> inspectState;
        std::function<Result<Done>(const LocalGatewayState&, const LocalGatewaySocketBinding::Snapshot&,
                                   const Journal::Synchronize&)>
            retireSocket;
        // The prepared child runs the agent's own verified program and is still that process;
        // within the operation's step.
        std::function<Result<Done>(const ProcessSnapshot& child, const Package::Selection& package,
                                   const Package::Step& step)>
            verifyChild;
        NativeLaunchGate nativeLaunch;
        LifecycleAdmission lifecycleAdmission;
        Initialization initialization;
        SocketBinding socketBinding;
        Spawner spawn;
        LaunchProcesses processes;
    };

    // The agent's copies of what it handed to the current child.
    using HeldDescriptors = LocalGatewayLaunchCustody::Descriptors;

    LocalGatewayLaunchOwner(LocalGatewayState state, Dependencies dependencies);
    // Stops watching children (they keep running) and closes the held descriptors.
    ~LocalGatewayLaunchOwner();
    LocalGatewayLaunchOwner(const LocalGatewayLaunchOwner&) = delete;
    LocalGatewayLaunchOwner& operator=(const LocalGatewayLaunchOwner&) = delete;

    // First-time setup of the gateway's home, or its confirmation; the identity in its presented form.
    Result<LocalGatewaySnapshot> initialize(const Uuid& operationID, const StillAuthorized& stillAuthorized);
    // The launch's status; tells the screen-control helper whether the gateway wants it.
    Result<Status> inspect();
    // Admits, records and spawns a new launch, then continues as resume. The same request over its
    // own launch cut off before the spawn attempt carries that launch on (in a later boot only up to
    // the custody, so that it can be retired); any other recorded launch makes it a resume.
    Result<Status> start(const Request& request, const StillAuthorized& stillAuthorized);
    // Releases the waiting child of an admitted launch to run the gateway, once it is proved to be
    // the agent's own program of this launch; waits up to resumeBudget for it to prepare.
    Result<Status> resume(const Request& request, const StillAuthorized& stillAuthorized);
    // Records and archives a launch that has ended, or that a restart of the computer cut off,
    // once nobody holds its lifetime lock. The same request again completes or replays it.
    Result<RetirementOutcome> retire(const RetirementRequest& request, const StillAuthorized& stillAuthorized);
    // Before the agent leaves (a new install, its login session's end, or its own end asked):
    // ends every process of the launch it spawned, prepared or not, and records the child's exit,
    // so that the agent that follows finds the launch ended; the same for a launch whose agent is
    // gone. Nothing to do without either.
    Result<Done> stopForLeaving();

    static constexpr std::uint64_t resumeBudget = 8'000'000'000;
    static constexpr std::uint64_t resumePoll = 100'000'000;
    static constexpr std::int64_t gatewayPort = 8443;

    // Ends the running gateway of the named launch: the polite signal, the kill signal after
    // stopGrace.terminate, then up to stopGrace.kill more; records the exit. A launch that has
    // ended already only reports its status.
    Result<StopOutcome> stop(const StopRequest& request, const StillAuthorized& stillAuthorized);

    // What the start does once it has spawned the child: keeps the handle and the descriptor
    // copies, and watches for the child's end to record it.
    void keepChild(const Journal::Intent& intent, std::shared_ptr<LocalGatewayChildProcess> process,
                   HeldDescriptors descriptors);

    // The selection a launch would run now. `inspectState` reads the installation's identity.
    static Result<Selection> currentSelection(
        const LocalGatewayState& state, const Package::Selection& package,
        const std::function<Result<LocalGatewaySnapshot>(const LocalGatewayState&)>& inspectState);
    // The state directory chain down to "local-tls" is private.
    Result<Done> requirePrerequisites() const;

    // The rules a launch's records are read by.
    static bool matches(const Journal::Intent& intent, const Selection& selection);
    static bool rotated(const Journal::OriginalInspection& original);
    // Equal in everything but the executable path, which changes when the child executes the
    // node runtime.
    static bool sameProcess(const ProcessSnapshot& a, const ProcessSnapshot& b);
    // No record of the launch is left unfinished but a credential rotation.
    static bool onlyRotationsPending(const Journal::OriginalInspection& original);
    // What was left unfinished is what a launch of which nothing runs may leave: a rotation, an
    // interrupted step record, and for a launch that never recorded a spawn attempt its admission
    // and custody. A retirement finishes them.
    static bool onlyEndedLaunchPending(const Journal::OriginalInspection& original);
    // The selection as a client was shown it beside `original`: after a confirmed credential
    // rotation, the running launch's own revision in place of the rotated one.
    static Selection presentedBeside(const Journal::OriginalInspection& original, const Selection& selection);
    // The recorded launch is this request's, admitted (perhaps only in part) for the selection
    // shown, and no spawn attempt of it was ever recorded.
    static bool interruptedBeforeSpawn(const Journal::OriginalInspection& original, const Request& request,
                                       const Selection& shown);

private:
    friend struct LocalGatewayLaunchOwnerTesting;
    using Custody = LocalGatewayLaunchCustody;

    // The turn and the journal.
    Journal journal() const;
    // The journal as it is, a missing root counting as missing. While another writes a record it
    // gives up the turn and looks again, up to `journalPatience`; then `busy`.
    Result<Journal::Inspection> inspectJournal();
    // Gives up the turn for `nanoseconds` on the owner's clock, or while `body` runs.
    void sleepOutsideTurn(std::uint64_t nanoseconds);
    bool withoutTurn(const std::function<bool()>& body);

    // The read side: the expected selection, the status of a recorded launch, a restart of the
    // computer since the launch was admitted, the agent's own identity and the private state chain.
    // The package as it is now and the selection a launch would run with it.
    Result<std::pair<Package::Selection, Selection>> selectionNow(const Package::Step& step) const;
    // The same as presentedBeside, beside the journal as it is.
    Result<Selection> presented(const Selection& selection);
    // The status of a recorded launch, and the live identity of an admitted child.
    std::pair<Status, std::optional<ProcessSnapshot>> launchStatus(Custody& custody,
                                                                   const Journal::OriginalInspection& original,
                                                                   const Selection& current,
                                                                   const Package::Selection& package);
    // The owner's current status: no launch, a retiring one, or the original's.
    Result<Status> currentStatus(Custody& custody, const Package::Step& step);
    RetirementAvailability retirementAvailability(const Custody& custody,
                                                  const Journal::OriginalInspection& original) const;
    bool bootChanged(const Journal::Intent& intent) const;
    // Nothing of the launch runs: the custody holds neither its child nor its descriptor copies,
    // the prepared child is not seen alive, no process of its session, group or tree remains, and
    // nobody holds its lifetime lock (which the gateway holds, but not what it starts).
    bool nothingOfLaunchRuns(const Custody& custody, const Journal::OriginalInspection& original) const;
    // The process at `process`'s pid still shows its identity.
    bool seenAlive(const ProcessSnapshot& process) const;
    // What the prepared child runs, by one read of its program, when it is the child the custody
    // holds for the launch: its pidfd names that very process until it is reaped, however /proc's
    // two reads of it disagree in mid-exec. Nothing for any other process.
    std::optional<std::string> ownChildProgram(const Custody& custody, const Uuid& operationID,
                                               const ProcessSnapshot& prepared) const;
    // A process of the prepared child's session, group or tree still runs.
    bool launchRemains(const Custody& custody, const Journal::OriginalInspection& original) const;
    // Ends what `launchRemains` finds, without the owner's turn; true once nothing is left.
    bool endLaunchRest(const Custody& custody, const Journal::OriginalInspection& original);
    // The agent that recorded the launch's spawn attempt no longer runs: what the launch left is
    // nobody's, as the service manager would have ended it with that agent.
    bool spawnedByGoneAgent(const Journal::OriginalInspection& original) const;
    // The agent is the package's helper program, running as the current user.
    Result<std::pair<ProcessSnapshot, LocalGatewayProcessObserver::SelfAudit>> selfIdentity(
        const Package::Selection& package) const;
    // The shared ".tessary" carries no access list that could let anyone else in.
    static Result<Done> verifySharedAncestorACL(int fd);

    // Initialize and inspect.
    Result<LocalGatewaySnapshot> initializeOnTurn(const Uuid& operationID, const StillAuthorized& stillAuthorized);
    Result<Status> inspectOnTurn(Custody& custody, const Package::Step& step);
    // A cold transfer in charge is `held`.
    Result<Done> requireNativeLaunch();
    Result<std::pair<Status, std::optional<ProcessSnapshot>>> inspectLaunch(Custody& custody,
                                                                            const Package::Step& step);
    std::pair<Status, std::optional<ProcessSnapshot>> inspectLaunchStatus(Custody& custody,
                                                                          const Journal::Inspection& inspection,
                                                                          const Selection& current,
                                                                          const Package::Selection& package);

    // Start.
    Result<Status> startOnTurn(Custody& custody, const Request& request, const StillAuthorized& stillAuthorized,
                               const Package::Step& step);
    // A launch that never recorded its spawn attempt: its admission and custody finished, nothing
    // spawned, so that it can be retired.
    Result<Done> finishUnspawned(const Journal::Intent& intent, const StillAuthorized& stillAuthorized);
    // The same for a start of a later boot, then resume's status, which offers the retirement.
    Result<Status> completeUnspawned(Custody& custody, const Request& request, const StillAuthorized& stillAuthorized,
                                     const Journal::Intent& intent, const Package::Step& step);
    // Admission under the lifecycle admission lock: the journal prepared, the intent admitted or
    // its admission replayed.
    Result<Journal::Admission> admitUnderLifecycleLock(const Journal& journal, const Journal::Intent& intent,
                                                       const StillAuthorized& stillAuthorized);
    // The launch's lifetime lock, made and its custody recorded, or taken again as recorded.
    Result<std::shared_ptr<LocalGatewayLifetimeLock>> heldLifetime(const Journal& journal,
                                                                   const Journal::Intent& intent);

    // Resume: waits up to resumeBudget for the child to prepare.
    Result<Status> resumeOnTurn(Custody& custody, const Request& request, const StillAuthorized& stillAuthorized,
                                const Package::Step& step);
    Result<std::optional<Status>> resumeAttempt(Custody& custody, const Request& request,
                                                const StillAuthorized& stillAuthorized,
                                                const Package::Selection& package, const Selection& current,
                                                std::uint64_t deadline, const Package::Step& step);
    // What start and resume check first: the caller's trust, no cold transfer in charge, then the
    // package and the selection a launch would run with it.
    Result<std::pair<Package::Selection, Selection>> openingChecks(const StillAuthorized& stillAuthorized,
                                                                   const Package::Step& step);
    // The package and the selection a launch would run are still `current`; `changed` otherwise.
    Result<Done> selectionUnchanged(const Selection& current, const Package::Step& step);

    // Stop. A stop that found the custody changed by another operation during its waits starts over.
    Result<StopOutcome> stopOnTurn(Custody& custody, const StopRequest& request,
                                   const StillAuthorized& stillAuthorized, const Package::Step& step);
    Result<Done> stopForLeavingOnTurn(Custody& custody);
    Result<StopOutcome> stopOnce(Custody& custody, const StopRequest& request, const StillAuthorized& stillAuthorized,
                                 bool& again, const Package::Step& step);
    // Ends the custody's running child of the original launch and records its exit.
    Result<Done> endOwnChild(Custody& custody, const Journal::OriginalInspection& original,
                             const StillAuthorized& stillAuthorized, bool& again);
    // Ends the launch of a gone agent; `notOwned` while that agent still runs.
    Result<Done> endOrphanedLaunch(const Custody& custody, const Journal::OriginalInspection& original);
    // Ends the running launch as a whole, as far as its prepared record names it; false when
    // something of it outlived the kill.
    bool endWholeLaunch(const Custody& custody, const Journal::OriginalInspection& original);
    Result<Done> terminate(const std::shared_ptr<LocalGatewayChildProcess>& process,
                           const StillAuthorized& stillAuthorized);

    // Retire: the request checked against the journal, the record of why the launch is over, then
    // the socket file removed, the operation archived and the custody's memory of it forgotten.
    Result<RetirementOutcome> retireOnTurn(Custody& custody, const RetirementRequest& request,
                                           const StillAuthorized& stillAuthorized, const Package::Step& step);
    // The retirement record, once nothing of the launch runs.
    Result<Journal::Retirement> authorizeRetirement(const Custody& custody, const RetirementRequest& request,
                                                    const Journal::Intent& intent,
                                                    const Journal::OriginalInspection& original,
                                                    const LocalGatewayLifetimeLock::Snapshot& lifetime,
                                                    const StillAuthorized& stillAuthorized, const Package::Step& step);
    // The socket file removed, the operation archived and forgotten, and the status after it.
    Result<RetirementOutcome> finishRetirement(Custody& custody, const Journal::Retirement& retirement,
                                               const Journal::Intent& intent, const StillAuthorized& stillAuthorized,
                                               const Package::Step& step);

    // The child's end. The custody keeps the spawned child, and a watcher records its end.
    void keepSpawned(Custody& custody, const Journal::Intent& intent,
                     std::shared_ptr<LocalGatewayChildProcess> process);
    void watchChild(Custody& custody, const Journal::Intent& intent, std::shared_ptr<LocalGatewayChildProcess> process);
    // The child's end as its watcher sees it, in the owner's turn.
    void observeTermination(Custody& custody, const Journal::Intent& intent);
    // What follows the end of the held child of `intent`'s launch: the screen-control demand
    // given back, the copies closed, the exit written unless it was, and what the child left
    // ended; `held` while the child has not exited or something of the launch remains.
    // `answering` is the launch as the operation that ended the child read it: the first step
    // that fails answers for it. Without one the child's watcher saw the gateway end on its own
    // and nobody answers: an exit it cannot write is remembered, an exit an operation wrote
    // leaves the rest to that operation, and the launch is read afresh.
    Result<Done> childEnded(Custody& custody, const Journal::Intent& intent,
                            const Journal::OriginalInspection* answering);
    // Writes the custody's child's exit to the journal.
    Result<Done> recordActualExit(Custody& custody, const Journal::Intent& intent);

    LocalGatewayState state_;
    Dependencies dependencies_;
    std::mutex turn_;
    Custody custody_;
    // Last: stopped and joined first when the owner goes, before the custody they write to.
    std::vector<std::jthread> watchers_;
};

std::string_view failureName(LocalGatewayLaunchOwner::Failure failure);
// The protocol's own name, so that every kind of owner error has a name the same way.
inline std::string_view failureName(CompanionFailure failure) { return wireName(failure); }

// What a client is told of an owner operation's error: a companion failure as it is, the owner's
// refusals by their protocol names, everything else "unavailable".
CompanionFailure companionFailure(const LocalGatewayLaunchOwner::Error& error);

// Whether `error` is the journal's lock held by another, for one write.
bool journalBusy(const LocalGatewayLaunchOwner::Error& error);

} // namespace pelorin
