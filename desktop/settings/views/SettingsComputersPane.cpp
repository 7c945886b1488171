#include "desktop/settings/views/SettingsComputersPane.h"

#include "design/DeskScreenHeader.h"
#include "desktop/settings/views/SettingsDivider.h"

#include <QFrame>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace pelorin {

using namespace Qt::StringLiterals;

SettingsComputersPane::SettingsComputersPane(DeskConnectionSite& coordinator, ConnectionLocalService* service,
                                             ConnectionView::Parts parts,
                                             const MakeBackgroundServiceView& makeBackgroundServiceView,
                                             QWidget* parent)
    : QScrollArea(parent)
{
    setObjectName(u"settings.connection"_s);
    // The controls it holds take the keyboard; the page itself is no stop of its own.
    setFocusPolicy(Qt::NoFocus);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The content keeps the width the pane is offered beside its scroll bar.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    width_ = contentWidth(parent ? parent->width() : 0);
    DeskLoginItem* const loginItem = parts.loginItem;

    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(32, 28, 32, 24);
    column->setSpacing(24);
    header_ = new DeskScreenHeader(u"Computers & connection"_s, u"Your code and sessions stay on your computers."_s,
                                   nullptr, page);
    header_->setObjectName(u"settings.connection.header"_s);
    column->addWidget(header_);
    connection_ = new ConnectionView(coordinator, service, width_, std::move(parts), page);
    column->addWidget(connection_, 0, Qt::AlignLeft | Qt::AlignTop);
    divider_ = new SettingsDivider(Qt::Horizontal, page);
    divider_->setObjectName(u"settings.connection.divider"_s);
    divider_->setFixedWidth(width_);
    column->addWidget(divider_, 0, Qt::AlignLeft);
    if (service && makeBackgroundServiceView) {
        backgroundService_ = makeBackgroundServiceView(*service, coordinator.fixture(), loginItem, page);
        if (backgroundService_) {
            backgroundService_->setFixedWidth(width_);
            column->addWidget(backgroundService_, 0, Qt::AlignLeft);
        }
    }
    column->addStretch(1);
    setWidget(page);
}

void SettingsComputersPane::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    // The viewport's resizes arrive here too. What is offered is the viewport beside the scroll
    // bar, which always shows: the content never reaches under it.
    applyWidth(contentWidth(viewport()->width()));
}

void SettingsComputersPane::applyWidth(int width)
{
    if (width == width_)
        return;
    width_ = width;
    if (connection_)
        connection_->setEmbeddedWidth(width);
    divider_->setFixedWidth(width);
    if (backgroundService_)
        backgroundService_->setFixedWidth(width);
}

} // namespace pelorin
