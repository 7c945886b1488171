/*
 * Answers questions about a session from its loosely shaped metadata, reading it afresh on each
 * call and caching nothing. Each lookup tests the entry's type before using it, so a missing key
 * and an entry of the wrong type end in the same empty answer. Text lookups build on one another,
 * from the raw string to the trimmed one to the running test, while both verification checks share
 * one strict boolean helper.
 */
#include "client/models/RuntimeSession.h"

#include "client/models/NonBlank.h"

#include <QLatin1StringView>
#include <QStringBuilder>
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

AliasSet RuntimeSession::aliases() const
{
    // Built at their exact size: a list of every computer's sessions holds them for each record.
    std::vector<QString> names{QStringLiteral("runtime:") % identity.id()};
    const JSONValue* entry = metadata.member(QStringLiteral("aliases"));
    if (entry && entry->array())
        for (const JSONValue& item : *entry->array())
            if (const QString* text = item.string())
                names.push_back(*text);
    return AliasSet(names.begin(), names.end());
}

namespace {

bool runtimeFlag(const JSONValue& metadata, const QString& key)
{
    const JSONValue* entry = metadata.member(key);
    // The last test reads the stored value: without it, an entry holding false would pass for
    // being a boolean.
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
    // The suffix needs its hyphen, so a provider named just "launcher" is caught only through its
    // "kind". Without a "kind" the empty optional equals no string, and the session stays in.
    return excluded.contains(provider) || provider.endsWith(QLatin1StringView("-launcher")) ||
           value(QStringLiteral("kind")) == QLatin1StringView("launcher");
}

std::optional<QString> RuntimeSession::leadText(const QString& key) const
{
    return nonBlank(value(key));
}

bool RuntimeSession::leadRunning() const
{
    // Case matters: "Running" does not count.
    return leadText(QStringLiteral("state")) == QStringLiteral("running");
}

} // namespace pelorin
