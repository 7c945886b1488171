#pragma once

#include "client/models/ComputeHost.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace pelorin {

// The six values of the add-computer form, exactly as typed: nothing is trimmed, for checking or
// for sending.
struct AddComputerFields {
    QString label;
    QString sshAlias;
    QString tailscaleReference;
    QString publicKey;
    QString platform = QStringLiteral("unknown");
    QString machineClass = QStringLiteral("unknown");

    bool operator==(const AddComputerFields&) const = default;

    // The values a saved computer starts the form with; empty texts and "unknown" without one.
    static AddComputerFields saved(const std::optional<ComputeHost>& saved);

    // Whether closing must ask first: only while the fields show, and only when something differs
    // from what `saved` starts the form with.
    static bool needsDiscardConfirmation(const AddComputerFields& typed, const std::optional<ComputeHost>& saved,
                                         bool fieldsShowing);

    // The checks the save button waits for.
    bool validInput() const;

    // The SSH alias rule, matched against the whole text: a trailing line break fails it.
    static bool validAlias(const QString& alias);

    static constexpr int longestLabel = 80;
    static constexpr int longestPublicKey = 6000;
};

// The enrollment document a save sends: for a new computer when `created` is absent, else a change
// of `created` that carries what the form does not edit and the revision it was read at.
QJsonObject enrollmentBody(const AddComputerFields& fields, const QUuid& requestId,
                           const std::optional<ComputeHost>& created);
QByteArray enrollmentBytes(const AddComputerFields& fields, const QUuid& requestId,
                           const std::optional<ComputeHost>& created);

// The disposition's word in lower case, as sentences use it ("reserved", "status unknown").
QString dispositionInSentence(const ComputeHost& host);

} // namespace pelorin
