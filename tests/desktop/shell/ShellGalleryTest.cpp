// The gallery of the desk window's screens draws every picture, and none is blank.

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gmock/gmock.h>

namespace pelorin::test {
namespace {

TEST(ShellGalleryTest, EveryScreenIsDrawnInEachState)
{
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    QProcess gallery;
    gallery.setProgram(QStringLiteral(PELORIN_DESK_GALLERY_PATH));
    gallery.setArguments({QStringLiteral("--out"), out.path()});
    gallery.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    gallery.start();
    // Some 470 pictures, each drawn and written, a minute's work on a quiet computer and many on a
    // busy one: it may take as long as it keeps writing them; a minute without one is a hang.
    qsizetype written = 0;
    QDeadlineTimer stalled(std::chrono::minutes(1));
    while (!gallery.waitForFinished(1000)) {
        const qsizetype now = QDir(out.path()).entryList({QStringLiteral("*.png")}).size();
        if (now != written) {
            written = now;
            stalled.setRemainingTime(std::chrono::minutes(1));
        }
        ASSERT_FALSE(stalled.hasExpired()) << "no picture written for a minute, after " << written;
    }
    EXPECT_EQ(gallery.exitCode(), 0) << gallery.readAllStandardOutput().toStdString();
    const QStringList pictures = QDir(out.path()).entryList({QStringLiteral("*.png")});
    for (const char* expected : {"StartupScreen.storageConflict.dark.png", "Sidebar.connected.light.png",
                                 "UnpairedLanding.terminal.dark.png", "DeskWindow.notices.light.png",
                                 "QuestionsSheet.questions.dark.png", "AddProjectFolder.failed.light.png"})
        EXPECT_TRUE(pictures.contains(QString::fromLatin1(expected))) << expected;
}

} // namespace
} // namespace pelorin::test
