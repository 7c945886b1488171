#include "client/models/HostEndpoint.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

const QString incomplete = QStringLiteral("Enter a complete computer address, including https:// and its port.");
const QString extras = QStringLiteral("Use only the computer address, without credentials, a path, query, or fragment.");
const QString insecure =
    QStringLiteral("Use an https:// address, or a Tailscale address (a 100.x IP address or a name ending in .ts.net).");

TEST(HostEndpointTest, ValidationMessage)
{
    struct Case {
        const char* address;
        std::optional<QString> message;
    };
    const std::vector<Case> cases = {
        // https to any host, with or without a port
        {"https://studio.example:8443", std::nullopt},
        {"https://studio.example", std::nullopt},
        {"https://192.168.1.5:8443", std::nullopt},
        {"HTTPS://Studio.Example:8443", std::nullopt},
        {"  https://studio.example:8443/ \n", std::nullopt},
        {"https://studio.example:8443///", std::nullopt},
        {"https://[2001:db8::1]:8443", std::nullopt},
        // http only to loopback and the tailnet
        {"http://localhost:3000", std::nullopt},
        {"http://127.0.0.1:8787", std::nullopt},
        {"http://[::1]:8787", std::nullopt},
        {"HTTP://LOCALHOST:3000", std::nullopt},
        {"http://100.64.0.1:8080", std::nullopt},
        {"http://100.127.255.255", std::nullopt},
        {"http://100.100.007.1", std::nullopt},
        {"http://studio.tail1234.ts.net:8787", std::nullopt},
        {"http://STUDIO.TAIL1234.TS.NET", std::nullopt},
        {"http://100.064.000.001", std::nullopt},
        {"http://100.128.0.1", insecure},
        {"http://100.64.1", insecure},
        {"http://0x64.64.0.1", insecure},
        {"http://1684013057", insecure},
        {"http://100.63.0.1", insecure},
        {"http://100.64.0", insecure},
        {"http://100.64.0.256", insecure},
        {"http://100.64.0.1.5", insecure},
        {"http://101.64.0.1", insecure},
        {"http://192.168.1.5:8080", insecure},
        {"http://localhost.example", insecure},
        {"http://studio.ts.network", insecure},
        {"ftp://studio.example", insecure},
        {"ws://localhost:3000", insecure},
        // only the address
        {"https://owner@studio.example", extras},
        {"https://owner:secret@studio.example", extras},
        {"https://:secret@studio.example", extras},
        {"https://@studio.example", extras},
        {"https://studio.example:8443?", extras},
        {"https://studio.example:8443?x=1", extras},
        {"https://studio.example:8443#", extras},
        {"https://studio.example:8443#top", extras},
        {"https://studio.example:8443/v1", extras},
        {"https://studio.example:8443/v1/", extras},
        // not an address
        {"", incomplete},
        {"   ", incomplete},
        {"localhost:3000", incomplete},
        {"studio.example", incomplete},
        {"https://", incomplete},
        {"https:///path", incomplete},
        {"https://studio example", incomplete},
        {"https://studio.example:port", incomplete},
        {"http://[::1", incomplete},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HostEndpoint::validationMessage(QString::fromUtf8(c.address)), c.message) << '"' << c.address << '"';
}

} // namespace
} // namespace pelorin
