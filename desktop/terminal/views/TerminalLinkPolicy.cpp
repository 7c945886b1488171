#include "desktop/terminal/views/TerminalLinkPolicy.h"

namespace pelorin {

std::optional<QUrl> TerminalLinkPolicy::safeURL(const QString& linkText)
{
    const QString trimmed = linkText.trimmed();
    const QUrl url(trimmed, QUrl::StrictMode);
    if (trimmed.isEmpty() || !url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    if (url.host().isEmpty())
        return std::nullopt;
    return url;
}

} // namespace pelorin
