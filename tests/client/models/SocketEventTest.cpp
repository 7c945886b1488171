/*
 * Feeds whole socket messages to decodeSocketEvent and checks the event, or the path of the first
 * fault, that comes back. The "t" member picks the event type, and that type decides which other
 * members are read and in what order. An unlisted type is still a valid event that carries its
 * text, whereas malformed JSON or a broken member refuses the message. Small builders assemble the
 * messages, and tables pair each one with its outcome. The remaining tests cover equality of
 * events, connection states and send intents, the coding of runtime identities, and input that is
 * malformed or deeply nested.
 */
#include "client/models/SocketEvent.h"
#include "tests/client/core/ExactValueDocuments.h"

#include <gtest/gtest.h>

#include <QJsonObject>

#include <cmath>
#include <ostream>

namespace pelorin {

// Failures name the case instead of dumping bytes.
static void PrintTo(const SocketEvent& event, std::ostream* os)
{
    // GoogleTest finds PrintTo by argument-dependent lookup, so it must stand in the namespace of
    // SocketEvent and not in the unnamed one below. The names are indexed by the variant's index
    // and must follow the order of its alternatives.
    static const char* const names[] = {"stateDelta",    "sessionOutput", "sessionText",  "sessionStatus",
                                        "sessionApproval", "alert",       "browserFrame", "browserError",
                                        "chatMessage",   "agentsDelta",   "commandOutput", "commandDone",
                                        "unknown",       "transportGap",  "connectionState", "hello",
                                        "decisionsDelta"};
    // Adding an alternative without a name stops the build here instead of reading past the array.
    // Only the number is checked, so a change of order must be carried over by hand.
    static_assert(std::size(names) == std::variant_size_v<SocketEvent::Case>);
    *os << names[event.value.index()];
    // The received type is what tells one unknown event from another, so it is printed too, as
    // unknown("other.events").
    if (const auto* unknown = event.as<SocketEvent::Unknown>())
        *os << "(\"" << unknown->type.toStdString() << "\")";
}

namespace {

using Event = SocketEvent;

// Another test replaces the text "DONE" in this document with 4 to break the session's status, so
// that spelling must stay.
const char* const overviewJson = R"({"host":"studio","ts":5,"accounts":[],
    "system":{"load":[0.5],"cores":8,"memUsedGb":1,"memTotalGb":16,"disks":[],"procs":{}},
    "alerts":[],"sessions":[{"id":"s1","kind":"tmux","title":"t","status":"DONE"}],
    "projects":{"total":1,"doing":0,"alerts":0}})";

const char* const agentJson =
    R"({"id":"a1","kind":"codex","billing":"metered","project":{"slug":"desk"},"state":"running","task":"fix"})";

// Members are bare pairs without outer braces: frame("hello") gives {"t":"hello"}, and passing
// "id":"s1" adds it after a comma. The type is inserted without escaping, so it must already be
// valid inside a JSON string.
QByteArray frame(const char* type, const QByteArray& members = {})
{
    return QByteArray(R"({"t":")") + type + '"' + (members.isEmpty() ? "" : "," + members) + "}";
}

// Expected values made here come from the same decoding as the nested objects in the messages.
// Tests that use them show that the object reached the event, not that its fields were read
// correctly. A document that no longer decodes would have no value to return.
Overview overview() { return decodeJson<Overview>(overviewJson).value(); }
AgentRow agent() { return decodeJson<AgentRow>(agentJson).value(); }

TEST(SocketEventTest, DecodesEachKnownType)
{
    // Matches the chat case below, whose malformed "cards" member is expected to leave no trace in
    // the message and not to fail it.
    ChatMessage chat;
    chat.seq = 4;
    chat.role = ChatRole::lead;
    chat.text = "hi";

    struct Case {
        QByteArray message;
        SocketEvent expected;
    };
    // Members that a type does not read may hold anything, as the "overview":7 on a hello shows.
    // Session statuses match by exact text, so the lower-case "needs-permission" becomes unknown.
    // Image data is carried as text without being decoded, which is why "not base64!" passes. An
    // exit code that is absent or null reads as 0, 2.0 reads as 2, and both ends of the qint64
    // range come through exactly, which a detour through double would not allow at the upper end.
    const Case cases[] = {
        {frame("hello"), {Event::Hello{}}},
        {frame("hello", R"("overview":7,"id":null)"), {Event::Hello{}}},
        {frame("state.delta", QByteArray(R"("overview":)") + overviewJson), {Event::StateDelta{overview()}}},
        {frame("session.output", R"("id":"s1","chunk":"\u001b[1mok\n")"),
         {Event::SessionOutput{"s1", "\x1b[1mok\n"}}},
        {frame("session.output", R"("id":"s1","chunk":"")"), {Event::SessionOutput{"s1", ""}}},
        {frame("session.text", R"("id":"s1","text":"all done","chunk":5)"), {Event::SessionText{"s1", "all done"}}},
        {frame("session.status", R"("id":"s1","status":"NEEDS-PERMISSION")"),
         {Event::SessionStatus{"s1", SessionStatus::needsPermission}}},
        {frame("session.status", R"("id":"s1","status":"needs-permission")"),
         {Event::SessionStatus{"s1", SessionStatus::unknown}}},
        {frame("session.approval", R"("id":"s1","approval":{"aid":"ap1","tool":"Bash","input":"ls","expiresAt":17.5})"),
         {Event::SessionApproval{"s1", Approval{"ap1", "Bash", "ls", 17.5}}}},
        {frame("alert", R"("alert":{"tty":"ttys2","project":"desk","status":"ERROR","context":"boom"})"),
         {Event::Alert{Alert{"ttys2", "desk", "ERROR", "boom"}}}},
        {frame("browser.frame",
               R"("tabId":"tab1","dataB64":"aGk=","meta":{"deviceWidth":1280,"deviceHeight":800.5,"dpr":2})"),
         {Event::BrowserFrame{"tab1", "aGk=", 1280, 800.5}}},
        {frame("browser.frame",
               R"("tabId":"tab1","dataB64":"not base64!","meta":{"deviceWidth":0,"deviceHeight":-1})"),
         {Event::BrowserFrame{"tab1", "not base64!", 0, -1}}},
        {frame("browser.error", R"("message":"tab closed")"), {Event::BrowserError{"tab closed"}}},
        {frame("decisions.delta", R"("decisions":[1,2],"message":{})"), {Event::DecisionsDelta{}}},
        {frame("chat.message", R"("message":{"seq":4,"role":"lead","text":"hi","cards":"bad"})"),
         {Event::ChatMessage{chat}}},
        {frame("agents.delta", R"("agents":[])"), {Event::AgentsDelta{}}},
        {frame("agents.delta", QByteArray(R"("agents":[)") + agentJson + "]"), {Event::AgentsDelta{{agent()}}}},
        {frame("command.output", R"("runId":"r1","chunk":"line\n")"), {Event::CommandOutput{"r1", "line\n"}}},
        {frame("command.done", R"("runId":"r1","ok":true,"exitCode":3)"), {Event::CommandDone{"r1", true, 3}}},
        {frame("command.done", R"("runId":"r1","ok":false,"exitCode":-9)"), {Event::CommandDone{"r1", false, -9}}},
        {frame("command.done", R"("runId":"r1","ok":true,"exitCode":2.0)"), {Event::CommandDone{"r1", true, 2}}},
        {frame("command.done", R"("runId":"r1","ok":true)"), {Event::CommandDone{"r1", true, 0}}},
        {frame("command.done", R"("runId":"r1","ok":false,"exitCode":null)"), {Event::CommandDone{"r1", false, 0}}},
        {frame("command.done", R"("runId":"r1","ok":false,"exitCode":9223372036854775807)"),
         {Event::CommandDone{"r1", false, std::numeric_limits<qint64>::max()}}},
        {frame("command.done", R"("runId":"r1","ok":false,"exitCode":-9223372036854775808)"),
         {Event::CommandDone{"r1", false, std::numeric_limits<qint64>::min()}}},
        // A repeated "t": the last one names the type, as the last of any repeated key counts.
        {R"({"t":"browser.error","t":"hello"})", {Event::Hello{}}},
        {R"({"t":7,"id":"s1","chunk":"x","t":"session.output"})", {Event::SessionOutput{"s1", "x"}}},
        {R"({"id":"s1","t":"session.output","chunk":"x"})", {Event::SessionOutput{"s1", "x"}}},
        {R"({"t":"runtime.events","t":"other.events"})", {Event::Unknown{"other.events"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        const auto event = decodeSocketEvent(c.message);
        // The event is dereferenced next, so a refused message ends the test here and shows the
        // decoder's reason.
        ASSERT_TRUE(event) << event.error().message().toStdString();
        EXPECT_EQ(*event, c.expected);
    }
}

// An unrecognised type is no failure: it carries its text, exactly as received, and nothing
// else of the message is read.
// A type and a chunk keep every character as written, so a type that only looks like a known one
// is not it; a browser frame's sizes keep the sign of a zero written with a fraction or an exponent.
TEST(SocketEventTest, KeepsEveryCharacterAndTheSignOfEveryZero)
{
    // Each entry pairs the spelling used inside the JSON quotes with the text it must read as. The
    // same string is tried as a type and as a chunk.
    for (const test::StringWritten& c : test::stringsWithAByteOrderMark()) {
        SCOPED_TRACE(c.name);
        const auto typed = decodeSocketEvent(R"({"t":")" + c.written + R"("})");
        ASSERT_TRUE(typed) << typed.error().message().toStdString();
        // Only a text that reads as exactly "hello" may give the hello event; with one character
        // more it is an unknown type that keeps that character.
        EXPECT_EQ(*typed, c.read == "hello" ? SocketEvent{Event::Hello{}} : SocketEvent{Event::Unknown{c.read}});
        const auto output = decodeSocketEvent(frame("session.output", R"("id":"s1","chunk":")" + c.written + '"'));
        ASSERT_TRUE(output) << output.error().message().toStdString();
        EXPECT_EQ(*output, (SocketEvent{Event::SessionOutput{"s1", c.read}}));
    }
    for (const test::ZeroWritten& c : test::everyZero()) {
        SCOPED_TRACE(c.written);
        const auto event = decodeSocketEvent(frame("browser.frame", R"("tabId":"t","dataB64":"d","meta":{"deviceWidth":)" +
                                                                        QByteArray(c.written) + R"(,"deviceHeight":1})"));
        ASSERT_TRUE(event) << event.error().message().toStdString();
        const auto* browser = event->as<Event::BrowserFrame>();
        // as() gives null when the event holds another case, so this must pass before the sizes
        // are read.
        ASSERT_TRUE(browser);
        EXPECT_EQ(browser->metaW, 0.0);
        // Negative zero compares equal to 0.0, so the check above passes for either sign and only
        // signbit tells them apart.
        EXPECT_EQ(std::signbit(browser->metaW), c.negative);
    }
}

TEST(SocketEventTest, UnrecognisedTypesCarryTheirText)
{
    // Letter case, spaces and separators all count. Names such as "transportGap",
    // "connectionState" and "unknown" belong to cases of the event itself, yet a message cannot
    // produce those first two by naming them. The empty text is a valid type too.
    const char* const types[] = {
        "runtime.events", "Hello", "HELLO", " hello", "hello ", "", "state.Delta", "command_done",
        "transportGap", "connectionState", "transport.gap", "unknown", "h\u00E9llo",
    };
    for (const char* type : types) {
        SCOPED_TRACE(type);
        // These members would be faults in known types: a null overview fails "state.delta" and
        // the number 7 fails "agents.delta". Decoding succeeds only because an unknown type leaves
        // them unread.
        const auto event = decodeSocketEvent(frame(type, R"("overview":null,"agents":7,"id":[],"message":{})"));
        ASSERT_TRUE(event) << event.error().message().toStdString();
        EXPECT_EQ(*event, (SocketEvent{Event::Unknown{QString::fromUtf8(type)}}));
    }
}

TEST(SocketEventTest, RefusesMessagesThatBreakTheirTypesRules)
{
    struct Case {
        QByteArray message;
        const char* path;  // of the first fault; empty for the message itself
    };
    // Bad syntax wins over a bad member: with "id":7 and an invalid escape in the chunk, the path
    // is empty, not "id". For a browser frame, "meta" must first be an object, then come tabId and
    // dataB64, and only then the sizes inside it; so a frame with no members fails at "meta", but
    // one with an incomplete "meta" and no tabId fails at "tabId". Exit codes must be whole
    // numbers within qint64: 2.5 and 9223372036854775808, one past the maximum, are refused, and
    // so is 1e-400, although as a double it would round to zero.
    const Case cases[] = {
        // Not JSON: refused as such, never read as the event its letters spell.
        {R"({"t":"hell\o"})", ""},
        {"{\"t\":\"hello\"}\v", ""},
        {"{\"t\":\"hello\",\"x\":\"\t\"}", ""},
        {R"({"t":"hello","x":1.})", ""},
        {R"({"t":"session.output","id":7,"chunk":"\x"})", ""},
        {"\xef\xbb\xbf{\"t\":\"hello\"}", ""},
        // Not one JSON object with a string "t".
        {"", ""},
        {"{", ""},
        {"hello", ""},
        {R"({"t":"hello"} {})", ""},
        {"[]", ""},
        {R"([{"t":"hello"}])", ""},
        {"null", ""},
        {"42", ""},
        {R"("hello")", ""},
        {"{}", "t"},
        {R"({"type":"hello"})", "t"},
        {R"({"t":null})", "t"},
        {R"({"t":1})", "t"},
        {R"({"t":true})", "t"},
        {R"({"t":["hello"]})", "t"},
        {R"({"t":{"name":"hello"}})", "t"},
        // Every member a known type reads is required, in its listed order.
        {frame("state.delta"), "overview"},
        {frame("state.delta", R"("overview":null)"), "overview"},
        {frame("state.delta", R"("overview":"{}")"), "overview"},
        {frame("state.delta", R"("overview":{"host":"h"})"), "overview.ts"},
        {frame("state.delta", QByteArray(R"("overview":)") + QByteArray(overviewJson).replace(R"("DONE")", "4")),
         "overview.sessions[0].status"},
        {frame("session.output", R"("id":"s1")"), "chunk"},
        {frame("session.output", R"("chunk":"x")"), "id"},
        {frame("session.output"), "id"},
        {frame("session.output", R"("id":"s1","chunk":null)"), "chunk"},
        {frame("session.output", R"("id":7,"chunk":"x")"), "id"},
        {frame("session.text", R"("id":"s1","chunk":"x")"), "text"},
        {frame("session.text", R"("id":"s1","text":1)"), "text"},
        {frame("session.status", R"("id":"s1","status":3)"), "status"},
        {frame("session.status", R"("id":"s1","status":null)"), "status"},
        {frame("session.status", R"("id":"s1")"), "status"},
        {frame("session.approval", R"("id":"s1")"), "approval"},
        {frame("session.approval", R"("id":"s1","approval":{"aid":"a","tool":"t","input":"i"})"),
         "approval.expiresAt"},
        {frame("session.approval", R"("id":"s1","approval":{"aid":null,"tool":"t","input":"i","expiresAt":1})"),
         "approval.aid"},
        {frame("session.approval", R"("id":"s1","approval":{"aid":"a","tool":"t","input":{},"expiresAt":1})"),
         "approval.input"},
        {frame("session.approval", R"("id":"s1","approval":{"aid":"a","tool":"t","input":"i","expiresAt":"1"})"),
         "approval.expiresAt"},
        {frame("alert"), "alert"},
        {frame("alert", R"("alert":{"tty":"t","project":"p","status":"s"})"), "alert.context"},
        {frame("alert", R"("alert":[])"), "alert"},
        {frame("browser.frame", R"("tabId":"t","dataB64":"d")"), "meta"},
        {frame("browser.frame"), "meta"},
        {frame("browser.frame", R"("tabId":"t","dataB64":"d","meta":"1280x800")"), "meta"},
        {frame("browser.frame", R"("tabId":"t","dataB64":"d","meta":null)"), "meta"},
        {frame("browser.frame", R"("tabId":"t","dataB64":"d","meta":{"deviceWidth":1})"), "meta.deviceHeight"},
        {frame("browser.frame", R"("tabId":"t","dataB64":"d","meta":{"deviceWidth":"1","deviceHeight":1})"),
         "meta.deviceWidth"},
        {frame("browser.frame", R"("dataB64":"d","meta":{"deviceWidth":1,"deviceHeight":1})"), "tabId"},
        {frame("browser.frame", R"("tabId":"t","meta":{})"), "dataB64"},
        {frame("browser.error", R"("message":{"text":"x"})"), "message"},
        {frame("browser.error"), "message"},
        {frame("chat.message", R"("message":"hi")"), "message"},
        {frame("chat.message", R"("message":{"text":"hi"})"), "message.seq"},
        {frame("chat.message", R"("message":{"seq":1,"role":2})"), "message.role"},
        {frame("agents.delta"), "agents"},
        {frame("agents.delta", R"("agents":null)"), "agents"},
        {frame("agents.delta", QByteArray(R"("agents":)") + agentJson), "agents"},
        {frame("agents.delta", R"("agents":[null])"), "agents[0]"},
        {frame("agents.delta", QByteArray(R"("agents":[)") + agentJson + R"(,{"kind":"pane"}])"), "agents[1].id"},
        {frame("agents.delta", R"("agents":[{"id":"a","kind":"pane","billing":"flat","state":"idle"}])"),
         "agents[0].project"},
        {frame("command.output", R"("chunk":"x")"), "runId"},
        {frame("command.output", R"("runId":"r")"), "chunk"},
        {frame("command.done", R"("runId":"r1","ok":true,"exitCode":"3")"), "exitCode"},
        {frame("command.done", R"("runId":"r1","ok":true,"exitCode":2.5)"), "exitCode"},
        {frame("command.done", R"("runId":"r1","ok":true,"exitCode":true)"), "exitCode"},
        {frame("command.done", R"("runId":"r1","ok":true,"exitCode":1e30)"), "exitCode"},
        {frame("command.done", R"("runId":"r1","ok":true,"exitCode":-9223372036854775809)"), "exitCode"},
        {frame("command.done", R"("runId":"r1","ok":true,"exitCode":9223372036854775808)"), "exitCode"},
        {frame("command.done", R"("runId":"r1","ok":true,"exitCode":1e-400)"), "exitCode"},
        // The first fault in the order the type reads its members, whatever the text's order.
        {R"({"t":"session.output","chunk":7,"id":8})", "id"},
        {R"({"chunk":7,"t":"session.output"})", "id"},
        {frame("browser.frame", R"("meta":{"deviceWidth":1},"dataB64":"d")"), "tabId"},
        {frame("browser.frame", R"("meta":{"deviceWidth":"1"},"tabId":"t","dataB64":7)"), "dataB64"},
        {R"({"t":"hello","t":7})", "t"},
        {frame("command.done", R"("runId":"r1","exitCode":0)"), "ok"},
        {frame("command.done", R"("runId":"r1","ok":"true")"), "ok"},
        {frame("command.done", R"("runId":"r1","ok":1)"), "ok"},
        {frame("command.done", R"("ok":true)"), "runId"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        const auto event = decodeSocketEvent(c.message);
        // The error read below exists only for a refused message, so a decoded one ends the test
        // here.
        ASSERT_FALSE(event) << "decoded a message that breaks its rules";
        // The path is compared exactly, so moving a member in the order its type reads would show
        // up here when two members are at fault.
        EXPECT_EQ(event.error().path, QString::fromLatin1(c.path));
        // The wording of the reason is left open; it only has to be there.
        EXPECT_FALSE(event.error().reason.isEmpty());
    }
}

// The road that names a fault reads every member in its type's order; a message that decodes reads
// alike on it.
TEST(SocketEventTest, EveryMessageReadsAlikeInItsTypesOrder)
{
    // The texts depart from the reading order on purpose: "runId" comes after "ok", "tabId" after
    // "dataB64", and in the third message "t" itself comes last. The unknown type has a table
    // order to agree on as well.
    const QByteArray messages[] = {
        frame("command.done", R"("exitCode":3,"ok":true,"runId":"r1")"),
        frame("browser.frame", R"("dataB64":"d","meta":{"deviceHeight":2,"deviceWidth":1},"tabId":"t")"),
        R"({"agents":[],"t":"agents.delta"})",
        frame("runtime.events", R"("id":7)"),
    };
    for (const QByteArray& message : messages) {
        SCOPED_TRACE(message.toStdString());
        const auto text = decodeSocketEvent(message);
        ASSERT_TRUE(text) << text.error().message().toStdString();
        // This call goes straight to the ordered reading with the message's coder, so that road is
        // also tested with messages that have no fault to name.
        const auto table = codec::decodeJsonInTableOrder<SocketEvent>(message, SocketMessageCoder{});
        ASSERT_TRUE(table) << table.error().message().toStdString();
        EXPECT_EQ(*table, *text);
    }
}

// Several pairs below carry the same strings in different cases, which a comparison of payloads
// alone would take as equal.
TEST(SocketEventTest, EventsAreEqualOnlyInCaseAndPayload)
{
    const SocketEvent gap{Event::TransportGap{"invalid-event"}};
    EXPECT_EQ(gap, (SocketEvent{Event::TransportGap{"invalid-event"}}));
    EXPECT_NE(gap, (SocketEvent{Event::TransportGap{"closed"}}));
    EXPECT_NE(gap, (SocketEvent{Event::Unknown{"invalid-event"}}));
    EXPECT_NE(gap, (SocketEvent{Event::BrowserError{"invalid-event"}}));
    EXPECT_NE((SocketEvent{Event::Hello{}}), (SocketEvent{Event::DecisionsDelta{}}));
    EXPECT_NE((SocketEvent{Event::SessionOutput{"s", "x"}}), (SocketEvent{Event::SessionText{"s", "x"}}));
    EXPECT_NE((SocketEvent{Event::CommandOutput{"r", "x"}}), (SocketEvent{Event::SessionOutput{"r", "x"}}));
    // Sizes compare as ordinary doubles, so a zero's sign does not make two frames different. That
    // is why the test of written zeros has to look at the sign itself.
    EXPECT_EQ((SocketEvent{Event::BrowserFrame{"t", "d", 0.0, 1}}),
              (SocketEvent{Event::BrowserFrame{"t", "d", -0.0, 1}}));

    // One field changed deep inside a row must make the events differ; the line after it does the
    // same with a repeated row, where only the length differs.
    AgentRow other = agent();
    other.task = "another";
    EXPECT_NE((SocketEvent{Event::AgentsDelta{{agent()}}}), (SocketEvent{Event::AgentsDelta{{other}}}));
    EXPECT_NE((SocketEvent{Event::AgentsDelta{{agent()}}}), (SocketEvent{Event::AgentsDelta{{agent(), agent()}}}));

    Overview changed = overview();
    // The load was 0.5 in the document, so this one value, nested in the overview's system part,
    // is the only difference.
    changed.system.load = {0.25};
    EXPECT_NE((SocketEvent{Event::StateDelta{overview()}}), (SocketEvent{Event::StateDelta{changed}}));

    const SocketEvent state{Event::ConnectionState{SocketConnectionState::retrying(3)}};
    // Asking for the case that is held gives a pointer to its payload, and asking for another
    // gives null, as the last line of the test shows.
    ASSERT_NE(state.as<Event::ConnectionState>(), nullptr);
    EXPECT_EQ(state.as<Event::ConnectionState>()->state.seconds(), 3);
    EXPECT_EQ(state.as<Event::Hello>(), nullptr);
}

TEST(SocketEventTest, ConnectionStatesCompareByCaseAndSeconds)
{
    using S = SocketConnectionState;
    EXPECT_EQ(S::retrying(3), S::retrying(3));
    EXPECT_NE(S::retrying(3), S::retrying(2));
    // Zero seconds do not turn retrying into connecting: the kind is compared as well as the
    // number.
    EXPECT_NE(S::retrying(0), S::connecting());
    EXPECT_EQ(S::connected(), S::connected());
    EXPECT_NE(S::connected(), S::disconnected());
    EXPECT_NE(S::connecting(), S::connected());
    EXPECT_EQ(S::retrying(5).kind(), S::Kind::retrying);
    // A state without a retry answers 0, so seconds() alone cannot tell it from retrying(0);
    // kind() has to be asked.
    EXPECT_EQ(S::disconnected().seconds(), 0);
}

TEST(SocketEventTest, SendIntentsAreEqualOnlyWhenEveryFieldIs)
{
    const RuntimeIdentity target{"host-1", "zorevu", "n-42", "g3"};
    // The last value is left unset here, so the final entry of the table can differ from this
    // intent by setting it.
    const SessionSendIntent intent{target, "turn.send", "turn-7", std::nullopt};
    EXPECT_EQ(intent, (SessionSendIntent{target, "turn.send", "turn-7", std::nullopt}));

    // Each entry differs from the intent in one value only, so a comparison that skipped that
    // value would fail on that entry. An unset turn must also differ from a named one.
    const SessionSendIntent others[] = {
        {{"host-1", "zorevu", "n-42", "g4"}, "turn.send", "turn-7", std::nullopt},
        {{"host-2", "zorevu", "n-42", "g3"}, "turn.send", "turn-7", std::nullopt},
        {target, "turn.interrupt", "turn-7", std::nullopt},
        {target, "turn.send", "turn-8", std::nullopt},
        {target, "turn.send", std::nullopt, std::nullopt},
        {target, "turn.send", "turn-7", "high"},
    };
    for (const SessionSendIntent& other : others)
        EXPECT_NE(intent, other);
}

TEST(SocketEventTest, RuntimeIdentitiesCodeAllFourStrings)
{
    // The unlisted "x" is ignored and does not come back when the identity is written.
    const auto identity =
        decodeJson<RuntimeIdentity>(R"({"hostId":"h","provider":"codex","nativeId":"n","generation":"1","x":2})");
    ASSERT_TRUE(identity);
    EXPECT_EQ(*identity, (RuntimeIdentity{"h", "codex", "n", "1"}));
    // The whole text is compared, so the keys stand in alphabetical order, as QJsonObject keeps
    // them, and not in the order they were read.
    EXPECT_EQ(encodeJson(*identity).value(), R"({"generation":"1","hostId":"h","nativeId":"n","provider":"codex"})");

    // An absent generation is a failure with its own path; it is not filled in with an empty
    // string.
    const auto noGeneration = decodeJson<RuntimeIdentity>(R"({"hostId":"h","provider":"codex","nativeId":"n"})");
    ASSERT_FALSE(noGeneration);
    EXPECT_EQ(noGeneration.error().path, "generation");
    EXPECT_FALSE(decodeJson<RuntimeIdentity>(R"({"hostId":1,"provider":"codex","nativeId":"n","generation":"1"})"));
}

// Frames come from the network: whatever the bytes, the decoder answers and does not crash.
TEST(SocketEventTest, SurvivesHostileBytes)
{
    // Brackets are opened and then closed, so a depth of 2 gives [[]]. The result is well-formed
    // JSON, and only its depth can be the trouble.
    const auto nested = [](int depth) { return QByteArray(depth, '[') + QByteArray(depth, ']'); };
    struct Case {
        QByteArray message;
        std::optional<SocketEvent> expected;  // none: refused
    };
    // Nesting is limited even in a member that is not read: 5000 levels under "x" refuse a hello,
    // while 1000 pass. In "agents" the 1000 levels are refused because an element there must be an
    // agent object, whereas a chat message drops such "cards" and equals one holding only its seq.
    // The explicit sizes keep zero bytes in the message, since QByteArray would otherwise stop at
    // the first: 14 covers the 13 characters of the hello object and the zero byte after it.
    const Case cases[] = {
        {nested(100000), std::nullopt},
        {R"({"t":"hello","x":)" + nested(5000) + "}", std::nullopt},
        {R"({"t":"hello","x":)" + nested(1000) + "}", SocketEvent{Event::Hello{}}},
        {frame("agents.delta", R"("agents":)" + nested(1000)), std::nullopt},
        {frame("chat.message", R"("message":{"seq":1,"cards":)" + nested(1000) + "}"),
         SocketEvent{Event::ChatMessage{decodeJson<ChatMessage>(R"({"seq":1})").value()}}},
        {QByteArray("{\"t\":\"\xff\xfe\"}"), std::nullopt},
        {QByteArray("{\"t\":\"hel\0lo\"}", 15), std::nullopt},
        {QByteArray("{\"t\":\"hello\"}\0", 14), std::nullopt},
        {frame("hello").repeated(2), std::nullopt},
    };
    for (const Case& c : cases) {
        // Only the start is traced, since the deepest case alone is 200000 bytes long.
        SCOPED_TRACE(c.message.left(40).toStdString());
        const auto event = decodeSocketEvent(c.message);
        // Both sides must agree before going on: the expected event is dereferenced below, and
        // that is valid only when the case holds one.
        ASSERT_EQ(bool(event), c.expected.has_value());
        if (event) {
            EXPECT_EQ(*event, *c.expected);
        }
    }
}

} // namespace
} // namespace pelorin
