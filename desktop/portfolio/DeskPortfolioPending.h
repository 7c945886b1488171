#pragma once

#include "base/Expected.h"
#include "base/FileError.h"
#include "base/FileSystem.h"
#include "client/core/Codec.h"
#include "client/models/Host.h"
#include "client/models/UuidText.h"
#include "desktop/persistence/DesktopFile.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <optional>
#include <string>
#include <vector>

namespace pelorin {

// A saved command's body bytes as base64 text (standard alphabet, padded); text that is not
// exactly that fails.
struct DeskPortfolioBodyCoder {
    static constexpr bool acceptsNull = false;
    QByteArray decode(const QJsonValue& v) const;
    QJsonValue encode(const QByteArray& bytes) const;
};

// The one owner command saved before it is sent: what it was made for and the exact bytes that
// every request about it carries. Decoding checks nothing beyond the types; whether a saved
// command may be used is DeskPortfolioCommands' check.
struct DeskPortfolioPending {
    Host host;  // as it was when the command was made
    QUuid operationId;
    QString operation;  // "priority" or "weight"
    QString projectId;
    std::optional<QString> taskId;
    std::optional<QString> priority;
    std::optional<qint64> weight;
    QByteArray body;

    // The saved computer to look the command up on: the one computer among `hosts` with the
    // saved id whose address is the saved address, or none. Never the sample computer, never
    // an address that is not a usable computer address.
    std::optional<Host> recoveryHost(const std::vector<Host>& hosts) const;

    bool operator==(const DeskPortfolioPending&) const = default;
    static auto fields()
    {
        using P = DeskPortfolioPending;
        return std::tuple{field::required("host", &P::host),
                          field::required("operationId", &P::operationId, UpperUuidCoder{}),
                          field::required("operation", &P::operation),
                          field::required("projectId", &P::projectId),
                          field::optional("taskId", &P::taskId),
                          field::optional("priority", &P::priority),
                          field::optional("weight", &P::weight),
                          field::required("body", &P::body, DeskPortfolioBodyCoder{})};
    }
};

// The journal's whole document: one saved command, or `null` when there is none.
struct DeskPortfolioJournalCoder {
    static constexpr bool acceptsNull = true;
    std::optional<DeskPortfolioPending> decode(const QJsonValue& v) const;
    QJsonValue encode(const std::optional<DeskPortfolioPending>& pending) const;
};

// The durable one-entry journal of owner commands.
class DeskPortfolioPendingStoring {
public:
    virtual ~DeskPortfolioPendingStoring() = default;

    // The saved command, or none.
    virtual Expected<std::optional<DeskPortfolioPending>, FileError> load() const = 0;
    // Saves a command into an empty journal; fails when one is saved already.
    [[nodiscard]] virtual std::optional<FileError> insert(const DeskPortfolioPending& pending) = 0;
    // Removes exactly this command; an empty journal succeeds unchanged, another command fails.
    [[nodiscard]] virtual std::optional<FileError> clear(const DeskPortfolioPending& pending) = 0;
};

} // namespace pelorin
