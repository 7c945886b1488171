/*
 * Pins how connection failures become the text and the suggested next step that a user sees. One
 * parameterized suite fixes the wording for a kind. The others feed in HTTP statuses, transfer
 * error codes and client errors, and mostly compare the result with
 * GatewayConnectionIssue::of(kind, details), so they lean on the wording suite for the sentences.
 * The remaining tests cover the size limit on a service answer, failures with a sentence of their
 * own, and the conversion to a gateway failure. The tests share no state and can run in any order.
 */
#include "client/networking/GatewayConnectionIssue.h"

#include "NetworkTestSupport.h"

#include <gmock/gmock.h>

#include <string>

namespace pelorin {
namespace {

using Kind = GatewayConnectionIssue::Kind;
using Action = GatewayRecoveryAction;

// One row of expected wording. Rows are filled by position and title and message have the same
// type, so swapping the two compiles and only shows up as a failing test.
struct WordingCase {
    // Serves as both the input to the factory and the expected kind of the result.
    Kind kind;
    const char* title;
    const char* message;
    Action action;
};

// Adds nothing to the base class; it exists so that TEST_P has a suite name and a parameter type
// to bind to.
class IssueWordingTest : public ::testing::TestWithParam<WordingCase> {};

TEST_P(IssueWordingTest, EachKindHasItsTitleSentenceAndAction)
{
    // The details are an arbitrary marker. Finding the same text again at the end shows that the
    // factory passes it through apart from the message and does not mix it into the wording.
    const auto issue = GatewayConnectionIssue::of(GetParam().kind, QStringLiteral("details"));
    EXPECT_EQ(issue.kind, GetParam().kind);
    EXPECT_EQ(issue.title, QString::fromUtf8(GetParam().title));
    // The comparison is exact, down to punctuation. Two rows contain U+203A in a narrow literal,
    // so the text is decoded as UTF-8 before comparing, and the compiler has to encode narrow
    // literals as UTF-8 for those rows to match.
    EXPECT_EQ(issue.message, QString::fromUtf8(GetParam().message));
    EXPECT_EQ(issue.recoveryAction, GetParam().action);
    EXPECT_EQ(issue.technicalDetails, QStringLiteral("details"));
}

// A new kind is not picked up from the enum; it is tested only once a row is added here.
// GoogleTest names each run by its index, starting at 0 for the addressNotFound row, so a row
// inserted in the middle renumbers the ones after it.
INSTANTIATE_TEST_SUITE_P(
    Kinds, IssueWordingTest,
    ::testing::Values(
        WordingCase{Kind::addressNotFound, "Computer address not found",
                    "The saved computer address could not be found. Check its address in Settings and make sure "
                    "Tailscale is connected on both devices.",
                    Action::editAddress},
        WordingCase{Kind::computerUnreachable, "Computer is not responding",
                    "Check that the computer is awake and Tailscale is connected on both devices. If it is, open "
                    "Pelorin Desk on that computer and go to Settings \u203A Computers & connection.",
                    Action::checkConnection},
        WordingCase{Kind::offline, "No network connection", "Connect to Wi-Fi, then check Tailscale on both devices.",
                    Action::checkConnection},
        WordingCase{Kind::timedOut, "Connection timed out",
                    "Open Tailscale on this computer and check that the computer is awake and online. The computer "
                    "did not answer in time, so check whether your request went through before sending it again.",
                    Action::checkConnection},
        WordingCase{Kind::secureConnection, "Secure connection could not be verified",
                    "Check the full HTTPS address shown by your computer. Keep the secure connection enabled.",
                    Action::editAddress},
        WordingCase{Kind::invalidAddress, "Check the computer address",
                    "Use the complete HTTPS address shown by your computer, including its port.", Action::editAddress},
        WordingCase{Kind::unusableIdentifier, "Item could not be requested",
                    "The computer named this item in a way that cannot be sent back to it, so nothing was sent. "
                    "Refresh, and check that Pelorin Desk on the computer is up to date.",
                    Action::checkConnection},
        WordingCase{Kind::authentication, "Computer access needs attention",
                    "The computer did not accept this app's saved access. Check the connection in Settings or pair "
                    "this computer again.",
                    Action::pairComputer},
        WordingCase{Kind::accessDenied, "Access is not allowed",
                    "This connection does not have permission for that action. Check this device's access on the "
                    "computer.",
                    Action::pairComputer},
        WordingCase{Kind::rateLimited, "Computer needs a moment",
                    "Too many requests reached this computer. Wait a moment, then check the connection again.",
                    Action::checkConnection},
        WordingCase{Kind::serverResponse, "Computer reported a problem",
                    "Pelorin Desk on the computer answered with a problem. Check your request's status before trying "
                    "again.",
                    Action::checkConnection},
        WordingCase{Kind::serviceNotRunning, "Your computer's service isn't running",
                    "Open Pelorin Desk on that computer, go to Settings \u203A Computers & connection and choose Start "
                    "the service again. After an update, Desk may first offer to stop the old version, or ask you to "
                    "restart the computer. On a computer set up from the companion package, run its start-gateway "
                    "command instead.",
                    Action::checkConnection},
        WordingCase{Kind::invalidResponse, "Computer response was not understood",
                    "Check the computer address and that Pelorin Desk on it is up to date.", Action::checkConnection},
        WordingCase{Kind::healthCheckRejected, "Connection check was not accepted",
                    "The computer answered, but its health check required access. Your saved access has not been "
                    "tested yet. Check the address, and that Pelorin Desk on the computer is up to date.",
                    Action::editAddress},
        WordingCase{Kind::cancelled, "Connection check stopped", "Check the connection again when you are ready.",
                    Action::checkConnection},
        WordingCase{Kind::demoReadOnly, "Sample data is read-only",
                    "Add your computer in Settings to work with your own projects.", Action::pairComputer},
        WordingCase{Kind::unknown, "Connection needs attention",
                    "The connection could not be completed. Check the computer in Settings and try again.",
                    Action::checkConnection}));

// One HTTP answer and the kind it must lead to. The body is raw text and need not be JSON; an
// empty string stands for an answer without content.
struct HttpCase {
    qint64 status;
    const char* body;
    Kind kind;
};

class IssueHttpTest : public ::testing::TestWithParam<HttpCase> {};

TEST_P(IssueHttpTest, TheStatusAndForServerErrorsTheBodyDecide)
{
    // Goes through the client's error type, as a real HTTP failure would, rather than calling the
    // factory with a kind directly.
    const auto issue =
        GatewayConnectionIssue::of(RavlinAPIError::http(GetParam().status, QString::fromUtf8(GetParam().body)));
    // Compares whole issues, so title, message, action and details are checked together. For the
    // 503 row the expected details are "Error code: HTTP 503": the status is reported, but nothing
    // from the body is.
    EXPECT_EQ(issue, GatewayConnectionIssue::of(GetParam().kind,
                                                QStringLiteral("Error code: HTTP %1").arg(GetParam().status)));
}

// 401, 403 and 429 are decided by status alone, which is why 401 appears with both HTML and JSON.
// From 500 to 599 the body matters: a JSON object means the service itself replied, even with
// whitespace around it as in the 599 row. Anything else, such as HTML, an empty body, an array, a
// bare string or cut-off JSON, means the service is not running. The 400 row has an empty body yet
// stays serverResponse, so that rule must not spread below 500. The 600, 302 and 199 rows cover
// statuses outside the usual error ranges.
INSTANTIATE_TEST_SUITE_P(Statuses, IssueHttpTest,
                         ::testing::Values(HttpCase{401, "<html>no</html>", Kind::authentication},
                                           HttpCase{401, "{}", Kind::authentication},
                                           HttpCase{403, "", Kind::accessDenied},
                                           HttpCase{429, "{}", Kind::rateLimited},
                                           HttpCase{500, "{}", Kind::serverResponse},
                                           HttpCase{503, R"({"error":"busy"})", Kind::serverResponse},
                                           HttpCase{599, " {\"a\": [1]}\n", Kind::serverResponse},
                                           HttpCase{500, "<html><body>Bad gateway</body></html>",
                                                    Kind::serviceNotRunning},
                                           HttpCase{502, "", Kind::serviceNotRunning},
                                           HttpCase{500, "[]", Kind::serviceNotRunning},
                                           HttpCase{500, "\"text\"", Kind::serviceNotRunning},
                                           HttpCase{500, "{\"a\":", Kind::serviceNotRunning},
                                           HttpCase{404, "{}", Kind::serverResponse},
                                           HttpCase{400, "", Kind::serverResponse},
                                           HttpCase{600, "{}", Kind::serverResponse},
                                           HttpCase{302, "", Kind::serverResponse},
                                           HttpCase{199, "", Kind::serverResponse}));

TEST(IssueTest, AServiceAnswerIsAJsonObjectOfAtMost64KiB)
{
    // The object takes 7 bytes and the padding 65529, which makes exactly 65536. Trailing spaces
    // are legal JSON whitespace, so the text stays a valid object and only its length is being
    // tested.
    const QByteArray fits = "{\"a\":1}" + QByteArray(65536 - 7, ' ');
    // Stops the test if the sum is off, because the two checks that follow mean something only
    // when the array sits exactly on the limit.
    ASSERT_EQ(fits.size(), 65536);
    EXPECT_TRUE(GatewayConnectionIssue::isServiceAnswer(fits));
    // At 65537 bytes this is still a valid JSON object, so size alone has to reject it.
    EXPECT_FALSE(GatewayConnectionIssue::isServiceAnswer(fits + ' '));
    EXPECT_FALSE(GatewayConnectionIssue::isServiceAnswer(""));
    // This and the next value are valid JSON, but their top level is an array and a number, so
    // parsing successfully is not enough.
    EXPECT_FALSE(GatewayConnectionIssue::isServiceAnswer("[1]"));
    EXPECT_FALSE(GatewayConnectionIssue::isServiceAnswer("12"));

    // An error body cut to the limit is never taken for the service's answer.
    EXPECT_EQ(GatewayConnectionIssue::of(RavlinAPIError::http(500, QStringLiteral("{}"), true)).kind,
              Kind::serviceNotRunning);
}

// Pairs a transfer error code with its kind. Several codes may share one kind, and the code then
// survives only in the technical details.
struct UrlCase {
    UrlErrorCode code;
    Kind kind;
};

class IssueUrlErrorTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(IssueUrlErrorTest, EachTransferFailureIsNamedByItsCode)
{
    const TransportError error = UrlError{GetParam().code};
    // The number is the enum's own value, so timedOut gives "Error code: URL error -1001".
    // Renumbering the enum would change the text that users see in the details.
    const auto details = QStringLiteral("Error code: URL error %1").arg(static_cast<int>(GetParam().code));
    EXPECT_EQ(GatewayConnectionIssue::of(error), GatewayConnectionIssue::of(GetParam().kind, details));
    // Wrapped in the client's error it reads the same.
    EXPECT_EQ(GatewayConnectionIssue::of(RavlinAPIError::transport(error)),
              GatewayConnectionIssue::of(GetParam().kind, details));
}

// Some rows go against what the code's name suggests. networkConnectionLost counts as an
// unreachable computer, not as offline. appTransportSecurityRequiresSecureConnection is an address
// problem, not a certificate problem. userCancelledAuthentication is unknown, not cancelled.
// Moving a code to another group changes both the sentence and the action offered.
INSTANTIATE_TEST_SUITE_P(
    Codes, IssueUrlErrorTest,
    ::testing::Values(UrlCase{UrlErrorCode::cannotFindHost, Kind::addressNotFound},
                      UrlCase{UrlErrorCode::dnsLookupFailed, Kind::addressNotFound},
                      UrlCase{UrlErrorCode::cannotConnectToHost, Kind::computerUnreachable},
                      UrlCase{UrlErrorCode::networkConnectionLost, Kind::computerUnreachable},
                      UrlCase{UrlErrorCode::notConnectedToInternet, Kind::offline},
                      UrlCase{UrlErrorCode::timedOut, Kind::timedOut},
                      UrlCase{UrlErrorCode::secureConnectionFailed, Kind::secureConnection},
                      UrlCase{UrlErrorCode::serverCertificateHasBadDate, Kind::secureConnection},
                      UrlCase{UrlErrorCode::serverCertificateUntrusted, Kind::secureConnection},
                      UrlCase{UrlErrorCode::serverCertificateHasUnknownRoot, Kind::secureConnection},
                      UrlCase{UrlErrorCode::serverCertificateNotYetValid, Kind::secureConnection},
                      UrlCase{UrlErrorCode::clientCertificateRejected, Kind::secureConnection},
                      UrlCase{UrlErrorCode::clientCertificateRequired, Kind::secureConnection},
                      UrlCase{UrlErrorCode::badURL, Kind::invalidAddress},
                      UrlCase{UrlErrorCode::unsupportedURL, Kind::invalidAddress},
                      UrlCase{UrlErrorCode::appTransportSecurityRequiresSecureConnection, Kind::invalidAddress},
                      UrlCase{UrlErrorCode::badServerResponse, Kind::invalidResponse},
                      UrlCase{UrlErrorCode::cannotDecodeRawData, Kind::invalidResponse},
                      UrlCase{UrlErrorCode::cannotDecodeContentData, Kind::invalidResponse},
                      UrlCase{UrlErrorCode::cannotParseResponse, Kind::invalidResponse},
                      UrlCase{UrlErrorCode::cancelled, Kind::cancelled},
                      UrlCase{UrlErrorCode::userCancelledAuthentication, Kind::unknown},
                      UrlCase{UrlErrorCode::dataLengthExceedsMaximum, Kind::unknown},
                      UrlCase{UrlErrorCode::unknown, Kind::unknown}));

TEST(IssueTest, TimeOutAndCancellationReadDifferently)
{
    const auto timedOut = GatewayConnectionIssue::of(TransportError{UrlError{UrlErrorCode::timedOut}});
    // Spelled out as a literal, unlike in the parameterized test, where the expected number is
    // computed from the same enum and would follow any change to it.
    EXPECT_EQ(timedOut.technicalDetails, QStringLiteral("Error code: URL error -1001"));
    EXPECT_TRUE(timedOut.message.startsWith(QStringLiteral("Open Tailscale on this computer and check")));

    const auto transferCancelled = GatewayConnectionIssue::of(TransportError{UrlError{UrlErrorCode::cancelled}});
    // A cancelled task carries no URL error code, so its issue has no details at all, while a
    // cancelled transfer reports -999.
    const auto taskCancelled = GatewayConnectionIssue::of(TransportError{TaskCancelled{}});
    EXPECT_EQ(transferCancelled.kind, Kind::cancelled);
    EXPECT_EQ(transferCancelled.technicalDetails, QStringLiteral("Error code: URL error -999"));
    EXPECT_EQ(taskCancelled.technicalDetails, std::nullopt);
    EXPECT_EQ(taskCancelled.message, transferCancelled.message);
    // Both show the same sentence but still compare unequal, because equality takes the technical
    // details into account. Comparing whole issues is therefore stricter than comparing what the
    // user reads.
    EXPECT_NE(taskCancelled, transferCancelled);
    EXPECT_NE(timedOut.message, transferCancelled.message);
}

TEST(IssueTest, ClientErrorsWithoutAnAnswer)
{
    // The details are a fixed phrase. The field name and reason held by the decode error do not
    // reach the issue.
    const auto decode = GatewayConnectionIssue::of(RavlinAPIError::decode(DecodeError{"sessions", "is missing"}));
    EXPECT_EQ(decode, GatewayConnectionIssue::of(Kind::invalidResponse, QStringLiteral("Computer response decoding "
                                                                                        "failed")));
    const auto demo = GatewayConnectionIssue::of(RavlinAPIError::demoReadOnly());
    EXPECT_EQ(demo, GatewayConnectionIssue::of(Kind::demoReadOnly));
    EXPECT_EQ(demo.recoveryAction, Action::pairComputer);
    // The error's own description is the same sentence as the issue's message, so code that shows
    // either one gives the user the same text.
    EXPECT_EQ(RavlinAPIError::demoReadOnly().errorDescription(),
              QStringLiteral("Add your computer in Settings to work with your own projects."));
    EXPECT_EQ(RavlinAPIError::decode({}).errorDescription(),
              QStringLiteral("Check the computer address and that Pelorin Desk on it is up to date."));
    // Only the kind is checked here, which leaves the details for an encoding failure open.
    EXPECT_EQ(GatewayConnectionIssue::of(RavlinAPIError::encode(EncodeError{"x", "is not finite"})).kind,
              Kind::unknown);
    // An identifier refused before sending is not about the computer's address.
    const auto identifier = GatewayConnectionIssue::of(RavlinAPIError::transport(UnusableIdentifier{}));
    EXPECT_EQ(identifier, GatewayConnectionIssue::of(Kind::unusableIdentifier));
    // Guards against the two kinds ending up with one sentence, which would send the user off to
    // correct an address that is fine.
    EXPECT_NE(identifier.message, GatewayConnectionIssue::of(Kind::invalidAddress).message);
    EXPECT_EQ(identifier.technicalDetails, std::nullopt);
}

TEST(IssueTest, TheHubsRefusalsTellTheOwnerTheRealReason)
{
    // This refusal keeps the invalidAddress kind and its action but replaces the general sentence
    // with a more specific one. It would not equal
    // GatewayConnectionIssue::of(Kind::invalidAddress), so the fields are checked one by one.
    const auto secure = GatewayConnectionIssue::of(
        RavlinAPIError::transport(MacGatewayTransportHubFailure::secureAddressRequired));
    EXPECT_EQ(secure.kind, Kind::invalidAddress);
    // The apostrophe is U+2019, whereas the wording table uses the plain one. The match is exact,
    // so retyping it with a plain apostrophe fails.
    EXPECT_EQ(secure.message, QStringLiteral("Use this computer\u2019s HTTPS address to connect securely."));
    EXPECT_EQ(secure.recoveryAction, Action::editAddress);
    EXPECT_EQ(secure.technicalDetails, std::nullopt);

    const auto verify = GatewayConnectionIssue::of(
        RavlinAPIError::transport(MacGatewayTransportHubFailure::localVerificationRequired));
    EXPECT_EQ(verify.message, QStringLiteral("Verify this computer through Pelorin Desk setup before connecting to its "
                                             "background service."));
    EXPECT_EQ(verify.technicalDetails, std::nullopt);

    // Note the different enum: MacGatewayTransportFailure, not the hub's. This value gets the
    // standard invalidAddress wording, with no sentence of its own and no details.
    const auto policy = GatewayConnectionIssue::of(RavlinAPIError::transport(MacGatewayTransportFailure::invalidPolicy));
    EXPECT_EQ(policy, GatewayConnectionIssue::of(Kind::invalidAddress));

    // These values fall back to unknown without details. invalidResponse is the one to watch,
    // since it does not become Kind::invalidResponse despite sharing the name.
    for (const auto failure : {MacGatewayTransportFailure::invalidRequest, MacGatewayTransportFailure::invalidated,
                               MacGatewayTransportFailure::invalidResponse})
        EXPECT_EQ(GatewayConnectionIssue::of(TransportError{failure}), GatewayConnectionIssue::of(Kind::unknown));
}

TEST(IssueTest, AGatewayFailureCarriesTheAnswerAndTheSentence)
{
    // The raw body is handed on unchanged for callers to read, while the description is the
    // standard serverResponse sentence; "gone" from the body does not appear in it.
    const auto failure = RavlinAPIError::http(404, QStringLiteral(R"({"message":"gone"})")).toGatewayFailure();
    EXPECT_EQ(failure.httpStatus, 404);
    EXPECT_EQ(failure.body, QStringLiteral(R"({"message":"gone"})"));
    EXPECT_EQ(failure.description, GatewayConnectionIssue::of(Kind::serverResponse).message);

    const auto offline = RavlinAPIError::transport(UrlError{UrlErrorCode::notConnectedToInternet}).toGatewayFailure();
    // No answer arrived, so the status is absent rather than 0, and callers have to test for it
    // before using it.
    EXPECT_EQ(offline.httpStatus, std::nullopt);
    // Qt treats a null and an empty QString as equal, so this accepts either one.
    EXPECT_EQ(offline.body, QString());
    EXPECT_EQ(offline.description, QStringLiteral("Connect to Wi-Fi, then check Tailscale on both devices."));
}

} // namespace
} // namespace pelorin
