/*
 * Ties the general secret store to one fixed service name.
 */
#include "client/store/KeychainStore.h"

namespace pelorin {

KeychainStore::KeychainStore() : SecretServiceStore(serviceName) {}

} // namespace pelorin
