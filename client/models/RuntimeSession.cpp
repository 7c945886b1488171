#include "client/models/RuntimeSession.h"

#include "client/models/NonBlank.h"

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

std::optional<QString> RuntimeSession::leadTextPublic(const QString& key) const
{
    return nonBlank(value(key));
}

bool RuntimeSession::leadRunning() const
{
    return leadTextPublic(QStringLiteral("state")) == QStringLiteral("running");
}

} // namespace pelorin
