/*
 * Lays out the About pane and its row of support links. The pane stacks version, update advice,
 * download link, support links and address row in one column, and each link button opens its
 * address through the desktop services. The support links have no layout of their own: they
 * measure their children's size hints, report a height that depends on the width, and set the
 * geometry by hand on each resize. The measuring and the placing share fitsInRow(), so the
 * reported height and the arrangement agree.
 */
#include "desktop/connection/views/AboutSettingsView.h"

#include "design/DesignAccessibility.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"
#include "desktop/support/DeskLinkButton.h"
#include "desktop/support/DesktopServices.h"
#include "desktop/support/SupportAddressRow.h"
#include "desktop/support/SupportLinks.h"

#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace pelorin {

using namespace Qt::StringLiterals;

// ---- the support links ----------------------------------------------------------------------------

AboutSupportLinks::AboutSupportLinks(std::vector<QWidget*> links, QWidget* parent)
    : QWidget(parent), links_(std::move(links))
{
    // Without a layout here, this call is what makes the links children of this widget, so they
    // move and are destroyed with it.
    for (QWidget* link : links_)
        link->setParent(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int AboutSupportLinks::rowWidth() const
{
    int width = 0;
    for (QWidget* link : links_)
        width += link->sizeHint().width();
    // The count is raised to at least 1 before subtracting, since an empty list would wrap the
    // unsigned size. Links 60, 90 and 100 wide need 250 plus two gaps of 16, which is 282.
    return width + rowSpacing * int(std::max<std::size_t>(links_.size(), 1) - 1);
}

int AboutSupportLinks::rowHeight() const
{
    int height = 0;
    for (QWidget* link : links_)
        height = std::max(height, link->sizeHint().height());
    return height;
}

int AboutSupportLinks::columnHeight() const
{
    int height = 0;
    for (QWidget* link : links_)
        height += link->sizeHint().height();
    return height + columnSpacing * int(std::max<std::size_t>(links_.size(), 1) - 1);
}

bool AboutSupportLinks::fitsInRow(int width) const
{
    return rowWidth() <= width;
}

QSize AboutSupportLinks::sizeHint() const
{
    // The preferred size is the row; the column is a fallback for when the width on offer is
    // smaller.
    return {rowWidth(), rowHeight()};
}

QSize AboutSupportLinks::minimumSizeHint() const
{
    int width = 0;
    for (QWidget* link : links_)
        width = std::max(width, link->sizeHint().width());
    // Only the widest link sets the minimum width. With the full row width here, a layout would
    // not shrink the widget far enough for the column to appear.
    return {width, rowHeight()};
}

int AboutSupportLinks::heightForWidth(int width) const
{
    // With links 20 high and a row 282 wide, a width of 282 gives 20, while 281 gives three links
    // and two gaps of 8, which is 76.
    return fitsInRow(width) ? rowHeight() : columnHeight();
}

void AboutSupportLinks::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void AboutSupportLinks::place()
{
    const bool row = fitsInRow(width());
    if (row != inRow_) {
        inRow_ = row;
        // The parent layout is told only when the arrangement flips, so it can ask for the new
        // height; doing this on every resize would request layout passes for nothing.
        updateGeometry();
    }
    int x = 0;
    int y = 0;
    const int lineHeight = rowHeight();
    for (QWidget* link : links_) {
        const QSize size = link->sizeHint();
        if (inRow_) {
            // Links of different heights are centred on the tallest: one 20 high in a line of 24
            // starts at 2.
            link->setGeometry(x, (lineHeight - size.height()) / 2, size.width(), size.height());
            x += size.width() + rowSpacing;
        } else {
            link->setGeometry(0, y, size.width(), size.height());
            y += size.height() + columnSpacing;
        }
    }
}

// ---- the pane -------------------------------------------------------------------------------------

AboutSettingsView::AboutSettingsView(SupportDiagnostics::Release release, DesktopServices& services,
                                     Announcer& announcer, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(u"settings.about"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    versionBlock_ = new QWidget(this);
    versionBlock_->setObjectName(u"settings.about.version"_s);
    auto* lines = new QVBoxLayout(versionBlock_);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(4);
    version_ = new PelorinText(versionLine(release), PelorinTextRole::emphasis, PelorinColorRole::textPrimary,
                               versionBlock_);
    build_ = new PelorinText(buildLine(release), PelorinTextRole::caption, PelorinColorRole::textSecondary,
                             versionBlock_);
    // Only the build line can be selected, to copy the build and commit.
    build_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    lines->addWidget(version_);
    lines->addWidget(build_);
    setAccessibleTreatment(versionBlock_, AccessibleTreatment::combined);
    column->addWidget(versionBlock_);

    updates_ = new PelorinText(updateAdvice(), PelorinTextRole::callout, PelorinColorRole::textSecondary, this);
    updates_->setObjectName(u"settings.about.updates"_s);
    updates_->setWrapping();
    column->addWidget(updates_);

    const QFont linkFont = PelorinTypography::font(PelorinTextRole::callout);
    auto link = [&](const QString& title, const QUrl& address, const QString& identifier) {
        auto* button = new DeskLinkButton(title, linkFont, this);
        if (!identifier.isEmpty())
            button->setObjectName(identifier);
        // The click handler runs long after the constructor has returned, so it captures a pointer
        // to the services and a copy of the address rather than references to local names. Passing
        // this as the context drops the connection when the view is destroyed.
        DesktopServices* open = &services;
        connect(button, &QPushButton::clicked, this, [open, address] { open->openUrl(address); });
        return button;
    };
    download_ = link(u"Open the download page"_s, SupportLinks::download(), u"settings.about.download"_s);
    // The alignment keeps the button at its own width; without it the column could stretch the
    // clickable area across the pane.
    column->addWidget(download_, 0, Qt::AlignLeft);

    help_ = link(u"Help"_s, SupportLinks::help(), u"settings.about.help"_s);
    privacy_ = link(u"Privacy Policy"_s, SupportLinks::privacy(), u"settings.about.privacy"_s);
    contact_ = link(u"Contact support"_s, SupportLinks::support(), u"settings.about.contactSupport"_s);
    // The buttons were made as children of the pane and change parent here. The list order is the
    // order from left to right, or from top to bottom in the column.
    links_ = new AboutSupportLinks({help_, privacy_, contact_}, this);
    column->addWidget(links_);

    address_ = new SupportAddressRow(services, announcer, this);
    column->addWidget(address_);
}

QString AboutSettingsView::versionLine(const SupportDiagnostics::Release& release)
{
    return u"Version "_s + release.version;
}

QString AboutSettingsView::buildLine(const SupportDiagnostics::Release& release)
{
    // Build "412" with commit "a1b2c3d" reads "Build 412 · a1b2c3d".
    return u"Build "_s + release.build + u" \u00B7 "_s + release.commit;
}

QString AboutSettingsView::updateAdvice()
{
    return u"Updates: get the newest version from the download page, install it over this one, then open Pelorin "
           u"Desk and go to Settings \u203A Computers & connection."_s;
}

} // namespace pelorin
