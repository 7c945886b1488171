#pragma once

#include <QString>

#include <variant>

namespace pelorin {

// The conditions of the URL loading system that the desk tells apart, with their codes: the
// owner's sentence and the "Error code: URL error …" details are chosen by code.
enum class UrlErrorCode : int {
    unknown = -1,
    cancelled = -999,
    badURL = -1000,
    timedOut = -1001,
    unsupportedURL = -1002,
    cannotFindHost = -1003,
    cannotConnectToHost = -1004,
    networkConnectionLost = -1005,
    dnsLookupFailed = -1006,
    notConnectedToInternet = -1009,
    badServerResponse = -1011,
    userCancelledAuthentication = -1012,
    userAuthenticationRequired = -1013,
    cannotDecodeRawData = -1015,
    cannotDecodeContentData = -1016,
    cannotParseResponse = -1017,
    appTransportSecurityRequiresSecureConnection = -1022,
    dataLengthExceedsMaximum = -1103,
    secureConnectionFailed = -1200,
    serverCertificateHasBadDate = -1201,
    serverCertificateUntrusted = -1202,
    serverCertificateHasUnknownRoot = -1203,
    serverCertificateNotYetValid = -1204,
    clientCertificateRejected = -1205,
    clientCertificateRequired = -1206,
};

// A failed transfer, named by the condition that ended it.
struct UrlError {
    UrlErrorCode code = UrlErrorCode::unknown;

    bool operator==(const UrlError&) const = default;
};

// Refusals of one gateway transport; they carry no text of their own.
enum class MacGatewayTransportFailure {
    invalidPolicy,
    invalidRequest,
    invalidated,
    invalidResponse,
};

// Refusals of the transport hub; each has a sentence for the owner (`description`).
enum class MacGatewayTransportHubFailure {
    localVerificationRequired,
    secureAddressRequired,
};

QString description(MacGatewayTransportHubFailure failure);

// Work that was stopped before it asked anything of the network.
struct TaskCancelled {
    bool operator==(const TaskCancelled&) const = default;
};

// An identifier from a gateway that cannot be sent as one path segment (empty, "." or ".."):
// refused before anything was sent.
struct UnusableIdentifier {
    bool operator==(const UnusableIdentifier&) const = default;
};

// Everything that can keep a gateway request from coming back with an HTTP reply.
using TransportError =
    std::variant<UrlError, MacGatewayTransportFailure, MacGatewayTransportHubFailure, TaskCancelled, UnusableIdentifier>;

// A body past our own reply cap, or an answer the transport could not take as HTTP: no usable
// answer came, whatever the reader makes of the other failures.
bool noUsableAnswer(const TransportError& error);

} // namespace pelorin
