#pragma once

#include "client/core/Codec.h"
#include "client/models/RuntimeOperation.h"
#include "client/models/UuidText.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace pelorin {

// An operation as the runtime client saved it before posting, with the newest receipt read for
// it. The computer's id and address stay as they were when the operation was made.
struct SavedRuntimeOperation {
    QUuid hostID;
    QString baseURL;
    RuntimeOperation request;
    std::optional<RuntimeReceipt> receipt;
    std::optional<QString> message;  // the client's own note on the outcome

    QString id() const { return request.id; }

    // Still open: holds back another operation on the same target.
    bool unresolved() const;
    // Must be read again by its id.
    bool needsReconciliation() const;
    // "Uncertain" without a receipt, else the state word capitalised.
    QString label() const;

    bool operator==(const SavedRuntimeOperation&) const = default;
    static auto fields()
    {
        using S = SavedRuntimeOperation;
        return std::tuple{field::required("hostID", &S::hostID, UpperUuidCoder{}),
                          field::required("baseURL", &S::baseURL),
                          field::required("request", &S::request),
                          field::optional("receipt", &S::receipt),
                          field::optional("message", &S::message)};
    }
};

} // namespace pelorin
