#pragma once

// What a computer's live socket hands its reader: the events its gateway pushes, one JSON object
// per message named by its member "t", and the two kinds of event the socket makes itself.

#include "base/Expected.h"
#include "client/core/Codec.h"
#include "client/models/AgentRow.h"
#include "client/models/ChatMessage.h"
#include "client/models/Overview.h"
#include "client/models/RuntimeIdentity.h"

#include <QByteArrayView>
#include <QJsonValue>
#include <QString>

#include <optional>
#include <variant>
#include <vector>

namespace pelorin {

// A tool waiting for the owner's approval in a session. The desk carries it without reading it,
// so "expiresAt" keeps whatever unit the gateway sends.
struct Approval {
    QString aid;
    QString tool;
    QString input;
    double expiresAt = 0;

    bool operator==(const Approval&) const = default;
    static auto fields()
    {
        return std::tuple{field::required("aid", &Approval::aid),
                          field::required("tool", &Approval::tool),
                          field::required("input", &Approval::input),
                          field::required("expiresAt", &Approval::expiresAt)};
    }
};

// The socket's own account of its connection. Only `retrying` carries a count of seconds.
class SocketConnectionState {
public:
    enum class Kind { connecting, connected, retrying, disconnected };

    static SocketConnectionState connecting() { return SocketConnectionState(Kind::connecting, 0); }
    static SocketConnectionState connected() { return SocketConnectionState(Kind::connected, 0); }
    // Seconds left before the next attempt.
    static SocketConnectionState retrying(qint64 seconds) { return SocketConnectionState(Kind::retrying, seconds); }
    static SocketConnectionState disconnected() { return SocketConnectionState(Kind::disconnected, 0); }

    Kind kind() const { return kind_; }
    // 0 unless retrying.
    qint64 seconds() const { return seconds_; }

    bool operator==(const SocketConnectionState&) const = default;

private:
    SocketConnectionState(Kind kind, qint64 seconds) : kind_(kind), seconds_(seconds) {}

    Kind kind_;
    qint64 seconds_;
};

// What a send to a runtime session would target, taken when the owner starts the send; the send
// goes out only if a fresh snapshot still equals it.
struct SessionSendIntent {
    RuntimeIdentity target;
    QString action;
    std::optional<QString> expectedTurnID;
    std::optional<QString> effort;

    bool operator==(const SessionSendIntent&) const = default;
};

// One event of a live socket: one case per small struct below, named after the case. Decoded
// only; the desk never writes one.
struct SocketEvent {
    struct StateDelta {
        Overview overview;
        bool operator==(const StateDelta&) const = default;
    };
    struct SessionOutput {
        QString id;
        QString chunk;
        bool operator==(const SessionOutput&) const = default;
    };
    struct SessionText {
        QString id;
        QString text;
        bool operator==(const SessionText&) const = default;
    };
    struct SessionStatus {
        QString id;
        pelorin::SessionStatus status = pelorin::SessionStatus::unknown;
        bool operator==(const SessionStatus&) const = default;
    };
    struct SessionApproval {
        QString id;
        Approval approval;
        bool operator==(const SessionApproval&) const = default;
    };
    struct Alert {
        pelorin::Alert alert;
        bool operator==(const Alert&) const = default;
    };
    // A frame of a browser tab: the Base64 text as received (never decoded here) and the device
    // size from the message's "meta".
    struct BrowserFrame {
        QString tabId;
        QString dataB64;
        double metaW = 0;
        double metaH = 0;
        bool operator==(const BrowserFrame&) const = default;
    };
    struct BrowserError {
        QString message;
        bool operator==(const BrowserError&) const = default;
    };
    struct ChatMessage {
        pelorin::ChatMessage message;
        bool operator==(const ChatMessage&) const = default;
    };
    struct AgentsDelta {
        std::vector<AgentRow> agents;
        bool operator==(const AgentsDelta&) const = default;
    };
    struct CommandOutput {
        QString runId;
        QString chunk;
        bool operator==(const CommandOutput&) const = default;
    };
    struct CommandDone {
        QString runId;
        bool ok = false;
        qint64 exitCode = 0;
        bool operator==(const CommandDone&) const = default;
    };
    // A type this decoder does not name, kept as received so a reader can still act on it.
    struct Unknown {
        QString type;
        bool operator==(const Unknown&) const = default;
    };
    // Made by the socket itself, never read from a message.
    struct TransportGap {
        QString reason;
        bool operator==(const TransportGap&) const = default;
    };
    // Made by the socket itself, never read from a message.
    struct ConnectionState {
        SocketConnectionState state;
        bool operator==(const ConnectionState&) const = default;
    };
    struct Hello {
        bool operator==(const Hello&) const = default;
    };
    struct DecisionsDelta {
        bool operator==(const DecisionsDelta&) const = default;
    };

    using Case = std::variant<StateDelta, SessionOutput, SessionText, SessionStatus, SessionApproval, Alert,
                              BrowserFrame, BrowserError, ChatMessage, AgentsDelta, CommandOutput, CommandDone,
                              Unknown, TransportGap, ConnectionState, Hello, DecisionsDelta>;
    Case value;

    // The payload when the event is of case C, else null.
    template <class C>
    const C* as() const
    {
        return std::get_if<C>(&value);
    }

    bool operator==(const SocketEvent&) const = default;
};

// One message of the socket as one event. A message that is not JSON, is not an object, has no
// string "t", or is of a known type whose members break its rules fails with the key path of the
// first fault in the order its type reads them; an unrecognised type is no failure but an
// `Unknown` event.
Expected<SocketEvent, DecodeError> decodeSocketEvent(QByteArrayView message);

// The coder of one message, as decodeSocketEvent reads it through decodeJson. Null is read here,
// so that it fails as a message that is not an object.
struct SocketMessageCoder {
    static constexpr bool acceptsNull = true;
    SocketEvent read(JsonReader& in) const;
};

} // namespace pelorin
