#include "client/models/RuntimeSession.h"

#include "client/models/NonBlank.h"

#include <QLatin1StringView>

namespace pelorin {

std::optional<QString> RuntimeSession::value(const QString& key) const
{
    const JSONValue* entry = metadata.member(key);
    if (!entry || !entry->string())
        return std::nullopt;
    return *entry->string();
}

std::vector<QString> RuntimeSession::actions() const
{
    std::vector<QString> out;
    const JSONValue* entry = metadata.member(QStringLiteral("actions"));
    if (!entry || !entry->array())
        return out;
    for (const JSONValue& item : *entry->array())
        if (const QString* text = item.string())
            out.push_back(*text);
    return out;
}

std::set<QString> RuntimeSession::aliases() const
{
    std::set<QString> out{QStringLiteral("runtime:") + identity.id()};
    const JSONValue* entry = metadata.member(QStringLiteral("aliases"));
    if (entry && entry->array())
        for (const JSONValue& item : *entry->array())
            if (const QString* text = item.string())
                out.insert(*text);
    return out;
}

bool RuntimeSession::verified() const
{
    const JSONValue* entry = metadata.member(QStringLiteral("generationVerified"));
    return entry && entry->boolean() && *entry->boolean();
}

bool RuntimeSession::excludedFromSessionInventory() const
{
    const QString& provider = identity.provider;
    for (const char* excluded : {"codex-account", "project-workspace", "driver-control", "driver-run", "attention"})
        if (provider == QLatin1StringView(excluded))
            return true;
    return provider.endsWith(QLatin1StringView("-launcher")) || value(QStringLiteral("kind")) == QStringLiteral("launcher");
}

std::optional<QString> RuntimeSession::leadTextPublic(const QString& key) const
{
    return nonBlank(value(key));
}

bool RuntimeSession::leadRunning() const
{
    return leadTextPublic(QStringLiteral("state")) == QStringLiteral("running");
}

} // namespace pelorin
