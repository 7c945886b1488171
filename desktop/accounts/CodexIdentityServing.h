#pragma once

#include "base/Expected.h"
#include "client/core/Codec.h"
#include "client/models/DeviceAccessRecords.h"
#include "client/models/DriverRuntimeRecords.h"
#include "client/models/RuntimeStatus.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace pelorin {

// Whether a Codex account's subscription is verified for scheduling on a computer, and the
// revision of that binding.
struct CodexIdentityStatus {
    bool enrolled = false;
    std::optional<QString> revision;

    bool operator==(const CodexIdentityStatus&) const = default;
    static auto fields()
    {
        return std::tuple{field::required("enrolled", &CodexIdentityStatus::enrolled),
                          field::optional("revision", &CodexIdentityStatus::revision)};
    }
};

// The reply to an enrolment. `replaced` is passed on as received; nothing interprets it.
struct CodexIdentityEnrollment {
    QString accountId;
    QString revision;
    bool replaced = false;

    bool operator==(const CodexIdentityEnrollment&) const = default;
    static auto fields()
    {
        return std::tuple{field::required("accountId", &CodexIdentityEnrollment::accountId),
                          field::required("revision", &CodexIdentityEnrollment::revision),
                          field::required("replaced", &CodexIdentityEnrollment::replaced)};
    }
};

// Why an identity call failed. None carries text: the store words each one.
enum class CodexIdentityFailure {
    unavailable,      // nothing sent (sample computer, no token, unusable address or account id), 404, other status
    forbidden,        // 401, 403
    conflict,         // 409: the binding moved on from the expected revision
    refreshRequired,  // 409 "identity_refresh_required"
    disconnected,     // 409 "identity_daemon_disconnected"
    transport,        // no trustworthy reply: the outcome of a change is unknown
};

template <class T>
using CodexIdentityResult = QCoro::Task<Expected<T, CodexIdentityFailure>>;

// The Codex identity client of one computer: the binding of each account, and the three reads
// that prove the desk talks to that computer as its owner through a working automation driver.
// Every call runs on the UI thread, sends one request and never retries.
class CodexIdentityServing {
public:
    virtual ~CodexIdentityServing() = default;

    // GET driver/codex-identity/<account>.
    virtual CodexIdentityResult<CodexIdentityStatus> identity(QString accountID) = 0;
    // POST the same path; {"expectedRevision": …}, or {} without a revision.
    virtual CodexIdentityResult<CodexIdentityEnrollment> enroll(QString accountID,
                                                                std::optional<QString> expectedRevision) = 0;
    // DELETE the same path with {"expectedRevision": …}; the reply is never enrolled.
    virtual CodexIdentityResult<CodexIdentityStatus> clear(QString accountID, QString expectedRevision) = 0;
    // GET devices/self.
    virtual CodexIdentityResult<DeviceAccessReceipt> deviceAccess() = 0;
    // GET runtime/status.
    virtual CodexIdentityResult<RuntimeStatus> runtimeStatus() = 0;
    // GET driver/runtime/options.
    virtual CodexIdentityResult<DriverRuntimeOptions> runtimeOptions() = 0;
};

} // namespace pelorin
