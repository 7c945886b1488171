#pragma once

#include "desktop/support/SupportDiagnostics.h"

#include <QString>
#include <QUrl>

namespace pelorin {

// The fixed links the desk opens for help, privacy, support and downloads. The maker's web site,
// the VPN's web site and the support address are fixed when the program is built; every web link
// is https. Each link is made once, on first use.
class SupportLinks {
public:
    SupportLinks() = delete;

    static QString supportAddress();
    static QString webSite();
    static QString vpnWebSite();

    static const QUrl& help();
    static const QUrl& privacy();
    static const QUrl& supportPage();
    static const QUrl& download();
    static const QUrl& tailscale();
    // A new message to support, subject "Desk beta".
    static const QUrl& beta();
    // A new message to support carrying the running release's facts.
    static const QUrl& support();

    static QUrl supportEmail(const SupportDiagnostics::Release& release);

    // Percent-encodes UTF-8, keeping only A-Z, a-z, 0-9, "-", ".", "_" and "~".
    static QString mailEncoded(const QString& text);
};

} // namespace pelorin
