#pragma once

#include <QString>

namespace pelorin {

// Why a ledger client call gave nothing, with the one sentence the desk shows for it. Two errors
// are equal when they are the same case and, for `http`, carry the same status.
//
// `cancelled` is the calling task's own cancellation: it is never shown, and every layer hands it
// back as it came. A cancel of the network stack's own (not the caller's) is `unavailable`.
struct DeskPortfolioClientError {
    enum class Kind {
        http,
        unavailable,
        missingToken,
        deskUnconfigured,
        brackwellNotInstalled,
        decode,
        tooLarge,
        verificationRequired,
        secureAddressRequired,
        cancelled,
    };

    Kind kind = Kind::unavailable;
    int status = 0;  // only for `http`

    static DeskPortfolioClientError http(int status) { return {Kind::http, status}; }
    static DeskPortfolioClientError unavailable() { return {Kind::unavailable, 0}; }
    static DeskPortfolioClientError missingToken() { return {Kind::missingToken, 0}; }
    static DeskPortfolioClientError deskUnconfigured() { return {Kind::deskUnconfigured, 0}; }
    static DeskPortfolioClientError brackwellNotInstalled() { return {Kind::brackwellNotInstalled, 0}; }
    static DeskPortfolioClientError decode() { return {Kind::decode, 0}; }
    static DeskPortfolioClientError tooLarge() { return {Kind::tooLarge, 0}; }
    static DeskPortfolioClientError verificationRequired() { return {Kind::verificationRequired, 0}; }
    static DeskPortfolioClientError secureAddressRequired() { return {Kind::secureAddressRequired, 0}; }
    static DeskPortfolioClientError cancelled() { return {Kind::cancelled, 0}; }

    bool isHttp() const { return kind == Kind::http; }
    bool isCancelled() const { return kind == Kind::cancelled; }

    // The owner's sentence; empty for `cancelled`, which is never shown.
    QString message() const;

    bool operator==(const DeskPortfolioClientError&) const = default;
};

} // namespace pelorin
