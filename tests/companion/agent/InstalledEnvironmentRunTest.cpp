// The desk and the agent, laid out as cmake --install lays them out, given code to load through
// the environment: the image that loaded it never reaches its end, as each starts again without
// it; the same programs run from the build tree keep their environment.

#include "tests/base/RunStage.h"

#include "base/UniqueFd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace pelorin {
namespace {

namespace fs = std::filesystem;

// The marks the load marker left, one word a line.
std::vector<std::string> marks(const fs::path& path)
{
    std::ifstream in(path);
    std::vector<std::string> words;
    for (std::string line; std::getline(in, line);)
        words.push_back(line);
    return words;
}

// Runs `program` with `arguments` and `variable` set to `library`, its marker file named, and
// waits for its end, for at most a minute; false when it did not end in time (it is killed).
bool runWith(const fs::path& program, const std::vector<std::string>& arguments, const std::string& variable,
             const fs::path& markerFile, const fs::path& library = PELORIN_LOAD_MARKER)
{
    std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "HOME=" + markerFile.parent_path().string(),
                                            "PELORIN_LOAD_MARKER=" + markerFile.string()};
    if (!variable.empty())
        environment.push_back(variable + "=" + library.string());
    std::vector<std::string> words = {program.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv, envp;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        const int quiet = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        ::dup2(quiet, 0);
        ::dup2(quiet, 1);
        ::dup2(quiet, 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    const UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, child, 0)));
    pollfd ended{pidfd.get(), POLLIN, 0};
    const bool inTime = pidfd && ::poll(&ended, 1, 60'000) == 1;
    if (!inTime)
        ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    return inTime;
}

struct Program {
    const char* name;
    fs::path built;
    std::vector<std::string> arguments;  // ones with which it ends by itself at once
};

class InstalledEnvironmentRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        bin_ = fs::path(stage_.path()) / "pelorin-desk" / "bin";
        fs::create_directories(bin_);
        std::ofstream(bin_ / "release-manifest.json") << R"({"programs":{},"schema":1})";
    }

    // A copy in the install's bin/, as cmake --install puts it there.
    fs::path install(const Program& program)
    {
        const fs::path installed = bin_ / program.name;
        fs::copy_file(program.built, installed, fs::copy_options::overwrite_existing);
        fs::permissions(installed, fs::perms(0755));
        return installed;
    }

    fs::path marker(const std::string& name) const { return fs::path(stage_.path()) / (name + ".marks"); }

    test::RunStage stage_{"environment"};
    fs::path bin_;
};

std::vector<Program> programs()
{
    std::vector<Program> list = {{"PelorinCompanionAgent", PELORIN_COMPANION_AGENT, {"--no-such-mode"}}};
#ifdef PELORIN_DESK_PROGRAM
    // Without a display the desk says so and ends before it makes its application.
    list.push_back({"VantraDesktop", PELORIN_DESK_PROGRAM, {}});
#endif
    return list;
}

TEST_F(InstalledEnvironmentRun, AnInstalledProgramDropsTheCodeTheEnvironmentNamesAndABuiltOneKeepsIt)
{
    // A library that takes its own variable away as it loads, in a folder of its own that no run
    // path of the programs names.
    const fs::path hiding = fs::path(stage_.path()) / "elsewhere" / "libhiding.so";
    fs::create_directories(hiding.parent_path());
    fs::copy_file(PELORIN_HIDING_LOAD_MARKER, hiding);
    struct Row {
        const char* variable;
        bool installed;
        std::vector<std::string> expected;
        fs::path library = PELORIN_LOAD_MARKER;
    };
    const std::vector<Row> rows = {
        {"LD_PRELOAD", true, {"loaded"}},
        {"LD_AUDIT", true, {"loaded"}},
        {"LD_PRELOAD", false, {"loaded", "ended"}},
        {"LD_AUDIT", false, {"loaded", "ended"}},
        {"LD_PRELOAD", true, {"loaded"}, hiding},
        {"LD_PRELOAD", false, {"loaded", "ended"}, hiding},
        {"LD_AUDIT", true, {"loaded"}, hiding},
        {"LD_AUDIT", false, {"loaded", "ended"}, hiding},
    };
    for (const auto& program : programs()) {
        const fs::path installed = install(program);
        for (const auto& row : rows) {
            const std::string name = std::string(program.name) + "-" + row.variable + (row.installed ? "-installed" : "-built")
                                     + (row.library == hiding ? "-hiding" : "");
            const fs::path marks = marker(name);
            ASSERT_TRUE(runWith(row.installed ? installed : program.built, program.arguments, row.variable, marks,
                                row.library))
                << name << " did not end within a minute";
            EXPECT_EQ(pelorin::marks(marks), row.expected) << name;
        }
    }
}


#ifdef PELORIN_DESK_PROGRAM
// Runs the desk offscreen, asked for the marker's Qt plugin and given its folder through
// QT_PLUGIN_PATH, until it made its application and recorded its start on standard error, for at
// most a minute; false when it never did. The desk is ended then.
bool runUntilItsApplication(const fs::path& desk, const fs::path& home, const fs::path& markerFile)
{
    std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "HOME=" + home.string(),
                                            "XDG_CONFIG_HOME=" + (home / "config").string(),
                                            "XDG_DATA_HOME=" + (home / "data").string(),
                                            "XDG_STATE_HOME=" + (home / "state").string(),
                                            "XDG_CACHE_HOME=" + (home / "cache").string(),
                                            "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent",
                                            "QT_QPA_PLATFORM=offscreen",
                                            std::string("QT_PLUGIN_PATH=") + PELORIN_MARKER_PLUGINS,
                                            "PELORIN_LOAD_MARKER=" + markerFile.string()};
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> words = {desk.string(), "-plugin", "pelorinmarker"};
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    int errors[2];
    if (::pipe2(errors, O_CLOEXEC) != 0)
        return false;
    const pid_t child = ::fork();
    if (child == 0) {
        const int quiet = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        ::dup2(quiet, 0);
        ::dup2(quiet, 1);
        ::dup2(errors[1], 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(errors[1]);
    const UniqueFd read(errors[0]);
    std::string text;
    bool made = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (child > 0 && !made) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd more{read.get(), POLLIN, 0};
        if (left.count() <= 0 || ::poll(&more, 1, static_cast<int>(left.count())) != 1)
            break;
        char buffer[4096];
        const ssize_t n = ::read(read.get(), buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
        made = text.find(": start pid=") != std::string::npos;
    }
    if (child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    return made;
}

TEST_F(InstalledEnvironmentRun, TheInstalledDeskTakesNoQtPluginFromThePluginPathOfItsEnvironment)
{
    const fs::path home = fs::path(stage_.path()) / "home";
    fs::create_directories(home);
    const fs::path installed = install({"VantraDesktop", PELORIN_DESK_PROGRAM, {}});
    struct Row {
        const char* name;
        fs::path desk;
        std::vector<std::string> expected;
    };
    const std::vector<Row> rows = {
        {"built", PELORIN_DESK_PROGRAM, {"loaded"}},
        {"installed", installed, {}},
    };
    for (const auto& row : rows) {
        const fs::path marks = marker(std::string("qt-plugin-") + row.name);
        ASSERT_TRUE(runUntilItsApplication(row.desk, home, marks)) << row.name << ": no application within a minute";
        EXPECT_EQ(pelorin::marks(marks), row.expected) << row.name;
    }
}

// A platform plugin in a folder the desk's own arguments name: the built desk loads it, the
// installed one drops the folder and finds no such platform among Qt's own.
TEST_F(InstalledEnvironmentRun, TheInstalledDeskTakesNoQtPluginFromAFolderItsArgumentsName)
{
    const fs::path installed = install({"VantraDesktop", PELORIN_DESK_PROGRAM, {}});
    const std::vector<std::string> arguments = {"-platformpluginpath", PELORIN_MARKER_PLATFORMS, "-platform",
                                                "pelorinmarker"};
    struct Row {
        const char* name;
        fs::path desk;
        std::vector<std::string> expected;
    };
    const std::vector<Row> rows = {
        {"built", PELORIN_DESK_PROGRAM, {"loaded"}},
        {"installed", installed, {}},
    };
    for (const auto& row : rows) {
        const fs::path marks = marker(std::string("qt-platform-") + row.name);
        // Either way the desk ends at once: Qt finds no platform it can make.
        ASSERT_TRUE(runWith(row.desk, arguments, "DISPLAY", marks, ":99")) << row.name << " did not end within a minute";
        EXPECT_EQ(pelorin::marks(marks), row.expected) << row.name;
    }
}
#endif

} // namespace
} // namespace pelorin
