#pragma once

#include "client/core/Codec.h"
#include "client/models/Host.h"
#include "client/models/UuidText.h"

#include <QString>
#include <QUuid>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <variant>

namespace pelorin {

// The records of the owner's two controls of a computer's project ledger: a task's priority and a
// project's weight. They only decode or encode; whether a reply is acceptable is decided by the
// commands that use them. Integers never take a fraction; UUIDs are read from their 36-character
// text in either case.

// A UUID read in either case and written as lower-case text, the form the ledger's operation
// identifiers take.
struct DeskPortfolioUuidCoder {
    static constexpr bool acceptsNull = false;
    QUuid decode(const QJsonValue& v) const;
    QJsonValue encode(const QUuid& uuid) const;
};

// Which owner commands the computer accepts.
struct DeskPortfolioCapabilities {
    bool priority = false;
    bool weight = false;

    bool operator==(const DeskPortfolioCapabilities&) const = default;
    static auto fields()
    {
        using C = DeskPortfolioCapabilities;
        return std::tuple{field::required("priority", &C::priority), field::required("weight", &C::weight)};
    }
};

// The current controls of one project and, when a task was asked for, of that task.
struct DeskPortfolioControl {
    QString projectId;
    bool enabled = false;
    QString status;
    qint64 weight = 0;
    qint64 weightRevision = 0;
    std::optional<QString> taskId;
    std::optional<QString> priority;
    std::optional<qint64> priorityRevision;
    std::optional<QString> taskStatus;

    bool operator==(const DeskPortfolioControl&) const = default;
    static auto fields()
    {
        using C = DeskPortfolioControl;
        return std::tuple{field::required("projectId", &C::projectId),
                          field::required("enabled", &C::enabled),
                          field::required("status", &C::status),
                          field::required("weight", &C::weight),
                          field::required("weightRevision", &C::weightRevision),
                          field::optional("taskId", &C::taskId),
                          field::optional("priority", &C::priority),
                          field::optional("priorityRevision", &C::priorityRevision),
                          field::optional("taskStatus", &C::taskStatus)};
    }
};

// The reply of GET brackwell/desk/control.
struct DeskPortfolioControlEnvelope {
    DeskPortfolioControl control;
    DeskPortfolioCapabilities capabilities;

    bool operator==(const DeskPortfolioControlEnvelope&) const = default;
    static auto fields()
    {
        using E = DeskPortfolioControlEnvelope;
        return std::tuple{field::required("control", &E::control),
                          field::required("capabilities", &E::capabilities)};
    }
};

// The value an executed command set: a priority text or a weight. A JSON string is a priority;
// anything else must be a whole number.
struct DeskPortfolioReceiptValue {
    std::variant<QString, qint64> value;

    static DeskPortfolioReceiptValue priority(QString text) { return {std::move(text)}; }
    static DeskPortfolioReceiptValue weight(qint64 weight) { return {weight}; }

    const QString* priorityValue() const { return std::get_if<QString>(&value); }
    const qint64* weightValue() const { return std::get_if<qint64>(&value); }

    bool operator==(const DeskPortfolioReceiptValue&) const = default;
};

namespace codec {
template <>
struct Coder<DeskPortfolioReceiptValue> {
    static constexpr bool acceptsNull = false;
    DeskPortfolioReceiptValue decode(const QJsonValue& v) const;
};
} // namespace codec

// What the computer recorded for one executed command.
struct DeskPortfolioReceipt {
    QString digest;
    QString operation;
    QString projectId;
    std::optional<QString> taskId;
    QUuid eventId;
    qint64 revision = 0;
    DeskPortfolioReceiptValue value;

    bool operator==(const DeskPortfolioReceipt&) const = default;
    static auto fields()
    {
        using R = DeskPortfolioReceipt;
        return std::tuple{field::required("digest", &R::digest),
                          field::required("operation", &R::operation),
                          field::required("projectId", &R::projectId),
                          field::optional("taskId", &R::taskId),
                          field::required("eventId", &R::eventId, DeskPortfolioUuidCoder{}),
                          field::required("revision", &R::revision),
                          field::required("value", &R::value)};
    }
};

// The reply of POST brackwell/desk/execute.
struct DeskPortfolioExecuteEnvelope {
    struct Result {
        QUuid operationId;
        QString digest;
        DeskPortfolioReceipt receipt;
        bool replayed = false;  // read, never consulted

        bool operator==(const Result&) const = default;
        static auto fields()
        {
            return std::tuple{field::required("operationId", &Result::operationId, DeskPortfolioUuidCoder{}),
                              field::required("digest", &Result::digest),
                              field::required("receipt", &Result::receipt),
                              field::required("replayed", &Result::replayed)};
        }
    };

    Result result;

    bool operator==(const DeskPortfolioExecuteEnvelope&) const = default;
    static auto fields() { return std::tuple{field::required("result", &DeskPortfolioExecuteEnvelope::result)}; }
};

// The reply of POST brackwell/desk/receipt.
struct DeskPortfolioReceiptEnvelope {
    struct Result {
        QUuid operationId;
        std::optional<QString> digest;
        bool present = false;
        std::optional<DeskPortfolioReceipt> receipt;

        bool operator==(const Result&) const = default;
        static auto fields()
        {
            return std::tuple{field::required("operationId", &Result::operationId, DeskPortfolioUuidCoder{}),
                              field::optional("digest", &Result::digest),
                              field::required("present", &Result::present),
                              field::optional("receipt", &Result::receipt)};
        }
    };

    Result result;

    bool operator==(const DeskPortfolioReceiptEnvelope&) const = default;
    static auto fields() { return std::tuple{field::required("result", &DeskPortfolioReceiptEnvelope::result)}; }
};

// One owner command, encoded once and sent as the same bytes to execute and to receipt. Absent
// members are left out, never written as null. A priority command carries taskId,
// expectedPriority and priority; a weight command expectedWeight and weight.
struct DeskPortfolioCommandBody {
    QString operation;  // "priority" or "weight"
    QUuid operationId;
    QString projectId;
    std::optional<QString> taskId;
    std::optional<QString> expectedPriority;
    std::optional<qint64> expectedWeight;
    qint64 expectedRevision = 0;
    std::optional<QString> priority;
    std::optional<qint64> weight;

    bool operator==(const DeskPortfolioCommandBody&) const = default;
    static auto fields()
    {
        using B = DeskPortfolioCommandBody;
        return std::tuple{field::required("operation", &B::operation),
                          field::required("operationId", &B::operationId, DeskPortfolioUuidCoder{}),
                          field::required("projectId", &B::projectId),
                          field::optional("taskId", &B::taskId),
                          field::optional("expectedPriority", &B::expectedPriority),
                          field::optional("expectedWeight", &B::expectedWeight),
                          field::required("expectedRevision", &B::expectedRevision),
                          field::optional("priority", &B::priority),
                          field::optional("weight", &B::weight)};
    }
};

// The failures of the owner-control commands. No text: the portfolio store words each one.
enum class DeskPortfolioCommandError {
    staleControl,
    unavailable,
    pendingOtherTarget,
    uncertain,
    refused,
    invalidResponse,
    unsupportedPendingState,
};

// The identity of the control an inline editor shows: any change of a field discards the editor's
// unsent choice.
struct DeskPortfolioEditorIdentity {
    QUuid hostID;
    QString endpoint;
    QString projectID;
    std::optional<QString> taskID;
    qint64 revision = 0;
    QString value;
    bool enabled = false;
    QString status;
    std::optional<QString> taskStatus;

    bool operator==(const DeskPortfolioEditorIdentity&) const = default;
};

size_t qHash(const DeskPortfolioEditorIdentity& identity, size_t seed = 0) noexcept;

// One accepted control reading of one computer. `projectId` and `taskId` are what was asked for.
struct DeskPortfolioControlRead {
    Host host;
    QString projectId;
    std::optional<QString> taskId;
    DeskPortfolioControlEnvelope envelope;
    std::chrono::system_clock::time_point receivedAt;

    DeskPortfolioEditorIdentity editorID() const;

    bool operator==(const DeskPortfolioControlRead&) const = default;
};

} // namespace pelorin

template <>
struct std::hash<pelorin::DeskPortfolioEditorIdentity> {
    size_t operator()(const pelorin::DeskPortfolioEditorIdentity& identity) const noexcept
    {
        return pelorin::qHash(identity);
    }
};
