#pragma once

#include "platform/secrets/SecretServiceStore.h"

#include <QLatin1StringView>

namespace pelorin {

// The access tokens of the client core: one secret per computer, the account being the
// computer's id as upper-case UUID text. It serves the stores and gateway clients that are built
// without a secret store of their own; the desk hands its own store to everything it builds.
class KeychainStore : public SecretServiceStore {
public:
    static constexpr QLatin1StringView serviceName{"com.lindqvale.vantra.token"};

    KeychainStore();
};

} // namespace pelorin
