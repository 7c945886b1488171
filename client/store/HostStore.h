#pragma once

#include "client/models/Host.h"

#include <QCoroTask>
#include <QLatin1StringView>
#include <QObject>
#include <QUuid>

#include <map>
#include <optional>
#include <vector>

namespace pelorin {

class PreferencesStore;
class SecretStore;

// The saved computers and the selected one, kept in the preferences; each computer's access
// token is kept in the secret store under the computer's id as upper-case UUID text. Lives on
// the UI thread; emits changed() after every change, with connectionRevision already counted.
// There is no operation that removes a saved computer.
class HostStore : public QObject {
    Q_OBJECT

public:
    static constexpr QLatin1StringView hostsKey{"vantra.hosts"};
    static constexpr QLatin1StringView selectedHostKey{"vantra.selectedHostId"};
    static constexpr QLatin1StringView accessibilityMigratedKey{"vantra.keychainAccessibilityMigrated.v1"};

    // Reads the saved list and the selection; a selection that names no saved computer is
    // corrected in memory only, and written with the next change. Both stores must outlive this one.
    HostStore(PreferencesStore& defaults, SecretStore& secrets, QObject* parent = nullptr);

    const std::vector<Host>& hosts() const { return hosts_; }
    const std::optional<QUuid>& selectedHostId() const { return selectedHostId_; }
    // Counts every saved change of the connections over the life of the store; never persisted.
    qint64 connectionRevision() const { return connectionRevision_; }

    // The selected computer; else the first saved one; the sample computer when none is saved.
    Host selectedHost() const;

    // Selecting the selected computer again writes nothing and counts nothing. The computer
    // need not be saved.
    void select(const Host& host);

    // Saves the computer at the end of the list, after storing its token when one is given (an
    // empty text counts). A refused token changes nothing and answers false. A computer whose id
    // is already saved replaces that entry in place instead of being saved twice. Fills an empty
    // selection.
    QCoro::Task<bool> add(Host host, std::optional<QString> token);

    // Replaces the saved computer with the same id, keeping its place, after storing a given token.
    // False, with no token stored, when the computer is not saved; false when the token is refused.
    QCoro::Task<bool> update(Host host, std::optional<QString> token);

    // The list saved under "vantra.hosts"; empty when missing or when any entry does not read.
    static std::vector<Host> storedHosts(const PreferencesStore& defaults);

    static QString tokenAccount(const QUuid& hostId);

    // The token last stored or read for the computer, kept in memory only, so currency checks can
    // compare it synchronously (the secret store answers asynchronously). Never logged or shown.
    std::optional<QString> knownToken(const QUuid& hostId) const;
    // A token another writer saved under the computer's account and read back (the connection
    // publisher's checked writes): known from now on, before the computer is added or updated.
    void rememberStoredToken(const QUuid& hostId, const QString& token);

signals:
    void changed();

private:
    void saveAndCount();
    void persist();
    // Brings the saved tokens to the store's protection, then reads each once into knownTokens_.
    QCoro::Task<> start();
    QCoro::Task<> migrateKeychainAccessibilityIfNeeded();
    std::vector<Host>::iterator savedEntry(const QUuid& id);

    PreferencesStore& defaults_;
    SecretStore& secrets_;
    std::vector<Host> hosts_;
    std::optional<QUuid> selectedHostId_;
    qint64 connectionRevision_ = 0;
    std::map<QUuid, QString> knownTokens_;
};

} // namespace pelorin
