#include "client/models/RuntimeSession.h"

#include <QStringList>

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

namespace {

bool runtimeFlag(const JSONValue& metadata, const QString& key)
{
    const JSONValue* entry = metadata.member(key);
    return entry && entry->boolean() && *entry->boolean();
}

} // namespace

bool RuntimeSession::verified() const
{
    return runtimeFlag(metadata, QStringLiteral("generationVerified"));
}

bool RuntimeSession::managedVerified() const
{
    return runtimeFlag(metadata, QStringLiteral("nativeSessionVerified")) &&
           runtimeFlag(metadata, QStringLiteral("controllerOwned"));
}

bool RuntimeSession::excludedFromSessionInventory() const
{
    static const QStringList excluded{QStringLiteral("codex-account"), QStringLiteral("project-workspace"),
                                      QStringLiteral("driver-control"), QStringLiteral("driver-run"),
                                      QStringLiteral("attention")};
    const QString& provider = identity.provider;
    return excluded.contains(provider) || provider.endsWith(QLatin1StringView("-launcher")) ||
           value(QStringLiteral("kind")) == QLatin1StringView("launcher");
}

} // namespace pelorin
