/*
 * Builds and edits the split trees as new values, hashes the records, and turns a workspace into
 * the bytes of its JSON file and back. For writing, the coders first make a QJsonValue tree from
 * the record, and a writer of its own then fixes key order, indentation and escapes. Reading goes
 * the other way: the bytes are decoded into a record, with dates and split nodes handled by the
 * coders here, and a stored file must then pass checks on its version and session names. Inside
 * the coders an error is a thrown Failure that gains a key as it passes outward; callers of the
 * three functions at the end get an Expected with a text instead. No function keeps state between
 * calls.
 */
#include "desktop/terminal/TerminalWorkspaceRecords.h"

#include "client/core/IsoDateTime.h"
#include "client/core/JsonNumber.h"
#include "desktop/terminal/TerminalNames.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <QTimeZone>

#include <algorithm>

namespace pelorin {

// ---- the split tree ----------------------------------------------------------------------------

TerminalSplitNode TerminalSplitNode::pane(const QUuid& id)
{
    // A new node is already a leaf, so the id is all that has to be set.
    TerminalSplitNode node;
    node.pane_ = id;
    return node;
}

TerminalSplitNode TerminalSplitNode::horizontal(std::vector<TerminalSplitNode> children)
{
    return split(TerminalSplitDirection::horizontal, std::move(children));
}

TerminalSplitNode TerminalSplitNode::vertical(std::vector<TerminalSplitNode> children)
{
    return split(TerminalSplitDirection::vertical, std::move(children));
}

TerminalSplitNode TerminalSplitNode::split(TerminalSplitDirection direction, std::vector<TerminalSplitNode> children)
{
    // The children are taken as given: a split of one child, or of none, stays a split here. Its
    // pane id stays null, which is what paneID() reports for a split.
    TerminalSplitNode node;
    node.kind_ = direction == TerminalSplitDirection::horizontal ? Kind::horizontal : Kind::vertical;
    node.children_ = std::move(children);
    return node;
}

namespace {

void collectTerminalPaneIDs(const TerminalSplitNode& node, std::vector<QUuid>& into)
{
    if (node.isPane()) {
        into.push_back(node.paneID());
        return;
    }
    // A split adds no id of its own, so one without children contributes nothing.
    for (const TerminalSplitNode& child : node.children())
        collectTerminalPaneIDs(child, into);
}

} // namespace

std::vector<QUuid> TerminalSplitNode::paneIDs() const
{
    std::vector<QUuid> ids;
    collectTerminalPaneIDs(*this, ids);
    return ids;
}

// Only the leaves and their order count, not the shape: a horizontal and a vertical split of panes
// A and B both give "A,B". Use operator== to tell layouts apart.
QString TerminalSplitNode::identity() const
{
    QStringList texts;
    for (const QUuid& id : paneIDs())
        texts.append(upperUuidText(id));
    return texts.join(QLatin1Char(','));
}

TerminalSplitNode TerminalSplitNode::replacing(const QUuid& target, const TerminalSplitNode& replacement) const
{
    // The replacement is put in as it is and not searched again, so it may itself contain the
    // target. That is how a pane can be split: replacing B in horizontal[A, B] by vertical[B, C]
    // gives horizontal[A, vertical[B, C]].
    if (isPane())
        return pane_ == target ? replacement : *this;
    TerminalSplitNode copy;
    copy.kind_ = kind_;
    copy.children_.reserve(children_.size());
    for (const TerminalSplitNode& child : children_)
        copy.children_.push_back(child.replacing(target, replacement));
    return copy;
}

// Works from the leaves up, so a collapse below is finished before the split above counts its
// children. Removing B from horizontal[A, vertical[B, C]] turns the inner split into C and gives
// horizontal[A, C]; removing A instead leaves one child, and vertical[B, C] becomes the whole
// tree.
std::optional<TerminalSplitNode> TerminalSplitNode::removing(const QUuid& target) const
{
    if (isPane()) {
        if (pane_ == target)
            return std::nullopt;
        return *this;
    }
    std::vector<TerminalSplitNode> kept;
    kept.reserve(children_.size());
    for (const TerminalSplitNode& child : children_)
        if (auto left = child.removing(target))
            kept.push_back(std::move(*left));
    // None travels upward: a split that lost all its children is dropped by its parent in the same
    // way as the removed leaf.
    if (kept.empty())
        return std::nullopt;
    // The count is of what remains, not of what was removed, so a split that had a single child
    // beforehand also collapses, even when the target is not below it.
    if (kept.size() == 1)
        return std::move(kept.front());
    TerminalSplitNode copy;
    copy.kind_ = kind_;
    copy.children_ = std::move(kept);
    return copy;
}

// ---- records -----------------------------------------------------------------------------------

TerminalWorkspaceRecord TerminalWorkspaceRecord::fresh()
{
    TerminalWorkspaceRecord workspace;
    workspace.workspaceID = QUuid::createUuid();
    workspace.ownerToken = QUuid::createUuid();
    // The socket name is derived from the workspace id, so the id must be set first.
    workspace.socketFileName = TerminalSocketLayout::collisionCandidates(workspace.workspaceID).front();
    return workspace;
}

// Gives a copy of the tab; changing it does not change the workspace.
std::optional<TerminalTabRecord> TerminalWorkspaceRecord::tab(const QUuid& paneID) const
{
    for (const TerminalTabRecord& candidate : tabs)
        if (std::find(candidate.panes.begin(), candidate.panes.end(), paneID) != candidate.panes.end())
            return candidate;
    return std::nullopt;
}

// ---- hashing -----------------------------------------------------------------------------------

namespace {

// An absent optional hashes apart from every present value.
template <class T>
size_t hashTerminalOptional(const std::optional<T>& value, size_t seed)
{
    return value ? qHashMulti(seed, true, *value) : qHashMulti(seed, false);
}

} // namespace

// The children are chained through the seed, so their order changes the hash. Their number is not
// mixed in: horizontal[horizontal[A], B] and horizontal[horizontal[A, B]] hash alike, and
// operator== tells them apart.
size_t qHash(const TerminalSplitNode& node, size_t seed) noexcept
{
    seed = qHashMulti(seed, int(node.kind()), node.paneID());
    for (const TerminalSplitNode& child : node.children())
        seed = qHash(child, seed);
    return seed;
}

size_t qHash(const TerminalSessionReceipt& receipt, size_t seed) noexcept
{
    return qHashMulti(seed, receipt.tmuxSessionID, receipt.sessionCreatedEpoch, receipt.confirmedAt);
}

size_t qHash(const TerminalSessionRecord& record, size_t seed) noexcept
{
    // Equal records must hash alike, so only fields that operator== compares may be mixed in, here
    // and in the other overloads.
    seed = qHashMulti(seed, record.id, record.name, record.title, record.workingDirectory, record.createdAt,
                      int(record.intent));
    seed = hashTerminalOptional(record.receipt, seed);
    seed = hashTerminalOptional(record.endedAt, seed);
    seed = hashTerminalOptional(record.endedReason, seed);
    return hashTerminalOptional(record.closedFromWorkspace, seed);
}

size_t qHash(const TerminalTabRecord& tab, size_t seed) noexcept
{
    seed = qHashMulti(seed, tab.id, tab.title);
    seed = qHashRange(tab.panes.begin(), tab.panes.end(), seed);
    return qHashMulti(seed, tab.layout, tab.focusedPane);
}

size_t qHash(const TerminalWorkspaceRecord& workspace, size_t seed) noexcept
{
    seed = qHashMulti(seed, workspace.schemaVersion, workspace.workspaceID, workspace.ownerToken,
                      workspace.socketFileName);
    seed = qHashRange(workspace.tabs.begin(), workspace.tabs.end(), seed);
    return qHashRange(workspace.sessions.begin(), workspace.sessions.end(), seed);
}

// ---- coders ------------------------------------------------------------------------------------

namespace codec {

QDateTime TerminalDateCoder::decode(const QJsonValue& v) const
{
    if (!v.isString())
        fail(QStringLiteral("expected a date-time text"));
    const QString text = v.toString();
    const auto parsed = parseIsoDateTime(text);
    // The file keeps whole seconds, so a fraction means the text was not written by this format.
    if (!parsed || text.contains(QLatin1Char('.')))
        fail(QStringLiteral("\"%1\" is not an internet date-time in whole seconds").arg(text));
    return *parsed;
}

QJsonValue TerminalDateCoder::encode(const QDateTime& time) const
{
    // An invalid time has no text to write, so it ends the whole encoding with an error.
    if (!time.isValid())
        fail(QStringLiteral("is not a valid date-time"));
    // The Z is a literal in the format, so the conversion to UTC must come first: 17:04:05 at two
    // hours ahead of UTC is written as 15:04:05Z. Without it, local time would be labelled as UTC.
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'"));
}

namespace {

// Reading and writing share this table, so a case key cannot differ between the two. A new kind
// needs an entry here, and the array size must grow with it.
constexpr std::array<std::pair<const char*, TerminalSplitNode::Kind>, 3> terminalSplitNodeCases{{
    {"pane", TerminalSplitNode::Kind::pane},
    {"horizontal", TerminalSplitNode::Kind::horizontal},
    {"vertical", TerminalSplitNode::Kind::vertical},
}};

const char* terminalSplitNodeKey(TerminalSplitNode::Kind kind)
{
    for (const auto& [key, value] : terminalSplitNodeCases)
        if (value == kind)
            return key;
    // Reached only by a kind that the table lacks; the three present kinds all return from the
    // loop.
    return "pane";
}

TerminalSplitNode decodeTerminalSplitPayload(TerminalSplitNode::Kind kind, const QJsonValue& caseValue)
{
    if (!caseValue.isObject())
        fail(QStringLiteral("expected an object"));
    const QJsonValue payload = caseValue.toObject().value(QLatin1StringView("_0"));
    // An absent key yields an undefined value, which differs from a null that was written out, so
    // each gets its own message. Both checks stand outside the try, whose handler adds the same
    // key to failures from below.
    if (payload.isUndefined())
        failUnder(QLatin1StringView("_0"), "is missing");
    if (payload.isNull())
        failUnder(QLatin1StringView("_0"), "is null");
    try {
        if (kind == TerminalSplitNode::Kind::pane)
            return TerminalSplitNode::pane(UpperUuidCoder{}.decode(payload));
        // Each element comes back through the split node coder, so the recursion goes as deep as
        // the layout is nested.
        auto children = ArrayCoder<TerminalSplitNode>{}.decode(payload);
        return TerminalSplitNode::split(kind == TerminalSplitNode::Kind::horizontal ? TerminalSplitDirection::horizontal
                                                                                    : TerminalSplitDirection::vertical,
                                        std::move(children));
    } catch (Failure& f) {
        // The location is built from the inside out: a bad pane id gains "_0" here and "pane" in
        // the calling decode, and each enclosing split adds its own keys in turn.
        f.underKey(QLatin1StringView("_0"));
        throw;
    }
}

} // namespace

TerminalSplitNode Coder<TerminalSplitNode>::decode(const QJsonValue& v) const
{
    if (!v.isObject())
        fail(QStringLiteral("expected an object"));
    const QJsonObject object = v.toObject();
    const char* found = nullptr;
    TerminalSplitNode::Kind kind = TerminalSplitNode::Kind::pane;
    int count = 0;
    // The loop looks at all three cases and does not stop at the first match, so an object with
    // both "pane" and "horizontal" counts 2 and is refused. An empty object, or one with only
    // unknown keys, counts 0.
    for (const auto& [key, value] : terminalSplitNodeCases) {
        if (object.contains(QLatin1StringView(key))) {
            ++count;
            found = key;
            kind = value;
        }
    }
    // Past this check exactly one case matched, so `found` is not null below.
    if (count != 1)
        fail(QStringLiteral("Invalid number of keys found, expected one."));
    try {
        return decodeTerminalSplitPayload(kind, object.value(QLatin1StringView(found)));
    } catch (Failure& f) {
        f.underKey(QLatin1StringView(found));
        throw;
    }
}

QJsonValue Coder<TerminalSplitNode>::encode(const TerminalSplitNode& node) const
{
    QJsonValue payload;
    if (node.isPane())
        payload = upperUuidText(node.paneID());
    else
        payload = ArrayCoder<TerminalSplitNode>{}.encode(node.children());
    // A split of two panes becomes {"horizontal": {"_0": [{"pane": {"_0": id}}, {"pane": {"_0":
    // id}}]}}.
    return QJsonObject{{QLatin1StringView(terminalSplitNodeKey(node.kind())), QJsonObject{{QStringLiteral("_0"), payload}}}};
}

} // namespace codec

// ---- the file ----------------------------------------------------------------------------------

namespace {

void writeTerminalJsonString(const QString& text, QByteArray& out)
{
    out.append('"');
    // Goes through UTF-8 bytes, not characters. Everything that needs an escape is a single ASCII
    // byte, so the bytes of a longer character are copied unchanged and text outside ASCII stays
    // readable in the file.
    for (const char c : text.toUtf8()) {
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '/': out.append("\\/"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default:
            if (static_cast<unsigned char>(c) < 0x20)
                out.append(QByteArrayLiteral("\\u00") + QByteArray::number(int(c), 16).rightJustified(2, '0'));
            else
                out.append(c);
        }
    }
    out.append('"');
}

void writeTerminalJsonIndent(int depth, QByteArray& out)
{
    out.append('\n');
    out.append(QByteArray(depth * 2, ' '));
}

// `depth` is the level of the line holding the value's closing bracket; its members stand one
// level deeper. The caller has already written the indent before the value.
void writeTerminalJson(const QJsonValue& value, int depth, QByteArray& out)
{
    if (value.isString()) {
        writeTerminalJsonString(value.toString(), out);
    } else if (value.isArray()) {
        const QJsonArray array = value.toArray();
        // An empty array stays on one line, so a fresh workspace has "tabs" : [] and no blank line
        // between brackets.
        if (array.isEmpty()) {
            out.append("[]");
            return;
        }
        out.append('[');
        for (qsizetype i = 0; i < array.size(); ++i) {
            if (i > 0)
                out.append(',');
            writeTerminalJsonIndent(depth + 1, out);
            writeTerminalJson(array.at(i), depth + 1, out);
        }
        writeTerminalJsonIndent(depth, out);
        out.append(']');
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        if (object.isEmpty()) {
            out.append("{}");
            return;
        }
        QStringList keys = object.keys();
        // The order comes from the key texts, not from fields(): a workspace starts with
        // "ownerToken", although its field list starts with "schemaVersion". Equal records thus
        // give the same bytes.
        std::sort(keys.begin(), keys.end());
        out.append('{');
        for (qsizetype i = 0; i < keys.size(); ++i) {
            if (i > 0)
                out.append(',');
            writeTerminalJsonIndent(depth + 1, out);
            writeTerminalJsonString(keys.at(i), out);
            out.append(" : ");
            writeTerminalJson(object.value(keys.at(i)), depth + 1, out);
        }
        writeTerminalJsonIndent(depth, out);
        out.append('}');
    } else {
        // Numbers, booleans and null are left to the shared number and text rules.
        out.append(jsonText(value));
    }
}

} // namespace

Expected<QByteArray, QString> encodeTerminalWorkspace(const TerminalWorkspaceRecord& workspace)
{
    // The whole value tree is made before the first byte is written, so a failure never leaves
    // partial output.
    const auto encoded = encode(workspace);
    if (!encoded)
        return Unexpected{encoded.error().message()};
    QByteArray out;
    writeTerminalJson(*encoded, 0, out);
    out.append('\n');
    return out;
}

Expected<TerminalWorkspaceRecord, QString> decodeTerminalWorkspace(QByteArrayView bytes)
{
    auto decoded = decodeJson<TerminalWorkspaceRecord>(bytes);
    if (!decoded)
        return Unexpected{decoded.error().message()};
    return std::move(*decoded);
}

Expected<TerminalWorkspaceRecord, QString> readStoredTerminalWorkspace(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return Unexpected{QStringLiteral("The saved terminal workspace is empty.")};
    // Decoding comes before the version check, so a file of another version whose shape no longer
    // fits is refused with the decoder's message. The version sentence appears only for files that
    // still decode.
    auto decoded = decodeTerminalWorkspace(bytes);
    if (!decoded)
        return Unexpected{QStringLiteral("The saved terminal workspace could not be decoded: ") + decoded.error()};
    if (decoded->schemaVersion != TerminalWorkspaceRecord::currentSchemaVersion)
        return Unexpected{QStringLiteral("The saved terminal workspace uses schema version %1; this version reads %2.")
                              .arg(decoded->schemaVersion)
                              .arg(TerminalWorkspaceRecord::currentSchemaVersion)};
    // Ended sessions are checked too, and a single invalid name refuses the whole workspace
    // instead of dropping that session.
    for (const TerminalSessionRecord& session : decoded->sessions)
        if (!TerminalSessionName::isValid(session.name))
            return Unexpected{QStringLiteral("A saved terminal session has an invalid name.")};
    return decoded;
}

} // namespace pelorin
