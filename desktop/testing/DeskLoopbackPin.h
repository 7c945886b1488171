#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

#include <vector>

namespace pelorin {

class MacGatewayTransportHub;

// Test tooling, read by test builds only: the gateway double is a computer on this machine, which
// the desk trusts only once the companion has verified it. A test names the double's origin and
// the file of its pinned certificate in PELORIN_TEST_LOOPBACK_PIN ("<origin> <file>", one line for
// each listener of the double it pairs with); every computer at exactly such an origin (a saved
// one, the computer of a pairing under way, one being connected by address and token) is then
// pinned to that certificate in the hub, as a verified local connection would be. Nothing else is
// trusted.
class DeskLoopbackPin {
public:
    static constexpr const char* variable = "PELORIN_TEST_LOOPBACK_PIN";
    static constexpr qint64 maximumCertificateSize = 65536;

    struct Pin {
        QString origin;  // "https://<loopback address>:<port>"
        QByteArray certificate;  // the leaf's DER
    };

    // Whether this build reads the setting at all.
    static bool compiledIn();
    // None in a build without it, without the variable, or unless each line names an https origin
    // on a loopback address with a port and nothing else, and a regular file (not a link) of at
    // most 64 KiB.
    static std::vector<Pin> fromEnvironment(const QProcessEnvironment& environment);

    // Trusts each pin's origin in the hub for the hub's life. The hub pins a computer at such an
    // origin at its first request; the certificates are parsed meanwhile on a worker thread, so
    // that fifty computers' first requests do not parse fifty of them in one turn.
    static void trust(const std::vector<Pin>& pins, MacGatewayTransportHub& hub);
};

} // namespace pelorin
