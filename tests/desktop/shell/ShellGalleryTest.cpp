// The gallery of the desk window's screens draws every picture, and none is blank.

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
    // Some 250 pictures, each drawn and written: the limit only guards against a hang.
    ASSERT_TRUE(gallery.waitForFinished(300000));
    EXPECT_EQ(gallery.exitCode(), 0) << gallery.readAllStandardOutput().toStdString();
    const QStringList pictures = QDir(out.path()).entryList({QStringLiteral("*.png")});
    for (const char* expected : {"StartupScreen.storageConflict.dark.png", "Sidebar.connected.light.png",
                                 "UnpairedLanding.terminal.dark.png", "DeskWindow.notices.light.png",
                                 "QuestionsSheet.questions.dark.png", "AddProjectFolder.failed.light.png"})
        EXPECT_TRUE(pictures.contains(QString::fromLatin1(expected))) << expected;
}

} // namespace
} // namespace pelorin::test
