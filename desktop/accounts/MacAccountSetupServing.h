#pragma once

#include "base/Expected.h"
#include "client/models/AccountSetupOverview.h"
#include "client/models/AccountSetupReceipt.h"
#include "desktop/accounts/MacAccountSetupRecords.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace pelorin {

template <class T>
using MacAccountSetupResult = QCoro::Task<Expected<T, MacAccountSetupFailure>>;

// What the account-setup store reaches one computer's gateway through; narrow, so that a test can
// stand in for the computer. Each call sends at most one request and never retries; calls may run
// side by side. Nothing here checks what a reply is about: that is the store's task.
class MacAccountSetupServing {
public:
    virtual ~MacAccountSetupServing() = default;

    // GET account-setup.
    virtual MacAccountSetupResult<AccountSetupOverview> overview() = 0;
    // GET account-setup/attempts/<operation>.
    virtual MacAccountSetupResult<AccountSetupReceiptResponse> receipt(QString operationId) = 0;
    // POST account-setup/attempts.
    virtual MacAccountSetupResult<AccountSetupBeginResponse> begin(MacAccountSetupBeginRequest request) = 0;
    // POST account-setup/attempts/<operation>/cancel.
    virtual MacAccountSetupResult<AccountSetupReceiptResponse> cancel(QString operationId,
                                                                      MacAccountSetupOperationIdentity identity) = 0;
    // POST account-setup/attempts/<operation>/reconcile.
    virtual MacAccountSetupResult<AccountSetupReceiptResponse> reconcile(QString operationId,
                                                                         MacAccountSetupOperationIdentity identity) = 0;
    // POST account-setup/attempts/<operation>/fence with {"hostId"}.
    virtual MacAccountSetupResult<MacAccountSetupFenceResult> fence(QString operationId, QString hostId) = 0;
    // POST account-setup/accounts/<account>/check, without a body.
    virtual MacAccountSetupResult<AccountSetupAccountResponse> check(QString accountId) = 0;
    // POST account-setup/accounts/<account>/disconnect.
    virtual MacAccountSetupResult<AccountSetupReceiptResponse> disconnect(QString accountId,
                                                                          MacAccountSetupDisconnectRequest request) = 0;
};

} // namespace pelorin
