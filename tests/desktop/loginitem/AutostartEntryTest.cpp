// The desk's autostart entry in a test-owned configuration folder: its command survives any
// program path, and its status says whether the session opens this program at login.

#include "desktop/loginitem/AutostartEntry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>

namespace pelorin::test {
namespace {

using Status = AutostartEntry::Status;

// The first tests take execValue and execArguments as plain string functions: one builds the value
// of an Exec line from an argument list, the other splits such a value back into arguments. The
// fixture tests then put that value into a real file: write() creates the entry in a temporary
// folder, status() judges what lies on disk at that moment, and remove() deletes it. Because
// status() follows the file, a test may rewrite or delete it between two calls on the same entry.
TEST(AutostartEntryExecTest, QuotesWhereNeededAndDoublesPercent)
{
    struct Case {
        QStringList arguments;
        QString exec;
    };
    // A space forces quotes around the whole argument, while a percent sign alone does not:
    // /opt/50%off becomes /opt/50%%off without quotes. The two steps of escaping add up, so the
    // single backslash in c\d ends as four in the value: two from the quoting, each doubled again
    // by the string value.
    const std::vector<Case> cases{
        {{QStringLiteral("/usr/bin/VantraDesktop"), QStringLiteral("--login-launch")},
         QStringLiteral("/usr/bin/VantraDesktop --login-launch")},
        {{QStringLiteral("/opt/Pelorin Desk/100%/VantraDesktop"), QStringLiteral("--login-launch")},
         QStringLiteral("\"/opt/Pelorin Desk/100%%/VantraDesktop\" --login-launch")},
        {{QStringLiteral("/opt/50%off/VantraDesktop")}, QStringLiteral("/opt/50%%off/VantraDesktop")},
        // Inside quotes ", `, $ and \ take a backslash; the string value then doubles every backslash.
        {{QStringLiteral("/opt/a \"b\"/$HOME/`x`/c\\d")},
         QStringLiteral("\"/opt/a \\\\\"b\\\\\"/\\\\$HOME/\\\\`x\\\\`/c\\\\\\\\d\"")},
        {{QStringLiteral("/opt/it's (new)/VantraDesktop")}, QStringLiteral("\"/opt/it's (new)/VantraDesktop\"")},
        {{QString()}, QStringLiteral("\"\"")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char('|')).toStdString());
        EXPECT_EQ(AutostartEntry::execValue(c.arguments), c.exec);
        // Reading the value back must give the same list, so each case checks both directions. The
        // null argument comes back from its pair of quotes as an empty one, which QString counts
        // as equal to null.
        EXPECT_EQ(AutostartEntry::execArguments(c.exec), c.arguments);
    }
}

TEST(AutostartEntryExecTest, RefusesWhatCannotBeACommand)
{
    // An entry gives each key one line, so a line break in an argument has no valid form and
    // execValue answers nullopt.
    EXPECT_EQ(AutostartEntry::execValue({QStringLiteral("/opt/new\nline")}), std::nullopt);
    EXPECT_EQ(AutostartEntry::execArguments(QStringLiteral("\"/opt/unclosed")), std::nullopt);
    // The value ends in a single backslash, an escape with nothing after it.
    EXPECT_EQ(AutostartEntry::execArguments(QStringLiteral("/opt/x\\")), std::nullopt);
}

TEST(AutostartEntryExecTest, ReadsEntriesOthersWrote)
{
    // The escape \s stands for a space and is undone before the value is split, so it separates
    // two arguments here.
    EXPECT_EQ(AutostartEntry::execArguments(QStringLiteral("VantraDesktop\\s--login-launch")),
              (QStringList{QStringLiteral("VantraDesktop"), QStringLiteral("--login-launch")}));
    // Leading, repeated and trailing spaces produce no empty arguments, and a field code such as
    // %u stays as written.
    EXPECT_EQ(AutostartEntry::execArguments(QStringLiteral("  \"/a b\"   %u ")),
              (QStringList{QStringLiteral("/a b"), QStringLiteral("%u")}));
}

class AutostartEntryTest : public testing::Test {
protected:
    QString program = QStringLiteral("/opt/Pelorin Desk/100%/VantraDesktop");
    QTemporaryDir config;
    // Members are initialised in the order they are declared, so program and config must stay
    // above entry, whose initialiser reads both.
    AutostartEntry entry{config.path(), program};

    // Replaces the entry with the given bytes. The folder has to be made first, since the
    // temporary folder starts empty. The file is closed when the helper returns, so the content is
    // on disk before status() reads it. A failed ASSERT leaves only this helper, and the calling
    // test goes on.
    void writeEntry(const QByteArray& content)
    {
        ASSERT_TRUE(QDir().mkpath(entry.folder()));
        QFile file(entry.path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
};

TEST_F(AutostartEntryTest, WrittenEntryRunsThisProgramAsALoginLaunch)
{
    EXPECT_EQ(entry.status(), Status::notRegistered);
    ASSERT_TRUE(entry.write());
    EXPECT_EQ(entry.path(), config.path() + QStringLiteral("/autostart/vantra-desktop.desktop"));
    EXPECT_EQ(entry.status(), Status::enabled);
    QFile file(entry.path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString content = QString::fromUtf8(file.readAll());
    // The line breaks on both sides make the match cover the whole Exec line, so nothing may stand
    // before or after the command.
    EXPECT_THAT(content.toStdString(),
                testing::HasSubstr("\nExec=\"/opt/Pelorin Desk/100%%/VantraDesktop\" --login-launch\n"));
    EXPECT_TRUE(content.startsWith(QStringLiteral("[Desktop Entry]\nType=Application\n")));
    ASSERT_TRUE(entry.remove());
    EXPECT_EQ(entry.status(), Status::notRegistered);
    // Removing an entry that is already gone counts as success.
    EXPECT_TRUE(entry.remove());
}

TEST_F(AutostartEntryTest, StatusFollowsTheFile)
{
    struct Case {
        const char* name;
        QByteArray content;
        Status status;
    };
    const QByteArray exec = "Exec=\"/opt/Pelorin Desk/100%%/VantraDesktop\" --login-launch\n";
    // Hidden=true reads as notRegistered even with the right command, while a file that does not
    // launch this program in the expected way reads as notFound. The command must match in full:
    // program path, login argument and nothing more, under the [Desktop Entry] group.
    const std::vector<Case> cases{
        {"hidden", "[Desktop Entry]\nType=Application\n" + exec + "Hidden=true\n", Status::notRegistered},
        {"not hidden", "[Desktop Entry]\n" + exec + "Hidden=false\n", Status::enabled},
        {"another program", "[Desktop Entry]\nExec=/usr/bin/VantraDesktop --login-launch\n", Status::notFound},
        {"no command", "[Desktop Entry]\nType=Application\n", Status::notFound},
        {"command of another group", "[Desktop Action new]\n" + exec, Status::notFound},
        {"broken quoting", "[Desktop Entry]\nExec=\"/opt/Pelorin Desk/100%%/VantraDesktop\n", Status::notFound},
        // Such a launch would never be told from one by hand.
        {"without the login argument", "[Desktop Entry]\nExec=\"/opt/Pelorin Desk/100%%/VantraDesktop\"\n",
         Status::notFound},
        {"with more arguments",
         "[Desktop Entry]\nExec=\"/opt/Pelorin Desk/100%%/VantraDesktop\" --login-launch --other\n", Status::notFound},
        {"turned off for the session", "[Desktop Entry]\n" + exec + "X-GNOME-Autostart-enabled=false\n",
         Status::notFound},
        {"turned on for the session", "[Desktop Entry]\n" + exec + "X-GNOME-Autostart-enabled=true\n",
         Status::enabled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeEntry(c.content);
        EXPECT_EQ(entry.status(), c.status);
    }
}

TEST_F(AutostartEntryTest, AProgramPathThatCannotBeACommandIsNotWritten)
{
    AutostartEntry odd(config.path(), QStringLiteral("/opt/bad\npath"));
    EXPECT_FALSE(odd.write());
    // The refused write leaves no file behind, otherwise the status would be something other than
    // notRegistered.
    EXPECT_EQ(odd.status(), Status::notRegistered);
}

} // namespace
} // namespace pelorin::test
