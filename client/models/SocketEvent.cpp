#include "client/models/SocketEvent.h"

#include <algorithm>

namespace pelorin {

namespace {

using Event = SocketEvent;

// Each type as a record of the members it reads, "t" first, so that a message decodes in one
// pass over its bytes, and in table order reads its members in the order its type names them.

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

// An object kept as its text, to be read after the members that follow it.
struct ObjectTextCoder {
    static constexpr bool acceptsNull = false;
    QByteArrayView read(JsonReader& in) const
    {
        if (in.peek() != JsonReader::Kind::object)
            codec::fail(QStringLiteral("expected an object"));
        const JsonReader::Mark start = in.mark();
        in.skipValue();
        return in.textFrom(start);
    }
};

struct BrowserMetaWire {
    double deviceWidth = 0;
    double deviceHeight = 0;
    static auto fields()
    {
        return std::tuple{field::required("deviceWidth", &BrowserMetaWire::deviceWidth),
                          field::required("deviceHeight", &BrowserMetaWire::deviceHeight)};
    }
};

// "meta" is taken first as an object and its numbers are read after "tabId" and "dataB64".
struct BrowserFrameWire {
    QString t;
    QByteArrayView meta;
    QString tabId;
    QString dataB64;
    static auto fields()
    {
        using W = BrowserFrameWire;
        return std::tuple{field::required("t", &W::t), field::required("meta", &W::meta, ObjectTextCoder{}),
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

// The message's members as the record `Wire`. Its last "t" must be the type it was chosen by; in
// the text's order the type came from the first "t", and a message whose "t" is repeated is left
// to table order, which reads the last one alike.
template <class Wire>
Wire readWire(JsonReader& in, const QString& type)
{
    Wire wire = codec::Coder<Wire>{}.read(in);
    if (wire.t != type)
        codec::fail(QStringLiteral("names more than one type"));
    return wire;
}

using TextReader = Event::Case (*)(JsonReader&, const QString&);

template <class Wire, class Make>
constexpr TextReader textReader(Make)
{
    return [](JsonReader& in, const QString& type) -> Event::Case { return Make{}(readWire<Wire>(in, type)); };
}

Event::Case browserFrame(JsonReader& in, const QString& type)
{
    BrowserFrameWire wire = readWire<BrowserFrameWire>(in, type);
    JsonReader metaText(wire.meta, in.inTableOrder() ? JsonReader::Order::table : JsonReader::Order::text);
    try {
        const BrowserMetaWire meta = codec::Coder<BrowserMetaWire>{}.read(metaText);
        return Event::BrowserFrame{std::move(wire.tabId), std::move(wire.dataB64), meta.deviceWidth,
                                   meta.deviceHeight};
    } catch (codec::Failure& f) {
        f.underKey(QLatin1StringView("meta"));
        throw;
    }
}

struct KnownText {
    const char* type;
    TextReader read;
};

// Compared exactly: a type in other letter case or with spaces around it is not ours.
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
    {"browser.frame", &browserFrame},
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

// The type a message names: its first member when that is a string "t" (as gateways write it),
// else its last "t", read as the record of that one member.
QString typeOf(JsonReader& in)
{
    if (!in.inTableOrder()) {
        const JsonReader::Mark start = in.mark();
        in.enterObject();
        QByteArrayView key;
        if (in.nextMember(key) && key == QByteArrayView("t") && in.peek() == JsonReader::Kind::string)
            return in.readString();
        in.rewind(start);
    }
    return codec::Coder<TypeOnly>{}.read(in).t;
}

} // namespace

SocketEvent SocketMessageCoder::read(JsonReader& in) const
{
    if (in.peek() != JsonReader::Kind::object)
        codec::fail(QStringLiteral("expected an object"));
    const JsonReader::Mark start = in.mark();
    const QString type = typeOf(in);
    in.rewind(start);
    for (const KnownText& known : knownTexts) {
        if (type == QLatin1StringView(known.type))
            return SocketEvent{known.read(in, type)};
    }
    (void)readWire<TypeOnly>(in, type);
    return SocketEvent{Event::Unknown{type}};
}

Expected<SocketEvent, DecodeError> decodeSocketEvent(QByteArrayView message)
{
    return decodeJson<SocketEvent>(message, SocketMessageCoder{});
}

} // namespace pelorin
