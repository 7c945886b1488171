/*
 * Turns a provider id into a display name, from a small fixed table first and from the id's own
 * words otherwise.
 */
#include "client/models/ProviderNames.h"

#include "client/models/WordCase.h"

#include <array>
#include <utility>

namespace pelorin::ProviderNames {

QString name(const QString& id)
{
    // The 7 is part of the type, so raise it with each added pair. Set too high, it leaves blank
    // pairs at the end, and an empty id would match one.
    static const std::array<std::pair<QLatin1StringView, QLatin1StringView>, 7> known{{
        {QLatin1StringView("codex"), QLatin1StringView("Codex")},
        {QLatin1StringView("zorevu"), QLatin1StringView("Zorevu")},
        {QLatin1StringView("zai"), QLatin1StringView("Z.AI")},
        {QLatin1StringView("gemini"), QLatin1StringView("Gemini")},
        {QLatin1StringView("grok"), QLatin1StringView("Grok")},
        {QLatin1StringView("kimi"), QLatin1StringView("Kimi")},
        {QLatin1StringView("qwen"), QLatin1StringView("Qwen")},
    }};
    // Case counts: "zai" gives "Z.AI", while "ZAI" misses the table.
    for (const auto& [provider, shown] : known)
        if (id == provider)
            return shown;
    return capitalisedWords(id);
}

} // namespace pelorin::ProviderNames
