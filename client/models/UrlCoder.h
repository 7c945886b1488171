#pragma once

#include "client/core/Codec.h"

#include <QUrl>

namespace pelorin::codec {

// A URL carried as text. Text that does not parse as a URL (an empty one included) fails like a
// value of the wrong type; the scheme is the reader's business.
struct UrlCoder {
    static constexpr bool acceptsNull = false;

    QUrl decode(const QJsonValue& v) const
    {
        if (!v.isString())
            fail(QStringLiteral("expected a string"));
        const QString text = v.toString();
        const QUrl url(text, QUrl::StrictMode);
        if (text.isEmpty() || !url.isValid())
            fail(QStringLiteral("is not a URL"));
        return url;
    }
    QJsonValue encode(const QUrl& url) const { return url.toString(QUrl::FullyEncoded); }
};

template <>
struct Coder<QUrl> : UrlCoder {};

} // namespace pelorin::codec
