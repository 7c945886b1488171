/*
 * Turns a failed gateway call into the words and the recovery step shown to the owner. Control
 * runs in one direction: an API error is sorted by its reason, a transport failure inside it goes
 * on to the transport overload, and both end in the overload that takes a kind. That one reads the
 * wording table, so a kind has the same title and action wherever it arises. A transport hub
 * refusal is the one case that replaces the table's message afterwards. No state is kept between
 * calls.
 */
#include "client/networking/GatewayConnectionIssue.h"

#include "client/core/JsonNumber.h"

namespace pelorin {

namespace {

using Kind = GatewayConnectionIssue::Kind;
using Action = GatewayRecoveryAction;

// One row of the table. The title points at a string literal, which lives as long as the program,
// while the message is a QString because one row joins several pieces.
struct Wording {
    const char16_t* title;
    QString message;
    Action action;
};

// The switch has no default label, so a compiler that checks enum switches can point out a kind
// added without wording. Such a kind would get the general text at the end.
Wording wordingOf(Kind kind)
{
    switch (kind) {
    case Kind::addressNotFound:
        return {u"Computer address not found",
                QStringLiteral("The saved computer address could not be found. Check its address in Settings and make "
                               "sure Tailscale is connected on both devices."),
                Action::editAddress};
    case Kind::computerUnreachable:
        return {u"Computer is not responding",
                QStringLiteral("Check that the computer is awake and Tailscale is connected on both devices. If it "
                               "is, open Pelorin Desk on that computer and go to Settings \u203A Computers & "
                               "connection."),
                Action::checkConnection};
    case Kind::offline:
        return {u"No network connection", QStringLiteral("Connect to Wi-Fi, then check Tailscale on both devices."),
                Action::checkConnection};
    // A timeout doesn't tell whether the request was carried out, so the text asks the owner to
    // look before sending it again. A repeat could otherwise do the same work twice.
    case Kind::timedOut:
        return {u"Connection timed out",
                QStringLiteral("Open Tailscale on ") + QStringLiteral("this computer") +
                    QStringLiteral(" and check that the computer is awake and online. The computer did not answer in "
                                   "time, so check whether your request went through before sending it again."),
                Action::checkConnection};
    case Kind::secureConnection:
        return {u"Secure connection could not be verified",
                QStringLiteral("Check the full HTTPS address shown by your computer. Keep the secure connection "
                               "enabled."),
                Action::editAddress};
    case Kind::invalidAddress:
        return {u"Check the computer address",
                QStringLiteral("Use the complete HTTPS address shown by your computer, including its port."),
                Action::editAddress};
    case Kind::unusableIdentifier:
        return {u"Item could not be requested",
                QStringLiteral("The computer named this item in a way that cannot be sent back to it, so nothing was "
                               "sent. Refresh, and check that Pelorin Desk on the computer is up to date."),
                Action::checkConnection};
    case Kind::authentication:
        return {u"Computer access needs attention",
                QStringLiteral("The computer did not accept this app's saved access. Check the connection in Settings "
                               "or pair this computer again."),
                Action::pairComputer};
    case Kind::accessDenied:
        return {u"Access is not allowed",
                QStringLiteral("This connection does not have permission for that action. Check this device's access "
                               "on the computer."),
                Action::pairComputer};
    case Kind::rateLimited:
        return {u"Computer needs a moment",
                QStringLiteral("Too many requests reached this computer. Wait a moment, then check the connection "
                               "again."),
                Action::checkConnection};
    case Kind::serverResponse:
        return {u"Computer reported a problem",
                QStringLiteral("Pelorin Desk on the computer answered with a problem. Check your request's status "
                               "before trying again."),
                Action::checkConnection};
    // Chosen for a 5xx answer whose body isn't recognised as the gateway service's own. Something
    // answered at the address, so the advice is to start the service, not to edit the address.
    case Kind::serviceNotRunning:
        return {u"Your computer's service isn't running",
                QStringLiteral("Open Pelorin Desk on that computer, go to Settings \u203A Computers & connection and "
                               "choose Start the service again. After an update, Desk may first offer to stop the old "
                               "version, or ask you to restart the computer. On a computer set up from the companion "
                               "package, run its start-gateway command instead."),
                Action::checkConnection};
    case Kind::invalidResponse:
        return {u"Computer response was not understood",
                QStringLiteral("Check the computer address and that Pelorin Desk on it is up to date."),
                Action::checkConnection};
    // Neither error overload below yields this kind. A 401 becomes authentication there, so a
    // caller that knows the 401 came from a health check has to pass this kind itself.
    case Kind::healthCheckRejected:
        return {u"Connection check was not accepted",
                QStringLiteral("The computer answered, but its health check required access. Your saved access has "
                               "not been tested yet. Check the address, and that Pelorin Desk on the computer is up to "
                               "date."),
                Action::editAddress};
    case Kind::cancelled:
        return {u"Connection check stopped", QStringLiteral("Check the connection again when you are ready."),
                Action::checkConnection};
    case Kind::demoReadOnly:
        return {u"Sample data is read-only",
                QStringLiteral("Add your computer in Settings to work with your own projects."), Action::pairComputer};
    // Leaves the switch for the general wording below, which also serves a value outside the
    // enumeration.
    case Kind::unknown:
        break;
    }
    return {u"Connection needs attention",
            QStringLiteral("The connection could not be completed. Check the computer in Settings and try again."),
            Action::checkConnection};
}

// Groups URL error codes by what the owner can do about them. A failed name lookup points to the
// address, a refused or dropped connection to the computer, and a certificate problem to the HTTPS
// address. Several codes share one kind, so the numeric code is kept in the technical details.
Kind kindOfUrlError(UrlErrorCode code)
{
    switch (code) {
    case UrlErrorCode::cannotFindHost:
    case UrlErrorCode::dnsLookupFailed:
        return Kind::addressNotFound;
    case UrlErrorCode::cannotConnectToHost:
    case UrlErrorCode::networkConnectionLost:
        return Kind::computerUnreachable;
    case UrlErrorCode::notConnectedToInternet:
        return Kind::offline;
    case UrlErrorCode::timedOut:
        return Kind::timedOut;
    case UrlErrorCode::secureConnectionFailed:
    case UrlErrorCode::serverCertificateHasBadDate:
    case UrlErrorCode::serverCertificateUntrusted:
    case UrlErrorCode::serverCertificateHasUnknownRoot:
    case UrlErrorCode::serverCertificateNotYetValid:
    case UrlErrorCode::clientCertificateRejected:
    case UrlErrorCode::clientCertificateRequired:
        return Kind::secureConnection;
    case UrlErrorCode::badURL:
    case UrlErrorCode::unsupportedURL:
    case UrlErrorCode::appTransportSecurityRequiresSecureConnection:
        return Kind::invalidAddress;
    case UrlErrorCode::badServerResponse:
    case UrlErrorCode::cannotDecodeRawData:
    case UrlErrorCode::cannotDecodeContentData:
    case UrlErrorCode::cannotParseResponse:
        return Kind::invalidResponse;
    case UrlErrorCode::cancelled:
        return Kind::cancelled;
    // A code without a group still gives a usable issue: the general wording, with the code's
    // number in its details.
    default:
        return Kind::unknown;
    }
}

QString httpDetails(qint64 status)
{
    return QStringLiteral("Error code: HTTP ") + QString::number(status);
}

} // namespace

// The other two overloads end here. The kind is stored beside its texts, so callers can branch on
// the kind instead of comparing wording.
GatewayConnectionIssue GatewayConnectionIssue::of(Kind kind, std::optional<QString> technicalDetails)
{
    // Not const, so that the message can be moved out below. The title is copied from its literal
    // up to the terminating zero.
    Wording wording = wordingOf(kind);
    return {kind, QString::fromUtf16(wording.title), std::move(wording.message), std::move(technicalDetails),
            wording.action};
}

// Tests the reasons one after another and falls back to the unknown kind. An HTTP answer is sorted
// by status first and, for 5xx alone, by its body too.
GatewayConnectionIssue GatewayConnectionIssue::of(const RavlinAPIError& error)
{
    if (const auto* answer = std::get_if<RavlinAPIError::Http>(&error.reason)) {
        const auto details = httpDetails(answer->status);
        // These three statuses have their own advice: 401 and 403 lead to pairing, 429 to waiting.
        // Any status outside them and outside 500 to 599, such as 404, ends as a server response
        // with its number in the details.
        if (answer->status == 401)
            return of(Kind::authentication, details);
        if (answer->status == 403)
            return of(Kind::accessDenied, details);
        if (answer->status == 429)
            return of(Kind::rateLimited, details);
        // A 503 with the body {"error":"busy"} gives serverResponse, while a 503 with an HTML page
        // gives serviceNotRunning. A truncated body counts as not the service's, because a JSON
        // object that was cut off can't be recognised.
        if (answer->status >= 500 && answer->status <= 599) {
            // Only the gateway service answers with a JSON object; a proxy or a dead service does not.
            const bool service = !answer->bodyTruncated && isServiceAnswer(answer->body.toUtf8());
            return of(service ? Kind::serverResponse : Kind::serviceNotRunning, details);
        }
        return of(Kind::serverResponse, details);
    }
    // The transport overload adds its own details, such as the URL error code, so nothing is added
    // here.
    if (const auto* failed = std::get_if<RavlinAPIError::Transport>(&error.reason))
        return of(failed->error);
    if (std::holds_alternative<RavlinAPIError::Decode>(error.reason))
        return of(Kind::invalidResponse, QStringLiteral("Computer response decoding failed"));
    if (std::holds_alternative<RavlinAPIError::DemoReadOnly>(error.reason))
        return of(Kind::demoReadOnly);
    return of(Kind::unknown);
}

// Sorts a failure that produced no HTTP answer. URL errors carry their numeric code as details;
// the other alternatives carry none.
GatewayConnectionIssue GatewayConnectionIssue::of(const TransportError& error)
{
    if (const auto* url = std::get_if<UrlError>(&error)) {
        return of(kindOfUrlError(url->code),
                  QStringLiteral("Error code: URL error ") + QString::number(static_cast<int>(url->code)));
    }
    // Cancellation arrives in two forms, as this alternative and as the URL error code cancelled.
    // Both end in the same kind.
    if (std::holds_alternative<TaskCancelled>(error))
        return of(Kind::cancelled);
    if (std::holds_alternative<UnusableIdentifier>(error))
        return of(Kind::unusableIdentifier);
    // The hub refuses some addresses that address validation lets through (http to a Tailscale
    // name, a loopback computer not yet verified, a port the transport cannot use): the owner is
    // told the real reason instead of a generic one.
    if (const auto* hub = std::get_if<MacGatewayTransportHubFailure>(&error)) {
        // The kind supplies title and action, and only the message is replaced. A refusal for want
        // of a secure address therefore offers to edit the address, while other refusals offer a
        // connection check under the general title.
        GatewayConnectionIssue issue =
            of(*hub == MacGatewayTransportHubFailure::secureAddressRequired ? Kind::invalidAddress : Kind::unknown);
        issue.message = description(*hub);
        return issue;
    }
    // std::get throws when the variant holds another type. This is correct only because the four
    // other alternatives have returned above, so a new alternative has to be tested before this
    // line.
    if (std::get<MacGatewayTransportFailure>(error) == MacGatewayTransportFailure::invalidPolicy)
        return of(Kind::invalidAddress);
    return of(Kind::unknown);
}

// The size is checked before parsing, so a huge error page costs no parse: 65,536 bytes are still
// parsed, 65,537 are not. An array or plain text fails, since only an object counts.
bool GatewayConnectionIssue::isServiceAnswer(QByteArrayView body)
{
    if (body.size() > 65536)
        return false;
    return parseJsonObject(body.toByteArray()).has_value();
}

} // namespace pelorin
