// The owner-token rotation against the gateway package double: a published installation, a
// journal whose running launch is ready, and a real node process serving the state directory's
// socket, as the fixture's unprivileged user. The rotation is the live one with its live
// dependencies (admission lock, installation chain, the process's token store); only the
// readiness's process checks are the readiness world's stand-ins. The double's faults file makes
// its rotation go wrong; what counts is what the token file, the journal and the chain show.

#include "InstallationWorld.h"
#include "JournalFixture.h"
#include "JournalTree.h"
#include "ReadinessWorld.h"

#include "companion/agent/CompanionConnection.h"
#include "companion/agent/LocalGatewayLaunchJournalRotation.h"
#include "companion/agent/LocalGatewaySocketBinding.h"
#include "companion/agent/LocalGatewayUnixHTTP.h"
#include "companion/agent/LocalOwnerRotation.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace pelorin {
namespace owner_rotation_test {

using test::JournalFixture;
using test::makeFile;
using test::makeFolder;
using Rotation = LocalOwnerRotation;
using Journal = LocalGatewayLaunchJournal;

const std::string doubleSource = std::string(PELORIN_PACKAGE_DOUBLE) + "/gateway/dist/index.js";
const std::string ownerRoutes = std::string(PELORIN_GATEWAY_DOUBLE) + "/local-owner-routes.js";

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// A home short enough for the socket address, below root-owned folders only: the journal walks
// from "/" and takes no link or shared sticky folder on the way.
class RunHome {
public:
    RunHome()
    {
        char pattern[] = "/run/pelorin-or-XXXXXX";
        if (!::mkdtemp(pattern))
            throw std::runtime_error("cannot make a folder in /run");
        top_ = pattern;
        ::chmod(top_.c_str(), 0755);
        home_ = top_ + "/h";
        makeFolder(home_);
        ::lchown(home_.c_str(), JournalFixture::droppedUser, JournalFixture::droppedGroup);
    }
    ~RunHome()
    {
        std::error_code ignored;
        std::filesystem::remove_all(top_, ignored);
    }
    const std::string& home() const { return home_; }

private:
    std::string top_;
    std::string home_;
};

// The double serving the socket of an existing state directory.
class Gateway {
public:
    // `listener`: an already listening socket at the state directory's path, or -1 to bind one.
    Gateway(const std::string& home, const std::string& faults, int listener = -1) : vantra_(home + "/.tessary/vantra")
    {
        setFaults(faults);
        const std::string dist = home + "/dist";
        makeFolder(dist, 0755);
        makeFile(dist + "/index.js", 0644, slurp(doubleSource));
        makeFile(dist + "/local-owner-routes.js", 0644, slurp(ownerRoutes));

        if (listener < 0)
            listener = bindSocket(vantra_ + "/local-gateway.sock");
        const int lock = ::open((vantra_ + "/session-runtime/host-id").c_str(), O_RDONLY | O_CLOEXEC);
        std::vector<std::string> environment = {
            "VANTRA_LOCAL_STATE_DIRECTORY=" + vantra_, "VANTRA_LOCAL_OWNER_FD=3",
            "VANTRA_LOCAL_TLS_PORT=" + std::to_string(freePort()), "VANTRA_LOCAL_LAUNCH_BINDING={}",
            "PATH=/usr/bin:/bin"};
        std::vector<char*> envp;
        for (auto& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        const std::string script = dist + "/index.js";
        node_ = ::fork();
        if (node_ == 0) {
            const int socketCopy = ::fcntl(listener, F_DUPFD_CLOEXEC, 10);
            const int lockCopy = ::fcntl(lock, F_DUPFD_CLOEXEC, 10);
            if (socketCopy < 0 || lockCopy < 0 || ::dup2(socketCopy, 3) < 0 || ::dup2(lockCopy, 4) < 0)
                ::_exit(126);
            ::execle("/usr/bin/node", "node", script.c_str(), static_cast<char*>(nullptr), envp.data());
            ::_exit(127);
        }
        ::close(listener);
        ::close(lock);
        waitUntilServing();
    }
    ~Gateway()
    {
        ::kill(node_, SIGKILL);
        ::waitpid(node_, nullptr, 0);
    }

    // The double reads its faults on every request.
    void setFaults(const std::string& faults) const
    {
        const std::string path = vantra_ + "/package-double-faults.json";
        std::filesystem::remove(path);
        if (!faults.empty())
            makeFile(path, 0600, faults);
    }

    // How many rotation requests reached the double.
    std::size_t rotations() const
    {
        return occurrences(slurp(vantra_ + "/package-double-requests.log"), "POST /v1/setup/owner-credential/rotate");
    }

private:
    static int bindSocket(const std::string& path)
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path)
            throw std::runtime_error("socket path too long: " + path);
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0
            || ::chmod(path.c_str(), 0600) != 0)
            throw std::runtime_error("cannot bind " + path);
        return fd;
    }

    static int freePort()
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("no free port");
        ::close(fd);
        return ntohs(address.sin_port);
    }

    // Once an unauthenticated request is answered, the socket is served.
    void waitUntilServing() const
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        (vantra_ + "/local-gateway.sock").copy(address.sun_path, sizeof address.sun_path - 1);
        const std::string probe = "GET /v1/probe HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::write(fd, probe.data(), probe.size()) != static_cast<ssize_t>(probe.size()))
            throw std::runtime_error("cannot probe the double");
        std::string answer;
        char buffer[512];
        for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
            answer.append(buffer, static_cast<std::size_t>(got));
        ::close(fd);
        if (answer.rfind("HTTP/1.1 401", 0) != 0)
            throw std::runtime_error("the double did not start");
    }

    std::string vantra_;
    pid_t node_ = -1;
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

    std::string token() const { return slurp(paths.token()); }
    std::size_t links() const { return occurrences(slurp(paths.chain()), "\"rotationID\""); }
    std::size_t records(const std::string& suffix) const
    {
        std::size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(readiness.operation)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("credential-rotation.", 0) == 0 && name.size() >= suffix.size()
                && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                ++count;
        }
        return count;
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

std::string outcomeName(const Rotation::Result<Rotation::Outcome>& outcome)
{
    return outcome ? "ok" : test::errorName(outcome.error());
}

// Every line of `body`'s report, as the fixture's user in a fresh world.
template <class Body>
std::string inWorld(const std::string& faults, Body body)
{
    JournalFixture fixture;
    RunHome home;
    const auto outcome = fixture.run([&] {
        World world(fixture, home.home(), faults);
        return body(world);
    });
    return outcome.returned() ? outcome.output : "child ended " + std::to_string(outcome.status) + outcome.output;
}

const Uuid first = *Uuid::parse("5A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");

std::string trimmed(std::string text)
{
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

TEST(OwnerRotationTest, CommitsOnlyWhatTheTokenFileShows)
{
    struct Case {
        const char* label;
        std::string faults;
        std::string expected;  // outcome, then posts, token changed, links, started, confirmed
    };
    const Case cases[] = {
        {"the gateway rewrites and answers 200", "", "ok posts:1 changed:1 links:1 started:1 confirmed:1"},
        {"the gateway rewrites and answers 500", R"({"rotation":"failAfterRewrite"})",
         "ok posts:1 changed:1 links:1 started:1 confirmed:1"},
        {"the gateway answers 200 without the rewrite", R"({"rotation":"answerWithoutRewrite"})",
         "gatewayUnverified posts:1 changed:0 links:0 started:1 confirmed:0"},
        {"the gateway writes another token", R"({"rotation":"rewriteOther"})",
         "localStateChanged posts:1 changed:1 links:0 started:1 confirmed:0"},
    };
    for (const auto& c : cases) {
        const auto report = inWorld(c.faults, [&](World& w) {
            const std::string before = w.token();
            const auto outcome = w.rotate(first);
            std::string line = outcomeName(outcome) + " posts:" + std::to_string(w.gateway->rotations())
                + " changed:" + std::to_string(w.token() != before) + " links:" + std::to_string(w.links())
                + " started:" + std::to_string(w.records(".pending.json"))
                + " confirmed:" + std::to_string(w.records(".json") - w.records(".pending.json"));
            if (outcome) {
                // The reported revision is the directory's, and the new token is the started one's.
                const auto snapshot = w.readiness.state.inspect();
                if (!snapshot || outcome->revision != snapshot->revision || outcome->rotationID != first
                    || outcome->hostID != test::sampleHost
                    || Rotation::digest(trimmed(w.token())) != w.startedDigest(1))
                    line += " (outcome differs)";
            }
            return line;
        });
        EXPECT_EQ(report, c.expected) << c.label;
    }
}

// After a 200 without the rewrite, the same rotation id presents the very token it started with,
// and once committed a replay changes nothing and reaches no gateway.
TEST(OwnerRotationTest, RetriesPresentTheStartedTokenAndReplaysChangeNothing)
{
    const auto report = inWorld(R"({"rotation":"answerWithoutRewrite"})", [](World& w) {
        std::string out = outcomeName(w.rotate(first));
        const std::string expected = w.lastExpected;
        w.gateway->setFaults("");
        const auto committed = w.rotate(first, expected);
        out += " " + outcomeName(committed);
        out += Rotation::digest(trimmed(w.token())) == w.startedDigest(1) ? " same-token" : " other-token";
        const std::string token = w.token();
        const auto replayed = w.rotate(first, expected);
        out += " " + outcomeName(replayed);
        out += committed && replayed && *committed == *replayed ? " same-outcome" : " other-outcome";
        // The same id with the revision it produced is another request, not this rotation.
        out += " " + outcomeName(w.rotate(first, committed ? committed->revision : expected));
        out += " posts:" + std::to_string(w.gateway->rotations()) + " changed:" + std::to_string(w.token() != token)
            + " links:" + std::to_string(w.links()) + " started:" + std::to_string(w.records(".pending.json"));
        return out;
    });
    EXPECT_EQ(report, "gatewayUnverified ok same-token ok same-outcome localStateChanged posts:2 changed:0 links:1 started:1");
}

// A rotation only started blocks another id; sixteen commit, the seventeenth is refused.
TEST(OwnerRotationTest, AllowsSixteenRotationsPerLaunch)
{
    const auto report = inWorld("", [](World& w) {
        std::string out;
        for (int n = 1; n <= 17; ++n) {
            Uuid id = first;
            const auto text = first.upperText();
            id = *Uuid::parse(text.substr(0, 34) + (n < 10 ? "0" : "") + std::to_string(n));
            const auto outcome = w.rotate(id);
            if (!outcome || n > 15)
                out += std::to_string(n) + ":" + outcomeName(outcome) + " ";
        }
        out += "links:" + std::to_string(w.links()) + " posts:" + std::to_string(w.gateway->rotations());
        return out;
    });
    EXPECT_EQ(report, "16:ok 17:rotationLimit links:16 posts:16");
}

TEST(OwnerRotationTest, AnUnfinishedRotationBlocksAnother)
{
    const auto report = inWorld(R"({"rotation":"answerWithoutRewrite"})", [](World& w) {
        std::string out = outcomeName(w.rotate(first));
        out += " " + outcomeName(w.rotate(*Uuid::parse("5A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3CFF")));
        out += " posts:" + std::to_string(w.gateway->rotations());
        return out;
    });
    EXPECT_EQ(report, "gatewayUnverified responseUnconfirmed posts:1");
}

TEST(OwnerRotationTest, GeneratesDistinctLowerCaseTokens)
{
    const auto one = Rotation::generate();
    const auto two = Rotation::generate();
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one->size(), 64u);
    EXPECT_EQ(one->find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(*one, *two);
    EXPECT_EQ(Rotation::digest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Refusals before the start is journaled leave no record, no request and no token in memory.
TEST(OwnerRotationTest, NothingIsStartedWhenTheStartIsRefused)
{
    using Edit = std::function<void(Rotation::Dependencies&)>;
    struct Case {
        const char* label;
        Edit edit;
        std::string expected;
    };
    const auto fails = [](CompanionFailure failure) {
        return [failure] { return Rotation::Result<Rotation::Done>(Unexpected{Rotation::Error{failure}}); };
    };
    const Case cases[] = {
        {"a new token equal to the current one",
         [](Rotation::Dependencies& d) { d.generate = [] { return Rotation::Result<std::string>(test::tokenOf('7')); }; },
         "unavailable started:0 posts:0 held:0"},
        {"a malformed new token",
         [](Rotation::Dependencies& d) { d.generate = [] { return Rotation::Result<std::string>(test::tokenOf('G')); }; },
         "unavailable started:0 posts:0 held:0"},
        {"a transfer pending",
         [&](Rotation::Dependencies& d) { d.requireNoPendingTransfer = fails(CompanionFailure::responseUnconfirmed); },
         "responseUnconfirmed started:0 posts:0 held:0"},
        {"a chain that does not end at the token",
         [&](Rotation::Dependencies& d) { d.requireRotationSupport = fails(CompanionFailure::rotationUnsupported); },
         "rotationUnsupported started:0 posts:0 held:0"},
        {"the admission lock held elsewhere",
         [](Rotation::Dependencies& d) {
             d.exclusive = [](const std::function<Rotation::Result<Rotation::Done>()>&) {
                 return Rotation::Result<Rotation::Done>(Unexpected{Rotation::Error{CompanionFailure::unavailable}});
             };
         },
         "unavailable started:0 posts:0 held:0"},
    };
    for (const auto& c : cases) {
        const auto report = inWorld("", [&](World& w) {
            const auto outcome = w.rotate(first, std::nullopt, c.edit);
            auto& values = Rotation::CommittedValues::shared();
            std::size_t held = 0;
            {
                const std::lock_guard guard(values.lock);
                held = values.values.count(first);
            }
            return outcomeName(outcome) + " started:" + std::to_string(w.records(".pending.json"))
                + " posts:" + std::to_string(w.gateway->rotations()) + " held:" + std::to_string(held);
        });
        EXPECT_EQ(report, c.expected) << c.label;
    }
}

struct Peer final : CompanionPeerLink {
    bool acceptsPeer() override { return true; }
};

// The desk's request through a connection holding the agent's own rotation, as the listener
// gives it: the reply, and what the double, the token file and the chain show.
TEST(OwnerRotationTest, TheConnectionAnswersWithTheCommittedRotation)
{
    if (!JournalFixture::privileged())
        GTEST_SKIP() << "needs root to make a home below root-owned folders";
    struct Case {
        const char* label;
        std::string faults;
        std::string expected;
    };
    const Case cases[] = {
        {"a gateway that rewrites", "", "committed posts:1 links:1"},
        {"a 500 after the rewrite", R"({"rotation":"failAfterRewrite"})", "committed posts:1 links:1"},
        {"a 200 without the rewrite", R"({"rotation":"answerWithoutRewrite"})", "gatewayUnverified posts:1 links:0"},
    };
    for (const auto& c : cases) {
        const auto report = inWorld(c.faults, [&](World& w) {
            const auto snapshot = w.readiness.state.inspect();
            if (!snapshot)
                return std::string("no snapshot");
            const auto peer = std::make_shared<Peer>();
            std::deque<std::function<void()>> tasks;
            LocalOwnerCredentials credentials;
            credentials.perform = &LocalOwnerRotation::perform;
            credentials.rotationDependencies = &LocalOwnerRotation::Dependencies::live;
            credentials.readiness = w.readiness.dependencies();
            const auto connection = CompanionConnection::make(
                peer, CompanionConnection::Context{w.readiness.state, {},
                                             [&](std::function<void()> task) { tasks.push_back(std::move(task)); },
                                             std::move(credentials)});
            const CompanionRotationRequest request{2, first, test::sampleHost, snapshot->revision};
            std::vector<std::string> replies;
            connection->rotateOwnerCredential(request.write().value(),
                                              [&](std::string document) { replies.push_back(std::move(document)); });
            while (!tasks.empty()) {
                auto task = std::move(tasks.front());
                tasks.pop_front();
                task();
            }
            if (replies.size() != 1)
                return "replies: " + std::to_string(replies.size());
            const auto status = CompanionRotationReply::decode(replies.front());
            std::string name = status ? "committed" : std::string(wireName(status.error()));
            if (status) {
                const auto now = w.readiness.state.inspect();
                if (!now || status->revision != now->revision || status->rotationID != first)
                    name += " (status differs)";
            }
            return name + " posts:" + std::to_string(w.gateway->rotations()) + " links:" + std::to_string(w.links());
        });
        EXPECT_EQ(report, c.expected) << c.label;
    }
}

} // namespace owner_rotation_test
} // namespace pelorin
