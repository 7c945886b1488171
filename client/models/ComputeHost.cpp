#include "client/models/ComputeHost.h"

#include "client/core/IsoDateTime.h"

namespace pelorin {

namespace {

QString computeCapabilityText(const QString& code)
{
    static const std::pair<const char*, const char*> words[] = {
        {"coding", "coding sessions"}, {"build", "builds"},         {"test", "tests"},
        {"gpu", "GPU"},                {"browser", "browser work"}, {"native-ui", "app control"},
    };
    for (const auto& [known, text] : words) {
        if (code == QLatin1String(known))
            return QString::fromLatin1(text);
    }
    return code;
}

std::optional<QString> computeReadinessSentence(const QString& code)
{
    // The disposition already says why a machine is reserved or excluded.
    if (code.startsWith(u"reserved:") || code.startsWith(u"excluded:"))
        return std::nullopt;
    static const std::pair<const char*, const char*> sentences[] = {
        {"identity_verification_stale_or_future", "Computer identity needs a recent check."},
        {"ssh_observation_missing_stale_or_future", "SSH has no recent observation."},
        {"tailscale_observation_missing_stale_or_future", "Tailscale has no recent observation."},
        {"measured_capacity_missing_stale_or_future", "Measured capacity needs a recent check."},
        {"measured_free_disk_zero", "No free disk was measured."},
        {"ssh_authorization_unverified", "SSH permission has not been verified."},
        {"ssh_dispatch_not_implemented", "Starting work on this computer is not available yet."},
    };
    for (const auto& [known, sentence] : sentences) {
        if (code == QLatin1String(known))
            return QString::fromLatin1(sentence);
    }
    return QStringLiteral("An additional readiness check needs attention.");
}

} // namespace

QString ComputeHost::capabilitiesLabel() const
{
    if (capabilities.empty())
        return QStringLiteral("Capabilities not reported");
    QStringList texts;
    for (const QString& code : capabilities)
        texts.append(computeCapabilityText(code));
    return texts.join(QStringLiteral(", "));
}

QStringList ComputeHost::readinessReasons() const
{
    QStringList sentences;
    for (const QString& code : readiness.reasons) {
        if (auto sentence = computeReadinessSentence(code))
            sentences.append(*sentence);
    }
    return sentences;
}

QString ComputeHost::observation(const std::optional<QString>& time, const QDateTime& now)
{
    const QString notChecked = QStringLiteral("Not checked yet");
    if (!time)
        return notChecked;
    const std::optional<QDateTime> at = parseIsoDateTime(*time);
    if (!at || !at->isValid())
        return notChecked;
    const qint64 ms = at->msecsTo(now);
    if (ms < 0)
        return QStringLiteral("Not confirmed");
    const double age = double(ms) / 1000.0;
    if (age < 60)
        return QStringLiteral("Just now");
    if (age < 3600)
        return QString::number(qint64(age / 60)) + QStringLiteral("m ago");
    if (age < 86400)
        return QString::number(qint64(age / 3600)) + QStringLiteral("h ago");
    return QString::number(qint64(age / 86400)) + QStringLiteral("d ago");
}

} // namespace pelorin
