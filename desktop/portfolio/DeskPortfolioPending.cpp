#include "desktop/portfolio/DeskPortfolioPending.h"

#include "base/AtomicFile.h"
#include "base/PosixFileSystem.h"
#include "client/models/HostEndpoint.h"
#include "desktop/persistence/DesktopStateFolder.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

namespace pelorin {

namespace {

// A computer address as the saved command compares it: surrounding white space and line breaks
// dropped, then surrounding "/".
QString pendingComparableAddress(const QString& address)
{
    const QString trimmed = address.trimmed();
    qsizetype begin = 0;
    qsizetype end = trimmed.size();
    while (begin < end && trimmed[begin] == u'/')
        ++begin;
    while (end > begin && trimmed[end - 1] == u'/')
        --end;
    return trimmed.sliced(begin, end - begin);
}

} // namespace

QByteArray DeskPortfolioBodyCoder::decode(const QJsonValue& v) const
{
    if (!v.isString())
        codec::fail(QStringLiteral("expected a string"));
    const QByteArray text = v.toString().toLatin1();
    auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    // Padding is required: text whose length is not a multiple of four is not what we write.
    if (!decoded || text.size() % 4 != 0)
        codec::fail(QStringLiteral("is not base64 text"));
    return *decoded;
}

QJsonValue DeskPortfolioBodyCoder::encode(const QByteArray& bytes) const
{
    return QString::fromLatin1(bytes.toBase64());
}

std::optional<DeskPortfolioPending> DeskPortfolioJournalCoder::decode(const QJsonValue& v) const
{
    if (v.isNull())
        return std::nullopt;
    return codec::Coder<DeskPortfolioPending>{}.decode(v);
}

QJsonValue DeskPortfolioJournalCoder::encode(const std::optional<DeskPortfolioPending>& pending) const
{
    if (!pending)
        return QJsonValue(QJsonValue::Null);
    return codec::Coder<DeskPortfolioPending>{}.encode(*pending);
}

std::optional<Host> DeskPortfolioPending::recoveryHost(const std::vector<Host>& hosts) const
{
    std::optional<Host> match;
    for (const Host& candidate : hosts) {
        if (candidate.id != host.id)
            continue;
        if (match)
            return std::nullopt;  // two computers claim the id: neither is trusted with the command
        match = candidate;
    }
    if (!match)
        return std::nullopt;
    const QString sample = Host::demo().baseURL;
    if (host.baseURL == sample || match->baseURL == sample)
        return std::nullopt;
    if (HostEndpoint::validationMessage(host.baseURL) || HostEndpoint::validationMessage(match->baseURL))
        return std::nullopt;
    if (pendingComparableAddress(host.baseURL) != pendingComparableAddress(match->baseURL))
        return std::nullopt;
    return match;
}

} // namespace pelorin
