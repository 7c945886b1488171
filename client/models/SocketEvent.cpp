#include "client/models/SocketEvent.h"

#include <QJsonObject>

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
    const auto parsed = parseJson(message);
    if (!parsed)
        return Unexpected{parsed.error()};
    return decodeSocketEvent(*parsed);
}

} // namespace pelorin
