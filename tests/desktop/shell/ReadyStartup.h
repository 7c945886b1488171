#pragma once

#include "desktop/shell/DeskStartup.h"
#include "tests/desktop/shell/FakeShellCoordinator.h"

namespace pelorin::test {

// A start-up that is ready once the test hands it a coordinator, and preparing until then.
class ReadyStartup : public DeskStartup {
public:
    FakeShellCoordinator* coordinator_ = nullptr;
    DesktopStartupState state() const override
    {
        return coordinator_ ? DesktopStartupState::ready() : DesktopStartupState::preparing();
    }
    DeskShellCoordinator* coordinator() const override { return coordinator_; }
    QCoro::Task<> prepareWorkspace() override { co_return; }
    QString stateFolder() const override { return {}; }
};

} // namespace pelorin::test
