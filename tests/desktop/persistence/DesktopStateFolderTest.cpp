/*
 * Checks how the desktop's state folder is worked out from XDG_DATA_HOME and the home folder, and
 * how a document's path is joined to it. The location table passes both values in as arguments, so
 * it does not depend on the machine. The test for the current user does depend on the environment,
 * so it checks just the shape of the result.
 */
#include "desktop/persistence/DesktopStateFolder.h"

#include <gtest/gtest.h>

#include <QFileInfo>

namespace pelorin {
namespace {

TEST(DesktopStateFolderTest, Location)
{
    struct Case {
        const char* xdgDataHome;
        const char* home;
        std::optional<QString> expected;
    };
    // An absolute XDG_DATA_HOME wins and needs no home. Otherwise the home folder is used, and
    // when that is empty or relative too there is no answer.
    const Case cases[] = {
        {"/data", "/home/owner", QStringLiteral("/data/VantraDesktop")},
        {"/data/", "/home/owner", QStringLiteral("/data/VantraDesktop")},
        {"", "/home/owner", QStringLiteral("/home/owner/.local/share/VantraDesktop")},
        // A relative XDG_DATA_HOME would put the folder wherever the program happens to run.
        {"data", "/home/owner", QStringLiteral("/home/owner/.local/share/VantraDesktop")},
        {"./data", "/home/owner", QStringLiteral("/home/owner/.local/share/VantraDesktop")},
        {"/data", "", QStringLiteral("/data/VantraDesktop")},
        {"", "", std::nullopt},
        {"", "home/owner", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DesktopStateFolder::location(QString::fromUtf8(c.xdgDataHome), QString::fromUtf8(c.home)), c.expected)
            << "XDG_DATA_HOME=" << c.xdgDataHome << " home=" << c.home;
    }
}

TEST(DesktopStateFolderTest, TheCurrentUsersFolderIsOnlyWorkedOutNeverMade)
{
    const auto folder = DesktopStateFolder::forCurrentUser();
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->endsWith(QLatin1String("/VantraDesktop")));
    EXPECT_TRUE(QFileInfo(*folder).isAbsolute());
}

TEST(DesktopStateFolderTest, DocumentsSitDirectlyInTheFolder)
{
    EXPECT_EQ(DesktopStateFolder::document(QStringLiteral("/s/VantraDesktop"), DesktopStateFolder::runtimeDocument),
              QStringLiteral("/s/VantraDesktop/runtime.json"));
    // The folder ends in a slash here, and the joined path must still have a single one.
    EXPECT_EQ(DesktopStateFolder::document(QStringLiteral("/s/VantraDesktop/"), DesktopStateFolder::adviceDocument),
              QStringLiteral("/s/VantraDesktop/advice.json"));
    EXPECT_EQ(DesktopStateFolder::document(QStringLiteral("/s/VantraDesktop"),
                                           DesktopStateFolder::portfolioPendingDocument),
              QStringLiteral("/s/VantraDesktop/PortfolioPending.json"));
}

} // namespace
} // namespace pelorin
