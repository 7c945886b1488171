#pragma once

#include "base/FileSystem.h"
#include "client/core/async/Clock.h"
#include "desktop/accounts/MacAccountSetupPendingStore.h"
#include "platform/preferences/PreferencesStore.h"

#include <QString>

#include <optional>
#include <string>

namespace pelorin {

// The document as a private file, written only through AtomicFile: a fresh 0600 temporary beside
// it, flushed, renamed over the name, the folder flushed. Missing folders are made 0700. The file
// is read without following a link, so a link in its place reads as unreadable; an unusable file
// is moved aside under a dated name, never deleted.
class MacAccountSetupPendingFileBacking final : public MacAccountSetupPendingBacking {
public:
    static constexpr auto folderPath = "Vantra/account-setup";
    static constexpr auto fileName = "pending-operations.json";

    // `clock` dates the name a set-aside document moves to. `fs` and `clock` outlive the backing.
    MacAccountSetupPendingFileBacking(QString path, FileSystem& fs, qsizetype maximumBytes, const WallClock& clock);

    // The document's place beside the desk's state folder: under $XDG_DATA_HOME when that is an
    // absolute path, else under <home>/.local/share; none without an absolute home.
    static std::optional<QString> standardPath(const QString& xdgDataHome, const QString& home);

    Expected<std::optional<QByteArray>, MacAccountSetupPendingBackingError> load() override;
    std::optional<MacAccountSetupPendingBackingError> save(const QByteArray& bytes) override;
    std::optional<MacAccountSetupPendingBackingError> setAside() override;

    const QString& path() const { return path_; }

private:
    QString path_;
    FileSystem& fs_;
    qsizetype maximumBytes_;
    const WallClock& clock_;
    std::string folder_;  // encoded for the file system
    std::string name_;
};

// The document as an earlier version kept it: one value in the preferences, the JSON array
// itself. Any other kind of value under the key is not a document.
class MacAccountSetupPendingDefaultsBacking final : public MacAccountSetupPendingBacking {
public:
    // `defaults` outlives the backing.
    MacAccountSetupPendingDefaultsBacking(PreferencesStore& defaults, QString key);

    Expected<std::optional<QByteArray>, MacAccountSetupPendingBackingError> load() override;
    // Fails with notPersisted when the bytes are not an array or the change did not reach lasting
    // storage.
    std::optional<MacAccountSetupPendingBackingError> save(const QByteArray& bytes) override;
    // Keeps the value under the key + ".unreadable" and only then removes the key.
    std::optional<MacAccountSetupPendingBackingError> setAside() override;

    const QString& key() const { return key_; }

private:
    PreferencesStore& defaults_;
    QString key_;
};

// Nowhere to keep the document: every call fails with one fault.
class MacAccountSetupPendingObstructedBacking final : public MacAccountSetupPendingBacking {
public:
    explicit MacAccountSetupPendingObstructedBacking(MacAccountSetupPendingFault reason) : reason_(reason) {}

    Expected<std::optional<QByteArray>, MacAccountSetupPendingBackingError> load() override;
    std::optional<MacAccountSetupPendingBackingError> save(const QByteArray& bytes) override;
    std::optional<MacAccountSetupPendingBackingError> setAside() override;

private:
    MacAccountSetupPendingFault reason_;
};

} // namespace pelorin
