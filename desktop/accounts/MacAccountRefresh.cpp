#include "desktop/accounts/MacAccountRefresh.h"

#include "client/models/JSONValue.h"
#include "client/models/RuntimeOperation.h"
#include "client/models/UuidText.h"
#include "client/networking/RavlinAPI.h"
#include "client/store/RavlinRuntimeClient.h"
#include "client/store/RuntimeStore.h"
#include "platform/secrets/InMemorySecretStore.h"

#include <algorithm>
#include <utility>

namespace pelorin {

namespace account_refresh {

const QString ownerAccess = QStringLiteral("owner");
const QString codexProvider = QStringLiteral("codex");
const QString refreshAction = QStringLiteral("account.refresh");

bool current(const MacAccountRefresh::Reading& reading)
{
    return reading.isCurrent && reading.isCurrent();
}

} // namespace account_refresh

CodexIdentityStore::RefreshAccount MacAccountRefresh::action(Reading reading)
{
    auto kept = std::make_shared<const Reading>(std::move(reading));
    return [kept](DriverAccountCapability capability, RuntimeIdentity target) {
        return refresh(kept, std::move(capability), std::move(target));
    };
}

QCoro::Task<bool> MacAccountRefresh::refresh(std::shared_ptr<const Reading> reading,
                                             DriverAccountCapability capability, RuntimeIdentity target)
{
    using account_refresh::current;
    if (!reading || !reading->identity || !current(*reading))
        co_return false;
    {
        const std::shared_ptr<RuntimeStore> runtime = reading->runtime.lock();
        if (!runtime || runtime->persistenceError() || runtime->hasUnresolved(reading->host, target))
            co_return false;
    }
    const std::shared_ptr<CodexIdentityServing> identity = reading->identity;

    const auto receipt = co_await identity->deviceAccess();
    if (!receipt || !current(*reading))
        co_return false;
    if (receipt->hostId != reading->runtimeHostID || receipt->access != account_refresh::ownerAccess ||
        receipt->device)
        co_return false;

    const auto status = co_await identity->runtimeStatus();
    if (!status || !current(*reading))
        co_return false;
    if (status->hostId != reading->runtimeHostID || !status->ready)
        co_return false;

    const auto options = co_await identity->runtimeOptions();
    if (!options || !current(*reading))
        co_return false;
    if (!(options->launcher == target))
        co_return false;
    const bool listed = std::ranges::any_of(options->accounts, [&](const DriverAccountCapability& account) {
        return account.provider == account_refresh::codexProvider && account.accountId == capability.accountId;
    });
    if (!listed)
        co_return false;

    // The submission is authorised with the reading's own token over the transport resolved with
    // it, whatever the keyring or the hub hold by now.
    const std::shared_ptr<RuntimeStore> runtime = reading->runtime.lock();
    if (!runtime)
        co_return false;
    auto secrets = std::make_shared<InMemorySecretStore>();
    const bool stored = co_await secrets->set(reading->token, upperUuidText(reading->host.id));
    if (!stored || !current(*reading))
        co_return false;

    RuntimeStore::Submission submission;
    submission.host = reading->host;
    submission.target = target;
    submission.action = account_refresh::refreshAction;
    submission.payload = JSONValue::objectOf({{QStringLiteral("accountId"), capability.accountId}});
    submission.boundAPI =
        std::make_shared<RavlinRuntimeClient>(RavlinAPI(reading->host, secrets, reading->transport));
    auto submitted = co_await runtime->submit(std::move(submission));
    if (!submitted || !current(*reading))
        co_return false;
    const bool completed = submitted->receipt && submitted->receipt->state == RuntimeOperationState::completed;
    co_return completed;
}

} // namespace pelorin
