/*
 * Builds the desk's web and mail links from three base values set at compile time. Web links go
 * through page() and mail links through mail(), which encodes the subject and body before they
 * enter the URL. The accessors without arguments keep their QUrl in a function-local static, so
 * the returned references stay valid until the program exits.
 */
#include "desktop/support/SupportLinks.h"

namespace pelorin {

namespace {

#ifndef PELORIN_SUPPORT_ADDRESS
// These defaults apply only when the build defines no value of its own; a replacement must be a
// string literal to fit QStringLiteral.
#define PELORIN_SUPPORT_ADDRESS "support@lindqvale.example"
#endif
#ifndef PELORIN_WEB_SITE
#define PELORIN_WEB_SITE "https://lindqvale.example"
#endif
#ifndef PELORIN_VPN_WEB_SITE
#define PELORIN_VPN_WEB_SITE "https://tailscale.com"
#endif

// The paths start with a slash, so the site value must not end in one. Strict mode makes a
// malformed link an invalid QUrl instead of repairing it.
QUrl page(const QString& site, const char* path)
{
    return QUrl(site + QString::fromLatin1(path), QUrl::StrictMode);
}

// Encoding keeps text from being read as link syntax: an "&" in the body becomes "%26" and cannot
// start another field.
QUrl mail(const QString& subject, const std::optional<QString>& body)
{
    QString link = QStringLiteral("mailto:") + SupportLinks::supportAddress() + QStringLiteral("?subject=") +
                   SupportLinks::mailEncoded(subject);
    if (body)
        link += QStringLiteral("&body=") + SupportLinks::mailEncoded(*body);
    return QUrl(link, QUrl::StrictMode);
}

} // namespace

QString SupportLinks::supportAddress()
{
    return QStringLiteral(PELORIN_SUPPORT_ADDRESS);
}

QString SupportLinks::webSite()
{
    return QStringLiteral(PELORIN_WEB_SITE);
}

QString SupportLinks::vpnWebSite()
{
    return QStringLiteral(PELORIN_VPN_WEB_SITE);
}

const QUrl& SupportLinks::help()
{
    static const QUrl url = page(webSite(), "/desk/help");
    return url;
}

const QUrl& SupportLinks::privacy()
{
    static const QUrl url = page(webSite(), "/desk/privacy");
    return url;
}

const QUrl& SupportLinks::supportPage()
{
    static const QUrl url = page(webSite(), "/desk/support");
    return url;
}

const QUrl& SupportLinks::download()
{
    static const QUrl url = page(webSite(), "/desk/download/");
    return url;
}

const QUrl& SupportLinks::tailscale()
{
    static const QUrl url = page(vpnWebSite(), "/download");
    return url;
}

const QUrl& SupportLinks::beta()
{
    static const QUrl url = mail(QStringLiteral("Desk beta"), std::nullopt);
    return url;
}

// The release facts are read on the first call and stay in the link from then on.
const QUrl& SupportLinks::support()
{
    static const QUrl url = supportEmail(SupportDiagnostics::Release::current());
    return url;
}

// The blank lines above "---" leave room for the owner's own words, with the two release lines
// below.
QUrl SupportLinks::supportEmail(const SupportDiagnostics::Release& release)
{
    const QString body = QStringLiteral("Tell us what happened and what you expected:\n\n\n---\n") +
                         release.lines().join(u'\n') + u'\n';
    return mail(QStringLiteral("Pelorin Desk help"), body);
}

// A space becomes "%20", not "+", so "Desk beta" gives "Desk%20beta"; a line break becomes "%0A".
QString SupportLinks::mailEncoded(const QString& text)
{
    return QString::fromLatin1(text.toUtf8().toPercentEncoding());
}

} // namespace pelorin
