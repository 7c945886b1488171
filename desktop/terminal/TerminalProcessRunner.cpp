#include "desktop/terminal/TerminalProcessRunner.h"

namespace pelorin {

QString TerminalProcessResult::outputText() const
{
    return QString::fromUtf8(standardOutput);
}

QString TerminalProcessResult::errorText() const
{
    return QString::fromUtf8(standardError);
}

QString TerminalProcessResult::errorTail() const
{
    const QString trimmed = errorText().trimmed();
    if (trimmed.size() <= 400)
        return trimmed;
    return QStringLiteral("…") + trimmed.right(400);
}

ThreadRunnerScheduler::ThreadRunnerScheduler() = default;
ThreadRunnerScheduler::~ThreadRunnerScheduler() = default;

std::shared_ptr<TerminalRunnerScheduled> ThreadRunnerScheduler::schedule(double, std::function<void()>)
{
    return nullptr;
}

FoundationProcessRunner::FoundationProcessRunner() : FoundationProcessRunner(Limits{}) {}

FoundationProcessRunner::FoundationProcessRunner(Limits limits)
    : FoundationProcessRunner(spawningFactory(), std::make_shared<ThreadRunnerScheduler>(), limits)
{
}

FoundationProcessRunner::FoundationProcessRunner(ProcessFactory processFactory,
                                                 std::shared_ptr<TerminalRunnerScheduling> scheduler, Limits limits,
                                                 std::optional<RaceHooks> raceHooks)
    : processFactory_(std::move(processFactory)), scheduler_(std::move(scheduler)), limits_(limits),
      raceHooks_(std::move(raceHooks))
{
}

FoundationProcessRunner::~FoundationProcessRunner() = default;

FoundationProcessRunner::ProcessFactory FoundationProcessRunner::spawningFactory()
{
    return [] { return std::unique_ptr<TerminalRunnerProcess>(); };
}

QCoro::Task<Expected<TerminalProcessResult, TerminalOwnershipError>> FoundationProcessRunner::run(
    QString, QStringList, std::optional<QString>, TerminalEnvironmentOverrides, CancellationToken)
{
    co_return Unexpected{TerminalOwnershipError::processFailed(-1, QStringLiteral("Not yet available."))};
}

} // namespace pelorin
