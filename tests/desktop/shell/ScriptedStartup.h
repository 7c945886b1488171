#pragma once

#include "client/core/async/VirtualClock.h"
#include "desktop/shell/DeskStartup.h"
#include "tests/desktop/shell/FakeShellCoordinator.h"

#include <QPointer>

#include <deque>
#include <memory>

namespace pelorin::test {

// A start-up whose runs take one virtual second and end as the test scripted them: each entry of
// `outcomes` is one run, none meaning success; runs beyond the script succeed.
class ScriptedStartup : public DeskStartup {
public:
    explicit ScriptedStartup(VirtualClock& clock) : clock_(clock) {}

    std::deque<std::optional<DesktopStartupIssue>> outcomes;
    int runs = 0;
    // Set up the coordinator a run makes, before it is published.
    std::function<void(FakeShellCoordinator&)> prepareCoordinator;

    DesktopStartupState state() const override { return state_; }
    DeskShellCoordinator* coordinator() const override { return coordinator_.get(); }
    FakeShellCoordinator* fake() const { return coordinator_.get(); }
    QString stateFolder() const override { return QStringLiteral("/state/VantraDesktop"); }

    QCoro::Task<> prepareWorkspace() override
    {
        ++runs;
        state_ = DesktopStartupState::preparing();
        emit changed();
        const QPointer self(this);
        const CancellationToken never;
        const Slept slept = co_await clock_.wall().sleepFor(std::chrono::seconds(1), never);
        static_cast<void>(slept);
        if (!self)
            co_return;
        std::optional<DesktopStartupIssue> issue;
        if (!outcomes.empty()) {
            issue = outcomes.front();
            outcomes.pop_front();
        }
        if (issue) {
            coordinator_.reset();
            state_ = DesktopStartupState::blocked(*issue);
        } else {
            coordinator_ = std::make_unique<FakeShellCoordinator>();
            if (prepareCoordinator)
                prepareCoordinator(*coordinator_);
            state_ = DesktopStartupState::ready();
        }
        emit changed();
    }

private:
    VirtualClock& clock_;
    DesktopStartupState state_;
    std::unique_ptr<FakeShellCoordinator> coordinator_;
};

} // namespace pelorin::test
