#include "client/models/AgentRow.h"

#include <array>
#include <string_view>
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
    QString text = worker.value_or(QString());
    if (model) {
        if (worker)
            text += QLatin1Char(' ');
        text += *model;
    }
    text = std::move(text).toLower();

    // Order matters: a Codex worker serving a GLM model is GLM. The texts are a few letters, so a
    // plain search beats QString's, which prepares a table for every needle.
    static const std::array<std::pair<ModelFamily, std::vector<std::u16string_view>>, 7> groups{{
        {ModelFamily::glm, {u"glm"}},
        {ModelFamily::grok, {u"grok"}},
        {ModelFamily::gemini, {u"gemini"}},
        {ModelFamily::deepseek, {u"deepseek"}},
        {ModelFamily::kimi, {u"kimi"}},
        {ModelFamily::zorevu, {u"zorevu", u"sonnet", u"opus", u"ondrel", u"haiku"}},
        {ModelFamily::codex, {u"sol", u"gpt", u"codex", u"terra", u"luna"}},
    }};
    const std::u16string_view haystack(reinterpret_cast<const char16_t*>(text.constData()), std::size_t(text.size()));
    for (const auto& [family, needles] : groups)
        for (std::u16string_view needle : needles)
            if (haystack.find(needle) != std::u16string_view::npos)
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
