#include "client/models/CloudRunsPresentation.h"

#include "client/models/ModelEvidenceText.h"

#include <QRegularExpression>
#include <QStringList>

namespace pelorin::CloudRunsPresentation {

namespace {

const QString separator = QStringLiteral(u" \u00B7 ");

// Absent, or empty once trimmed, is no value.
std::optional<QString> trimmed(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    QString t = text->trimmed();
    return t.isEmpty() ? std::nullopt : std::optional(std::move(t));
}

// The first `count` characters, never splitting one that takes two UTF-16 units.
QString leadingCharacters(const QString& text, qsizetype count)
{
    qsizetype end = 0;
    for (qsizetype taken = 0; taken < count && end < text.size(); ++taken)
        end += text.at(end).isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate() ? 2 : 1;
    return text.left(end);
}

bool outcomeUnconfirmed(const CloudRun& run)
{
    return run.state == QLatin1StringView("uncertain") || run.state == QLatin1StringView("submitting");
}

} // namespace

QString backendName(const QString& backend)
{
    if (backend == QLatin1StringView("codex-cloud"))
        return QStringLiteral("Codex Cloud");
    if (backend == QLatin1StringView("github-actions"))
        return QStringLiteral("GitHub Actions");
    return QStringLiteral("Backend unknown");
}

std::optional<QDateTime> date(const std::optional<QString>& text)
{
    const auto t = trimmed(text);
    if (!t)
        return std::nullopt;
    static const QRegularExpression form(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?(?:(Z)|([+-])(\d{2}):?(\d{2}))$)"));
    const QRegularExpressionMatch m = form.match(*t);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate day(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QString fraction = m.captured(7);
    const int millis = fraction.isEmpty() ? 0 : fraction.left(3).leftJustified(3, QLatin1Char('0')).toInt();
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), millis);
    if (!day.isValid() || !time.isValid())
        return std::nullopt;
    int offset = 0;
    if (m.captured(8).isEmpty()) {
        const int hours = m.captured(10).toInt();
        const int minutes = m.captured(11).toInt();
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offset = (hours * 60 + minutes) * 60 * (m.captured(9) == QLatin1StringView("-") ? -1 : 1);
    }
    return QDateTime(day, time, Qt::OffsetFromUTC, offset).toUTC();
}

QString title(const CloudRun& run)
{
    if (const auto task = trimmed(run.taskId))
        return *task;
    return QStringLiteral("Request ") + leadingCharacters(run.request, 8);
}

QString statusText(const CloudRun& run)
{
    QString word;
    if (run.state == QLatin1StringView("submitting"))
        word = QStringLiteral("Sending");
    else if (run.state == QLatin1StringView("submitted"))
        word = QStringLiteral("Submitted");
    else if (run.state == QLatin1StringView("uncertain"))
        word = QStringLiteral("Delivery unconfirmed");
    else
        word = QStringLiteral("State unknown");
    const auto remote = trimmed(run.remoteStatus);
    const QString remotePart =
        remote ? QString(*remote).replace(QLatin1Char('_'), QLatin1Char(' ')) : QStringLiteral("no provider status yet");
    return word + separator + remotePart;
}

QString modelText(const CloudRun& run)
{
    const auto requested = trimmed(run.requestedModel);
    const auto observed = trimmed(run.observedModel);
    if (run.modelEvidence.source && observed) {
        const QString text = ModelEvidenceText::text(requested, observed).value_or(*observed);
        return text == *observed ? QStringLiteral("ran ") + *observed : text;
    }
    if (requested)
        return QStringLiteral("asked for ") + *requested + QStringLiteral(", model not reported");
    return QStringLiteral("Model unknown");
}

std::optional<QString> prText(const CloudRun& run)
{
    if (!run.remote)
        return std::nullopt;
    const auto url = trimmed(run.remote->prUrl);
    return url ? std::optional(QStringLiteral("PR: ") + *url) : std::nullopt;
}

QString desktopAccessibilityLabel(const CloudRun& run, const QString& started)
{
    QStringList parts{title(run), backendName(run.backend), statusText(run), started, modelText(run)};
    if (const auto pr = prText(run))
        parts << *pr;
    if (outcomeUnconfirmed(run))
        parts << QStringLiteral("The provider outcome is unconfirmed. This run is not automatically restarted; "
                                "check it with the cloud provider.");
    return parts.join(QStringLiteral(". "));
}

std::optional<QString> unreadableText(qint64 count)
{
    if (count < 1)
        return std::nullopt;
    if (count == 1)
        return QStringLiteral("1 receipt on this computer could not be read.");
    return QString::number(count) + QStringLiteral(" receipts on this computer could not be read.");
}

QString errorText(const GatewayFailure& failure)
{
    if (failure.httpStatus == 404)
        return QStringLiteral(u"This computer\u2019s Desk version does not list cloud runs yet; update Pelorin Desk "
                              u"on it to see them here.");
    return QStringLiteral("Cloud runs could not be read: ") + failure.description;
}

} // namespace pelorin::CloudRunsPresentation
