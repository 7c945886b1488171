#pragma once

#include <QWidget>

namespace pelorin {

class Announcer;
class DeskLinkButton;
class DesktopServices;
class PelorinText;

// "Or email <address>" with a button that copies the support address.
class SupportAddressRow : public QWidget {
    Q_OBJECT
public:
    // Both must outlive the row.
    SupportAddressRow(DesktopServices& services, Announcer& announcer, QWidget* parent = nullptr);

    PelorinText* addressText() const { return text_; }
    DeskLinkButton* copyButton() const { return copy_; }

    // Leaves exactly the support address on the clipboard, as plain text, and says so to assistive
    // technologies; nothing is shown.
    static void copyAddress(DesktopServices& services, Announcer& announcer);

private:
    PelorinText* text_;
    DeskLinkButton* copy_;
};

} // namespace pelorin
