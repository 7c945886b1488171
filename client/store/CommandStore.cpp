#include "client/store/CommandStore.h"

#include <QPointer>

namespace pelorin {

CommandStore::CommandStore(std::shared_ptr<CommandServing> api, QObject* parent)
    : QObject(parent), api_(std::move(api))
{
    Q_ASSERT(api_);
}

QCoro::Task<> CommandStore::load()
{
    if (loading_)
        co_return;
    loading_ = true;
    emit changed();
    const QPointer self(this);
    const std::shared_ptr<CommandServing> api = api_;
    auto read = co_await api->commands();
    if (!self)
        co_return;
    loading_ = false;
    if (read) {
        commands_ = std::move(*read);
        hasLoaded_ = true;
        lastError_.reset();
    } else {
        lastError_ = read.error().description;
    }
    emit changed();
}

QCoro::Task<> CommandStore::run(QString commandId, std::map<QString, QString> arguments)
{
    if (running_)
        co_return;
    running_ = true;
    emit changed();
    const QPointer self(this);
    const std::shared_ptr<CommandServing> api = api_;
    auto ran = co_await api->run(commandId, std::move(arguments));
    if (!self)
        co_return;
    running_ = false;
    if (ran) {
        output_[commandId] = std::move(*ran);
        lastError_.reset();
    } else {
        lastError_ = ran.error().description;
    }
    emit changed();
}

} // namespace pelorin
