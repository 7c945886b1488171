// The About pane: the release lines as given (commit rules included), the identifiers, what can
// be selected, the links it opens, and the support links switching between a row and a column
// with the width alone.

#include "desktop/connection/views/AboutSettingsView.h"

#include "design/PelorinText.h"
#include "design/RecordingAnnouncer.h"
#include "desktop/support/DeskLinkButton.h"
#include "desktop/support/SupportLinks.h"
#include "tests/desktop/shell/RecordingDesktopServices.h"

#include <QAccessible>
#include <QApplication>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;
using Release = SupportDiagnostics::Release;

const QString sha = u"0123456789abcdef0123456789abcdef01234567"_s;

TEST(AboutSettingsView, TheBuildLineCarriesTheCommitAsTheReleaseGivesIt)
{
    const struct {
        const char* name;
        QVariantMap info;
        QString version, build;
    } cases[] = {
        {"complete", {{u"PelorinVersion"_s, u"1.4.0"_s}, {u"PelorinBuild"_s, u"812"_s}, {u"VantraSourceSHA"_s, sha},
                      {u"VantraSourceDirty"_s, false}},
         u"Version 1.4.0"_s, u"Build 812 · 0123456"_s},
        {"dirty", {{u"PelorinVersion"_s, u"1.4.0"_s}, {u"PelorinBuild"_s, u"812"_s}, {u"VantraSourceSHA"_s, sha},
                   {u"VantraSourceDirty"_s, true}},
         u"Version 1.4.0"_s, u"Build 812 · 0123456-dirty"_s},
        {"dirty as text is not dirty", {{u"VantraSourceSHA"_s, sha}, {u"VantraSourceDirty"_s, u"true"_s}},
         u"Version unknown"_s, u"Build unknown · 0123456"_s},
        {"nothing known", {}, u"Version unknown"_s, u"Build unknown · unknown"_s},
        {"upper case", {{u"VantraSourceSHA"_s, sha.toUpper()}}, u"Version unknown"_s, u"Build unknown · unknown"_s},
        {"39 digits", {{u"VantraSourceSHA"_s, sha.left(39)}}, u"Version unknown"_s, u"Build unknown · unknown"_s},
        {"not hexadecimal", {{u"VantraSourceSHA"_s, sha.left(39) + u'g'}}, u"Version unknown"_s,
         u"Build unknown · unknown"_s},
        {"kept as given", {{u"PelorinVersion"_s, u" 2.0 "_s}}, u"Version  2.0 "_s, u"Build unknown · unknown"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Release release = Release::from(c.info, u"Linux 6.1"_s);
        EXPECT_EQ(AboutSettingsView::versionLine(release), c.version);
        EXPECT_EQ(AboutSettingsView::buildLine(release), c.build);
    }
}

class AboutView : public testing::Test {
protected:
    AboutView()
    {
        const Release release = Release::from({{u"PelorinVersion"_s, u"1.4.0"_s}, {u"PelorinBuild"_s, u"812"_s},
                                               {u"VantraSourceSHA"_s, sha}},
                                              u"Linux 6.1"_s);
        host = std::make_unique<QWidget>();
        host->setAttribute(Qt::WA_DontShowOnScreen);
        auto* column = new QVBoxLayout(host.get());
        view = new AboutSettingsView(release, services, announcer, host.get());
        column->addWidget(view);
        column->addStretch(1);
    }

    void showAt(int width)
    {
        host->resize(width, 600);
        host->show();
        QApplication::processEvents();
    }

    RecordingDesktopServices services;
    RecordingAnnouncer announcer;
    std::unique_ptr<QWidget> host;
    AboutSettingsView* view = nullptr;
};

TEST_F(AboutView, IdentifiersSelectionAndLinks)
{
    showAt(700);
    for (const char* id : {"settings.about.version", "settings.about.updates", "settings.about.download",
                           "settings.about.contactSupport"})
        EXPECT_NE(view->findChild<QWidget*>(QString::fromLatin1(id)), nullptr) << id;
    EXPECT_EQ(view->versionText()->text(), u"Version 1.4.0"_s);
    EXPECT_EQ(view->buildText()->text(), u"Build 812 · 0123456"_s);
    // Only the build line is selectable.
    EXPECT_TRUE(view->buildText()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_FALSE(view->versionText()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_FALSE(view->updatesText()->textInteractionFlags() & Qt::TextSelectableByMouse);
    // The two version lines read as one element.
    QAccessibleInterface* block = QAccessible::queryAccessibleInterface(view->versionBlock());
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->childCount(), 0);
    EXPECT_TRUE(block->text(QAccessible::Name).contains(u"Version 1.4.0"_s));
    EXPECT_TRUE(block->text(QAccessible::Name).contains(u"Build 812 · 0123456"_s));

    view->downloadLink()->click();
    view->helpLink()->click();
    view->privacyLink()->click();
    view->contactLink()->click();
    EXPECT_EQ(services.opened, (std::vector<QUrl>{SupportLinks::download(), SupportLinks::help(),
                                                  SupportLinks::privacy(), SupportLinks::support()}));
}

TEST_F(AboutView, TheAdviceWrapsAndIsNeverCutInANarrowPane)
{
    showAt(host->minimumSizeHint().width());
    const int needed = view->updatesText()->heightForWidth(view->updatesText()->width());
    EXPECT_GT(needed, view->versionText()->height() * 2);
    EXPECT_GE(view->updatesText()->height(), needed);
    EXPECT_EQ(view->contactLink()->objectName(), u"settings.about.contactSupport"_s);
}

TEST(AboutSupportLinks, ARowWhenItFitsOtherwiseAColumnAndBackAgain)
{
    QFont font = DeskLinkButton::linkFont();
    auto* help = new DeskLinkButton(u"Help"_s, font);
    auto* privacy = new DeskLinkButton(u"Privacy Policy"_s, font);
    auto* contact = new DeskLinkButton(u"Contact support"_s, font);
    AboutSupportLinks links({help, privacy, contact});
    links.setAttribute(Qt::WA_DontShowOnScreen);
    const int row = help->sizeHint().width() + privacy->sizeHint().width() + contact->sizeHint().width() +
                    2 * AboutSupportLinks::rowSpacing;
    links.show();
    const struct {
        int width;
        bool inRow;
    } cases[] = {{row, true}, {row - 1, false}, {row + 200, true}, {help->sizeHint().width(), false}, {row, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        links.resize(c.width, links.heightForWidth(c.width));
        QApplication::processEvents();
        EXPECT_EQ(links.inRow(), c.inRow);
        if (c.inRow) {
            EXPECT_EQ(help->y(), contact->y());
            EXPECT_EQ(privacy->x(), help->width() + AboutSupportLinks::rowSpacing);
        } else {
            EXPECT_EQ(help->x(), contact->x());
            EXPECT_EQ(privacy->y(), help->height() + AboutSupportLinks::columnSpacing);
            EXPECT_GT(contact->y(), privacy->y());
        }
        EXPECT_EQ(links.heightForWidth(c.width), c.inRow ? help->sizeHint().height()
                                                          : 3 * help->sizeHint().height() +
                                                                2 * AboutSupportLinks::columnSpacing);
    }
}

} // namespace
} // namespace pelorin::test
