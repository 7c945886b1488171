#pragma once

#include "desktop/setup/JournalStorage.h"

#include <QLatin1StringView>
#include <QString>

#include <memory>

namespace pelorin {

class SecretStore;

// Where each local-service journal keeps its record in the desk's secret store, and through which
// operation of the store. The desk store's strict reading is used where it has it; the in-memory
// store of fixture mode has none of the desk's add-only capabilities, so the journals that need
// them always fail there with `unavailable`.
namespace DeskJournalBindings {

inline constexpr QLatin1StringView setupAccount{"desktop.local-setup.v1"};
inline constexpr QLatin1StringView ownerRotationAccount{"desktop.owner-rotation.v1"};
inline constexpr QLatin1StringView transferAccount{"desktop.gateway-transfer.v1"};
inline constexpr QLatin1StringView initializeAccount{"desktop.gateway-initialize.v1"};
inline constexpr QLatin1StringView initializeConfirmedAccount{"desktop.gateway-initialize-confirmed.v1"};
inline constexpr QLatin1StringView startAccount{"desktop.gateway-start.v1"};
inline constexpr QLatin1StringView retirementAccount{"desktop.gateway-retire.v1"};
inline constexpr QLatin1StringView stopAccount{"desktop.gateway-stop.v1"};
inline constexpr QLatin1StringView lifecycleCursorAccount{"desktop.gateway-lifecycle-cursor.v1"};

// The base account for a generation below 1, else the base, "." and the generation.
QString generationAccount(QLatin1StringView base, qint64 generation);

JournalStorage setup(std::shared_ptr<SecretStore> store);
JournalStorage ownerRotation(std::shared_ptr<SecretStore> store);
JournalStorage transfer(std::shared_ptr<SecretStore> store);
// Add-only: the first start record of a generation stays.
JournalStorage start(std::shared_ptr<SecretStore> store, qint64 generation);
// Add-only, one record per generation; read only where the store tells a missing record apart.
JournalStorage retirement(std::shared_ptr<SecretStore> store, qint64 generation);
JournalStorage stop(std::shared_ptr<SecretStore> store, qint64 generation);
// Replaced in place; read only where the store tells a missing record apart.
JournalStorage lifecycleCursor(std::shared_ptr<SecretStore> store);

// The saved initialization request (add-only) and its confirmation (replaced, then read back).
struct InitializationStorage {
    JournalStorage request;
    JournalStorage confirmation;
};
InitializationStorage initialization(std::shared_ptr<SecretStore> store);

} // namespace DeskJournalBindings

} // namespace pelorin
