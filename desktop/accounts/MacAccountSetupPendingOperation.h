#pragma once

#include "client/core/Codec.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <chrono>
#include <optional>
#include <vector>

namespace pelorin {

// Why the notes of unfinished account-setup changes cannot be used or changed right now. Also
// what a backing raises where it knows the cause.
enum class MacAccountSetupPendingFault {
    unreadable,    // cannot be decoded, holds a bad or repeated record, or could not be read at all
    tooMany,       // more records than the limit
    tooLarge,      // more bytes than the bound, now or after the change
    notPersisted,  // a new document could not be written, flushed or read back
    full,          // already at the limit, so a new note is refused
    unreachable,   // there is nowhere to keep the document
    conflict,      // the earlier version's record disagrees with itself or with the file
    nameInUse,     // that operation id is already noted for the computer with other content
};

// The owner's sentence for why no new change can be noted now.
QString macAccountSetupPendingSentence(MacAccountSetupPendingFault fault);

// One change noted before it is sent, kept until its outcome is final. It has no room for a
// secret: a typed API key never reaches the note.
struct MacAccountSetupPendingOperation {
    QString operationId;  // lower-case, 36 characters of hex digits and "-"
    QString hostId;
    std::optional<QString> accountId;
    QString intent;  // "add", "reconnect" or "disconnect"
    std::optional<QString> method;
    double startedAt = 0;  // seconds since 2001-01-01T00:00:00Z, as the document holds it

    // Whether every field keeps its rule; records enter the store only through this check.
    bool isWellFormed() const;

    // A wall-clock time as `startedAt` counts it.
    static double referenceSeconds(std::chrono::system_clock::time_point time);

    // The record as it reads back from the document, or none when it cannot be written.
    std::optional<MacAccountSetupPendingOperation> canonical() const;

    // The whole document: a compact JSON array, every object's keys sorted; none when a record
    // cannot be written (a timestamp that is not finite).
    static std::optional<QByteArray> encodeDocument(const std::vector<MacAccountSetupPendingOperation>& operations);
    // The records of a document in its order; none for anything but an array of such objects.
    // Unknown keys are ignored and a null optional reads as absent.
    static std::optional<std::vector<MacAccountSetupPendingOperation>> decodeDocument(QByteArrayView bytes);

    bool operator==(const MacAccountSetupPendingOperation&) const = default;
    static auto fields()
    {
        using O = MacAccountSetupPendingOperation;
        return std::tuple{field::optional("accountId", &O::accountId), field::required("hostId", &O::hostId),
                          field::required("intent", &O::intent), field::optional("method", &O::method),
                          field::required("operationId", &O::operationId),
                          field::required("startedAt", &O::startedAt)};
    }
};

} // namespace pelorin
