// Which entries of an environment name code for a program to load, and the environment with them
// taken out.

#include "companion/protocol/linux/InstalledEnvironment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelorin {
namespace {

TEST(InstalledEnvironmentTest, TheNamesOfCodeToLoadAreTakenOutAndEverythingElseKept)
{
    struct Row {
        const char* entry;
        bool names;
    };
    // A name must match from its first character: OLD_PRELOAD and XLD_PRELOAD stay, and so does an
    // entry whose name is empty. LD_PRELOAD without an equals sign still counts. QT_QPA_PLATFORM
    // stays although a listed name begins with it.
    const std::vector<Row> rows = {
        {"LD_PRELOAD=/tmp/x.so", true},
        {"LD_LIBRARY_PATH=/tmp", true},
        {"LD_AUDIT=/tmp/a.so", true},
        {"LD_BIND_NOW=1", true},
        {"GCONV_PATH=/tmp", true},
        {"GLIBC_TUNABLES=glibc.malloc.check=1", true},
        {"QT_PLUGIN_PATH=/tmp/plugins", true},
        {"QT_QPA_PLATFORM_PLUGIN_PATH=/tmp/platforms", true},
        {"QML2_IMPORT_PATH=/tmp", true},
        {"GTK_MODULES=marker", true},
        {"GIO_EXTRA_MODULES=/tmp", true},
        {"OPENSSL_CONF=/tmp/openssl.cnf", true},
        {"LIBGL_DRIVERS_PATH=/tmp", true},
        {"LD_PRELOAD", true},
        {"PATH=/usr/bin", false},
        {"HOME=/home/owner", false},
        {"QT_QPA_PLATFORM=offscreen", false},
        {"DISPLAY=:1", false},
        {"OLD_PRELOAD=/tmp/x.so", false},
        {"XLD_PRELOAD=/tmp/x.so", false},
        {"=LD_PRELOAD", false},
    };
    std::vector<const char*> environment;
    // Filled in table order from the same rows, so the final comparison also checks that the kept
    // entries keep their order and full text.
    std::vector<std::string> kept;
    for (const auto& row : rows) {
        EXPECT_EQ(InstalledEnvironment::namesLoadedCode(row.entry), row.names) << row.entry;
        environment.push_back(row.entry);
        if (!row.names)
            kept.emplace_back(row.entry);
    }
    // The array carries no count; like environ, it ends at a null pointer.
    environment.push_back(nullptr);
    EXPECT_EQ(InstalledEnvironment::withoutLoadedCode(environment.data()), kept);
}

TEST(InstalledEnvironmentTest, QtsArgumentsThatNameAPluginFolderAreDroppedWithTheirFolder)
{
    struct Row {
        std::vector<std::string> given;
        std::vector<std::string> kept;
    };
    // The option takes the next word with it, whatever that is: given twice before x, the second
    // is dropped as the first one's folder and x stays. As the last word it goes alone. The first
    // word is the program name and is kept even when it looks like the option, and a longer word
    // that merely starts like the option is left alone.
    const std::vector<Row> rows = {
        {{"desk", "-platformpluginpath", "/tmp/p", "-platform", "marker"}, {"desk", "-platform", "marker"}},
        {{"desk", "--platformpluginpath", "/tmp/p"}, {"desk"}},
        {{"desk", "-platformpluginpath"}, {"desk"}},
        {{"desk", "-platformpluginpath", "-platformpluginpath", "x", "link"}, {"desk", "x", "link"}},
        {{"desk", "-platform", "offscreen", "-plugin", "evdevkeyboard", "vantra://join"},
         {"desk", "-platform", "offscreen", "-plugin", "evdevkeyboard", "vantra://join"}},
        {{"desk", "-platformpluginpathx", "/tmp/p"}, {"desk", "-platformpluginpathx", "/tmp/p"}},
        {{"-platformpluginpath", "/tmp/p"}, {"-platformpluginpath", "/tmp/p"}},
        {{}, {}},
    };
    for (const auto& row : rows) {
        // argv needs writable characters, so it points into a copy that must outlive it, while the
        // row stays intact for the failure message.
        std::vector<std::string> words = row.given;
        std::vector<char*> argv;
        for (auto& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        const int argc = InstalledEnvironment::withoutPluginFolders(static_cast<int>(row.given.size()), argv.data());
        std::vector<std::string> kept(argv.begin(), argv.begin() + argc);
        EXPECT_EQ(kept, row.kept) << ::testing::PrintToString(row.given);
        // The terminator has to move down with the words: five given and three kept means argv[3]
        // is null. With no words at all, it is the null pushed above, at index 0.
        EXPECT_EQ(argv[static_cast<std::size_t>(argc)], nullptr) << ::testing::PrintToString(row.given);
    }
}

} // namespace
} // namespace pelorin
