#pragma once

// Write-back of a verified generation over the live state directory.

#include "companion/agent/LocalGatewayColdStoragePart.h"

namespace pelorin {

class LocalGatewayColdStorageRestore : public LocalGatewayColdStoragePart {
public:
    using LocalGatewayColdStoragePart::LocalGatewayColdStoragePart;

    // Makes the walked live contents equal `from`, path for path and byte for byte; see
    // LocalGatewayColdStorage::restore. Both generations are verified through the storage.
    Result<Manifest> restore(int from, int preserved) const;

private:
    // Replaces one live file with the stored copy at the same path, through
    // ".<name>.transfer-pending"; the copy must have the entry's length and digest.
    Result<Done> replace(int storedFiles, int root, const Entry& entry) const;
};

} // namespace pelorin
