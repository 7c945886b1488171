/*
 * Turns the enrollment form into the JSON sent to the registry, and a saved computer back into
 * form fields. The same mapping from a saved record fills the form and decides whether closing it
 * would lose typed text. Validation is separate: enrollmentBody does not call validInput, so
 * callers must check the fields first. When a computer already exists, the body carries over the
 * parts of its record that the form does not show.
 */
#include "desktop/machines/AddComputerFields.h"

#include "desktop/connection/ComputeHostText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace pelorin {

namespace {

// User-perceived characters, as the owner counts them.
qsizetype enrollmentGraphemes(const QString& text)
{
    // The finder starts at position 0 and returns -1 after the last boundary, so empty text counts
    // 0. An "e" followed by a combining accent counts 1, although it is two QChars.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

// With several connections of one transport the first in the record's order wins, and the form
// shows only that one.
std::optional<QString> firstConnection(const ComputeHost& host, QStringView transport)
{
    for (const ComputeHost::Connection& connection : host.connections) {
        if (connection.transport == transport)
            return connection.reference;
    }
    return std::nullopt;
}

// Keeps the key in the body with a null value instead of leaving it out.
QJsonValue textOrNull(const std::optional<QString>& text) { return text ? QJsonValue(*text) : QJsonValue(); }

} // namespace

// Without a saved computer this gives the untouched form, which is also what
// needsDiscardConfirmation compares a new entry with.
AddComputerFields AddComputerFields::saved(const std::optional<ComputeHost>& saved)
{
    if (!saved)
        return {};
    AddComputerFields fields;
    fields.label = saved->label;
    fields.sshAlias = firstConnection(*saved, u"ssh").value_or(QString());
    fields.tailscaleReference = firstConnection(*saved, u"tailscale").value_or(QString());
    fields.publicKey = saved->identity.publicKey.value_or(QString());
    fields.platform = saved->platform;
    fields.machineClass = saved->machineClass;
    return fields;
}

bool AddComputerFields::needsDiscardConfirmation(const AddComputerFields& typed,
                                                 const std::optional<ComputeHost>& saved, bool fieldsShowing)
{
    // Hidden fields never ask. Typing a change and then undoing it by hand does not ask either,
    // because values are compared, not edits.
    return fieldsShowing && typed != AddComputerFields::saved(saved);
}

bool AddComputerFields::validAlias(const QString& alias)
{
    // Anchored as a whole: "$" alone would let a final line break through.
    static const QRegularExpression rule(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9][A-Za-z0-9._:-]{0,127}")));
    return rule.match(alias).hasMatch();
}

bool AddComputerFields::validInput() const
{
    // Only the emptiness test trims: a label of spaces is refused, while spaces around a real
    // label count towards its length.
    if (label.trimmed().isEmpty() || enrollmentGraphemes(label) > longestLabel)
        return false;
    if (!validAlias(sshAlias))
        return false;
    // This field is optional, so empty is accepted here although validAlias refuses it.
    if (!tailscaleReference.isEmpty() && !validAlias(tailscaleReference))
        return false;
    // The space after the algorithm name is part of the prefix, so "ssh-ed25519" by itself fails.
    return publicKey.startsWith(QStringLiteral("ssh-ed25519 ")) && enrollmentGraphemes(publicKey) <= longestPublicKey;
}

QJsonObject enrollmentBody(const AddComputerFields& fields, const QUuid& requestId,
                           const std::optional<ComputeHost>& created)
{
    // The typed ssh alias always comes first. From an existing computer the former ssh alias is
    // dropped, since the typed one replaces it, and so is any spelling of the typed one that
    // differs only in case. With aliases "old" and "Lab", former alias "old" and typed "new", the
    // result is "new", "Lab"; typing "lab" instead leaves just "lab".
    QJsonArray aliases{fields.sshAlias};
    if (created) {
        const QString oldAlias = firstConnection(*created, u"ssh").value_or(QString());
        for (const QString& alias : created->aliases) {
            if (alias.compare(oldAlias, Qt::CaseInsensitive) != 0 &&
                alias.compare(fields.sshAlias, Qt::CaseInsensitive) != 0)
                aliases.append(alias);
        }
    }

    // Built from the fields alone, so clearing the tailscale field removes that connection from an
    // existing computer.
    QJsonArray connections{QJsonObject{{QStringLiteral("transport"), QStringLiteral("ssh")},
                                       {QStringLiteral("reference"), fields.sshAlias}}};
    if (!fields.tailscaleReference.isEmpty())
        connections.append(QJsonObject{{QStringLiteral("transport"), QStringLiteral("tailscale")},
                                       {QStringLiteral("reference"), fields.tailscaleReference}});

    QJsonArray capabilities;
    // A default QJsonValue is null, which is what the body says when no capacity was declared.
    QJsonValue declared;
    // The starting disposition of a new computer; an existing one puts its own kind over it below.
    QJsonObject disposition{{QStringLiteral("kind"), QStringLiteral("reserved")},
                            {QStringLiteral("reason"), QStringLiteral("Pending verification")}};
    QJsonObject observations{{QStringLiteral("sshAt"), QJsonValue()}, {QStringLiteral("tailscaleAt"), QJsonValue()}};
    if (created) {
        for (const QString& capability : created->capabilities)
            capabilities.append(capability);
        if (const auto& own = created->capacity.declared)
            declared = QJsonObject{{QStringLiteral("cpuCores"), own->cpuCores},
                                   {QStringLiteral("memoryGb"), own->memoryGb},
                                   {QStringLiteral("diskGb"), own->diskGb}};
        disposition[QStringLiteral("kind")] = created->disposition.kind;
        if (created->disposition.reason)
            disposition[QStringLiteral("reason")] = *created->disposition.reason;
        observations[QStringLiteral("sshAt")] = textOrNull(created->observations.sshAt);
        observations[QStringLiteral("tailscaleAt")] = textOrNull(created->observations.tailscaleAt);
    }

    // "verifiedAt" and "measured" are sent as null even for an existing computer, whose declared
    // capacity and observation times are carried over.
    QJsonObject body{
        {QStringLiteral("requestId"), requestId.toString(QUuid::WithoutBraces).toLower()},
        {QStringLiteral("label"), fields.label},
        {QStringLiteral("aliases"), aliases},
        {QStringLiteral("connections"), connections},
        {QStringLiteral("identity"), QJsonObject{{QStringLiteral("algorithm"), QStringLiteral("ssh-ed25519")},
                                                 {QStringLiteral("publicKey"), fields.publicKey},
                                                 {QStringLiteral("verifiedAt"), QJsonValue()}}},
        {QStringLiteral("machineClass"), fields.machineClass},
        {QStringLiteral("platform"), fields.platform},
        {QStringLiteral("capabilities"), capabilities},
        {QStringLiteral("disposition"), disposition},
        {QStringLiteral("capacity"), QJsonObject{{QStringLiteral("declared"), declared},
                                                 {QStringLiteral("measured"), QJsonValue()}}},
        {QStringLiteral("observations"), observations},
    };
    // Present only when changing an existing computer; a new one has no revision to name.
    if (created)
        body[QStringLiteral("expectedRevision")] = created->revision;
    return body;
}

// Compact form, with no line breaks or indentation.
QByteArray enrollmentBytes(const AddComputerFields& fields, const QUuid& requestId,
                           const std::optional<ComputeHost>& created)
{
    return QJsonDocument(enrollmentBody(fields, requestId, created)).toJson(QJsonDocument::Compact);
}

QString dispositionInSentence(const ComputeHost& host)
{
    // Lower-cases the whole text, not just its first letter, so it can stand in the middle of a
    // sentence.
    return ComputeHostText::disposition(host.disposition.kind).text.toLower();
}

} // namespace pelorin
