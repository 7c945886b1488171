#include "client/models/AgentRow.h"

#include <algorithm>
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
    // Told without a trimmed copy: every session's title is asked for on every Work drawing.
    if (task && std::any_of(task->cbegin(), task->cend(), [](QChar c) { return !c.isSpace(); }))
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

namespace {

bool isAscii(const std::optional<QString>& text)
{
    return !text || std::all_of(text->cbegin(), text->cend(), [](QChar c) { return c.unicode() < 0x80; });
}

// `needle` is lower-case ASCII; `text` is ASCII, compared as if lowered.
bool containsLoweredAscii(const std::optional<QString>& text, std::u16string_view needle)
{
    if (!text || std::size_t(text->size()) < needle.size())
        return false;
    const char16_t* const begin = reinterpret_cast<const char16_t*>(text->constData());
    const char16_t* const last = begin + (std::size_t(text->size()) - needle.size());
    for (const char16_t* at = begin; at <= last; ++at) {
        std::size_t matched = 0;
        while (matched < needle.size() && (at[matched] | (at[matched] >= u'A' && at[matched] <= u'Z' ? 0x20 : 0))
                                              == needle[matched])
            ++matched;
        if (matched == needle.size())
            return true;
    }
    return false;
}

} // namespace

ModelFamily modelFamily(const std::optional<QString>& worker, const std::optional<QString>& model)
{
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
    // ASCII texts, nearly all of them, are searched where they stand: no needle holds the space
    // that joins the two. Others are lowered as Unicode lowers them, joined, then searched.
    if (isAscii(worker) && isAscii(model)) {
        for (const auto& [family, needles] : groups)
            for (std::u16string_view needle : needles)
                if (containsLoweredAscii(worker, needle) || containsLoweredAscii(model, needle))
                    return family;
        return ModelFamily::other;
    }
    QString text = worker.value_or(QString());
    if (model) {
        if (worker)
            text += QLatin1Char(' ');
        text += *model;
    }
    text = std::move(text).toLower();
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
