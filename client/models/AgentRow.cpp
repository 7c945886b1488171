#include "client/models/AgentRow.h"

#include <QStringList>

#include <array>
#include <utility>

namespace pelorin {

namespace {

// A review observation older than this no longer says anything about the work.
constexpr double reviewFreshnessMs = 120'000;

} // namespace

QString AgentRow::displayTitle() const
{
    if (task && !task->trimmed().isEmpty())
        return *task;
    switch (kind) {
    case AgentKind::lane:
        return QStringLiteral("Automation run");
    case AgentKind::zorevu:
        return QStringLiteral("Zorevu session");
    case AgentKind::codex:
        return QStringLiteral("Codex session");
    case AgentKind::pane:
        return QStringLiteral("Terminal session");
    case AgentKind::managed:
        return QStringLiteral("Managed session");
    case AgentKind::unknown:
        break;
    }
    return QStringLiteral("Session");
}

AgentReviewDisposition AgentRow::currentReviewDisposition(const QDateTime& now) const
{
    if (!reviewObservedAt || *reviewObservedAt <= 0)
        return AgentReviewDisposition::unknown;
    const double ageMs = double(now.toMSecsSinceEpoch()) - *reviewObservedAt;
    // A time in the future is as untrustworthy as a stale one.
    if (ageMs >= 0 && ageMs < reviewFreshnessMs)
        return reviewDisposition.value_or(AgentReviewDisposition::unknown);
    return AgentReviewDisposition::unknown;
}

ModelFamily modelFamily(const std::optional<QString>& worker, const std::optional<QString>& model)
{
    QStringList parts;
    if (worker)
        parts << *worker;
    if (model)
        parts << *model;
    const QString text = parts.join(QLatin1Char(' ')).toLower();

    // Order matters: a Codex worker serving a GLM model is GLM.
    static const std::array<std::pair<ModelFamily, std::vector<QLatin1StringView>>, 7> groups{{
        {ModelFamily::glm, {QLatin1StringView("glm")}},
        {ModelFamily::grok, {QLatin1StringView("grok")}},
        {ModelFamily::gemini, {QLatin1StringView("gemini")}},
        {ModelFamily::deepseek, {QLatin1StringView("deepseek")}},
        {ModelFamily::kimi, {QLatin1StringView("kimi")}},
        {ModelFamily::zorevu,
         {QLatin1StringView("zorevu"), QLatin1StringView("sonnet"), QLatin1StringView("opus"),
          QLatin1StringView("ondrel"), QLatin1StringView("haiku")}},
        {ModelFamily::codex,
         {QLatin1StringView("sol"), QLatin1StringView("gpt"), QLatin1StringView("codex"), QLatin1StringView("terra"),
          QLatin1StringView("luna")}},
    }};
    for (const auto& [family, needles] : groups)
        for (QLatin1StringView needle : needles)
            if (text.contains(needle))
                return family;
    return ModelFamily::other;
}

std::optional<QString> providerName(ModelFamily family)
{
    switch (family) {
    case ModelFamily::zorevu:
        return QStringLiteral("Zorevu");
    case ModelFamily::codex:
        return QStringLiteral("Codex");
    case ModelFamily::glm:
        return QStringLiteral("GLM");
    case ModelFamily::grok:
        return QStringLiteral("Grok");
    case ModelFamily::gemini:
        return QStringLiteral("Gemini");
    case ModelFamily::deepseek:
        return QStringLiteral("DeepSeek");
    case ModelFamily::kimi:
        return QStringLiteral("Kimi");
    case ModelFamily::other:
        break;
    }
    return std::nullopt;
}

} // namespace pelorin
