// The portfolio's gallery draws every picture, dark and light, and none is blank.
// PELORIN_PORTFOLIO_GALLERY_OUT names a folder to keep the pictures in, for people to look at.

#include "desktop/portfolio/views/DeskPortfolioGallery.h"

#include "client/core/async/VirtualClock.h"

#include <QDir>

#include <gmock/gmock.h>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;

TEST(DeskPortfolioGalleryTest, EveryPictureShowsSomething)
{
    VirtualClock clock;
    const QString out = qEnvironmentVariable("PELORIN_PORTFOLIO_GALLERY_OUT");
    if (!out.isEmpty())
        QDir().mkpath(out);
    QStringList names;
    for (const gallery::GalleryEntry& entry : gallery::portfolioGallery(clock)) {
        for (const gallery::GalleryState& state : entry.states) {
            for (const ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
                const QImage image = gallery::render(state, scheme);
                const QString name = gallery::fileName(entry, state, scheme);
                EXPECT_FALSE(gallery::isBlank(image)) << name.toStdString();
                if (!out.isEmpty())
                    image.save(QDir(out).filePath(name));
                names << name;
            }
        }
    }
    for (const char* expected : {"DeskPortfolioDetail.editorsAndMemory.dark.png",
                                 "DeskPortfolioDetail.editorsAndMemory.light.png",
                                 "DeskPortfolioDetail.awaitingCheck.dark.png", "DeskPortfolioDetail.staleBoard.light.png",
                                 "DeskPortfolioDetail.emptyProject.dark.png", "WorkPortfolio.board.light.png",
                                 "WorkPortfolio.noComputer.dark.png"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(expected))) << expected;
}

} // namespace
} // namespace pelorin::test
