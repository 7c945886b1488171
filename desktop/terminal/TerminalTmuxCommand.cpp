/*
 * Builds the argument lists for tmux and interprets what tmux prints; nothing here starts a
 * process. The public builders put the socket options from base() in front, except
 * ownedServerConfiguration, which returns a bare command sequence for its two wrappers to prefix.
 * Formats and parsers come in pairs that must change together: the fields listSessions asks for
 * are those parseListSessions splits, and the two flags at the end of historySearch are what
 * parseHistorySearchResult compares.
 */
#include "desktop/terminal/TerminalTmuxCommand.h"

#include "desktop/terminal/TerminalNames.h"
#include "desktop/terminal/TerminalProcessRunner.h"

#include <QChar>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>

namespace pelorin {

QString TerminalHistorySearchError::message() const
{
    return QStringLiteral("Enter a single line of text, up to 4,096 bytes.");
}

namespace TerminalTmuxCommand {
namespace {

constexpr qsizetype maximumQueryBytes = 4096;
constexpr qsizetype maximumTokenBytes = 64;
constexpr qsizetype rejectedLinePrefix = 120;

// The "=" makes tmux match the whole session name, where plain "work" could also pick "work-2" by
// prefix. The ":" ends the session part, so the target is the active pane of its current window.
QString exactTarget(const QString& name)
{
    return u'=' + name + u':';
}

QStringList withBase(const QString& socketPath, QStringList arguments)
{
    return base(socketPath) + arguments;
}

QString copyCommandText(TerminalCopyCommand command)
{
    switch (command) {
    case TerminalCopyCommand::wlCopy:
        return QStringLiteral("wl-copy");
    case TerminalCopyCommand::xclip:
        // Quoted because the text is placed inside a command string that tmux parses itself;
        // unquoted, the options would become separate arguments of set-option.
        return QStringLiteral("'xclip -selection clipboard -in'");
    }
    return {};
}

// Control characters cover newline, tab and NUL. Format characters include the zero-width joiner
// U+200D, so an emoji built with it is refused too.
bool isRefusedInQuery(uint scalar)
{
    const auto category = QChar::category(scalar);
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

bool isRegexSpecial(uint scalar)
{
    constexpr std::u32string_view specials = U"\\.^$|?*+()[]{}";
    return specials.find(char32_t(scalar)) != std::u32string_view::npos;
}

// Makes tmux's regular-expression search look for the literal text: "a.b" becomes "(a\.b)". The
// parentheses also keep a query such as "a;" from ending in a semicolon, which tmux would take as
// a command separator, and one such as "-n" from looking like an option.
QString searchPattern(const QString& query)
{
    QString escaped;
    escaped.reserve(query.size() * 2 + 2);
    escaped += u'(';
    for (const uint scalar : query.toUcs4()) {
        if (isRegexSpecial(scalar))
            escaped += u'\\';
        const char32_t character = scalar;
        escaped += QString::fromUcs4(&character, 1);
    }
    escaped += u')';
    return escaped;
}

// A base-10 integer with an optional sign and nothing else: no spaces, no other characters.
std::optional<qint64> parseEpoch(const QString& text)
{
    qsizetype at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) {
        negative = text[at] == u'-';
        ++at;
    }
    if (at == text.size())
        return std::nullopt;
    // Accumulated negatively so that the smallest 64-bit value reads too.
    qint64 value = 0;
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    for (; at < text.size(); ++at) {
        const QChar c = text[at];
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c.unicode() - u'0';
        // Tests for overflow before it happens. At -922337203685477580 a further 8 still fits and
        // gives the lowest value, while a 9 is rejected.
        if (value < (lowest + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The lowest value has no positive counterpart, so 9223372036854775808 without a minus
        // sign is out of range.
        if (value == lowest)
            return std::nullopt;
        value = -value;
    }
    return value;
}

QString leadingCharacters(const QString& text, qsizetype count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype taken = 0; taken < count; ++taken) {
        const qsizetype next = finder.toNextBoundary();
        // Fewer characters than asked for: the text is returned whole.
        if (next < 0)
            return text;
        end = next;
    }
    return text.left(end);
}

} // namespace

TerminalCopyCommand copyCommandFor(const QProcessEnvironment& environment)
{
    // A variable that is set but empty counts as no Wayland session.
    return environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty() ? TerminalCopyCommand::xclip
                                                                           : TerminalCopyCommand::wlCopy;
}

QStringList base(const QString& socketPath)
{
    // "-f /dev/null" keeps a server started with these arguments from loading the user's tmux
    // configuration; "-u" makes tmux treat the terminal as UTF-8.
    return {QStringLiteral("-u"), QStringLiteral("-S"), socketPath, QStringLiteral("-f"), QStringLiteral("/dev/null")};
}

QStringList listSessions(const QString& socketPath)
{
    return withBase(socketPath, {QStringLiteral("list-sessions"), QStringLiteral("-F"),
                                 QStringLiteral("#{session_name}\t#{session_id}\t#{session_created}")});
}

QStringList showGlobalEnvironment(const QString& socketPath)
{
    return withBase(socketPath, {QStringLiteral("show-environment"), QStringLiteral("-g")});
}

// Sets the options only on a server whose owner variable equals the token, then prints the global
// environment either way, so the caller can see whose server answered. The token lands inside a
// tmux format, where a comma or brace would change the condition; isSafeOwnerToken admits neither.
QStringList ownedServerConfiguration(const QString& token, TerminalCopyCommand copyCommand)
{
    return {QStringLiteral("if-shell"),
            QStringLiteral("-F"),
            QStringLiteral("#{==:#{%1},%2}").arg(QLatin1String(ownerVariable), token),
            QStringLiteral("set-option -g exit-empty off ; set-option -g history-limit 10000 ; "
                           "set-option -g mouse on ; set-option -s copy-command %1")
                .arg(copyCommandText(copyCommand)),
            QStringLiteral(";"),
            QStringLiteral("show-environment"),
            QStringLiteral("-g")};
}

QStringList bootstrapOwnedServer(const QString& socketPath, const QString& token, TerminalCopyCommand copyCommand)
{
    // A fresh server copies its global environment from the process that starts it, so the
    // condition holds there only if the owner variable was in that environment.
    return withBase(socketPath, QStringList{QStringLiteral("start-server"), QStringLiteral(";")}
                                    + ownedServerConfiguration(token, copyCommand));
}

QStringList configureOwnedServer(const QString& socketPath, const QString& token, TerminalCopyCommand copyCommand)
{
    return withBase(socketPath, ownedServerConfiguration(token, copyCommand));
}

QStringList paneMode(const QString& socketPath, const QString& name)
{
    return withBase(socketPath, {QStringLiteral("display-message"), QStringLiteral("-p"), QStringLiteral("-t"),
                                 exactTarget(name), QStringLiteral("#{pane_in_mode}")});
}

QStringList cancelCopyMode(const QString& socketPath, const QString& name)
{
    return withBase(socketPath, {QStringLiteral("send-keys"), QStringLiteral("-t"), exactTarget(name),
                                 QStringLiteral("-X"), QStringLiteral("cancel")});
}

Expected<QStringList, TerminalHistorySearchFailure> historySearch(const QString& socketPath, const QString& name,
                                                                  const std::optional<QString>& query, bool forward)
{
    if (!TerminalSessionName::isValid(name))
        return Unexpected{TerminalHistorySearchFailure{TerminalOwnershipError::of(
            TerminalOwnershipError::Kind::invalidSessionName)}};
    // No query means leaving copy mode; an empty query is a different case and is refused below.
    if (!query)
        return cancelCopyMode(socketPath, name);
    const QList<uint> scalars = query->toUcs4();
    // The limit counts UTF-8 bytes, not characters: 2048 times "é" is exactly 4096 and passes, one
    // more is refused.
    if (query->isEmpty() || query->toUtf8().size() > maximumQueryBytes
        || std::any_of(scalars.begin(), scalars.end(), isRefusedInQuery))
        return Unexpected{TerminalHistorySearchFailure{TerminalHistorySearchError{}}};

    const QString target = exactTarget(name);
    const QString semicolon = QStringLiteral(";");
    // Sent as one tmux invocation, so the answer printed at the end describes the search just
    // made. The second flag compares the matched text with nothing and is 1 when there is one.
    return withBase(socketPath,
                    {QStringLiteral("copy-mode"), QStringLiteral("-t"), target, semicolon,
                     QStringLiteral("send-keys"), QStringLiteral("-t"), target, QStringLiteral("-X"),
                     QStringLiteral("clear-selection"), semicolon,
                     QStringLiteral("send-keys"), QStringLiteral("-t"), target, QStringLiteral("-X"),
                     forward ? QStringLiteral("search-forward") : QStringLiteral("search-backward"),
                     searchPattern(*query), semicolon,
                     QStringLiteral("display-message"), QStringLiteral("-p"), QStringLiteral("-t"), target,
                     QStringLiteral("#{search_present}\t#{!=:#{search_match},}")});
}

QStringList createSessionArguments(const QString& socketPath, const QString& name)
{
    return withBase(socketPath, {QStringLiteral("new-session"), QStringLiteral("-s"), name});
}

QStringList attachSessionArguments(const QString& socketPath, const QString& name)
{
    return withBase(socketPath, {QStringLiteral("attach-session"), QStringLiteral("-t"), u'=' + name});
}

QStringList killSession(const QString& socketPath, const QString& name)
{
    return withBase(socketPath, {QStringLiteral("kill-session"), QStringLiteral("-t"), u'=' + name});
}

Expected<std::vector<TerminalLiveSession>, TerminalOwnershipError> parseListSessions(const QString& output)
{
    std::vector<TerminalLiveSession> sessions;
    if (output.trimmed().isEmpty())
        return sessions;
    for (const QString& line : output.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(u'\t');
        // A line such as "work", "$3", "1700000000" joined by tabs is accepted. A missing or extra
        // field, or a time that is no number, rejects the whole listing rather than skipping one
        // session.
        const auto created = fields.size() == 3 ? parseEpoch(fields[2]) : std::nullopt;
        if (!created)
            return Unexpected{TerminalOwnershipError::processFailed(
                0, QStringLiteral("tmux list-sessions produced an unrecognizable line: ")
                       + leadingCharacters(line, rejectedLinePrefix))};
        sessions.push_back({.name = fields[0], .sessionID = fields[1], .sessionCreatedEpoch = *created});
    }
    return sessions;
}

std::optional<QString> parseGlobalOwnerToken(const QString& output)
{
    // The "=" belongs to the prefix, so a longer variable name does not match, nor does the
    // "-NAME" form tmux prints for a removed variable. The first match wins.
    const QString prefix = QLatin1String(ownerVariable) + u'=';
    for (const QString& line : output.split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(prefix))
            return trimmed.mid(prefix.size());
    }
    return std::nullopt;
}

// Accepts 1 to 64 ASCII letters, digits and hyphens.
bool isSafeOwnerToken(const QString& token)
{
    if (token.isEmpty() || token.toUtf8().size() > maximumTokenBytes)
        return false;
    return std::all_of(token.begin(), token.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-';
    });
}

bool isNoServerResult(const TerminalProcessResult& result)
{
    if (result.exitStatus == 0)
        return false;
    // Both streams are searched in lower case, with a newline between them so that no phrase can
    // form across the seam.
    const QString text = (result.errorText() + u'\n' + result.outputText()).toLower();
    // Only words for nothing listening: tmux also says "error connecting" for a socket it may not
    // reach ("Permission denied"), behind which a server can run on with its sessions.
    static const std::array phrases{QStringLiteral("no server running"), QStringLiteral("no such file or directory"),
                                    QStringLiteral("connection refused")};
    return std::any_of(phrases.begin(), phrases.end(), [&](const QString& phrase) { return text.contains(phrase); });
}

TerminalHistorySearchResult parseHistorySearchResult(const QString& output)
{
    // Trimming removes tmux's final newline. It also strips a leading tab, so an answer whose
    // first flag is blank matches neither form and counts as unavailable.
    const QString answer = output.trimmed();
    if (answer == u"1\t1")
        return TerminalHistorySearchResult::match;
    if (answer == u"0\t0" || answer == u"1\t0")
        return TerminalHistorySearchResult::noMatches;
    return TerminalHistorySearchResult::unavailable;
}

} // namespace TerminalTmuxCommand

} // namespace pelorin
