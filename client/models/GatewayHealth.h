#pragma once

#include "client/core/Codec.h"
#include "client/models/UrlCoder.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace pelorin {

// The build a gateway runs. Reading one never fails: any other text, and any value that is not a
// text, is `unknown`.
enum class GatewayProfile { studio, macos, windows, unknown };

constexpr auto enumCases(GatewayProfile)
{
    using P = GatewayProfile;
    return std::to_array<EnumCase<P>>(
        {{P::studio, "studio"}, {P::macos, "macos"}, {P::windows, "windows"}, {P::unknown, "unknown"}});
}

// A gateway's feature switches. The desk reads `webDeckURL`, `hands` and `handsReason`; the others
// are passed on as reported. A present member of the wrong type fails the record.
struct GatewayFeatures {
    GatewayProfile profile = GatewayProfile::unknown;
    bool tower = false;
    bool ravlinRegistry = false;
    bool ccs = false;
    bool sol = false;
    bool browserRelay = false;
    bool sessionStart = false;
    bool managedSessions = false;
    std::optional<bool> zorvan;
    std::optional<bool> devicePairing;
    bool push = false;
    std::optional<QUrl> webDeckURL;
    std::optional<bool> hands;  // absent counts as available
    std::optional<QString> handsReason;
    std::optional<bool> codexUnavailable;

    bool operator==(const GatewayFeatures&) const = default;
    static auto fields()
    {
        using F = GatewayFeatures;
        return std::tuple{field::required("profile", &F::profile, codec::neverFails<GatewayProfile>),
                          field::required("tower", &F::tower),
                          field::required("ravlinRegistry", &F::ravlinRegistry),
                          field::required("ccs", &F::ccs),
                          field::required("sol", &F::sol),
                          field::required("browserRelay", &F::browserRelay),
                          field::required("sessionStart", &F::sessionStart),
                          field::required("managedSessions", &F::managedSessions),
                          field::optional("zorvan", &F::zorvan),
                          field::optional("devicePairing", &F::devicePairing),
                          field::defaulted("push", &F::push, false),
                          field::optional("webDeckURL", &F::webDeckURL),
                          field::optional("hands", &F::hands),
                          field::optional("handsReason", &F::handsReason),
                          field::optional("codexUnavailable", &F::codexUnavailable)};
    }
};

// A computer's healthz answer. `ok` false is an answer, not a failure: the reader decides what it
// means. The descriptive texts are forgiving; a features record that is present must be valid.
struct GatewayHealth {
    bool ok = false;
    std::optional<QString> host;
    std::optional<QString> version;
    std::optional<QString> platform;
    GatewayProfile profile = GatewayProfile::unknown;
    GatewayFeatures features;  // all switches off when the answer carries none

    // The answer of the sample computer, which names itself after the computer asked.
    static GatewayHealth sample(const QString& hostName);

    bool operator==(const GatewayHealth&) const = default;
    static auto fields()
    {
        using H = GatewayHealth;
        return std::tuple{field::required("ok", &H::ok),
                          field::forgiving("host", &H::host),
                          field::forgiving("version", &H::version),
                          field::forgiving("platform", &H::platform),
                          field::defaulted("profile", &H::profile, GatewayProfile::unknown,
                                           codec::neverFails<GatewayProfile>),
                          field::defaulted("features", &H::features, GatewayFeatures{})};
    }
};

} // namespace pelorin
