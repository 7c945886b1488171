#pragma once

#include "desktop/connection/views/ConnectionView.h"
#include "desktop/coordinator/DeskConnectionSite.h"

#include <QPointer>
#include <QScrollArea>

#include <functional>

namespace pelorin {

class DeskLoginItem;
class DeskScreenHeader;

// Settings › Computers & connection: the screen header, the connection content at the content
// width, a divider and the background service section, scrolling. The content width is the
// pane's width less 64, within 280…880.
class SettingsComputersPane : public QScrollArea {
    Q_OBJECT
public:
    using MakeBackgroundServiceView =
        std::function<QWidget*(ConnectionLocalService& service, bool fixture, DeskLoginItem* loginItem, QWidget* parent)>;

    // The coordinator and `service` must outlive the pane; the same service goes to the
    // connection content and to the background service section.
    SettingsComputersPane(DeskConnectionSite& coordinator, ConnectionLocalService* service, ConnectionView::Parts parts,
                          const MakeBackgroundServiceView& makeBackgroundServiceView, QWidget* parent = nullptr);

    static int contentWidth(int paneWidth) { return ConnectionView::embeddedWidth(paneWidth); }

    DeskScreenHeader* header() const { return header_; }
    ConnectionView* connection() const { return connection_; }
    QWidget* divider() const { return divider_; }
    // Null while there is no section to show.
    QWidget* backgroundService() const { return backgroundService_; }
    int shownContentWidth() const { return width_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyWidth(int width);

    DeskScreenHeader* header_ = nullptr;
    QPointer<ConnectionView> connection_;
    QWidget* divider_ = nullptr;
    QWidget* backgroundService_ = nullptr;
    int width_ = 0;
};

} // namespace pelorin
