#pragma once

// The owner-token rotation against the gateway package double: a published installation, a
// journal whose running launch is ready, and a real node process serving the state directory's
// socket, as the fixture's unprivileged user. The rotation is the live one with its live
// dependencies (admission lock, installation chain, the process's token store); only the
// readiness's process checks are the readiness world's stand-ins. The double's faults file makes
// its rotation go wrong; what counts is what the token file, the journal and the chain show.

#include "InstallationWorld.h"
#include "JournalFixture.h"
#include "JournalTree.h"
#include "PackageDoubleGateway.h"
#include "QueuedDesk.h"
#include "ReadinessWorld.h"
#include "RunHome.h"

#include "companion/agent/CompanionConnection.h"
#include "companion/agent/LocalGatewayLaunchJournalRotation.h"
#include "companion/agent/LocalGatewaySocketBinding.h"
#include "companion/agent/LocalGatewayUnixHTTP.h"
#include "companion/agent/LocalOwnerAuthorization.h"
#include "companion/agent/LocalOwnerRotation.h"
#include "companion/protocol/CompanionRotation.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace pelorin::test::rotation_world {

using Rotation = LocalOwnerRotation;
using Journal = LocalGatewayLaunchJournal;

inline std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// The double serving the socket of an existing state directory.
class Gateway : public PackageDoubleGateway {
public:
    using PackageDoubleGateway::PackageDoubleGateway;

    // How many rotation requests reached the double.
    std::size_t rotations() const { return occurrences(requestLog(), "POST /v1/setup/owner-credential/rotate"); }
};

// A published installation with a ready launch of the agent and the double on its socket.
struct World {
    World(const JournalFixture& fixture, const std::string& home, const std::string& faults)
        : readiness(fixture), paths{home}
    {
        // The readiness world's node and journal, moved onto the short home.
        readiness.home = home;
        readiness.vantra = paths.root();
        readiness.state = LocalGatewayState{home};
        test::publishInstallation(paths, test::tokenOf('7'));
        // The launch's socket is a real binding, so that a client holding to it reaches the double;
        // the agent binds it under its own umask.
        ::umask(077);
        auto binding = LocalGatewaySocketBinding::create(readiness.state);
        if (!binding)
            throw std::runtime_error("cannot bind the gateway socket: " + std::string(wireName(binding.error())));
        const auto socket = (*binding)->snapshot();
        readiness.layOut("APGR", [&](test::SampleLaunch& l) {
            l.intent.hostID = test::sampleHost;
            l.spawnAttempt.socket = socket;
        });
        int listener = -1;
        (void)(*binding)->withDescriptorForSpawn([&](int fd) -> LocalGatewaySocketBinding::Result<int> {
            listener = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
            return listener;
        });
        if (listener < 0)
            throw std::runtime_error("no listening descriptor");
        (*binding)->close();
        gateway = std::make_unique<Gateway>(home, faults, listener);
    }

    // The rotation as the handler builds it for one request.
    // The desk's request names the revision it last saw; a retry repeats the request as it was.
    Rotation::Result<Rotation::Outcome> rotate(const Uuid& rotationID, std::optional<std::string> expected = {},
                                               const std::function<void(Rotation::Dependencies&)>& edit = {})
    {
        auto captured = readiness.captureForRotation();
        if (!captured)
            return Unexpected{captured.error()};
        const auto stillAuthorized = [] { return true; };
        LocalGatewayUnixHTTP::Configuration http;
        http.state = readiness.state;
        http.timeout = 8;
        http.validateAdmission = [] { return checkPassed(); };
        const auto client = std::make_shared<const LocalGatewayUnixHTTP>(std::move(http));
        Rotation rotation{readiness.state, std::move(*captured), {}, {},
                          Rotation::Dependencies::live(readiness.state, stillAuthorized)};
        rotation.rotate = [client](std::string_view presented, std::string_view replacement) -> Rotation::Result<Rotation::Done> {
            const auto body = client->rotateOwnerCredential(presented, replacement).get();
            if (!body)
                return Unexpected{Rotation::Error{body.error()}};
            return Rotation::Done{};
        };
        rotation.validateAdmission = [] { return Rotation::Result<Rotation::Done>(Rotation::Done{}); };
        if (edit)
            edit(rotation.dependencies);
        const auto snapshot = readiness.state.inspect();
        if (!snapshot)
            return Unexpected{Rotation::Error{snapshot.error()}};
        const auto journal = Journal(readiness.state).inspect();
        const auto* original = journal ? journal->original() : nullptr;
        if (!expected)
            expected = original ? original->effectiveRevision() : snapshot->revision;
        lastExpected = *expected;
        return Rotation::perform(rotation, CompanionRotationRequest{2, rotationID, test::sampleHost, *expected},
                                 stillAuthorized);
    }

    // The request of a desk that last saw `expected` (by default, the launch's revision now).
    CompanionRotationRequest request(const Uuid& rotationID, std::optional<std::string> expected = {}) const
    {
        if (!expected) {
            const auto journal = Journal(readiness.state).inspect();
            const auto* original = journal ? journal->original() : nullptr;
            expected = original ? original->effectiveRevision() : readiness.state.inspect().value().revision;
        }
        return {2, rotationID, test::sampleHost, *expected};
    }

    // The agent's own owner credentials, as its listener hands them to a connection.
    static LocalOwnerCredentials liveCredentials()
    {
        return {&LocalOwnerAuthorization::authorize, &Rotation::perform, &Rotation::recover,
                &Rotation::Dependencies::live, &Rotation::Recovery::live, std::nullopt};
    }

    // The desk's request through a connection holding `credentials` (the readiness's process
    // checks are the world's): "committed" for a status of the state directory's revision now,
    // else the failure's name.
    std::string ask(const CompanionRotationRequest& request, LocalOwnerCredentials credentials)
    {
        credentials.readiness = readiness.dependencies();
        QueuedDesk desk(readiness.state, std::move(credentials));
        desk.connection->rotateOwnerCredential(request.write().value(), desk.record());
        desk.runAll();
        const std::vector<std::string>& replies = desk.replies;
        if (replies.size() != 1)
            return "replies: " + std::to_string(replies.size());
        const auto status = CompanionRotationReply::decode(replies.front());
        if (!status)
            return std::string(wireName(status.error()));
        const auto now = readiness.state.inspect();
        if (!now || status->revision != now->revision || status->rotationID != request.rotationID
            || status->hostID != request.expectedHostID)
            return "committed (status differs)";
        return "committed";
    }

    // The launch's child exit, as the owner records it once the gateway has ended.
    void recordChildExit()
    {
        if (!Journal(readiness.state).recordChildExit(readiness.launch.childExit, readiness.launch.intent))
            throw std::runtime_error("cannot record the child exit");
    }

    // The launch retired and archived: the journal holds no launch.
    void retireLaunch()
    {
        std::filesystem::remove_all(readiness.operation);
        std::filesystem::remove(readiness.root + "/active.json");
    }

    std::string token() const { return slurp(paths.token()); }
    std::size_t links() const { return occurrences(slurp(paths.chain()), "\"rotationID\""); }
    std::size_t records(const std::string& suffix) const
    {
        std::size_t count = 0;
        if (!std::filesystem::exists(readiness.operation))
            return 0;
        for (const auto& entry : std::filesystem::directory_iterator(readiness.operation)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("credential-rotation.", 0) == 0 && name.size() >= suffix.size()
                && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                ++count;
        }
        return count;
    }
    std::size_t started() const { return records(".pending.json"); }
    std::size_t confirmed() const { return records(".json") - records(".pending.json"); }
    // Whether the process still holds a token for this rotation.
    static bool held(const Uuid& rotationID)
    {
        auto& values = Rotation::CommittedValues::shared();
        const std::lock_guard guard(values.lock);
        return values.values.contains(rotationID);
    }
    // The started record of sequence n's token digest.
    std::string startedDigest(int sequence) const
    {
        const auto record = Journal::decode<Journal::CredentialRotation>(
            slurp(readiness.operation + "/" + Journal::CredentialRotation::startedName(sequence)));
        return record ? record->tokenSHA256 : "<none>";
    }

    test::ReadinessWorld readiness;
    test::InstallationPaths paths;
    std::unique_ptr<Gateway> gateway;
    std::string lastExpected;
};

inline std::string outcomeName(const Rotation::Result<Rotation::Outcome>& outcome)
{
    return outcome ? "ok" : test::errorName(outcome.error());
}

// Every line of `body`'s report, as the fixture's user in a fresh world.
template <class Body>
std::string inWorld(const std::string& faults, Body body)
{
    JournalFixture fixture;
    RunHome home("or");
    const auto outcome = fixture.run([&] {
        World world(fixture, home.home(), faults);
        return body(world);
    });
    return outcome.returned() ? outcome.output : "child ended " + std::to_string(outcome.status) + outcome.output;
}

inline const Uuid first = *Uuid::parse("5A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");

inline std::string trimmed(std::string text)
{
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

} // namespace pelorin::test::rotation_world
