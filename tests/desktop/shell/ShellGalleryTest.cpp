// The gallery of the desk window's screens draws every picture, and none is blank.

#include "tests/support/BoundedWait.h"
#include "tests/support/ComputerLoad.h"
#include "tests/support/ProgramStart.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gmock/gmock.h>

#include <optional>

namespace pelorin::test {
namespace {

TEST(ShellGalleryTest, EveryScreenIsDrawnInEachState)
{
    QTemporaryDir out;
    QTemporaryDir home;
    ASSERT_TRUE(out.isValid() && home.isValid());
    QProcess gallery;
    gallery.setProgram(QStringLiteral(PELORIN_DESK_GALLERY_PATH));
    gallery.setArguments({QStringLiteral("--out"), out.path()});
    // A home of its own: the font library writes its cache there when the system's lags behind.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    gallery.setProcessEnvironment(environment);
    gallery.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    gallery.start();
    ProgramStart started(gallery, QStringLiteral("the gallery"));
    ASSERT_TRUE(started.started()) << started.failure(QStringLiteral("the gallery never ran")).toStdString();
    // Some 470 pictures, each a small fraction of a second of the processor's time: a minute of it
    // without a new one is a hang that computes. Counted in the gallery's own CPU time, which a
    // busy computer hands out late, not by the clock: short of memory or far over its cores, a
    // computer can take minutes of the clock over a picture. One that hangs without computing is
    // ended by the wait's bound.
    constexpr double computedWithoutAPicture = 60;
    const auto picturesWritten = [&] { return QDir(out.path()).entryList({QStringLiteral("*.png")}).size(); };
    qsizetype written = 0;
    double cpuAtLastPicture = 0;
    double cpu = 0;
    std::optional<BoundedWait> sinceLastPicture(std::in_place, ProgramStart::bound);
    while (!gallery.waitForFinished(1000)) {
        if (const double now = processCpuSeconds(gallery.processId()); now >= 0)
            cpu = now;
        if (const qsizetype now = picturesWritten(); now != written) {
            written = now;
            cpuAtLastPicture = cpu;
            sinceLastPicture.emplace(ProgramStart::bound);
        }
        const bool computing = cpu - cpuAtLastPicture > computedWithoutAPicture;
        ASSERT_FALSE(computing || sinceLastPicture->expired())
            << sinceLastPicture->failure("the gallery's next picture after " + std::to_string(written))
            << "; the gallery " << (computing ? "computed" : "had") << " " << cpu - cpuAtLastPicture
            << " s of CPU since its last";
    }
    EXPECT_EQ(gallery.exitStatus(), QProcess::NormalExit) << "the gallery was ended by a signal; the computer's "
                                                          << computerLoad();
    EXPECT_EQ(gallery.exitCode(), 0) << gallery.readAllStandardOutput().toStdString();
    const QStringList pictures = QDir(out.path()).entryList({QStringLiteral("*.png")});
    for (const char* expected : {"StartupScreen.storageConflict.dark.png", "Sidebar.connected.light.png",
                                 "UnpairedLanding.terminal.dark.png", "DeskWindow.notices.light.png",
                                 "QuestionsSheet.questions.dark.png", "AddProjectFolder.failed.light.png"})
        EXPECT_TRUE(pictures.contains(QString::fromLatin1(expected))) << expected;
}

} // namespace
} // namespace pelorin::test
