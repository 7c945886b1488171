#pragma once

#include "base/Expected.h"
#include "client/core/Codec.h"
#include "client/core/async/Cancellation.h"
#include "client/models/CodexAccounts.h"
#include "client/models/DashboardCapacityResponse.h"
#include "client/models/DashboardOverview.h"
#include "client/models/DeviceAccessRecords.h"
#include "client/models/ManagedLaunchOptions.h"
#include "client/models/ProviderCatalog.h"
#include "client/models/UnfinishedWork.h"
#include "client/models/WorkBoard.h"
#include "client/models/WorkTaskActions.h"
#include "client/networking/TransportError.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <variant>
#include <vector>

namespace pelorin {

// Why a dashboard read gave nothing. The client itself gives `unavailable` and `notFound`; the
// dashboard store adds the other three.
enum class DashboardReadError {
    unavailable,      // the computer cannot be asked, or its reply is not an acceptable answer
    identityChanged,  // a reply named another computer than the pinned one
    invalidResponse,  // a decoded reply broke the store's acceptance rules
    timedOut,         // the store's deadline passed
    notFound,         // the computer has no such route (404)
};

// A task change the computer refused with a 4xx other than 404, with the code and sentence of its
// refusal when the body was small and readable. An identifier that cannot be sent as one path
// segment is refused the same way, as a 400 without code or sentence, and nothing is sent.
struct DashboardActionRefused {
    int status = 0;
    std::optional<QString> code;
    std::optional<QString> message;

    bool operator==(const DashboardActionRefused&) const = default;
};

// Every way one dashboard call can fail: the errors above, a transport failure as it came
// (cancellation included), or a 200 whose body is not the expected record.
using DashboardFailure = std::variant<DashboardReadError, DashboardActionRefused, TransportError, DecodeError>;

template <class T>
using DashboardResult = QCoro::Task<Expected<T, DashboardFailure>>;

// The six reads of one dashboard reading of a computer. Main thread; calls may run side by side.
class DashboardServing {
public:
    virtual ~DashboardServing() = default;

    virtual DashboardResult<DeviceAccessReceipt> access(CancellationToken cancel = {}) const = 0;
    virtual DashboardResult<DashboardOverview> overview(CancellationToken cancel = {}) const = 0;
    virtual DashboardResult<DashboardCapacityResponse> capacity(CancellationToken cancel = {}) const = 0;
    virtual DashboardResult<ProviderCatalogResponse> providers(CancellationToken cancel = {}) const = 0;
    virtual DashboardResult<CodexAccountsResponse> codex(CancellationToken cancel = {}) const = 0;
    virtual DashboardResult<ManagedLaunchOptions> zorevu(CancellationToken cancel = {}) const = 0;
};

// The work board of a computer: its two reads and the owner's four task changes. Every change
// carries the caller's request identifier, so a repeat after a lost answer is recorded once. A
// change is sent once and never repeated by the client.
class ActiveWorkServing {
public:
    virtual ~ActiveWorkServing() = default;

    virtual DashboardResult<WorkBoard> board(CancellationToken cancel = {}) const = 0;
    virtual DashboardResult<WorkUnfinished> unfinished(CancellationToken cancel = {}) const = 0;
    virtual DashboardResult<WorkTaskActionResult> done(QString projectId, QString taskId, std::vector<QString> evidence,
                                                       QString requestId, CancellationToken cancel = {}) const = 0;
    virtual DashboardResult<WorkTaskActionResult> drop(QString projectId, QString taskId, QString reason,
                                                       QString requestId, CancellationToken cancel = {}) const = 0;
    virtual DashboardResult<WorkTaskActionResult> reopen(QString projectId, QString taskId, QString requestId,
                                                         CancellationToken cancel = {}) const = 0;
    virtual DashboardResult<RedispatchResult> redispatch(QString taskId, QString requestId,
                                                         CancellationToken cancel = {}) const = 0;
};

} // namespace pelorin
