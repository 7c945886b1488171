/*
 * Makes a reader of the selected computer from its saved token, waiting on the keyring on the way.
 * Each successful read records its token in a map shared by copies of TodayReaders, so older
 * readers holding a different token for that computer stop being current.
 */
#include "desktop/today/TodayReaders.h"

#include "client/networking/DashboardAPI.h"
#include "client/networking/RavlinAPI.h"
#include "client/store/HostStore.h"

namespace pelorin {

namespace {

QCoro::Task<std::optional<QString>> noToken()
{
    co_return std::nullopt;
}

} // namespace

TodayReaders::TodayReaders(TodayReaderDesk desk, MakeDashboardAPI make)
    : desk_(std::move(desk)), makeAPI_(std::move(make))
{
}

QCoro::Task<std::optional<TodayReader>> TodayReaders::make(TodayReaders readers)
{
    // The readers parameter is a copy in the coroutine's frame, which keeps this reference valid
    // across the wait.
    const TodayReaderDesk& desk = readers.desk_;
    if (desk.fixture() && !readers.makeAPI_)
        co_return std::nullopt;
    const Host host = desk.selectedHost();
    if (host.baseURL == Host::demo().baseURL)
        co_return std::nullopt;
    QCoro::Task<std::optional<QString>> reading = desk.token ? desk.token(HostStore::tokenAccount(host.id)) : noToken();
    std::optional<QString> token = co_await std::move(reading);
    // The desk may have gone while the keyring answered (the app quitting): it reads as fixture then.
    if (desk.fixture() && !readers.makeAPI_)
        co_return std::nullopt;
    // A token that cannot travel in a header is no token.
    if (!token || !RavlinAPI::usableToken(*token)) {
        // Forgetting the token also ends the currency of earlier readers of this computer.
        readers.latestTokens_->erase(host.id);
        co_return std::nullopt;
    }
    (*readers.latestTokens_)[host.id] = *token;
    // The host was read before the wait, so if the selection changed meanwhile, isCurrent answers
    // false from the start.
    const qint64 revision = desk.connectionRevision();

    std::shared_ptr<const DashboardServing> api;
    if (readers.makeAPI_)
        api = readers.makeAPI_(host, *token);
    else
        api = std::make_shared<DashboardAPI>(host, *token, desk.transport(host));

    TodayReader reader;
    reader.host = host;
    reader.token = *token;
    reader.api = std::move(api);
    // The map is held weakly: once the last TodayReaders copy is gone, the test answers false.
    reader.isCurrent = [selectedHost = desk.selectedHost, connectionRevision = desk.connectionRevision,
                        latest = std::weak_ptr(readers.latestTokens_), host, revision, token = *token] {
        const auto tokens = latest.lock();
        if (!tokens || selectedHost() != host || connectionRevision() != revision)
            return false;
        const auto saved = tokens->find(host.id);
        return saved != tokens->end() && saved->second == token;
    };
    co_return reader;
}

} // namespace pelorin
