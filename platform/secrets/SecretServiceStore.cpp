#include "platform/secrets/SecretServiceStore.h"

#include "platform/secrets/SecretServiceItems.h"

#include <QCoroFuture>
#include <QStringDecoder>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <string>

namespace pelorin {
namespace {

// One thread for every secret call of the process: the calls block on D-Bus, must stay off the
// UI thread, and run one after another so that a read-then-write step is never interleaved.
// Never destroyed, so that exiting does not wait on a call that is stuck on the bus.
QThreadPool& secretsWorker()
{
    static QThreadPool* const pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        p->setExpiryTimeout(-1);
        return p;
    }();
    return *pool;
}

template <class Job>
auto onSecretsWorker(Job job)
{
    return QtConcurrent::run(&secretsWorker(), std::move(job));
}

std::string utf8(const QString& text)
{
    return text.toStdString();
}

// The secret as text; a reading that is not found and not missing is unreadable, and so are
// bytes that are not UTF-8 (decoded as stored, a leading byte-order mark included).
Expected<std::optional<QString>, SecretStoreError> textOf(const SecretServiceItems::Reading& reading)
{
    using Status = SecretServiceItems::Status;
    if (reading.status == Status::missing)
        return std::optional<QString>();
    if (reading.status != Status::found)
        return Unexpected{SecretStoreError::unreadable};
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(QByteArrayView(reading.secret.data(), qsizetype(reading.secret.size())));
    if (decoder.hasError())
        return Unexpected{SecretStoreError::unreadable};
    return std::optional<QString>(std::move(text));
}

struct InsertOutcome {
    SecretServiceItems::Reading kept;
    bool refused = false;
};

} // namespace

SecretServiceStore::SecretServiceStore(QString service) : service_(std::move(service)) {}

QCoro::Task<Expected<std::optional<QString>, SecretStoreError>> SecretServiceStore::lookup(QString account)
{
    // Only values are handed to the worker: this store may be gone by the time it runs.
    auto job = [service = utf8(service_), key = utf8(account)] { return SecretServiceItems::read(service, key); };
    const SecretServiceItems::Reading reading = co_await onSecretsWorker(std::move(job));
    co_return textOf(reading);
}

QCoro::Task<std::optional<QString>> SecretServiceStore::get(QString account)
{
    const auto text = co_await lookup(std::move(account));
    co_return text ? *text : std::nullopt;
}

QCoro::Task<Expected<std::optional<QString>, SecretStoreError>> SecretServiceStore::readForPairing(QString account)
{
    co_return co_await lookup(std::move(account));
}

QCoro::Task<bool> SecretServiceStore::set(QString value, QString account)
{
    auto job = [service = utf8(service_), key = utf8(account), secret = utf8(value)] {
        return SecretServiceItems::write(service, key, secret);
    };
    co_return co_await onSecretsWorker(std::move(job));
}

QCoro::Task<bool> SecretServiceStore::remove(QString account)
{
    auto job = [service = utf8(service_), key = utf8(account)] { return SecretServiceItems::remove(service, key); };
    co_return co_await onSecretsWorker(std::move(job));
}

QCoro::Task<> SecretServiceStore::migrateAccessibilityIfNeeded(QString)
{
    co_return;
}

QCoro::Task<Expected<SecretStoreDone, SecretStoreError>> SecretServiceStore::insertOnce(QString value, QString account)
{
    using Status = SecretServiceItems::Status;
    auto job = [service = utf8(service_), key = utf8(account), secret = utf8(value)] {
        // As an add would: a service that cannot be asked refuses it; an item that exists, readable
        // or not, is a duplicate whose text decides.
        const SecretServiceItems::Reading before = SecretServiceItems::read(service, key);
        if (before.status == Status::failed)
            return InsertOutcome{{}, true};
        if (before.status != Status::missing)
            return InsertOutcome{before};
        if (!SecretServiceItems::write(service, key, secret))
            return InsertOutcome{{}, true};
        return InsertOutcome{SecretServiceItems::read(service, key)};
    };
    const InsertOutcome outcome = co_await onSecretsWorker(std::move(job));
    if (outcome.refused)
        co_return Unexpected{SecretStoreError::unavailable};
    const auto kept = textOf(outcome.kept);
    if (!kept)
        co_return Unexpected{kept.error()};
    if (!*kept || **kept != value)
        co_return Unexpected{SecretStoreError::unavailable};
    co_return SecretStoreDone{};
}

} // namespace pelorin
