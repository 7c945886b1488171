#include "platform/secrets/SecretServiceStore.h"

#include "platform/secrets/SecretServiceItems.h"

#include <QCoroFuture>
#include <QStringDecoder>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

namespace pelorin {
namespace {

// Every secret call of the process runs on this worker, off the UI thread since the calls block on
// D-Bus. A desk of many computers reads a token before each request, and on one thread those reads
// queued behind each other for most of a start, so reads go side by side on a few threads. A
// change (a write, a removal, an insert's read-write-read) waits for every call asked before it,
// and every call asked after it waits for the change: each call still sees all the calls before it.
// Never destroyed, so that exiting does not wait on a call that is stuck on the bus.
class SecretsWorker {
public:
    enum class Kind { read, change };

    static SecretsWorker& instance()
    {
        static SecretsWorker* const worker = new SecretsWorker;
        return *worker;
    }

    template <class Job>
    auto run(Kind kind, Job job)
    {
        // Asked in order and queued in that order, so a call waits only on calls already started.
        const std::lock_guard lock(guard_);
        const std::uint64_t ticket = next_++;
        unfinished_.insert(ticket);
        if (kind == Kind::change)
            changes_.insert(ticket);
        return QtConcurrent::run(&pool_, [this, kind, ticket, job = std::move(job)] {
            waitForTurn(kind, ticket);
            auto result = job();
            finish(ticket);
            return result;
        });
    }

private:
    SecretsWorker()
    {
        pool_.setMaxThreadCount(readers);
        pool_.setExpiryTimeout(-1);
    }

    void waitForTurn(Kind kind, std::uint64_t ticket)
    {
        std::unique_lock lock(guard_);
        turn_.wait(lock, [&] {
            if (kind == Kind::change)
                return *unfinished_.begin() == ticket;
            return changes_.empty() || *changes_.begin() > ticket;
        });
    }

    void finish(std::uint64_t ticket)
    {
        {
            const std::lock_guard lock(guard_);
            unfinished_.erase(ticket);
            changes_.erase(ticket);
        }
        turn_.notify_all();
    }

    // The keyring answers one call at a time; a few readers keep it busy while each waits on the bus.
    static constexpr int readers = 4;

    std::mutex guard_;
    std::condition_variable turn_;
    std::uint64_t next_ = 0;
    std::set<std::uint64_t> unfinished_;  // asked and not yet ended
    std::set<std::uint64_t> changes_;     // the changes among them
    QThreadPool pool_;
};

template <class Job>
auto readOnWorker(Job job)
{
    return SecretsWorker::instance().run(SecretsWorker::Kind::read, std::move(job));
}

template <class Job>
auto changeOnWorker(Job job)
{
    return SecretsWorker::instance().run(SecretsWorker::Kind::change, std::move(job));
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
    const SecretServiceItems::Reading reading = co_await readOnWorker(std::move(job));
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
    co_return co_await changeOnWorker(std::move(job));
}

QCoro::Task<bool> SecretServiceStore::remove(QString account)
{
    auto job = [service = utf8(service_), key = utf8(account)] { return SecretServiceItems::remove(service, key); };
    co_return co_await changeOnWorker(std::move(job));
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
    const InsertOutcome outcome = co_await changeOnWorker(std::move(job));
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
