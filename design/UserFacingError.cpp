/*
 * Turns the kind of a network failure into one sentence. The computer is named for a timeout or an
 * unreachable host, while the offline and generic sentences leave it out.
 */
#include "design/UserFacingError.h"

#include <QTextBoundaryFinder>

namespace pelorin {
namespace {

QString withCapitalFirst(const QString& name)
{
    if (name.isEmpty())
        return name;
    // Only the first character changes: "studio mac" reads "Studio mac".
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    // A grapheme can span several QChars, such as a letter with a combining accent, so it is cut
    // off whole. With no boundary to find the result is -1, and the whole name is raised.
    const qsizetype firstEnd = finder.toNextBoundary();
    const qsizetype split = firstEnd > 0 ? firstEnd : name.size();
    return name.left(split).toUpper() + name.mid(split);
}

} // namespace

QString UserFacingError::message(const RequestFailure& failure, const std::optional<QString>& computer)
{
    // Lower case, to stand inside a sentence; where the name opens one, `withCapitalFirst` makes
    // it "Your computer".
    const QString name = computer.value_or(QStringLiteral("your computer"));
    if (!failure.network)
        return genericSentence();
    switch (*failure.network) {
    case RequestFailure::Network::timedOut:
        return withCapitalFirst(name) + QStringLiteral(" took too long to answer. Try again.");
    case RequestFailure::Network::notConnectedToInternet:
    case RequestFailure::Network::networkConnectionLost:
        return QStringLiteral("You\u2019re offline. Reconnect and try again.");
    case RequestFailure::Network::cannotConnectToHost:
    case RequestFailure::Network::cannotFindHost:
        return QStringLiteral("Can\u2019t reach ") + name + QStringLiteral(". Check that it\u2019s on and connected.");
    case RequestFailure::Network::cancelled:
    case RequestFailure::Network::other:
        return genericSentence();
    }
    return genericSentence();
}

QString UserFacingError::genericSentence()
{
    return QStringLiteral("Something went wrong. Try again, and if it keeps happening, contact support.");
}

} // namespace pelorin
