#pragma once

// What every part of the cold storage shares: the storage's names it speaks in, its private
// records among them, and the storage value it works through.

#include "companion/agent/LocalGatewayColdStorage.h"

namespace pelorin {

class LocalGatewayColdStoragePart {
public:
    using Cold = LocalGatewayColdStorage;
    using Failure = Cold::Failure;
    template <class T>
    using Result = Cold::Result<T>;
    using Done = Cold::Done;
    using Synchronize = Cold::Synchronize;
    using Entry = Cold::Entry;
    using Manifest = Cold::Manifest;

    // Works through `storage`, which must outlive this.
    explicit LocalGatewayColdStoragePart(const Cold& storage) : storage_(storage) {}

protected:
    using Identity = Cold::Identity;
    using Observed = Cold::Observed;
    using Streamed = Cold::Streamed;
    using Sink = Cold::Sink;
    using Beside = Cold::Beside;
    using Seal = Cold::Seal;

    const Cold& storage_;
};

} // namespace pelorin
