/*
 * Reads a model's effort table from metadata and later looks up what the chosen account and model
 * offer. read fills the table that is stored in each model, advertised searches it through the
 * offer, and showsPicker builds on advertised. The velka provider bypasses the table throughout.
 */
#include "desktop/conversation/MainEffort.h"

#include "desktop/conversation/MainIdentifiers.h"

#include <QLatin1StringView>

#include <algorithm>

namespace pelorin::MainEffort {

std::map<QString, std::vector<QString>> read(const JSONValue* value)
{
    std::map<QString, std::vector<QString>> table;
    if (!value || !value->object())
        return table;
    // A bad account key or a value that is not an array costs only that entry, not the whole
    // table.
    for (const auto& [account, entry] : *value->object()) {
        if (!isAccountIdentifier(account) || !entry.array())
            continue;
        std::vector<QString> offered;
        // Looping over the known levels rather than the input fixes the order and removes repeats:
        // ["max", "low", "low"] becomes low, max.
        for (const char* level : levels) {
            const bool listed = std::any_of(entry.array()->begin(), entry.array()->end(), [&](const JSONValue& item) {
                return item.string() && *item.string() == QLatin1StringView(level);
            });
            if (listed)
                offered.push_back(QString::fromLatin1(level));
        }
        // Empty lists are not stored, so a missing account and one without known levels look the
        // same to advertised.
        if (!offered.empty())
            table.emplace(account, std::move(offered));
    }
    return table;
}

std::vector<QString> advertised(const MainOffer* offer, const std::optional<QString>& accountID,
                                const std::optional<QString>& modelID)
{
    if (!offer || offer->sessionProvider == QLatin1StringView("velka-main"))
        return {};
    const auto& capabilities = offer->capabilities;
    // The launcher must announce the "effort" capability; without it the model's table is ignored
    // even when filled.
    if (std::find(capabilities.begin(), capabilities.end(), QStringLiteral("effort")) == capabilities.end() || !accountID ||
        !modelID)
        return {};
    const auto model = std::find_if(offer->models.begin(), offer->models.end(),
                                    [&](const MainModel& m) { return m.id == *modelID; });
    if (model == offer->models.end())
        return {};
    const auto efforts = model->efforts.find(*accountID);
    return efforts == model->efforts.end() ? std::vector<QString>() : efforts->second;
}

bool showsPicker(const MainOffer* offer, const MainChoice* choice)
{
    if (!offer)
        return false;
    // Shown even before a choice exists, since advertised returns nothing for this provider and
    // cannot decide it.
    if (offer->sessionProvider == QLatin1StringView("velka-main"))
        return true;
    if (!choice)
        return false;
    // An effort already chosen keeps the picker visible after a switch to an account or model that
    // advertises none.
    return !advertised(offer, choice->accountID, choice->modelID).empty() || choice->effortID.has_value();
}

QString label(const QString& effort)
{
    if (effort == QLatin1StringView("low"))
        return QStringLiteral("Low");
    if (effort == QLatin1StringView("medium"))
        return QStringLiteral("Medium");
    if (effort == QLatin1StringView("high"))
        return QStringLiteral("High");
    if (effort == QLatin1StringView("xhigh"))
        return QStringLiteral("Extra high");
    if (effort == QLatin1StringView("max"))
        return QStringLiteral("Max");
    // An unknown level is shown as it stands rather than hidden.
    return effort;
}

// A missing code equals none of the known ones and gets the general text, as does an unknown code.
QString refusal(const std::optional<QString>& code)
{
    if (code == QStringLiteral("effort_unavailable"))
        return QStringLiteral("That effort is not offered for this conversation's account and model. The effort did "
                              "not change.");
    if (code == QStringLiteral("session_not_running"))
        return QStringLiteral("This conversation is not running, so its effort did not change.");
    if (code == QStringLiteral("effort_change_in_progress"))
        return QStringLiteral("Another effort change is still being applied. The effort did not change.");
    return QStringLiteral("The computer did not change the effort. The effort did not change.");
}

} // namespace pelorin::MainEffort
