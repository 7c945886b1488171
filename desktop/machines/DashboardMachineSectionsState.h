#pragma once

#include "client/models/ComputeHost.h"
#include "desktop/machines/ComputeHostRun.h"

#include <QString>

#include <optional>

namespace pelorin {

// What the machine sections share while they are on screen: the add/edit computer sheet, the
// checks started from the computer rows and the disclosure of the other computers. Lost with the
// sections.
struct DashboardMachineSectionsState {
    // The sheet is open.
    bool addingComputer = false;
    // The registered computer the sheet edits; none to register a new one.
    std::optional<ComputeHost> editingComputer;
    // Registry ids of the computers whose SSH identity check or measurement runs.
    std::optional<QString> verifyingComputer;
    std::optional<QString> measuringComputer;
    // The outcome of the last check or measurement started from a row.
    std::optional<QString> verificationMessage;
    // The request identifier kept per computer until its check or measurement is confirmed.
    ComputeHostRequests verificationRequests;
    ComputeHostRequests measurementRequests;
    bool advancedComputersExpanded = false;

    // Another computer or connection is read now: the sheet closes and what was kept for the
    // previous one is forgotten. Runs under way and the disclosure keep their state.
    void bindingChanged()
    {
        addingComputer = false;
        editingComputer.reset();
        verificationMessage.reset();
        verificationRequests.clear();
        measurementRequests.clear();
    }
};

} // namespace pelorin
