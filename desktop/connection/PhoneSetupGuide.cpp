/*
 * Builds the guide the phone screen shows and the rich text it is shown with. A computer's reply
 * is cut to fixed limits, each step is searched for a terminal command, and the first offered
 * address must pass the phone-address rules before the phase becomes ready. Separately,
 * linkified() turns a text into HTML by walking the positions that links() found in it. Everything
 * here is a pure function of its arguments.
 */
#include "desktop/connection/PhoneSetupGuide.h"

#include "client/models/CharacterText.h"
#include "desktop/connection/PhoneInvitationStore.h"

#include <QRegularExpression>

namespace pelorin {

namespace {
namespace phone_setup_guide {

// Characters as a reader counts them, so a cut never splits one.
QString cut(const QString& text)
{
    if (graphemeCount(text) <= PhoneSetupGuide::maximumTextLength)
        return text;
    // The ellipsis comes on top of the limit, so a text of 1200 characters becomes 1000 plus the
    // ellipsis.
    return firstGraphemes(text, PhoneSetupGuide::maximumTextLength).toString() + QChar(0x2026);
}

} // namespace phone_setup_guide
} // namespace

PhoneSetupGuide PhoneSetupGuide::checking() { return PhoneSetupGuide{Phase::of(PhaseKind::checking), {}, {}}; }

PhoneSetupGuide PhoneSetupGuide::manualOnly() { return PhoneSetupGuide{Phase::of(PhaseKind::manualOnly), {}, {}}; }

PhoneSetupGuide PhoneSetupGuide::unavailable()
{
    return PhoneSetupGuide{Phase::of(PhaseKind::unavailable), unavailableDetail(), {}};
}

QString PhoneSetupGuide::unavailableDetail()
{
    return QStringLiteral("This computer could not check how your iPhone can reach the computer. Choose Check again, "
                          "or enter an address yourself.");
}

PhoneSetupGuide PhoneSetupGuide::fromReachability(const PhoneReachability& reachability)
{
    PhoneSetupGuide guide;
    guide.detail = phone_setup_guide::cut(reachability.detail);
    // Steps past the twelfth are dropped without a sign, and the ids stay consecutive from 1.
    const std::size_t count = std::min(reachability.steps.size(), maximumSteps);
    guide.steps.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        const QString& text = reachability.steps[index];
        // The command is read from the whole step, so cutting a long text never loses it.
        guide.steps.push_back(Step{int(index) + 1, phone_setup_guide::cut(text), command(text)});
    }
    // The phase starts as needsSetup and is raised only when the state is "ready" and the first
    // origin passes phoneOrigin(). A "ready" reply with no origins, or with a refused first one,
    // therefore stays at needsSetup with its detail and steps, even if a later origin would have
    // passed.
    guide.phase = Phase::of(PhaseKind::needsSetup);
    if (reachability.state == QLatin1String("ready") && !reachability.origins.empty()) {
        if (auto origin = PhoneInvitationStore::phoneOrigin(reachability.origins.front()))
            guide.phase = Phase::ready(std::move(*origin));
    }
    return guide;
}

std::optional<QString> PhoneSetupGuide::command(const QString& text)
{
    static const QString opener = QStringLiteral("Terminal on ");
    const qsizetype found = text.indexOf(opener, 0, Qt::CaseSensitive);
    if (found < 0)
        return std::nullopt;
    // The search starts behind the opener, so an earlier ": " does not count: "Step 2: Terminal on
    // the Mac: ls -l" gives "ls -l".
    const qsizetype colon = text.indexOf(QStringLiteral(": "), found + opener.size(), Qt::CaseSensitive);
    if (colon < 0)
        return std::nullopt;
    // Trimming comes before the line-break check, so a break at the end of the step is harmless
    // while one inside the command rejects it.
    const QString command = text.mid(colon + 2).trimmed();
    if (command.isEmpty() || graphemeCount(command) > maximumCommandLength)
        return std::nullopt;
    for (const QChar character : command) {
        const char16_t unit = character.unicode();
        if (unit == u'\n' || unit == u'\r' || unit == 0x0B || unit == 0x0C || unit == 0x85 || unit == 0x2028 ||
            unit == 0x2029)
            return std::nullopt;
    }
    return command;
}

std::vector<PhoneSetupGuide::Link> PhoneSetupGuide::links(const QString& text)
{
    // A link runs to the first space or character no address holds; punctuation that closes the
    // sentence around it is not part of it.
    static const QRegularExpression pattern(QStringLiteral(R"((?<![A-Za-z0-9+.-])https://[^\s<>"'`{}|\\^]+)"));
    static const QString trailing = QStringLiteral(".,;:!?)]'\"");
    std::vector<Link> found;
    auto matches = pattern.globalMatch(text);
    while (matches.hasNext()) {
        const auto match = matches.next();
        QString candidate = match.captured(0);
        while (!candidate.isEmpty() && trailing.contains(candidate.back())) {
            // A closing parenthesis belongs to the link when the link opened one.
            if (candidate.back() == u')' && candidate.count(u'(') >= candidate.count(u')'))
                break;
            candidate.chop(1);
        }
        const QUrl url(candidate, QUrl::StrictMode);
        if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
            continue;
        // The length is taken after the chopping, so removed punctuation stays outside the link
        // and linkified() writes it as plain text.
        found.push_back(Link{match.capturedStart(0), candidate.size(), url});
    }
    return found;
}

QString PhoneSetupGuide::linkified(const QString& text)
{
    const auto plain = [](const QString& part) {
        // Escaping must come first; the other way round the inserted <br> would be escaped too and
        // show as text.
        return part.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br>"));
    };
    QString rich;
    qsizetype at = 0;
    for (const Link& link : links(text)) {
        rich += plain(text.mid(at, link.start - at));
        const QString shown = text.mid(link.start, link.length);
        // Both values go into one arg() call because an encoded address can hold sequences such as
        // "%20", which a second, chained arg() would take for a place marker.
        rich += QStringLiteral("<a href=\"%1\">%2</a>")
                    .arg(QString::fromUtf8(link.url.toEncoded()).toHtmlEscaped(), shown.toHtmlEscaped());
        at = link.start + link.length;
    }
    rich += plain(text.mid(at));
    return rich;
}

} // namespace pelorin
