// The portfolio's gallery draws every picture, dark and light, and none is blank.
// PELORIN_PORTFOLIO_GALLERY_OUT names a folder to keep the pictures in, for people to look at.

#include "desktop/portfolio/views/DeskPortfolioGallery.h"

#include "client/core/async/VirtualClock.h"
#include "tests/design/GalleryPictures.h"

#include <gmock/gmock.h>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;

TEST(DeskPortfolioGalleryTest, EveryPictureShowsSomething)
{
    VirtualClock clock;
    const QStringList names = drawGalleryPictures(gallery::portfolioGallery(clock), "PELORIN_PORTFOLIO_GALLERY_OUT");
    for (const char* expected : {"DeskPortfolioDetail.editorsAndMemory.dark.png",
                                 "DeskPortfolioDetail.editorsAndMemory.light.png",
                                 "DeskPortfolioDetail.awaitingCheck.dark.png", "DeskPortfolioDetail.staleBoard.light.png",
                                 "DeskPortfolioDetail.emptyProject.dark.png", "WorkPortfolio.board.light.png",
                                 "WorkPortfolio.noComputer.dark.png"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(expected))) << expected;
}

} // namespace
} // namespace pelorin::test
