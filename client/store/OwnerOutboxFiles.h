#pragma once

#include "base/Expected.h"
#include "base/FileError.h"
#include "base/FileSystem.h"
#include "client/store/OwnerOutboxDocument.h"

#include <QString>

#include <optional>
#include <variant>

namespace pelorin {

// What the outbox's storage failed with: the file system's, reader's or writer's error, or
// `storage` where a size or the read-back refused the file.
using OwnerOutboxStorageFailure = std::variant<FileError, OwnerOutboxError>;

// The outbox's view of its storage. Both calls are synchronous and made on the UI thread.
class OwnerOutboxPersisting {
public:
    virtual ~OwnerOutboxPersisting() = default;

    // The scope's document as stored, or a new empty one when the scope has no file.
    virtual Expected<OwnerOutboxDocument, OwnerOutboxStorageFailure> load(const QString& scope) = 0;
    // Replaces the file of the document's scope.
    virtual std::optional<OwnerOutboxStorageFailure> save(const OwnerOutboxDocument& document) = 0;
};

// One JSON file per scope in one private folder, named by the SHA-256 of the scope's UTF-8 bytes.
// Every write is durable before it returns (file and folder flushed) and is read back and
// compared, so a power cut after a step cannot undo it.
class OwnerOutboxFiles final : public OwnerOutboxPersisting {
public:
    static constexpr std::uint64_t maximumSize = 16 * 1024 * 1024;

    explicit OwnerOutboxFiles(QString directory, FileSystem* fs = nullptr);

    const QString& directory() const { return directory_; }
    QString url(const QString& scope) const;

    Expected<OwnerOutboxDocument, OwnerOutboxStorageFailure> load(const QString& scope) override;
    std::optional<OwnerOutboxStorageFailure> save(const OwnerOutboxDocument& document) override;

    // What one save writes (compact JSON), or the encoder's failure.
    static Expected<QByteArray, FileError> encoded(const OwnerOutboxDocument& document);

private:
    QString directory_;
    FileSystem* fs_;
};

} // namespace pelorin
