#pragma once

// The terminal workspace as plain values: its tabs, the split layout of each tab and every tmux
// session the desk made on its private server, with the JSON form of `workspace.json`. Beside them
// three in-memory values the store keeps per pane and never writes: a split direction, a pane's
// size and what the pane shows.

#include "base/Expected.h"
#include "client/core/Codec.h"
#include "client/models/UuidText.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QHashFunctions>
#include <QString>
#include <QUuid>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace pelorin {

// The direction in which a new pane splits the focused one.
enum class TerminalSplitDirection { horizontal, vertical };

constexpr auto enumCases(TerminalSplitDirection)
{
    return std::to_array<EnumCase<TerminalSplitDirection>>({
        {TerminalSplitDirection::horizontal, "horizontal"},
        {TerminalSplitDirection::vertical, "vertical"},
    });
}

// Where a session stands in its life. Written as its name; an unknown text refuses the file.
enum class TerminalSessionIntent { intended, confirmed, ended, failed };

constexpr auto enumCases(TerminalSessionIntent)
{
    return std::to_array<EnumCase<TerminalSessionIntent>>({
        {TerminalSessionIntent::intended, "intended"},
        {TerminalSessionIntent::confirmed, "confirmed"},
        {TerminalSessionIntent::ended, "ended"},
        {TerminalSessionIntent::failed, "failed"},
    });
}

// A tab's layout: an n-ary tree whose leaves show one pane each. Edits return new trees. Only a
// removal collapses splits (each split it leaves with one child becomes that child); a split is
// never merged into a parent of the same direction.
class TerminalSplitNode {
public:
    enum class Kind { pane, horizontal, vertical };

    TerminalSplitNode() = default;  // a leaf of the null pane id, for records being filled in

    static TerminalSplitNode pane(const QUuid& id);
    static TerminalSplitNode horizontal(std::vector<TerminalSplitNode> children);
    static TerminalSplitNode vertical(std::vector<TerminalSplitNode> children);
    static TerminalSplitNode split(TerminalSplitDirection direction, std::vector<TerminalSplitNode> children);

    Kind kind() const { return kind_; }
    bool isPane() const { return kind_ == Kind::pane; }
    // The leaf's pane id; the null id for a split.
    const QUuid& paneID() const { return pane_; }
    // A split's children in order; empty for a leaf.
    const std::vector<TerminalSplitNode>& children() const { return children_; }

    // The leaves' pane ids, depth first, children in order: the order focus moves in.
    std::vector<QUuid> paneIDs() const;
    // The upper-case texts of paneIDs() joined with ","; empty for a tree without leaves.
    QString identity() const;

    // Every leaf showing `target` becomes `replacement`; nothing else changes.
    TerminalSplitNode replacing(const QUuid& target, const TerminalSplitNode& replacement) const;
    // The tree without `target`, or none when nothing is left.
    std::optional<TerminalSplitNode> removing(const QUuid& target) const;

    bool operator==(const TerminalSplitNode&) const = default;

private:
    Kind kind_ = Kind::pane;
    QUuid pane_;
    std::vector<TerminalSplitNode> children_;
};

size_t qHash(const TerminalSplitNode& node, size_t seed = 0) noexcept;

namespace codec {

// Neither enumeration has an `unknown`: a text it does not know refuses the file.
template <>
struct Coder<TerminalSplitDirection> : EnumCoder<TerminalSplitDirection, EnumRule::knownOnly> {};
template <>
struct Coder<TerminalSessionIntent> : EnumCoder<TerminalSessionIntent, EnumRule::knownOnly> {};

// An internet date-time in whole seconds, written in UTC ("2026-12-17T15:04:05Z"). A fraction of
// a second is dropped on writing and refused on reading.
struct TerminalDateCoder {
    static constexpr bool acceptsNull = false;
    QDateTime decode(const QJsonValue& v) const;
    QJsonValue encode(const QDateTime& time) const;
};

// {"pane": {"_0": id}}, {"horizontal": {"_0": [nodes]}} or {"vertical": {"_0": [nodes]}}; other
// keys beside the one case key are ignored.
template <>
struct Coder<TerminalSplitNode> {
    static constexpr bool acceptsNull = false;
    TerminalSplitNode decode(const QJsonValue& v) const;
    QJsonValue encode(const TerminalSplitNode& node) const;
};

} // namespace codec

// Proof that tmux made a session: its id and creation time as the private server reports them.
struct TerminalSessionReceipt {
    QString tmuxSessionID;
    qint64 sessionCreatedEpoch = 0;
    QDateTime confirmedAt;

    bool operator==(const TerminalSessionReceipt&) const = default;
    static auto fields()
    {
        using R = TerminalSessionReceipt;
        return std::tuple{field::required("tmuxSessionID", &R::tmuxSessionID),
                          field::required("sessionCreatedEpoch", &R::sessionCreatedEpoch),
                          field::required("confirmedAt", &R::confirmedAt, codec::TerminalDateCoder{})};
    }
};

struct TerminalSessionRecord {
    QUuid id;  // also the id of the pane that shows the session
    QString name;
    QString title;
    QString workingDirectory;
    QDateTime createdAt;
    TerminalSessionIntent intent = TerminalSessionIntent::intended;
    std::optional<TerminalSessionReceipt> receipt;
    std::optional<QDateTime> endedAt;
    std::optional<QString> endedReason;
    std::optional<bool> closedFromWorkspace;

    bool isEnded() const { return endedAt.has_value(); }
    bool isAwaitingConfirmation() const
    {
        return intent == TerminalSessionIntent::intended && !receipt && !isEnded();
    }

    bool operator==(const TerminalSessionRecord&) const = default;
    static auto fields()
    {
        using R = TerminalSessionRecord;
        return std::tuple{field::required("id", &R::id, UpperUuidCoder{}),
                          field::required("name", &R::name),
                          field::required("title", &R::title),
                          field::required("workingDirectory", &R::workingDirectory),
                          field::required("createdAt", &R::createdAt, codec::TerminalDateCoder{}),
                          field::required("intent", &R::intent),
                          field::optional("receipt", &R::receipt),
                          field::optional("endedAt", &R::endedAt, codec::TerminalDateCoder{}),
                          field::optional("endedReason", &R::endedReason),
                          field::optional("closedFromWorkspace", &R::closedFromWorkspace)};
    }
};

struct TerminalTabRecord {
    QUuid id;
    QString title;
    std::vector<QUuid> panes;  // in the order the panes arrived
    TerminalSplitNode layout;
    QUuid focusedPane;

    bool operator==(const TerminalTabRecord&) const = default;
    static auto fields()
    {
        using R = TerminalTabRecord;
        return std::tuple{field::required("id", &R::id, UpperUuidCoder{}),
                          field::required("title", &R::title),
                          field::required("panes", &R::panes, codec::ArrayCoder<QUuid, UpperUuidCoder>{}),
                          field::required("layout", &R::layout),
                          field::required("focusedPane", &R::focusedPane, UpperUuidCoder{})};
    }
};

struct TerminalWorkspaceRecord {
    static constexpr qint64 currentSchemaVersion = 2;

    qint64 schemaVersion = currentSchemaVersion;
    QUuid workspaceID;
    QUuid ownerToken;
    QString socketFileName;
    std::vector<TerminalTabRecord> tabs;
    std::vector<TerminalSessionRecord> sessions;

    // A new workspace: random ids, the first socket name of its id, no tabs, no sessions.
    static TerminalWorkspaceRecord fresh();

    // The first tab whose `panes` lists the pane; the layouts are not consulted.
    std::optional<TerminalTabRecord> tab(const QUuid& paneID) const;

    bool operator==(const TerminalWorkspaceRecord&) const = default;
    static auto fields()
    {
        using R = TerminalWorkspaceRecord;
        return std::tuple{field::required("schemaVersion", &R::schemaVersion),
                          field::required("workspaceID", &R::workspaceID, UpperUuidCoder{}),
                          field::required("ownerToken", &R::ownerToken, UpperUuidCoder{}),
                          field::required("socketFileName", &R::socketFileName),
                          field::required("tabs", &R::tabs),
                          field::required("sessions", &R::sessions)};
    }
};

size_t qHash(const TerminalSessionReceipt& receipt, size_t seed = 0) noexcept;
size_t qHash(const TerminalSessionRecord& record, size_t seed = 0) noexcept;
size_t qHash(const TerminalTabRecord& tab, size_t seed = 0) noexcept;
size_t qHash(const TerminalWorkspaceRecord& workspace, size_t seed = 0) noexcept;

// A pane's terminal size in character cells.
struct TerminalPaneGeometry {
    int columns = 0;
    int rows = 0;

    bool operator==(const TerminalPaneGeometry&) const = default;
};

// What a pane shows now. Only `detached` and `unavailable` carry a message, shown as it is.
struct TerminalPaneState {
    enum class Kind { detached, unavailable, idle, checking, creating, attaching, attached, missing, ended };

    Kind kind = Kind::idle;
    QString message;

    static TerminalPaneState detached(QString message) { return {Kind::detached, std::move(message)}; }
    static TerminalPaneState unavailable(QString message) { return {Kind::unavailable, std::move(message)}; }
    static TerminalPaneState of(Kind kind) { return {kind, {}}; }

    bool operator==(const TerminalPaneState&) const = default;
};

// The bytes of `workspace.json`: pretty-printed with two-space indents, keys in ascending order,
// "/" written as "\/". Fails, with a sentence, only for a value JSON cannot hold (an invalid date).
Expected<QByteArray, QString> encodeTerminalWorkspace(const TerminalWorkspaceRecord& workspace);

// The record of JSON bytes, or the decoder's description of what is wrong. Only the shape is
// checked here: see readStoredTerminalWorkspace for what a stored file must also satisfy.
Expected<TerminalWorkspaceRecord, QString> decodeTerminalWorkspace(QByteArrayView bytes);

// Everything a stored workspace must pass before it is used, in order: bytes present, a record
// that decodes, schema version 2, every session name valid. A refusal is the owner's sentence for
// an unreadable workspace ("The saved terminal workspace …").
Expected<TerminalWorkspaceRecord, QString> readStoredTerminalWorkspace(QByteArrayView bytes);

} // namespace pelorin
