/*
 * Finds a usable tmux by running candidate paths with -V and comparing the version each one prints
 * with the oldest supported release. candidatePaths puts the environment's choice ahead of the
 * standard paths, and probe keeps that order, so an earlier suitable path wins over a newer tmux
 * further down. parseVersionToken turns the printed text into numbers, and a candidate whose text
 * it rejects is passed over like one that cannot run.
 */
#include "desktop/terminal/TmuxLocator.h"

#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace pelorin {

QString TmuxVersion::display() const
{
    return QString::number(major) + QLatin1Char('.') + QString::number(minor) + suffix;
}

std::optional<TmuxVersion> TmuxVersion::parseVersionToken(const QString& token)
{
    // Only ASCII digits count here; QChar::isDigit would also accept the digits of other scripts.
    const auto isDigit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    qsizetype at = 0;
    const qsizetype length = token.size();
    while (at < length && isDigit(token[at]))
        ++at;
    const qsizetype majorEnd = at;
    if (majorEnd == 0 || at == length || token[at] != QLatin1Char('.'))
        return std::nullopt;
    ++at;
    const qsizetype minorStart = at;
    while (at < length && isDigit(token[at]))
        ++at;
    if (at == minorStart)
        return std::nullopt;
    // The scans above prove only that these are digits. toInt still fails when the number
    // overflows an int, as in "99999999999.1", and the token is then rejected.
    bool majorOk = false;
    bool minorOk = false;
    const int major = token.first(majorEnd).toInt(&majorOk, 10);
    const int minor = token.mid(minorStart, at - minorStart).toInt(&minorOk, 10);
    if (!majorOk || !minorOk)
        return std::nullopt;
    if (at == length)
        return TmuxVersion{major, minor, {}};
    // Exactly one character may be left. "3.3a" stops at index 3 with length 4 and passes; "3.2.1"
    // stops at its second dot with two characters left and fails.
    const QChar last = token[at];
    if (at + 1 != length || last < QLatin1Char('a') || last > QLatin1Char('z'))
        return std::nullopt;
    return TmuxVersion{major, minor, QString(last)};
}

namespace TmuxLocator {

const QStringList& standardCandidatePaths()
{
    static const QStringList paths{QStringLiteral("/opt/homebrew/bin/tmux"), QStringLiteral("/usr/local/bin/tmux"),
                                   QStringLiteral("/usr/bin/tmux"), QStringLiteral("/bin/tmux")};
    return paths;
}

QStringList candidatePaths(const std::map<QString, QString>& environment)
{
    QStringList candidates;
    if (const auto chosen = environment.find(QStringLiteral("VANTRA_TMUX")); chosen != environment.end()) {
        const QString trimmed = chosen->second.trimmed();
        if (!trimmed.isEmpty())
            candidates << trimmed;
    }
    candidates << standardCandidatePaths();
    return candidates;
}

namespace {

bool isExecutableFile(const QString& path)
{
    // Directories can carry the execute bit too, so the file check has to come before the access
    // check.
    return QFileInfo(path).isFile() && ::access(QFile::encodeName(path).constData(), X_OK) == 0;
}

} // namespace

QCoro::Task<TmuxProbe> probe(QStringList candidates, TerminalProcessRunning& runner, CancellationToken cancel)
{
    std::optional<TmuxVersion> older;
    const QStringList versionArguments{QStringLiteral("-V")};
    for (const QString& candidate : candidates) {
        if (!isExecutableFile(candidate))
            continue;
        const auto ran = co_await runner.run(candidate, versionArguments, std::nullopt, {}, cancel);
        if (!ran || ran->exitStatus != 0)
            continue;
        const QString answer = ran->outputText().trimmed();
        if (!answer.startsWith(QLatin1String("tmux ")))
            continue;
        // Five is the length of "tmux " with its space, so "tmux 3.3a" leaves "3.3a".
        const auto version = TmuxVersion::parseVersionToken(answer.mid(5));
        if (!version)
            continue;
        // Parts compare as integers, so 3.10 ranks above 3.2, and the letter plays no part.
        if (*version >= TmuxVersion::minimumSupported())
            co_return TmuxProbe::available(TmuxInstallation{candidate, *version});
        older = version;
    }
    if (older)
        co_return TmuxProbe::unsupported(older->display(), TmuxVersion::minimumSupported().display());
    co_return TmuxProbe::missing(candidates);
}

} // namespace TmuxLocator

} // namespace pelorin
