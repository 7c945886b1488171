/*
 * Shows the two small widgets offscreen from any driver state and checks their text, layout and
 * clipboard result: the copyable identifier copies the bare id without its label, and the panel
 * closes the space of a missing detail line.
 */
#include "desktop/automation/views/DriverCopyableID.h"
#include "desktop/automation/views/DriverPanel.h"

#include "design/PelorinText.h"
#include "tests/desktop/shell/RecordingDesktopServices.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using namespace Qt::StringLiterals;

TEST(DriverCopyableIDTest, CopyPutsTheIdentifierAloneOnTheClipboard)
{
    test::RecordingDesktopServices services;
    DriverCopyableID id(u"Operation ID"_s, u"4c0f3c1e-8d7b-4c52-9a0e-5b1d0e7f2a11"_s, services);
    id.show();
    EXPECT_EQ(id.text()->text(), u"Operation ID: 4c0f3c1e-8d7b-4c52-9a0e-5b1d0e7f2a11"_s);
    EXPECT_EQ(id.text()->font().family(), PelorinTypography::font(PelorinTextRole::mono).family());
    EXPECT_EQ(id.copyButton()->text(), u"Copy ID"_s);

    QTest::mouseClick(id.copyButton(), Qt::LeftButton);
    EXPECT_EQ(services.copied, QStringList{u"4c0f3c1e-8d7b-4c52-9a0e-5b1d0e7f2a11"_s});
}

TEST(DriverPanelTest, WithoutDetailTheContentSitsRightUnderTheTitle)
{
    auto* content = new QWidget;
    content->setFixedHeight(40);
    DriverPanel panel(u"Runs"_s, std::nullopt, content);
    panel.resize(480, panel.sizeHint().height());
    panel.show();
    EXPECT_TRUE(panel.detailText()->isHidden());
    // Both positions are mapped into the panel, because each widget's own coordinates start at
    // zero. The gap runs from the bottom of the title to the top of the content: a title ending at
    // y 40 needs content at y 52.
    const int gap = content->mapTo(&panel, QPoint(0, 0)).y() -
                    (panel.titleText()->mapTo(&panel, QPoint(0, 0)).y() + panel.titleText()->height());
    EXPECT_EQ(gap, 12);

    panel.setDetail(u"Runs this computer reported, newest first."_s);
    EXPECT_FALSE(panel.detailText()->isHidden());
    EXPECT_EQ(panel.detailText()->text(), u"Runs this computer reported, newest first."_s);
    // Clearing the detail must hide the label again, not leave an empty line.
    panel.setDetail(std::nullopt);
    EXPECT_TRUE(panel.detailText()->isHidden());
}

} // namespace
} // namespace pelorin
