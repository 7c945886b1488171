#pragma once

// The earlier gateway service of the user, the fixed service: the systemd user unit
// com.tessary.vantrad.service, defined by ~/.config/systemd/user/com.tessary.vantrad.service.
// The transfer switches it off before the companion-run gateway takes its state directory over,
// and on again for a restore. This is the whole of that control: the unit's enablement and live
// state read and changed through the user's systemctl (FixedServiceRunner), and a fingerprint of
// the unit file, which is never written. Every operation blocks the calling thread.

#include "base/Expected.h"
#include "companion/agent/FixedServiceRunner.h"
#include "companion/agent/LocalGatewayState.h"
#include "companion/agent/RecordInteger.h"
#include "companion/protocol/WireCodec.h"
#include "companion/protocol/WireEnumeration.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace pelorin {

struct LocalGatewayFixedService {
    static constexpr std::string_view label = "com.tessary.vantrad";
    static constexpr std::string_view unitName = "com.tessary.vantrad.service";
    // Where the unit file lies below the home directory.
    static constexpr std::array<std::string_view, 3> unitFolders = {".config", "systemd", "user"};
    // The largest unit file read; one byte more is refused.
    static constexpr std::int64_t unitFileLimit = 65536;

    using CommandResult = FixedServiceRunner::Outcome;

    // Whether the unit starts with the user's next session; transfer receipts store it by name.
    enum class OverrideState { enabled, disabled, unknown };

    // The unit's live state in the user's manager.
    struct Observation {
        enum class Kind {
            loaded,  // running, or on its way up or down
            notLoaded,  // no such unit, or not running
            unknown,
        };
        Kind kind = Kind::unknown;
        std::optional<std::int32_t> pid;  // with loaded only, when the manager names a main process

        static Observation loaded(std::optional<std::int32_t> pid) { return {Kind::loaded, pid}; }
        static Observation notLoaded() { return {Kind::notLoaded, std::nullopt}; }
        static Observation unknown() { return {Kind::unknown, std::nullopt}; }
        bool operator==(const Observation&) const = default;
    };

    // The fingerprint of the unit file, as a transfer intent records it.
    struct PlistObservation {
        std::string digest;  // SHA-256 of the bytes, 64 lower-case hexadecimal digits
        std::int64_t size = 0;
        std::string device;  // decimal text
        std::string inode;  // decimal text
        std::uint32_t owner = 0;
        std::uint32_t mode = 0;  // the whole mode word, file type included

        bool operator==(const PlistObservation&) const = default;
        static auto fields()
        {
            using P = PlistObservation;
            return std::tuple{
                wire::required("digest", &P::digest),
                wire::required("size", &P::size),
                wire::required("device", &P::device),
                wire::required("inode", &P::inode),
                wire::required("owner", &P::owner, RecordInteger<std::uint32_t>{}),
                wire::required("mode", &P::mode, RecordInteger<std::uint32_t>{}),
            };
        }
    };

    struct Failure {
        enum class Kind {
            commandFailed,  // systemctl ended with `status`
            unsafeStorage,  // a folder or the unit file is not one only the user controls
            unavailable,  // systemctl could not be run, or the unit file not read
            changed,  // the unit file changed while it was read
            invalidPlist,  // the unit file names no absolute program to start
            timedOut,  // systemctl did not end in time
        };
        Kind kind = Kind::unavailable;
        std::int32_t status = 0;  // with commandFailed only

        static Failure commandFailed(std::int32_t status) { return {Kind::commandFailed, status}; }
        static Failure of(Kind kind) { return {kind, 0}; }
        bool operator==(const Failure&) const = default;
    };
    template <class T>
    using Result = Expected<T, Failure>;

    LocalGatewayState state;
    std::shared_ptr<FixedServiceRunner> runner;

    // The user's own systemctl.
    explicit LocalGatewayFixedService(LocalGatewayState state);
    LocalGatewayFixedService(LocalGatewayState state, std::shared_ptr<FixedServiceRunner> runner);

    // is-enabled, read whatever its exit code: only "enabled" and "disabled" say something.
    Result<OverrideState> overrideState() const;
    // disable and enable, without --now; then a fresh overrideState().
    Result<OverrideState> disable() const;
    Result<OverrideState> enable() const;
    // show of LoadState, ActiveState and MainPID.
    Result<Observation> observeService() const;
    // start, then a fresh observeService().
    Result<Observation> bootstrap() const;
    // The unit file without following links, through folders of the user that nobody else may
    // write to; nothing when it or one of its folders does not exist.
    Result<std::optional<PlistObservation>> observePlist() const;

private:
    Result<CommandResult> run(std::string_view verb) const;
    // run() that also fails as timedOut, or as commandFailed for a non-zero exit.
    Result<CommandResult> runToSuccess(std::string_view verb) const;
    Result<OverrideState> change(std::string_view verb) const;
};

constexpr auto wireCases(LocalGatewayFixedService::OverrideState)
{
    using S = LocalGatewayFixedService::OverrideState;
    return std::to_array<WireCase<S>>({{S::enabled, "enabled"}, {S::disabled, "disabled"}, {S::unknown, "unknown"}});
}

} // namespace pelorin
