/*
 * Drives RavlinSocket through whole connections to the gateway double and reads what its event
 * stream tells a client. A test scripts the double, makes a socket, connects, and then takes
 * events one at a time as short texts, while the double's log shows what arrived on the other
 * side. Retries, pings and stalls run on a virtual clock that the tests advance; the network runs
 * in real time, so waits for it spin the main loop. The usual order is make, connect, next, since
 * connect takes the stream that next reads.
 */
#include "client/networking/RavlinSocket.h"

#include "client/networking/LargeDocuments.h"

#include "client/core/async/VirtualClock.h"
#include "client/networking/MacGatewayTransportHub.h"
#include "tests/client/core/async/AsyncTestSupport.h"

#include "GatewayDoubleFixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace pelorin {
namespace {

using namespace std::chrono_literals;
using test::GatewayDouble;
using test::spinUntil;
using test::started;
using ::testing::ElementsAre;
using Listener = GatewayDouble::Listener;

// An event as one short text, so that a sequence of them reads as a list.
std::string describe(const SocketEvent& event)
{
    // Retrying carries its seconds and output its id and chunk length, so a list comparison also
    // checks the countdown and that a long chunk came in full. The content itself has to be
    // checked through lastEvent.
    if (const auto* state = event.as<SocketEvent::ConnectionState>()) {
        switch (state->state.kind()) {
        case SocketConnectionState::Kind::connecting:
            return "connecting";
        case SocketConnectionState::Kind::connected:
            return "connected";
        case SocketConnectionState::Kind::retrying:
            return "retrying " + std::to_string(state->state.seconds());
        case SocketConnectionState::Kind::disconnected:
            return "disconnected";
        }
    }
    if (const auto* gap = event.as<SocketEvent::TransportGap>())
        return "gap " + gap->reason.toStdString();
    if (event.as<SocketEvent::Hello>())
        return "hello";
    if (event.as<SocketEvent::DecisionsDelta>())
        return "decisions";
    if (const auto* unknown = event.as<SocketEvent::Unknown>())
        return "unknown " + unknown->type.toStdString();
    if (const auto* output = event.as<SocketEvent::SessionOutput>())
        return "output " + output->id.toStdString() + " " + std::to_string(output->chunk.size());
    return "other";
}

// The parentheses keep these two markers apart from any text that describe returns.
constexpr const char* ended = "(end)";
constexpr const char* silent = "(nothing)";

class RavlinSocketTest : public test::GatewayDoubleTest {
protected:
    void SetUp() override
    {
        GatewayDoubleTest::SetUp();
        if (HasFatalFailure())
            return;
        // The hub must know the host and its pinned certificate before a socket is made. The test
        // that invalidates the host shows what a connection attempt gets without this.
        ASSERT_TRUE(hub.selectVerifiedLocal(local, gateway->certificate(GatewayDouble::Certificate::pinned),
                                            QUuid::createUuid()));
    }

    void TearDown() override
    {
        // The socket goes first, while the clock, hub and notifier it was built with still exist.
        // Settling the clock then lets work left over from its release run.
        socket.reset();
        clock->settle();
    }

    // Short settle limits keep a test that waits on a silent peer (a pong that never comes) fast.
    RavlinSocket& make(const Host& host, const QString& token)
    {
        // Assigning a new socket releases the earlier one, so a test can call make in a loop. The
        // stream field still points to the old events until connect is called.
        socket = std::make_unique<RavlinSocket>(host, token, hub.socketFactory(host), clock->monotonic(),
                                                clock->continuous(), &notifier, timing);
        return *socket;
    }

    RavlinSocket& make() { return make(local, gateway->token()); }

    void connect()
    {
        socket->connect();
        // The stream is taken after connect, because connecting an inactive socket replaces the
        // stream.
        stream = socket->events();
    }

    // The next event as text; "(end)" once the stream ended, "(nothing)" when none came in time.
    std::string next(std::chrono::milliseconds limit = 60s)
    {
        // A read that found nothing in time is still the reader; the next call goes on with it.
        if (!pending)
            pending = started(stream->next(reader.token()));
        if (!spinUntil([&] { return pending->done; }, limit))
            return silent;
        // Clears the pending read, so the next call starts a new one. Only the path that gave up
        // waiting leaves it in place.
        const auto outcome = std::exchange(pending, nullptr);
        if (!outcome->value->has_value())
            return ended;
        // Kept for checks that need more than the text, such as the exact chunk or the seconds of
        // a wait.
        lastEvent = **outcome->value;
        return describe(lastEvent);
    }

    qint64 retryingSeconds() const
    {
        // Gives -1 when the last event read was not a retry, which callers can tell from a real
        // wait because those are above 0.
        const auto* state = lastEvent.as<SocketEvent::ConnectionState>();
        return state && state->state.kind() == SocketConnectionState::Kind::retrying ? state->state.seconds() : -1;
    }

    std::vector<std::string> next(int count)
    {
        // Reads exactly this many events and does not stop early: past the end or in silence the
        // list holds a marker, which makes the comparison fail visibly.
        std::vector<std::string> read;
        for (int i = 0; i < count; ++i)
            read.push_back(next());
        return read;
    }

    static void script(const QJsonObject& connectionScript)
    {
        gateway->control("POST", "/ws/script", connectionScript);
    }

    static void send(const QJsonArray& frames)
    {
        gateway->control("POST", "/ws/send", QJsonObject{{"frames", frames}});
    }

    static QJsonArray connections()
    {
        return gateway->control("GET", "/ws/log").value("connections").toArray();
    }

    static QJsonObject json(const char* type) { return QJsonObject{{"json", QJsonObject{{"t", type}}}}; }

    // Every close code the client sent on a connection, in order.
    static std::vector<int> closeCodes(const QJsonObject& connection)
    {
        std::vector<int> codes;
        for (const auto& code : connection["clientCloseCodes"].toArray())
            codes.push_back(code.toInt());
        return codes;
    }

    // Waits (in real time) until the double has seen the client close the last connection.
    static QJsonObject closedConnection()
    {
        QJsonObject last;
        spinUntil([&] {
            const auto all = connections();
            last = all.isEmpty() ? QJsonObject() : all.last().toObject();
            // Both checks are needed. On an empty object closedAt is undefined, which does not
            // count as null, so without the second check the wait would end before any connection
            // was logged.
            return !last.value("closedAt").isNull() && !last.isEmpty();
        });
        // If the wait runs out, this is the last state seen, still without a close, and it is left
        // to the caller's check to fail.
        return last;
    }

    // A short settle limit keeps a test that waits on a silent peer (a pong that never comes) fast;
    // a TLS handshake or a pong on time comes well within it.
    std::unique_ptr<VirtualClock> clock = std::make_unique<VirtualClock>(VirtualClock::defaultWallStart(), 300ms);
    MacGatewayTransportHub hub{clock->monotonic()};
    Host local{QUuid::createUuid(), QStringLiteral("Studio"), gateway->origin(Listener::gateway)};
    DecisionsDeltaNotifier notifier;
    RavlinSocket::Timing timing;
    CancellationSource reader;
    // Shared with the socket, so the reader can go on to the end of the stream after the socket
    // has been released.
    std::shared_ptr<EventStream<SocketEvent>> stream;
    std::shared_ptr<test::Outcome<std::optional<SocketEvent>>> pending;
    SocketEvent lastEvent;
    // Declared last and therefore destroyed first, before the notifier, hub and clock that it
    // uses.
    std::unique_ptr<RavlinSocket> socket;
};

// An https base gives wss in either letter case, and the other schemes here give ws, ftp included.
// The base path is replaced and not extended, while port, query and fragment stay. A base that
// can't be parsed or has no usable host gives no address.
TEST(RavlinSocketURLTest, TheSocketAddressFollowsTheBaseAddress)
{
    struct Case {
        const char* base;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"https://gateway.example:8443/", QStringLiteral("wss://gateway.example:8443/v1/ws")},
        {"https://gateway.example", QStringLiteral("wss://gateway.example/v1/ws")},
        {"https://gateway.example/base/path//", QStringLiteral("wss://gateway.example/v1/ws")},
        {"https://gateway.example/?keep=1#too", QStringLiteral("wss://gateway.example/v1/ws?keep=1#too")},
        {"http://127.0.0.1:9000", QStringLiteral("ws://127.0.0.1:9000/v1/ws")},
        {"HTTPS://gateway.example", QStringLiteral("wss://gateway.example/v1/ws")},
        {"ftp://gateway.example", QStringLiteral("ws://gateway.example/v1/ws")},
        {"https://[::1", std::nullopt},
        {"", std::nullopt},
        {"not an address", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RavlinSocket::socketURL(QString::fromLatin1(c.base)), c.expected) << c.base;
}

TEST_F(RavlinSocketTest, TheSampleComputerGreetsWithoutAConnection)
{
    make(Host::demo(), QString());
    connect();
    // Unlike a real host, the sample computer announces no "connecting" first.
    EXPECT_THAT(next(2), ElementsAre("connected", "hello"));
    socket->disconnect();
    EXPECT_THAT(next(2), ElementsAre("disconnected", ended));
    EXPECT_TRUE(connections().isEmpty());
}

TEST_F(RavlinSocketTest, FollowsALiveStreamOverTheTransportsTLS)
{
    int deltas = 0;
    QObject::connect(&notifier, &DecisionsDeltaNotifier::vantraDecisionsDelta, [&] { ++deltas; });
    make();
    connect();
    EXPECT_EQ(next(), "connecting");
    EXPECT_THAT(next(2), ElementsAre("connected", "hello"));
    const auto log = connections();
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0]["authorization"].toString(), "Bearer " + gateway->token());
    EXPECT_EQ(log[0]["url"].toString(), "/v1/ws");

    // Six frames, six outcomes: a known event, an unknown type, text that is no JSON, JSON that is
    // no object, a type in the wrong letter case, which counts as unknown, and a known type
    // without its fields. None of the faulty ones ends the connection.
    send({json("decisions.delta"), json("runtime.events"), QJsonObject{{"text", "{not json"}},
          QJsonObject{{"text", "[1,2]"}}, json("Hello"), json("session.output")});
    // Received but not yet read: nobody has been told of the decisions.
    spinUntil([] { return false; }, 200ms);
    EXPECT_EQ(deltas, 0);
    EXPECT_EQ(next(), "decisions");
    // The notifier fires when the reader takes the event, not when the frame arrives, so a reader
    // that stands still also holds back the notification.
    EXPECT_EQ(deltas, 1);
    EXPECT_THAT(next(5), ElementsAre("unknown runtime.events", "gap invalid-event", "gap invalid-event",
                                     "unknown Hello", "gap invalid-event"));

    send({json("command.done")});
    EXPECT_EQ(next(), "gap invalid-event");
    send({QJsonObject{{"json", QJsonObject{{"t", "session.output"}, {"id", "s1"}, {"chunk", "abc"}}}}});
    EXPECT_EQ(next(), "output s1 3");

    socket->disconnect();
    EXPECT_THAT(next(2), ElementsAre("disconnected", ended));
    EXPECT_EQ(closedConnection()["clientCloseCode"].toInt(), 1001);
}

TEST_F(RavlinSocketTest, ARefusedUpgradeIsNotRetriedAndAnEmptyTokenIsStillSent)
{
    make(local, QString());
    connect();
    EXPECT_THAT(next(4), ElementsAre("connecting", "gap upgrade-refused", "disconnected", ended));
    // Far longer than the longest wait of 30 s, so a retry that was wrongly planned would show up
    // as a second connection in the log.
    clock->advance(120s);
    const auto log = connections();
    ASSERT_EQ(log.size(), 1);
    // HTTP drops the white space at the end of a header value: "Bearer " arrives as "Bearer".
    EXPECT_EQ(log[0]["authorization"].toString(), "Bearer");
    EXPECT_EQ(log[0]["status"].toInt(), 401);
    EXPECT_FALSE(socket->isActive());
}

TEST_F(RavlinSocketTest, AnotherRefusalOfTheUpgradeIsRetried)
{
    // The scripted refusal applies to one upgrade; the next attempt gets the double's normal
    // answer. Unlike the 401, a 503 is treated as passing.
    script(QJsonObject{{"refuse", 503}});
    make();
    connect();
    EXPECT_THAT(next(3), ElementsAre("connecting", "gap receive-failed", "retrying 1"));
    clock->advance(1s);
    EXPECT_THAT(next(2), ElementsAre("connected", "hello"));
}

TEST_F(RavlinSocketTest, ConsecutiveFailuresWaitLongerUpToHalfAMinute)
{
    // Sets the behaviour for all connections that have no script of their own, so every attempt
    // gets its hello and is then cut off.
    gateway->control("POST", "/ws/default", QJsonObject{{"then", "end"}});
    make();
    connect();
    EXPECT_EQ(next(), "connecting");
    std::vector<qint64> waits;
    while (waits.size() < 7) {
        ASSERT_THAT(next(3), ElementsAre("connected", "hello", "gap receive-failed"));
        // Takes the first "retrying" event of this wait. Its text isn't compared, since the
        // seconds are read from lastEvent.
        next();
        const qint64 wait = retryingSeconds();
        ASSERT_GT(wait, 0);
        waits.push_back(wait);
        // The countdown announces every second, down to 1; only then is the next attempt made.
        for (qint64 left = wait - 1; left >= 1; --left) {
            const auto attempts = connections().size();
            clock->advance(1s);
            ASSERT_EQ(next(), "retrying " + std::to_string(left));
            EXPECT_EQ(connections().size(), attempts);
        }
        // The last second of the wait. For a wait of 4 the loop reads 3, 2 and 1, one second
        // apart, and this step brings the next attempt after four seconds in all.
        clock->advance(1s);
    }
    // Each wait doubles the one before; after 16 it would be 32, which the cap cuts to 30. Getting
    // a hello does not start the series again.
    EXPECT_THAT(waits, ElementsAre(1, 2, 4, 8, 16, 30, 30));
    // The first attempt and one more after each of the seven waits.
    EXPECT_EQ(connections().size(), 8);
}

TEST_F(RavlinSocketTest, AConnectionUpForAMinuteStartsTheWaitsAgain)
{
    // Two connections are cut off, which raises the wait to 2; the third stays up for the rest of
    // the test.
    script(QJsonObject{{"then", "end"}, {"times", 2}});
    make();
    connect();
    EXPECT_THAT(next(5), ElementsAre("connecting", "connected", "hello", "gap receive-failed", "retrying 1"));
    clock->advance(1s);
    EXPECT_THAT(next(4), ElementsAre("connected", "hello", "gap receive-failed", "retrying 2"));
    clock->advance(2s);
    EXPECT_EQ(next(), "retrying 1");
    clock->advance(1s);
    EXPECT_THAT(next(2), ElementsAre("connected", "hello"));

    // Pings every 25 s after the previous pong keep the connection; none fails.
    clock->advance(60s);
    // Pings went out at 25 s and 50 s; the third would be due at 75 s.
    EXPECT_EQ(connections().last()["pings"].toArray().size(), 2);
    gateway->control("POST", "/ws/end", QJsonObject{{"how", "reset"}});
    // Without the minute of uptime, this third failure would have waited 4 seconds.
    EXPECT_THAT(next(2), ElementsAre("gap receive-failed", "retrying 1"));
}

// Every upgrade has a key of its own, and every frame the client sends is masked.
TEST_F(RavlinSocketTest, EachUpgradeHasAFreshKeyAndEveryClientFrameIsMasked)
{
    script(QJsonObject{{"then", "end"}});
    make();
    connect();
    EXPECT_THAT(next(5), ElementsAre("connecting", "connected", "hello", "gap receive-failed", "retrying 1"));
    clock->advance(1s);
    EXPECT_THAT(next(2), ElementsAre("connected", "hello"));
    // Makes the client send a ping, so that the log holds a ping, a pong and a close to check for
    // masking.
    clock->advance(25s);
    // The text "{}" is cut after its first byte with a ping in between. Joined again it is an
    // object without a type, hence the single invalid-event gap.
    send({QJsonObject{{"split", "{}"}, {"at", QJsonArray{1}}, {"ping", "from the gateway"}}});
    EXPECT_EQ(next(), "gap invalid-event");
    socket->disconnect();
    EXPECT_THAT(next(2), ElementsAre("disconnected", ended));
    const auto last = closedConnection();
    EXPECT_EQ(last["pings"].toArray().size(), 1);
    EXPECT_EQ(last["clientPongs"].toArray(), QJsonArray{"from the gateway"});
    EXPECT_EQ(last["clientCloseCode"].toInt(), 1001);

    const auto log = connections();
    ASSERT_EQ(log.size(), 2);
    std::set<QString> keys;
    for (const auto& value : log) {
        const QJsonObject entry = value.toObject();
        const QString key = entry["key"].toString();
        // The key must be the base64 form of 16 bytes, as the WebSocket handshake demands.
        EXPECT_EQ(QByteArray::fromBase64(key.toLatin1()).size(), 16) << key.toStdString();
        keys.insert(key);
        EXPECT_EQ(entry["unmaskedFrames"].toInt(), 0);
    }
    EXPECT_EQ(keys.size(), 2u);
}

TEST_F(RavlinSocketTest, AConnectionShorterThanAMinuteKeepsTheLongerWait)
{
    script(QJsonObject{{"then", "end"}});
    make();
    connect();
    EXPECT_THAT(next(5), ElementsAre("connecting", "connected", "hello", "gap receive-failed", "retrying 1"));
    clock->advance(1s);
    EXPECT_THAT(next(2), ElementsAre("connected", "hello"));
    // One second short of the minute that would start the waits again, so the second failure still
    // waits 2. The gateway's orderly close with 1000 counts as a failure like any other.
    clock->advance(59s);
    gateway->control("POST", "/ws/end", QJsonObject{{"how", "close"}, {"code", 1000}});
    EXPECT_THAT(next(2), ElementsAre("gap receive-failed", "retrying 2"));
}

TEST_F(RavlinSocketTest, AFrameOfSixteenMebibytesPassesAndOneByteMoreReconnects)
{
    // The size is that of the whole frame, so the first one lies exactly on the limit and must
    // still be delivered in full.
    script(QJsonObject{{"frames", QJsonArray{QJsonObject{{"sized", RavlinSocket::maximumFrameBytes}},
                                             QJsonObject{{"sized", RavlinSocket::maximumFrameBytes + 1}}}}});
    make();
    connect();
    EXPECT_THAT(next(3), ElementsAre("connecting", "connected", "hello"));
    const auto whole = next(20s);
    EXPECT_EQ(whole.rfind("output sized ", 0), 0u) << whole;
    EXPECT_THAT(next(2), ElementsAre("gap transport-message-too-large", "retrying 1"));
    EXPECT_THAT(closeCodes(closedConnection()), ElementsAre(1009));
}

// A message past the limit is refused at the frame header that passes it, from inside the
// socket's reading. Input already waiting behind it must not be read as further frames then: each
// would be one more fault and one more close.
TEST_F(RavlinSocketTest, AMessagePastTheLimitWithMoreWaitingBehindItIsClosedOnce)
{
    constexpr qint64 limit = RavlinSocket::maximumFrameBytes;
    // The first two fragments add up to the limit plus 16, so the second one's header already
    // passes it. The 256 fragments of 4096 bytes put another MiB behind it.
    QJsonArray fragments{limit - 16, 32};
    for (int i = 0; i < 256; ++i)
        fragments.append(4096);
    struct Case {
        const char* name;
        QJsonObject frame;
    };
    const Case cases[] = {
        {"one frame a byte past the limit", QJsonObject{{"sized", limit + 1}}},
        {"one binary frame a byte past the limit",
         QJsonObject{{"binary", QString::fromLatin1(QByteArray(limit + 1, 'b').toBase64())}}},
        {"a message past the limit in its second frame, continued", QJsonObject{{"fragments", fragments}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make();
        connect();
        EXPECT_THAT(next(3), ElementsAre("connecting", "connected", "hello"));
        send({c.frame});
        // The client reads nothing meanwhile: what the kernel holds for it arrives at once.
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(next(20s), "gap transport-message-too-large");
        EXPECT_EQ(next(), "retrying 1");
        EXPECT_THAT(closeCodes(closedConnection()), ElementsAre(1009));
    }
}

// A text message is checked as a whole: a character may span two fragments, with control frames
// between them, and the message still arrives once, intact.
TEST_F(RavlinSocketTest, ATextSplitInsideCharactersArrivesOnceIntact)
{
    const QString chunk = QStringLiteral("price \u20AC 5, smile \U0001F600!");
    const QByteArray event =
        QJsonDocument(QJsonObject{{"t", "session.output"}, {"id", "split"}, {"chunk", chunk}}).toJson(QJsonDocument::Compact);
    // The euro sign takes three bytes in UTF-8 and the smile four. The cuts fall after the first
    // byte of one and the second byte of the other.
    const qsizetype insideEuro = event.indexOf("\xE2\x82\xAC") + 1;
    const qsizetype insideSmile = event.indexOf("\xF0\x9F\x98\x80") + 2;
    // A failed search returns -1, which becomes 0 here and 1 for the smile, so these two checks
    // also catch a text that was not found.
    ASSERT_GT(insideEuro, 0);
    ASSERT_GT(insideSmile, insideEuro);
    struct Case {
        const char* name;
        QJsonObject frame;
    };
    const Case cases[] = {
        {"three fragments", QJsonObject{{"split", QString::fromUtf8(event)}, {"at", QJsonArray{insideEuro, insideSmile}}}},
        {"a ping between each two",
         QJsonObject{{"split", QString::fromUtf8(event)}, {"at", QJsonArray{insideEuro, insideSmile}}, {"ping", "between"}}},
    };
    make();
    connect();
    EXPECT_THAT(next(3), ElementsAre("connecting", "connected", "hello"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        send({c.frame, json("runtime.events")});
        // The length counts UTF-16 units as QString does, so the smile counts as two.
        EXPECT_EQ(next(), "output split " + std::to_string(chunk.size()));
        EXPECT_EQ(lastEvent.as<SocketEvent::SessionOutput>()->chunk, chunk);
        EXPECT_EQ(next(), "unknown runtime.events");
    }
    EXPECT_EQ(next(100ms), silent);
    const auto log = connections();
    ASSERT_EQ(log.size(), 1);
    // Two cuts make three fragments with two gaps, and each gap holds one ping. The case without
    // pings adds none.
    EXPECT_EQ(log[0]["clientPongs"].toArray(), (QJsonArray{"between", "between"}));
    EXPECT_TRUE(log[0]["closedAt"].isNull());
}

// Text that is not UTF-8, cut the same way, still ends the connection with 1007; a frame that
// breaks the framing rules ends it with 1002. Either way the socket reconnects.
TEST_F(RavlinSocketTest, AFaultyMessageClosesWithItsCodeAndReconnects)
{
    const QByteArray invalid = "{\"t\":\"session.output\",\"id\":\"bad\",\"chunk\":\"a \xE2\x82( b \xF0\x9F\x98\"}";
    const qsizetype insideEuro = invalid.indexOf('\xE2') + 1;
    const qsizetype insideSmile = invalid.indexOf('\xF0') + 2;
    // The broken bytes travel to the double as base64, because a JSON string can't carry invalid
    // UTF-8.
    const auto base64 = [](const QByteArray& bytes) { return QString::fromLatin1(bytes.toBase64()); };
    struct Case {
        const char* name;
        QJsonObject frame;
        int closeCode;
    };
    const Case cases[] = {
        {"invalid UTF-8 split inside its characters",
         QJsonObject{{"split", QJsonObject{{"base64", base64(invalid)}}}, {"at", QJsonArray{insideEuro, insideSmile}}},
         1007},
        {"a text ending inside a character",
         QJsonObject{{"split", QJsonObject{{"base64", base64("\"\xF0\x9F")}}}, {"at", QJsonArray{2}}}, 1007},
        {"a masked frame from the gateway", QJsonObject{{"raw", base64(QByteArray::fromHex("818100000000") + "x")}},
         1002},
        {"a reserved bit", QJsonObject{{"raw", base64(QByteArray::fromHex("c10178"))}}, 1002},
        {"a fragmented ping", QJsonObject{{"raw", base64(QByteArray::fromHex("090178"))}}, 1002},
        {"a continuation without a message", QJsonObject{{"raw", base64(QByteArray::fromHex("800178"))}}, 1002},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new socket for each case starts with no failures behind it, so the wait is 1 each
        // time.
        make();
        connect();
        EXPECT_THAT(next(3), ElementsAre("connecting", "connected", "hello"));
        send({json("runtime.events"), c.frame, json("runtime.events")});
        // What came before the fault arrives; nothing after it is read.
        EXPECT_THAT(next(3), ElementsAre("unknown runtime.events", "gap receive-failed", "retrying 1"));
        EXPECT_THAT(closeCodes(closedConnection()), ElementsAre(c.closeCode));
    }
}

TEST_F(RavlinSocketTest, AnUpgradeAnswerWithoutTheRightAcceptIsRefusedForGood)
{
    for (const char* accept : {"wrong", "missing"}) {
        SCOPED_TRACE(accept);
        // The script covers one connection, so it is set again for each case.
        script(QJsonObject{{"accept", accept}});
        make();
        connect();
        EXPECT_THAT(next(4), ElementsAre("connecting", "gap upgrade-refused", "disconnected", ended));
        EXPECT_FALSE(socket->isActive());
    }
    clock->advance(120s);
    // One connection for each case: a wrong accept value is as final as a refused token, and two
    // minutes bring no retry.
    EXPECT_EQ(connections().size(), 2);
}

// Frames long enough to be decoded on a worker thread reach the reader in the order they came,
// among short ones decoded at once, and long ones that do not decode still give their gap in place.
TEST_F(RavlinSocketTest, LongAndShortFramesKeepTheirOrder)
{
    // One byte over the threshold for decoding away from the main thread, so these frames take the
    // slower path while the short ones could overtake them.
    const qint64 longFrame = offMainThreadDecodeBytes + 1;
    const auto output = [](const char* id, const char* chunk) {
        return QJsonObject{{"json", QJsonObject{{"t", "session.output"}, {"id", id}, {"chunk", chunk}}}};
    };
    // The frame's JSON around the chunk, with its type, its id "sized" and the punctuation, takes
    // 46 bytes; the rest is chunk.
    const std::string longOutput = "output sized " + std::to_string(longFrame - 46);
    make();
    connect();
    EXPECT_THAT(next(3), ElementsAre("connecting", "connected", "hello"));
    // The second long frame has a type whose fields it lacks. Its gap must appear between "b" and
    // the double-length frame, although it is found out on the worker.
    send({output("a", "1"), QJsonObject{{"sized", longFrame}}, output("b", "22"),
          QJsonObject{{"sized", longFrame}, {"t", "session.text"}}, QJsonObject{{"sized", 2 * longFrame}},
          output("c", "333")});
    EXPECT_THAT(next(6), ElementsAre("output a 1", longOutput, "output b 2", "gap invalid-event",
                                     "output sized " + std::to_string(2 * longFrame - 46), "output c 3"));
    EXPECT_EQ(connections().size(), 1);
}

TEST_F(RavlinSocketTest, ABurstFasterThanTheReaderPassesWithoutAReconnect)
{
    script(QJsonObject{{"frames", QJsonArray{QJsonObject{{"burst", 1000}}}}});
    make();
    connect();
    EXPECT_THAT(next(3), ElementsAre("connecting", "connected", "hello"));
    for (int i = 0; i < 1000; ++i) {
        const auto event = next();
        // The chunk is the frame's number, so its length is the count of digits: 1 for frame 7, 3
        // for frame 999. The comparison below then proves that none is lost, doubled or out of
        // order.
        ASSERT_EQ(event, "output burst " + std::to_string(QString::number(i).size())) << "frame " << i;
        ASSERT_EQ(lastEvent.as<SocketEvent::SessionOutput>()->chunk, QString::number(i));
    }
    EXPECT_EQ(next(100ms), silent);
    EXPECT_EQ(connections().size(), 1);
}

TEST_F(RavlinSocketTest, AReaderThatStopsReadingForFiveSecondsGivesTheConnectionUp)
{
    make();
    connect();
    EXPECT_THAT(next(3), ElementsAre("connecting", "connected", "hello"));
    send({QJsonObject{{"burst", 40}}});
    // The frames arrive while nobody reads: 16 in the queue, the rest beside it.
    spinUntil([] { return false; }, 300ms);
    // The frames arrived before the clock moved, so the stall is counted from there: 4.9 s leaves
    // the connection open and the last 100 ms complete the five seconds.
    clock->advance(4900ms);
    EXPECT_TRUE(connections().last()["closedAt"].isNull());
    clock->advance(100ms);
    EXPECT_EQ(closedConnection()["clientCloseCode"].toInt(), 1001);
    // Giving up does not empty the queue. The 16 queued frames can still be read, and the gap then
    // stands for the other 24.
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(next(), "output burst " + std::to_string(QString::number(i).size())) << i;
    EXPECT_THAT(next(2), ElementsAre("gap queue-stalled", "retrying 1"));
}

TEST_F(RavlinSocketTest, FramesBeyondTheByteLimitGiveTheConnectionUpAtOnce)
{
    // Each frame is below the 16 MiB limit for a single message, so what goes too far is the sum
    // of unread bytes, 36 MiB for the three.
    constexpr qint64 twelveMiB = 12 * 1024 * 1024;
    make();
    connect();
    EXPECT_THAT(next(3), ElementsAre("connecting", "connected", "hello"));
    send({QJsonObject{{"sized", twelveMiB}}, QJsonObject{{"sized", twelveMiB}}, QJsonObject{{"sized", twelveMiB}}});
    // The clock has not moved, so this close comes from the amount alone and not from the
    // five-second stall.
    EXPECT_EQ(closedConnection()["clientCloseCode"].toInt(), 1001);
    // Whatever made it into the queue comes first; the frames beside it go with the connection.
    int delivered = 0;
    std::string event = next();
    for (; event.rfind("output sized", 0) == 0; event = next())
        ++delivered;
    // How many frames entered the queue depends on timing, so only an upper bound is checked; the
    // third must not get through.
    EXPECT_LE(delivered, 2);
    EXPECT_EQ(event, "gap queue-stalled");
    EXPECT_EQ(next(), "retrying 1");
}

TEST_F(RavlinSocketTest, AReaderThatCancelsClosesTheConnectionWithGoingAway)
{
    make();
    connect();
    EXPECT_THAT(next(3), ElementsAre("connecting", "connected", "hello"));
    // The read is started by hand and the clock settled, so that the reader is already waiting
    // when the cancellation comes.
    pending = started(stream->next(reader.token()));
    clock->settle();
    reader.cancel();
    ASSERT_TRUE(spinUntil([&] { return pending->done; }));
    EXPECT_FALSE(pending->value->has_value());
    pending.reset();
    EXPECT_EQ(closedConnection()["clientCloseCode"].toInt(), 1001);
    // Cancelling the read stops the socket as a disconnect would, so no retry follows in the next
    // two minutes.
    EXPECT_FALSE(socket->isActive());
    clock->advance(120s);
    EXPECT_EQ(connections().size(), 1);
}

TEST_F(RavlinSocketTest, APingUnansweredInTenSecondsReconnects)
{
    script(QJsonObject{{"pong", "never"}});
    make();
    connect();
    EXPECT_THAT(next(3), ElementsAre("connecting", "connected", "hello"));
    clock->advance(25s);
    // One millisecond before the ten seconds for the pong are over. The ping went out at the end
    // of the step before, so the limit is counted from there.
    clock->advance(9999ms);
    EXPECT_EQ(next(50ms), silent);
    clock->advance(1ms);
    EXPECT_THAT(next(2), ElementsAre("gap ping-failed", "retrying 1"));
    EXPECT_EQ(closedConnection()["pings"].toArray().size(), 1);
}

TEST_F(RavlinSocketTest, APongAfterItsTimeoutChangesNothing)
{
    // The double delays its pong by 1.5 s of real time, while the virtual clock jumps over the
    // ping at 25 s and its timeout at 35 s.
    script(QJsonObject{{"pong", QJsonObject{{"delayMs", 1500}}}});
    make();
    connect();
    EXPECT_THAT(next(3), ElementsAre("connecting", "connected", "hello"));
    clock->advance(35s);
    EXPECT_THAT(next(2), ElementsAre("gap ping-failed", "retrying 1"));
    // The late pong reaches a connection already given up.
    spinUntil([] { return false; }, 1800ms);
    EXPECT_EQ(next(50ms), silent);
    clock->advance(1s);
    EXPECT_THAT(next(2), ElementsAre("connected", "hello"));
}

TEST_F(RavlinSocketTest, PingsFollowTheirPongsAndKeepTheConnection)
{
    make();
    connect();
    EXPECT_THAT(next(3), ElementsAre("connecting", "connected", "hello"));
    clock->advance(24s);
    EXPECT_EQ(connections().last()["pings"].toArray().size(), 0);
    clock->advance(1s);
    EXPECT_EQ(connections().last()["pings"].toArray().size(), 1);
    // Passes the time limit for the first pong without a gap. With the 15 s that follow, 25 s have
    // gone by since that pong, which makes the second ping due.
    clock->advance(10s);
    clock->advance(15s);
    EXPECT_EQ(connections().last()["pings"].toArray().size(), 2);
    EXPECT_EQ(next(50ms), silent);
}

TEST_F(RavlinSocketTest, ARefusedTransportEndsTheStreamWithoutRetrying)
{
    struct Case {
        const char* name;
        QString baseURL;
        const char* reason;
    };
    // Both addresses are turned down before anything is sent. The first names the port where the
    // double really listens, so the empty log shows a refusal by policy and not a failed
    // connection.
    const Case cases[] = {
        {"not https", QStringLiteral("http://127.0.0.1:%1").arg(gateway->port(Listener::gateway)),
         "gap connection-policy-rejected"},
        {"unparsable", QStringLiteral("https://[::1"), "gap invalid-socket-url"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make(Host{QUuid::createUuid(), QStringLiteral("Elsewhere"), c.baseURL}, gateway->token());
        connect();
        EXPECT_THAT(next(4), ElementsAre("connecting", c.reason, "disconnected", ended));
        EXPECT_FALSE(socket->isActive());
    }
    EXPECT_TRUE(connections().isEmpty());
}

TEST_F(RavlinSocketTest, ConnectWhileActiveChangesNothingAndAfterAStopReplacesTheStream)
{
    make();
    connect();
    EXPECT_THAT(next(3), ElementsAre("connecting", "connected", "hello"));
    const auto first = stream;
    socket->connect();
    EXPECT_EQ(socket->events(), first);

    send({json("runtime.events")});
    // Lets the frame reach the socket without being read, so the first stream holds an event when
    // it is replaced.
    spinUntil([] { return false; }, 200ms);
    socket->disconnect();
    socket->connect();
    ASSERT_NE(socket->events(), first);
    // The earlier stream ends, dropping what it still held.
    EXPECT_EQ(next(), ended);
    // Until here the field still pointed to the first stream, which is why the read above saw its
    // end.
    stream = socket->events();
    EXPECT_THAT(next(3), ElementsAre("connecting", "connected", "hello"));
    EXPECT_EQ(connections().size(), 2);
}

TEST_F(RavlinSocketTest, InvalidatingTheTransportEndsTheSocketAfterOneRetry)
{
    make();
    connect();
    EXPECT_THAT(next(3), ElementsAre("connecting", "connected", "hello"));
    // The open connection is cut like any lost one, so the socket first plans a retry. That
    // attempt finds the host no longer allowed, and this ends the stream for good.
    hub.invalidate(local.id);
    EXPECT_THAT(next(2), ElementsAre("gap receive-failed", "retrying 1"));
    clock->advance(1s);
    EXPECT_THAT(next(3), ElementsAre("gap connection-policy-rejected", "disconnected", ended));
}

TEST_F(RavlinSocketTest, AReleasedSocketEndsTheStreamItsReaderHolds)
{
    make();
    connect();
    EXPECT_THAT(next(3), ElementsAre("connecting", "connected", "hello"));
    socket.reset();
    // The stream ends without a gap or a "disconnected" event, unlike after a call to disconnect,
    // yet the gateway still gets a proper close.
    EXPECT_EQ(next(), ended);
    EXPECT_EQ(closedConnection()["clientCloseCode"].toInt(), 1001);
}

} // namespace
} // namespace pelorin
