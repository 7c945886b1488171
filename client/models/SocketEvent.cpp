#include "client/models/SocketEvent.h"

#include <QJsonObject>

#include <algorithm>

namespace pelorin {

namespace {

using Event = SocketEvent;

struct ObjectCoder {
    static constexpr bool acceptsNull = false;
    QJsonObject decode(const QJsonValue& v) const
    {
        if (!v.isObject())
            codec::fail(QStringLiteral("expected an object"));
        return v.toObject();
    }
};

// Every member an event type reads is required: missing, null or of another type fails the
// whole message, as does any fault inside a nested record.
template <class T, class C = codec::Coder<T>>
T member(const QJsonObject& object, const char* name, const C& coder = {})
{
    const QLatin1StringView key(name);
    const QJsonValue v = object.value(key);
    if (v.isUndefined())
        codec::failUnder(key, "is missing");
    if (v.isNull() && !C::acceptsNull)
        codec::failUnder(key, "is null");
    return codec::decodeUnder<C, T>(coder, key, v);
}

Event::BrowserFrame browserFrame(const QJsonObject& object)
{
    const QJsonObject meta = member<QJsonObject>(object, "meta", ObjectCoder{});
    Event::BrowserFrame frame;
    frame.tabId = member<QString>(object, "tabId");
    frame.dataB64 = member<QString>(object, "dataB64");
    try {
        frame.metaW = member<double>(meta, "deviceWidth");
        frame.metaH = member<double>(meta, "deviceHeight");
    } catch (codec::Failure& f) {
        f.underKey(QLatin1StringView("meta"));
        throw;
    }
    return frame;
}

Event::CommandDone commandDone(const QJsonObject& object)
{
    Event::CommandDone done;
    done.runId = member<QString>(object, "runId");
    done.ok = member<bool>(object, "ok");
    // The gateway may leave the exit code out or send null; both read as 0.
    const QLatin1StringView exitKey("exitCode");
    const QJsonValue exitCode = object.value(exitKey);
    if (!exitCode.isUndefined() && !exitCode.isNull())
        done.exitCode = codec::decodeUnder<codec::Coder<qint64>, qint64>({}, exitKey, exitCode);
    return done;
}

using Reader = Event::Case (*)(const QJsonObject&);

struct KnownType {
    const char* type;
    Reader read;
};

// Each type reads its members in the order listed; the first fault ends the message.
constexpr KnownType knownTypes[] = {
    {"hello", [](const QJsonObject&) -> Event::Case { return Event::Hello{}; }},
    {"state.delta",
     [](const QJsonObject& o) -> Event::Case { return Event::StateDelta{member<Overview>(o, "overview")}; }},
    {"session.output",
     [](const QJsonObject& o) -> Event::Case {
         QString id = member<QString>(o, "id");
         return Event::SessionOutput{std::move(id), member<QString>(o, "chunk")};
     }},
    {"session.text",
     [](const QJsonObject& o) -> Event::Case {
         QString id = member<QString>(o, "id");
         return Event::SessionText{std::move(id), member<QString>(o, "text")};
     }},
    {"session.status",
     [](const QJsonObject& o) -> Event::Case {
         QString id = member<QString>(o, "id");
         return Event::SessionStatus{std::move(id), member<SessionStatus>(o, "status")};
     }},
    {"session.approval",
     [](const QJsonObject& o) -> Event::Case {
         QString id = member<QString>(o, "id");
         return Event::SessionApproval{std::move(id), member<Approval>(o, "approval")};
     }},
    {"alert", [](const QJsonObject& o) -> Event::Case { return Event::Alert{member<Alert>(o, "alert")}; }},
    {"browser.frame", [](const QJsonObject& o) -> Event::Case { return browserFrame(o); }},
    {"browser.error",
     [](const QJsonObject& o) -> Event::Case { return Event::BrowserError{member<QString>(o, "message")}; }},
    {"decisions.delta", [](const QJsonObject&) -> Event::Case { return Event::DecisionsDelta{}; }},
    {"chat.message",
     [](const QJsonObject& o) -> Event::Case { return Event::ChatMessage{member<ChatMessage>(o, "message")}; }},
    {"agents.delta",
     [](const QJsonObject& o) -> Event::Case {
         return Event::AgentsDelta{member<std::vector<AgentRow>>(o, "agents")};
     }},
    {"command.output",
     [](const QJsonObject& o) -> Event::Case {
         QString runId = member<QString>(o, "runId");
         return Event::CommandOutput{std::move(runId), member<QString>(o, "chunk")};
     }},
    {"command.done", [](const QJsonObject& o) -> Event::Case { return commandDone(o); }},
};

// ---- straight from the text ------------------------------------------------------------------
// Each type as a record of the members it reads, "t" among them, so a message decodes in one pass
// over its bytes. Any failure is left to the reading above, which gives the error.

struct TypeOnly {
    QString t;
    static auto fields() { return std::tuple{field::required("t", &TypeOnly::t)}; }
};

// A member name as a template argument.
template <std::size_t N>
struct MemberName {
    char text[N];
    constexpr MemberName(const char (&name)[N]) { std::copy_n(name, N, text); }
};

template <class Payload, MemberName key>
struct OneMember {
    QString t;
    Payload value;
    static auto fields()
    {
        return std::tuple{field::required("t", &OneMember::t), field::required(key.text, &OneMember::value)};
    }
};

template <class Payload, MemberName idKey, MemberName key>
struct TwoMembers {
    QString t;
    QString id;
    Payload value;
    static auto fields()
    {
        return std::tuple{field::required("t", &TwoMembers::t), field::required(idKey.text, &TwoMembers::id),
                          field::required(key.text, &TwoMembers::value)};
    }
};

using StateDeltaWire = OneMember<Overview, "overview">;
using AlertWire = OneMember<Alert, "alert">;
using BrowserErrorWire = OneMember<QString, "message">;
using ChatMessageWire = OneMember<ChatMessage, "message">;
using AgentsDeltaWire = OneMember<std::vector<AgentRow>, "agents">;
using SessionOutputWire = TwoMembers<QString, "id", "chunk">;
using SessionTextWire = TwoMembers<QString, "id", "text">;
using SessionStatusWire = TwoMembers<SessionStatus, "id", "status">;
using SessionApprovalWire = TwoMembers<Approval, "id", "approval">;
using CommandOutputWire = TwoMembers<QString, "runId", "chunk">;

struct BrowserMetaWire {
    double deviceWidth = 0;
    double deviceHeight = 0;
    static auto fields()
    {
        return std::tuple{field::required("deviceWidth", &BrowserMetaWire::deviceWidth),
                          field::required("deviceHeight", &BrowserMetaWire::deviceHeight)};
    }
};

struct BrowserFrameWire {
    QString t;
    BrowserMetaWire meta;
    QString tabId;
    QString dataB64;
    static auto fields()
    {
        using W = BrowserFrameWire;
        return std::tuple{field::required("t", &W::t), field::required("meta", &W::meta),
                          field::required("tabId", &W::tabId), field::required("dataB64", &W::dataB64)};
    }
};

struct CommandDoneWire {
    QString t;
    QString runId;
    bool ok = false;
    qint64 exitCode = 0;
    static auto fields()
    {
        using W = CommandDoneWire;
        return std::tuple{field::required("t", &W::t), field::required("runId", &W::runId),
                          field::required("ok", &W::ok), field::defaulted("exitCode", &W::exitCode, 0)};
    }
};

// The message's members as the record `Wire`, when its last "t" is the type it was chosen by.
template <class Wire>
std::optional<Wire> readWire(JsonReader& in, const QString& type)
{
    Wire wire = codec::Coder<Wire>{}.read(in);
    if (wire.t != type)
        return std::nullopt;
    return wire;
}

using TextReader = std::optional<Event::Case> (*)(JsonReader&, const QString&);

template <class Wire, class Make>
constexpr TextReader textReader(Make)
{
    return [](JsonReader& in, const QString& type) -> std::optional<Event::Case> {
        auto wire = readWire<Wire>(in, type);
        if (!wire)
            return std::nullopt;
        return Make{}(std::move(*wire));
    };
}

struct KnownText {
    const char* type;
    TextReader read;
};

const KnownText knownTexts[] = {
    {"hello", textReader<TypeOnly>([](TypeOnly) -> Event::Case { return Event::Hello{}; })},
    {"state.delta",
     textReader<StateDeltaWire>([](StateDeltaWire w) -> Event::Case { return Event::StateDelta{std::move(w.value)}; })},
    {"session.output", textReader<SessionOutputWire>([](SessionOutputWire w) -> Event::Case {
         return Event::SessionOutput{std::move(w.id), std::move(w.value)};
     })},
    {"session.text", textReader<SessionTextWire>([](SessionTextWire w) -> Event::Case {
         return Event::SessionText{std::move(w.id), std::move(w.value)};
     })},
    {"session.status", textReader<SessionStatusWire>([](SessionStatusWire w) -> Event::Case {
         return Event::SessionStatus{std::move(w.id), w.value};
     })},
    {"session.approval", textReader<SessionApprovalWire>([](SessionApprovalWire w) -> Event::Case {
         return Event::SessionApproval{std::move(w.id), std::move(w.value)};
     })},
    {"alert", textReader<AlertWire>([](AlertWire w) -> Event::Case { return Event::Alert{std::move(w.value)}; })},
    {"browser.frame", textReader<BrowserFrameWire>([](BrowserFrameWire w) -> Event::Case {
         return Event::BrowserFrame{std::move(w.tabId), std::move(w.dataB64), w.meta.deviceWidth, w.meta.deviceHeight};
     })},
    {"browser.error", textReader<BrowserErrorWire>([](BrowserErrorWire w) -> Event::Case {
         return Event::BrowserError{std::move(w.value)};
     })},
    {"decisions.delta", textReader<TypeOnly>([](TypeOnly) -> Event::Case { return Event::DecisionsDelta{}; })},
    {"chat.message", textReader<ChatMessageWire>([](ChatMessageWire w) -> Event::Case {
         return Event::ChatMessage{std::move(w.value)};
     })},
    {"agents.delta", textReader<AgentsDeltaWire>([](AgentsDeltaWire w) -> Event::Case {
         return Event::AgentsDelta{std::move(w.value)};
     })},
    {"command.output", textReader<CommandOutputWire>([](CommandOutputWire w) -> Event::Case {
         return Event::CommandOutput{std::move(w.id), std::move(w.value)};
     })},
    {"command.done", textReader<CommandDoneWire>([](CommandDoneWire w) -> Event::Case {
         return Event::CommandDone{std::move(w.runId), w.ok, w.exitCode};
     })},
};

// The type a message names: its first member when that is "t" (as gateways write it), else its
// last "t" found by a pass over the message. Checked against the last "t" as the message is read.
std::optional<QString> typeOf(JsonReader& in)
{
    in.enterObject();
    QByteArrayView key;
    std::optional<QString> type;
    bool first = true;
    while (in.nextMember(key)) {
        if (key == QByteArrayView("t")) {
            if (in.peek() != JsonReader::Kind::string)
                return std::nullopt;
            type = in.readString();
            if (first)
                return type;
        } else {
            in.skipValue();
        }
        first = false;
    }
    return type;
}

std::optional<SocketEvent> readSocketEvent(QByteArrayView message)
{
    try {
        JsonReader in(message);
        if (in.peek() != JsonReader::Kind::object)
            return std::nullopt;
        const JsonReader::Mark start = in.mark();
        const std::optional<QString> type = typeOf(in);
        if (!type)
            return std::nullopt;
        in.rewind(start);
        TextReader read = textReader<TypeOnly>([](TypeOnly w) -> Event::Case { return Event::Unknown{std::move(w.t)}; });
        for (const KnownText& known : knownTexts) {
            if (*type == QLatin1StringView(known.type)) {
                read = known.read;
                break;
            }
        }
        auto value = read(in, *type);
        if (!value)
            return std::nullopt;
        in.finish();
        return SocketEvent{std::move(*value)};
    } catch (const codec::Failure&) {
        return std::nullopt;
    } catch (const JsonReader::NotTaken&) {
        return std::nullopt;
    }
}

} // namespace

Expected<SocketEvent, DecodeError> decodeSocketEvent(const QJsonValue& message)
{
    try {
        if (!message.isObject())
            codec::fail(QStringLiteral("expected an object"));
        const QJsonObject object = message.toObject();
        const QString type = member<QString>(object, "t");
        // Compared exactly: a type in other letter case or with spaces around it is not ours.
        for (const KnownType& known : knownTypes) {
            if (type == QLatin1StringView(known.type))
                return SocketEvent{known.read(object)};
        }
        return SocketEvent{Event::Unknown{type}};
    } catch (const codec::Failure& f) {
        return Unexpected{f.error()};
    }
}

Expected<SocketEvent, DecodeError> decodeSocketEvent(QByteArrayView message)
{
    if (auto read = readSocketEvent(message))
        return std::move(*read);
    const auto parsed = parseJson(message);
    if (!parsed)
        return Unexpected{parsed.error()};
    return decodeSocketEvent(*parsed);
}

} // namespace pelorin
