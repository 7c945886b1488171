#pragma once

#include "desktop/support/SupportDiagnostics.h"

#include <QWidget>

#include <vector>

namespace pelorin {

class Announcer;
class DeskLinkButton;
class DesktopServices;
class PelorinText;
class SupportAddressRow;

// Help, Privacy Policy and Contact support: one row 16 apart when it fits the width on offer,
// otherwise a column 8 apart. Only the width decides.
class AboutSupportLinks : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowSpacing = 16;
    static constexpr int columnSpacing = 8;

    // Takes the links as its children, in order.
    AboutSupportLinks(std::vector<QWidget*> links, QWidget* parent = nullptr);

    bool inRow() const { return inRow_; }
    bool fitsInRow(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int rowWidth() const;
    int rowHeight() const;
    int columnHeight() const;
    void place();

    std::vector<QWidget*> links_;
    bool inRow_ = true;
};

// Settings › About: which build runs, how to update it and where to get help. It shows the
// release facts it is given and opens its links with the desktop's handlers; it keeps nothing.
class AboutSettingsView : public QWidget {
    Q_OBJECT
public:
    // The services and the announcer must outlive the view.
    AboutSettingsView(SupportDiagnostics::Release release, DesktopServices& services, Announcer& announcer,
                      QWidget* parent = nullptr);

    static QString versionLine(const SupportDiagnostics::Release& release);
    static QString buildLine(const SupportDiagnostics::Release& release);
    static QString updateAdvice();

    QWidget* versionBlock() const { return versionBlock_; }
    PelorinText* versionText() const { return version_; }
    PelorinText* buildText() const { return build_; }
    PelorinText* updatesText() const { return updates_; }
    DeskLinkButton* downloadLink() const { return download_; }
    DeskLinkButton* helpLink() const { return help_; }
    DeskLinkButton* privacyLink() const { return privacy_; }
    DeskLinkButton* contactLink() const { return contact_; }
    AboutSupportLinks* supportLinks() const { return links_; }
    SupportAddressRow* addressRow() const { return address_; }

private:
    QWidget* versionBlock_;
    PelorinText* version_;
    PelorinText* build_;
    PelorinText* updates_;
    DeskLinkButton* download_;
    DeskLinkButton* help_;
    DeskLinkButton* privacy_;
    DeskLinkButton* contact_;
    AboutSupportLinks* links_;
    SupportAddressRow* address_;
};

} // namespace pelorin
