#pragma once

// What the owner authorization handler hands the installation's owner checks: the state
// directory, a reader of the gateway's documents over the private socket, the readiness of the
// agent's own launch when there is one, and the caller's admission check. `authorize` proves,
// with the very owner token it would hand out, that the gateway behind the socket grants that
// token owner access to the host the state directory names, and that neither the directory nor
// the token changed while it checked. The handler only builds this value and maps the outcome.

#include "base/Expected.h"
#include "companion/agent/LocalGatewayReadiness.h"
#include "companion/agent/LocalGatewayState.h"
#include "companion/protocol/CompanionOwnerConnection.h"
#include "companion/protocol/CompanionOwnerRequest.h"
#include "companion/protocol/WireCodec.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace pelorin {

struct LocalOwnerAuthorization {
    using Error = LocalGatewayReadiness::Error;
    template <class T>
    using Result = Expected<T, Error>;
    using Done = std::monostate;
    using StillAuthorized = std::function<bool()>;

    LocalGatewayState state;
    // A request path and the owner token in, the response body out.
    std::function<Result<std::string>(std::string_view path, std::string_view token)> read;
    // Present exactly when the journal held a live launch of this agent at capture.
    std::optional<LocalGatewayReadiness> readiness;
    // Fails once the caller may no longer go on.
    std::function<Result<Done>()> validateAdmission;

    // The owner checks against the gateway: the connection for the request, or why not.
    using Authorize = std::function<Result<CompanionOwnerConnection>(
        const LocalOwnerAuthorization& authorization, const CompanionOwnerRequest& request,
        const StillAuthorized& stillAuthorized)>;

    // The live owner checks, one request at a time and in order; nothing is written here but
    // the node-ready record the readiness keeps. Fits `Authorize`.
    static Result<CompanionOwnerConnection> authorize(const LocalOwnerAuthorization& authorization,
                                                      const CompanionOwnerRequest& request,
                                                      const StillAuthorized& stillAuthorized);

    // Larger answers are refused unread.
    static constexpr std::size_t answerLimit = 65536;

    // A member that must be present, of any type; only whether it is null is kept.
    template <class R>
    struct PresentNull {
        std::string_view key;
        bool R::*member;

        void decode(const wire::Json& object, R& record) const
        {
            const auto it = object.find(std::string(key));
            if (it == object.end())
                wire::fail(std::string(key) + " is missing");
            record.*member = it->is_null();
        }
        void encode(const R& record, wire::Json& object) const
        {
            object[std::string(key)] = record.*member ? wire::Json(nullptr) : wire::Json(false);
        }
    };

    // "devices/self": whom the gateway takes the token for.
    struct OwnerAccess {
        std::string hostId;
        std::string access;
        bool deviceIsNull = false;

        bool operator==(const OwnerAccess&) const = default;
        static auto fields()
        {
            using A = OwnerAccess;
            return std::tuple{wire::required("hostId", &A::hostId), wire::required("access", &A::access),
                              PresentNull<A>{"device", &A::deviceIsNull}};
        }
    };

    // "runtime/status": the gateway's runtime as it reports itself.
    struct RuntimeIdentity {
        struct Capabilities {
            bool durableOperations = false;
            bool eventReplay = false;

            bool operator==(const Capabilities&) const = default;
            static auto fields()
            {
                using C = Capabilities;
                return std::tuple{wire::required("durableOperations", &C::durableOperations),
                                  wire::required("eventReplay", &C::eventReplay)};
            }
        };

        std::string hostId;
        bool ready = false;
        std::int64_t protocolVersion = 0;
        Capabilities capabilities;

        bool operator==(const RuntimeIdentity&) const = default;
        static auto fields()
        {
            using I = RuntimeIdentity;
            return std::tuple{wire::required("hostId", &I::hostId), wire::required("ready", &I::ready),
                              wire::required("protocolVersion", &I::protocolVersion),
                              wire::required("capabilities", &I::capabilities)};
        }
    };

    // An answer body as one of the records above: nothing over answerLimit is parsed, and every
    // fault is "gatewayUnverified".
    template <class R>
    static Result<R> decode(std::string_view body);
};

} // namespace pelorin
