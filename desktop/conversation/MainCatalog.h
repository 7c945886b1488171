#pragma once

#include "client/models/HostedRuntimeSession.h"
#include "client/models/JSONValue.h"
#include "client/models/RuntimeSession.h"
#include "desktop/conversation/MainOffer.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace pelorin {

// The main assistants each computer offers, read from its launcher sessions' metadata, and which
// runtime sessions are main sessions. Metadata is read defensively: anything of the wrong shape is
// skipped, lists are cut to fixed limits and what was left out is counted, and nothing fails.
// `now` words the refusals of accounts that are cooling down.
namespace MainCatalog {

template <class T>
struct Listed {
    std::vector<T> listed;
    qint64 unlisted = 0;
};

struct StartAction {
    std::optional<QString> action;
    bool ambiguous = false;
};

// One offer per launcher row, by computer name and then title in natural order.
std::vector<MainOffer> offers(const std::vector<HostedRuntimeSession>& rows, const QDateTime& now);
std::optional<MainOffer> offer(const HostedRuntimeSession& row, const QDateTime& now);
bool isMainSession(const RuntimeSession& session);
bool isMainLauncher(const RuntimeSession& session);
QString sessionProvider(const RuntimeSession& launcher);
StartAction startAction(const std::vector<QString>& actions);
Listed<MainAccount> readAccounts(const RuntimeSession& session, const QDateTime& now);
Listed<MainAccount> readVelkaAccounts(const JSONValue& metadata);
std::vector<VelkaChoice> readVelkaChoices(const JSONValue& metadata);
Listed<MainModel> readModels(const JSONValue& metadata);
std::optional<MainAccount> apiAccount(const JSONValue::Object& route);
// Whether the model is listed afterwards; a full list or an unusable id leaves it out.
bool appendModel(std::vector<MainModel>& models, const QString& id, const std::optional<QString>& name, bool available,
                 const std::optional<QString>& reason, const std::optional<std::vector<QString>>& accountIDs,
                 const std::map<QString, std::vector<QString>>& efforts);

} // namespace MainCatalog
} // namespace pelorin
