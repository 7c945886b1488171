#pragma once

#include "desktop/sessions/views/MacManagedSessionView.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace pelorin {

class DesktopCoordinator;

// Work › Sessions' detail: the window of the coordinator's current session when it resolves to a
// managed session of a paired computer, else the place's placeholder. A new route or connection
// revision (SessionBrowserView::detailKey) gives a new window with a new store; a window taken
// off screen retired its store, so showing the place again opens a fresh one.
class DeskWorkSessionDetail : public QWidget {
    Q_OBJECT

public:
    // `client` stands in for the gateway client of a computer (tests); absent: the hub's.
    DeskWorkSessionDetail(DesktopCoordinator& coordinator, MacManagedSessionView::ApiFactory client = {},
                          QWidget* parent = nullptr);

    // The window shown now; none while the placeholder shows.
    MacManagedSessionView* session() const { return session_; }
    const std::optional<QString>& key() const { return key_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void follow();
    void showPlaceholder();

    QPointer<DesktopCoordinator> coordinator_;
    MacManagedSessionView::ApiFactory client_;
    QVBoxLayout* column_;
    QWidget* placeholder_ = nullptr;
    QPointer<MacManagedSessionView> session_;
    std::optional<QString> key_;
};

} // namespace pelorin
