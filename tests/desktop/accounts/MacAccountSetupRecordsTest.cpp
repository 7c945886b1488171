/*
 * Checks, without a server or any asynchronous work, how account-setup requests are encoded, how
 * replies and refusal bodies are decoded, which sentence each failure turns into and which
 * addresses count as confidential. The larger tests are tables: each row holds an input, the exact
 * expected result and, in most, a name printed on a mismatch. Encoded requests are parsed back
 * into JSON objects before comparison, so key order and spacing don't matter but an extra or
 * missing key does. The tests share no state, so they can run in any order.
 */
#include "desktop/accounts/MacAccountSetupAPI.h"
#include "desktop/accounts/MacAccountSetupMessages.h"
#include "desktop/accounts/MacAccountSetupRecords.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace pelorin {
namespace {

// Turns an encoder result into an object the tables can compare. A failed encoding is reported
// here and then yields an empty object, which matches no row because each expected object has at
// least a hostId.
QJsonObject setupEncodedObject(const Expected<QByteArray, EncodeError>& encoded)
{
    EXPECT_TRUE(encoded);
    // The check above doesn't stop the test, so the result is tested again before it is
    // dereferenced.
    return encoded ? QJsonDocument::fromJson(*encoded).object() : QJsonObject();
}

// Optional fields that are unset must be left out altogether, not written as null: a null label
// would be an extra key and fail the first row. The flag allowIdentityChange is not optional in
// this sense and is written even when false.
TEST(MacAccountSetupRecordsTest, RequestsWriteOptionalKeysOnlyWhenPresent)
{
    MacAccountSetupBeginRequest bare;
    bare.operationId = QStringLiteral("5b0c54a4-2f4e-4b43-9c55-3fd3f3c8e1a7");
    bare.hostId = QStringLiteral("host-1");
    bare.intent = QStringLiteral("add");
    bare.method = QStringLiteral("chatgpt-browser");

    // Starts from the bare request, so operationId and hostId carry over. That is why the expected
    // object for the full request reuses bare.operationId.
    MacAccountSetupBeginRequest full = bare;
    full.intent = QStringLiteral("reconnect");
    full.method = QStringLiteral("api-key");
    full.label = QStringLiteral("Work");
    full.accountId = QStringLiteral("acct-1");
    full.expectedAccountRevision = QStringLiteral("r7");
    full.allowIdentityChange = true;
    full.apiKey = QStringLiteral("typed-key");

    // The last value is the method. Left absent, it must produce three keys; the copy below sets
    // it and must produce four.
    MacAccountSetupOperationIdentity identity{QStringLiteral("host-1"), QStringLiteral("acct-1"),
                                              QStringLiteral("add"), std::nullopt};
    MacAccountSetupOperationIdentity identityWithMethod = identity;
    identityWithMethod.method = QStringLiteral("chatgpt-device-code");

    const MacAccountSetupDisconnectRequest disconnect{QStringLiteral("op-1"), QStringLiteral("host-1"), std::nullopt};
    // Differs from the request above only in carrying a revision, so the two rows isolate the
    // expectedAccountRevision key.
    const MacAccountSetupDisconnectRequest disconnectAt{QStringLiteral("op-1"), QStringLiteral("host-1"),
                                                        QStringLiteral("r2")};

    struct Case {
        const char* name;
        // Filled while the table is being built, so an encoding failure is kept here and only
        // shows up when the loop unpacks the row.
        Expected<QByteArray, EncodeError> encoded;
        QJsonObject expected;
    };
    const Case cases[] = {
        {"begin, nothing optional", encodeJson(bare),
         {{"operationId", bare.operationId},
          {"hostId", "host-1"},
          {"intent", "add"},
          {"method", "chatgpt-browser"},
          {"allowIdentityChange", false}}},
        {"begin, everything", encodeJson(full),
         {{"operationId", bare.operationId},
          {"hostId", "host-1"},
          {"intent", "reconnect"},
          {"method", "api-key"},
          {"label", "Work"},
          {"accountId", "acct-1"},
          {"expectedAccountRevision", "r7"},
          {"allowIdentityChange", true},
          {"apiKey", "typed-key"}}},
        {"identity without a method", encodeJson(identity),
         {{"hostId", "host-1"}, {"accountId", "acct-1"}, {"intent", "add"}}},
        {"identity with a method", encodeJson(identityWithMethod),
         {{"hostId", "host-1"}, {"accountId", "acct-1"}, {"intent", "add"}, {"method", "chatgpt-device-code"}}},
        {"disconnect without a revision", encodeJson(disconnect), {{"operationId", "op-1"}, {"hostId", "host-1"}}},
        {"disconnect with a revision", encodeJson(disconnectAt),
         {{"operationId", "op-1"}, {"hostId", "host-1"}, {"expectedAccountRevision", "r2"}}},
        {"fence", encodeJson(MacAccountSetupFenceRequest{QStringLiteral("host-1")}), {{"hostId", "host-1"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(setupEncodedObject(c.encoded), c.expected) << c.name;

    // Equality covers every member, absent equal to absent.
    EXPECT_EQ(full, full);
    // Changes one field of an otherwise equal request, proving that the key takes part in the
    // comparison.
    MacAccountSetupBeginRequest otherKey = full;
    otherKey.apiKey = QStringLiteral("other");
    EXPECT_NE(full, otherKey);
    // Absent against present must also differ, not just two different texts.
    MacAccountSetupBeginRequest noKey = full;
    noKey.apiKey.reset();
    EXPECT_NE(full, noKey);
}

// All four keys are required and nothing is converted: neither 1 nor "true" passes for a boolean,
// and null counts as no value. Unknown keys are ignored, so a reply with an added "note" still
// decodes.
TEST(MacAccountSetupRecordsTest, FenceResultNeedsEveryKeyWithItsType)
{
    struct Case {
        const char* name;
        const char* json;
        // Absent means that decoding must fail, not that an empty result is expected.
        std::optional<MacAccountSetupFenceResult> expected;
    };
    const Case cases[] = {
        {"fenced", R"({"hostId":"h","operationId":"op","fenced":true,"exists":false})",
         MacAccountSetupFenceResult{"h", "op", true, false}},
        {"exists, more keys", R"({"hostId":"h","operationId":"op","fenced":false,"exists":true,"note":1})",
         MacAccountSetupFenceResult{"h", "op", false, true}},
        {"no exists", R"({"hostId":"h","operationId":"op","fenced":true})", std::nullopt},
        {"exists null", R"({"hostId":"h","operationId":"op","fenced":true,"exists":null})", std::nullopt},
        {"fenced as text", R"({"hostId":"h","operationId":"op","fenced":"true","exists":false})", std::nullopt},
        {"fenced as a number", R"({"hostId":"h","operationId":"op","fenced":1,"exists":false})", std::nullopt},
        {"host as a number", R"({"hostId":7,"operationId":"op","fenced":true,"exists":false})", std::nullopt},
        {"no operation", R"({"hostId":"h","fenced":true,"exists":false})", std::nullopt},
        {"an array", R"([{"hostId":"h","operationId":"op","fenced":true,"exists":false}])", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto decoded = decodeJson<MacAccountSetupFenceResult>(QByteArray(c.json));
        if (c.expected)
            EXPECT_EQ(decoded.value(), *c.expected) << c.name;
        else
            EXPECT_FALSE(decoded) << c.name;
    }
}

// Reading a refusal is all or nothing. A key that is missing or null is simply absent, but one of
// the wrong type discards its neighbour too: code 500 with error "No." gives neither, while code
// null with the same error keeps "No.".
TEST(MacAccountSetupRecordsTest, RefusalBodyCountsOnlyWhenWhollyReadable)
{
    struct Case {
        const char* name;
        const char* body;
        // An empty pair of braces in a row stands for a refusal with neither code nor error. Plain
        // text and an empty body end up there as well, so the reader has no separate failure
        // result to handle.
        GatewayRefusal expected;
    };
    const Case cases[] = {
        {"both", R"({"code":"busy","error":"Try later."})", {QStringLiteral("busy"), QStringLiteral("Try later.")}},
        {"code only", R"({"code":"busy"})", {QStringLiteral("busy"), std::nullopt}},
        {"error only, code null", R"({"code":null,"error":"No."})", {std::nullopt, QStringLiteral("No.")}},
        {"both null", R"({"code":null,"error":null})", {}},
        {"numeric code spoils the error", R"({"code":500,"error":"No."})", {}},
        {"error an object", R"({"code":"busy","error":{"text":"No."}})", {}},
        {"an array", R"([{"code":"busy"}])", {}},
        {"text", "Internal Server Error", {}},
        {"empty", "", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GatewayRefusal::read(QByteArray(c.body)), c.expected) << c.name;
}

TEST(MacAccountSetupRecordsTest, ErrorsAreEqualOnlyInTheSameCaseWithTheSamePayload)
{
    using E = MacAccountSetupError;
    EXPECT_EQ(E::unavailable(), E::unavailable());
    EXPECT_EQ(E::insecureTransport(), E::insecureTransport());
    EXPECT_NE(E::unavailable(), E::insecureTransport());
    EXPECT_EQ(E::refused(409, "c", "m"), E::refused(409, "c", "m"));
    // This and the next two lines change one part at a time: status, code, then message.
    EXPECT_NE(E::refused(409, "c", "m"), E::refused(410, "c", "m"));
    EXPECT_NE(E::refused(409, "c", "m"), E::refused(409, "d", "m"));
    EXPECT_NE(E::refused(409, "c", "m"), E::refused(409, "c", "n"));
    // The same code and message still differ when one is a refusal with status 404 and the other
    // says there is no record, as the two lead to different fallback sentences.
    EXPECT_NE(E::refused(404, "attempt_not_found", "m"), E::noRecord("attempt_not_found", "m"));
    EXPECT_EQ(E::noRecord("c", "m"), E::noRecord("c", "m"));
    EXPECT_NE(E::noRecord("c", "m"), E::noRecord("c", ""));
}

// Runs each failure through two functions. The refusal sentence depends on the failure, while the
// lost-reply sentence stays the same except when the task itself was cancelled.
TEST(MacAccountSetupRecordsTest, RefusalAndLostReplySentences)
{
    using E = MacAccountSetupError;
    namespace M = MacAccountSetupMessages;
    // The fallback when nothing more exact can be said: no error at all, a message that is blank
    // or withheld, a request refused before sending, or a body that can't be encoded or decoded.
    const QString unconfirmed =
        QStringLiteral("This action has not been confirmed. Check its status before trying again.");
    // Statuses 401 and 403 get this sentence whatever message came with them, so "Bad token." is
    // not shown.
    const QString owner =
        QStringLiteral("This connection is not the computer's owner connection, so it cannot change accounts.");
    const QString noRecord =
        QStringLiteral("This computer has no record of that change, and it could not confirm that the change can "
                       "never happen, so nothing is assumed. Check it again later, or stop carrying it.");
    // Covers timeouts, an untrusted certificate and a transfer cancelled by the network stack. The
    // last must not be taken for the user's own cancelling.
    const QString unreachable =
        QStringLiteral("This computer could not be reached. Check the connection and try again.");
    const QString unprotected =
        QStringLiteral("This connection does not protect an API key. Add this account from the computer itself, or "
                       "connect over a secure address.");
    const QString cancelled = QStringLiteral("You cancelled this. Nothing was changed.");
    // Once a reply is lost, cancelling can't promise that nothing was changed, so this replaces
    // the shorter sentence above.
    const QString stopped =
        QStringLiteral("You stopped this before this computer answered, so whether the change was made is not known "
                       "yet. This app is checking that exact change rather than making another one.");
    const QString silent =
        QStringLiteral("This computer did not answer, so whether the change was made is not known yet. This app is "
                       "checking that exact change rather than making another one.");

    struct Case {
        const char* name;
        // One type holds setup errors, transport errors and coding errors, so rows can mix them;
        // absent is a case of its own.
        std::optional<MacAccountSetupFailure> error;
        QString refusal;
        QString lostReply;
    };
    // A computer's own message is shown only after trimming and screening. " Changed. " becomes
    // "Changed.", whereas "  \n " is blank and falls back. Text containing a key, a token or a web
    // address is dropped whole, not shortened, and the fallback depends on the case: "token=abc"
    // without a record gives the no-record sentence, not the unconfirmed one.
    const Case cases[] = {
        {"absent", std::nullopt, unconfirmed, silent},
        {"401 with a message", E::refused(401, "unauthorized", "Bad token."), owner, silent},
        {"403 with a message", E::refused(403, "owner_connection_required", "Owner only."), owner, silent},
        {"403 without a message", E::refused(403, "setup_failed", ""), owner, silent},
        {"409 with a message", E::refused(409, "revision_conflict", "That account changed."),
         QStringLiteral("That account changed."), silent},
        {"409 without a message", E::refused(409, "revision_conflict", ""), unconfirmed, silent},
        {"no record with a message", E::noRecord("attempt_not_found", "Gone."), QStringLiteral("Gone."), silent},
        {"no record without a message", E::noRecord("attempt_not_found", ""), noRecord, silent},
        {"a message that echoes a key", E::refused(400, "invalid_key", "Key sk-abc123 was refused."), unconfirmed,
         silent},
        {"a message with an address", E::refused(500, "setup_failed", "See https://example.com/help"), unconfirmed,
         silent},
        {"a blank message", E::refused(409, "revision_conflict", "  \n "), unconfirmed, silent},
        {"a message with spaces around it", E::refused(409, "revision_conflict", " Changed. "),
         QStringLiteral("Changed."), silent},
        {"no record naming a token", E::noRecord("attempt_not_found", "token=abc"), noRecord, silent},
        {"unavailable", E::unavailable(), unreachable, silent},
        {"insecure transport", E::insecureTransport(), unprotected, silent},
        {"task cancelled", TransportError{TaskCancelled{}}, cancelled, stopped},
        {"timed out", TransportError{UrlError{UrlErrorCode::timedOut}}, unreachable, silent},
        {"untrusted certificate", TransportError{UrlError{UrlErrorCode::serverCertificateUntrusted}}, unreachable,
         silent},
        {"transfer cancelled by the network stack", TransportError{UrlError{UrlErrorCode::cancelled}}, unreachable,
         silent},
        {"hub refuses the address", TransportError{MacGatewayTransportHubFailure::secureAddressRequired}, unconfirmed,
         silent},
        {"transport refuses the request", TransportError{MacGatewayTransportFailure::invalidRequest}, unconfirmed,
         silent},
        {"undecodable reply", RavlinAPIError::Decode{DecodeError{"receipt", "missing"}}, unconfirmed, silent},
        {"unencodable body", RavlinAPIError::Encode{EncodeError{"", "not finite"}}, unconfirmed, silent},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(M::refusal(c.error), c.refusal) << c.name;
        EXPECT_EQ(M::lostReply(c.error), c.lostReply) << c.name;
    }
}

TEST(MacAccountSetupRecordsTest, ConfidentialAddresses)
{
    struct Case {
        const char* address;
        bool expected;
    };
    const Case cases[] = {
        {"https://studio.example.com", true},
        {"HTTPS://Studio.Example.COM:8443", true},
        {"  https://192.168.1.20/ \n", true},
        {"https://100.101.102.103:8443", true},
        {"http://localhost", true},
        {"http://LOCALHOST:8080/", true},
        {"http://127.0.0.1:7443", true},
        {"HTTP://127.0.0.1", true},
        {"http://[::1]:7443", true},
        {"http://[::1]", true},
        {"//http://localhost//", true},
        {"http://127.0.0.2", false},
        {"http://192.168.1.20:7443", false},
        {"http://100.101.102.103:8443", false},
        {"http://studio.tail1234.ts.net", false},
        {"http://localhost.example.com", false},
        {"http://[::2]", false},
        {"http://user@localhost.evil", false},
        {"ws://localhost", false},
        {"demo://ravlin", false},
        {"ftp://127.0.0.1", false},
        {"localhost:8080", false},
        {"127.0.0.1:8080", false},
        {"http://", false},
        {"http:", false},
        {"", false},
        {"   ", false},
    };
    // The address doubles as the row's label, so a failure in the empty or blank rows prints next
    // to nothing to identify it.
    for (const Case& c : cases)
        EXPECT_EQ(MacAccountSetupAPI::confidential(QString::fromUtf8(c.address)), c.expected) << c.address;
}

} // namespace
} // namespace pelorin
