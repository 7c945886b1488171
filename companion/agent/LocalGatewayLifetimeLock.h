#pragma once

// The lock that marks a launch as alive: an exclusive flock on the empty "lifetime.lock" in the
// launch's operation directory. The agent hands the open file to the gateway child as descriptor
// 4, so the lock stays held for as long as any process of the launch keeps a copy; whoever later
// reopens the file and gets the lock without waiting has proved that none is left.
//
// The identities of the directory and of the file are what the journal's custody record keeps,
// so that every later step can prove it still looks at the very same directory and file.

#include "base/Expected.h"
#include "companion/agent/LocalGatewayLifetimeLockRecords.h"

#include <fcntl.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <type_traits>
#include <variant>

namespace pelorin {

class LocalGatewayLifetimeLock {
public:
    using Identity = LocalGatewayLifetimeLockIdentity;
    using Snapshot = LocalGatewayLifetimeLockSnapshot;

    enum class Failure {
        busy,  // another open file of lifetime.lock holds the lock
        missing,  // no lifetime.lock where one was expected
        unconfirmed,  // a lifetime.lock exists where a new one was to be made
        unsafeState,  // type, owner, mode, link count or size is wrong, or it cannot be opened safely
        changed,  // an identity differs from the expected or an earlier look; an inherited descriptor is shut
        unavailable,  // duplicating, reading an open file's status, locking or flushing failed
    };
    template <class T>
    using Result = Expected<T, Failure>;
    using Done = std::monostate;

    static constexpr std::string_view fileName = "lifetime.lock";

    // Takes the lock in the operation directory `operationDirectory` (borrowed, never closed).
    // Without `expected` it makes a new lifetime.lock; with it, it reopens the recorded one.
    static Result<std::shared_ptr<LocalGatewayLifetimeLock>> make(int operationDirectory,
                                                                  const std::optional<Snapshot>& expected);
    // The lifetime.lock that a start cut off before its custody was recorded made there: reopened
    // and taken as a new one would be. Only for a launch that never recorded a spawn attempt, so
    // that no process can have inherited it.
    static Result<std::shared_ptr<LocalGatewayLifetimeLock>> reopenUnrecorded(int operationDirectory);

    // In a process that inherited them: the lock descriptor and the operation directory are the
    // recorded ones. Takes no lock.
    static Result<Done> validateInherited(int lock, int directory, const Snapshot& snapshot);

    // Runs `body(int lockDescriptor)` under the mutex once both identities, the name in the
    // directory and the close-on-exec flag have been checked again; its result is returned as is.
    template <class Body>
    auto withDescriptorForSpawn(Body body) -> Result<std::invoke_result_t<Body, int>>;

    // Closes the lock descriptor, then the directory's; a second call does nothing.
    void close();

    Snapshot snapshot() const { return {directoryIdentity_, fileIdentity_}; }

    // The three identity readings, each with its own checks.
    static Result<Identity> directoryInfo(int fd);
    static Result<Identity> fileInfo(int fd);
    static Result<Identity> namedFileInfo(int directory);

    ~LocalGatewayLifetimeLock();
    LocalGatewayLifetimeLock(const LocalGatewayLifetimeLock&) = delete;
    LocalGatewayLifetimeLock& operator=(const LocalGatewayLifetimeLock&) = delete;

private:
    LocalGatewayLifetimeLock(int descriptor, int directory, Identity directoryIdentity, Identity fileIdentity);
    static Result<std::shared_ptr<LocalGatewayLifetimeLock>> open(int operationDirectory,
                                                                  const std::optional<Snapshot>& expected,
                                                                  bool existing);
    // Both descriptors open and unchanged, the lock descriptor 3 or higher and close-on-exec.
    // Runs under the mutex.
    Result<Done> readyForSpawn() const;

    mutable std::mutex mutex_;
    std::optional<int> descriptor_;
    std::optional<int> directory_;
    const Identity directoryIdentity_;
    const Identity fileIdentity_;
};

std::string_view failureName(LocalGatewayLifetimeLock::Failure failure);

template <class Body>
auto LocalGatewayLifetimeLock::withDescriptorForSpawn(Body body) -> Result<std::invoke_result_t<Body, int>>
{
    const std::lock_guard guard(mutex_);
    if (auto ready = readyForSpawn(); !ready)
        return Unexpected{ready.error()};
    return body(*descriptor_);
}

} // namespace pelorin
