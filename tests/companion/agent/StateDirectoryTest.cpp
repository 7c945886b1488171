#include "companion/agent/LocalGatewayState.h"

#include "JournalFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using test::JournalFixture;

const std::string hostID = "5d1c8f2e-3b4a-4c6d-9e8f-0a1b2c3d4e5f";
const std::string token = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

void writeFile(const fs::path& path, const std::string& content, mode_t mode = 0600)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    ::chmod(path.c_str(), mode);
}

// A complete installation below the fixture's home, owned by the fixture's user.
struct Installation {
    std::string hostFile = hostID + "\n";
    std::string tokenFile = token + "\n";
};

void install(const JournalFixture& fixture, const Installation& files = {})
{
    const fs::path state = fs::path(fixture.home()) / ".tessary" / "vantra";
    fs::create_directories(state / "session-runtime");
    for (const auto& dir : {state.parent_path(), state, state / "session-runtime"})
        ::chmod(dir.c_str(), 0700);
    writeFile(state / "session-runtime" / "host-id", files.hostFile);
    writeFile(state / "token", files.tokenFile);
    fixture.giveBack();
}

template <class T>
std::string outcome(const Expected<T, CompanionFailure>& result)
{
    if (result)
        return "ok";
    std::ostringstream out;
    out << result.error();
    return out.str();
}

TEST(StateDirectory, InspectTable)
{
    struct Case {
        const char* name;
        Installation files;
        std::function<void(const JournalFixture&, const fs::path& state)> change;
        std::string expected;
    };
    const auto none = [](const JournalFixture&, const fs::path&) {};
    const std::vector<Case> cases = {
        {"canonical id and a token with a line feed", {}, none, "ok"},
        {"id surrounded by spaces", {"  " + hostID + " \n", token}, none, "ok"},
        {"token of 64 bytes exactly", {hostID, token}, none, "ok"},
        {"id with an upper-case digit", {"5D1c8f2e-3b4a-4c6d-9e8f-0a1b2c3d4e5f\n", token}, none, "unsafeLocalState"},
        {"id not a UUID", {"not-a-host\n", token}, none, "unsafeLocalState"},
        {"id not UTF-8", {hostID + "\xff", token}, none, "unsafeLocalState"},
        {"id file of 129 bytes, mostly space", {hostID + std::string(129 - hostID.size(), ' '), token}, none, "unsafeLocalState"},
        {"token file of 63 bytes", {hostID, token.substr(1)}, none, "unsafeLocalState"},
        {"no .tessary", {}, [](auto&, const fs::path& s) { fs::remove_all(s.parent_path()); }, "setupMissing"},
        {"no vantra", {}, [](auto&, const fs::path& s) { fs::remove_all(s); }, "setupMissing"},
        {"no session-runtime", {}, [](auto&, const fs::path& s) { fs::remove_all(s / "session-runtime"); }, "setupMissing"},
        {"no host-id", {}, [](auto&, const fs::path& s) { fs::remove(s / "session-runtime" / "host-id"); }, "setupMissing"},
        {"no token", {}, [](auto&, const fs::path& s) { fs::remove(s / "token"); }, "setupMissing"},
        {".tessary a link to a good folder", {},
         [](auto& f, const fs::path& s) {
             const fs::path real = fs::path(f.home()) / "elsewhere";
             fs::rename(s.parent_path(), real);
             fs::create_directory_symlink(real, s.parent_path());
             f.giveBack();
         },
         "unsafeLocalState"},
        {"token readable by the group", {}, [](auto&, const fs::path& s) { ::chmod((s / "token").c_str(), 0640); }, "unsafeLocalState"},
        {"host-id with a second link", {},
         [](auto&, const fs::path& s) { fs::create_hard_link(s / "session-runtime" / "host-id", s / "copy"); },
         "unsafeLocalState"},
        {"token of another user", {},
         [](auto& f, const fs::path& s) {
             if (!JournalFixture::privileged())
                 ::chmod((s / "token").c_str(), 0604);  // still refused, by its mode
             f.chown((s / "token").string(), JournalFixture::strangerUser);
         },
         "unsafeLocalState"},
        {"token a folder", {},
         [](auto&, const fs::path& s) {
             fs::remove(s / "token");
             fs::create_directory(s / "token");
             ::chmod((s / "token").c_str(), 0700);
         },
         "unsafeLocalState"},
        {"home writable by the group", {}, [](auto& f, const fs::path&) { ::chmod(f.home().c_str(), 0770); }, "unsafeLocalState"},
        {"state folder writable by others", {}, [](auto&, const fs::path& s) { ::chmod(s.c_str(), 0702); }, "unsafeLocalState"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JournalFixture fixture;
        install(fixture, c.files);
        c.change(fixture, fs::path(fixture.home()) / ".tessary" / "vantra");
        const auto result = fixture.run([&] {
            const auto snapshot = fixture.state().inspect();
            return outcome(snapshot) + (snapshot ? " " + snapshot->hostID : "");
        });
        ASSERT_TRUE(result.returned()) << result.status;
        EXPECT_EQ(result.output, c.expected == "ok" ? "ok " + hostID : c.expected);
    }
}

TEST(StateDirectory, RevisionFollowsTheFilesAndGuardsTheCredential)
{
    JournalFixture fixture;
    install(fixture);
    const auto result = fixture.run([&] {
        const auto state = fixture.state();
        std::ostringstream out;
        const auto first = state.inspect();
        const auto second = state.inspect();
        if (!first || !second)
            return std::string("inspect failed");
        out << (*first == *second) << ' ' << first->revision.size() << ' ' << outcome(state.credential(*first));
        const auto read = state.credential(*first);
        out << ' ' << (read && *read == token);

        // The same token written anew by replacement: another revision.
        const fs::path tokenPath = fs::path(fixture.home()) / ".tessary/vantra/token";
        writeFile(tokenPath.string() + ".new", token + "\n");
        fs::rename(tokenPath.string() + ".new", tokenPath);
        const auto third = state.inspect();
        out << ' ' << (third && third->revision != first->revision) << ' ' << outcome(state.credential(*first));
        const auto current = state.credential(*third);
        out << ' ' << (current && *current == token);

        // A credential that is not 64 lower-case hexadecimal digits.
        writeFile(tokenPath, std::string(64, 'G'));
        const auto fourth = state.inspect();
        out << ' ' << outcome(fourth) << ' ' << (fourth ? outcome(state.credential(*fourth)) : "-");
        LocalGatewaySnapshot other = *fourth;
        other.hostID = "00000000-0000-0000-0000-000000000000";
        out << ' ' << outcome(state.credential(other));
        return out.str();
    });
    ASSERT_TRUE(result.returned()) << result.status;
    EXPECT_EQ(result.output, "1 64 ok 1 1 localStateChanged 1 ok unsafeLocalState localStateChanged");
}

TEST(StateDirectory, DirectoryWalkServesOtherFiles)
{
    JournalFixture fixture;
    install(fixture);
    const auto result = fixture.run([&] {
        const auto state = fixture.state();
        std::ostringstream out;
        const auto dir = state.directory({".tessary", "vantra"});
        out << outcome(dir) << ' ' << outcome(state.directory({".tessary", "missing"})) << ' '
            << outcome(state.file({}, true, 10)) << ' '
            << outcome(state.file({".tessary", "vantra", "token"}, false, 64));  // 65 bytes
        const auto value = state.file({".tessary", "vantra", "token"}, false, 128);
        out << ' ' << (value && !value->data && value->size == 65);
        return out.str();
    });
    ASSERT_TRUE(result.returned()) << result.status;
    EXPECT_EQ(result.output, "ok setupMissing unsafeLocalState unsafeLocalState 1");
}

} // namespace
} // namespace pelorin
