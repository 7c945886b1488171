#pragma once

#include "desktop/terminal/views/TerminalWorkspaceViewServices.h"

#include <QWidget>

namespace pelorin {

class TerminalWorkspaceStore;

// The whole terminal workspace on screen: banners, then the empty state or the tab strip, the
// tabs' split panes and the bar of sessions still running in the background; and the two
// questions of the store (the new-session sheet, the end confirmation). It keeps nothing of its
// own: everything is read from the store on each change, and every control calls the store.
class TerminalWorkspaceView : public QWidget {
    Q_OBJECT

public:
    TerminalWorkspaceView(TerminalWorkspaceStore& store, TerminalViewServices services, QWidget* parent = nullptr);
    ~TerminalWorkspaceView() override;

    // True while the terminal is the place in front. Becoming active awaits the store's restore;
    // becoming inactive stops nothing.
    void setActive(bool active);
    bool isActive() const { return active_; }

    // The store the terminal commands act on while this view is in front.
    TerminalWorkspaceStore& store() const { return store_; }

private:
    TerminalWorkspaceStore& store_;
    TerminalViewServices services_;
    bool active_ = false;
};

} // namespace pelorin
