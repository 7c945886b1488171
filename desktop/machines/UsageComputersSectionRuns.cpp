/*
 * Carries an SSH check or a measurement of one computer from the button press to the sentence that
 * reports its outcome. `verify` and `measure` share one coroutine, `run`, which differs by the
 * kind of check in its guards, its busy mark, its request identifiers and its wording. It checks
 * the preconditions, marks the row busy, sends the request, records the outcome and, after a
 * success, waits for a new reading before it clears the mark. The sections can disappear during
 * either wait, so their state is fetched again after each one.
 */
#include "desktop/machines/UsageComputersSectionRuns.h"

#include "client/core/async/TaskScope.h"
#include "desktop/connection/ComputeHostText.h"
#include "desktop/machines/AddComputerAPI.h"
#include "desktop/machines/ComputeHostRun.h"

namespace pelorin {

namespace UsageComputersSectionRuns {

namespace {

// Which run a row started: its busy mark and its kept identifiers.
std::optional<QString>& busyOf(DashboardMachineSectionsState& state, ComputeHostCheck check)
{
    // Each kind has its own mark and, below, its own identifiers, so a retry of one never reuses
    // the request of the other.
    return check == ComputeHostCheck::verify ? state.verifyingComputer : state.measuringComputer;
}

ComputeHostRequests& requestsOf(DashboardMachineSectionsState& state, ComputeHostCheck check)
{
    return check == ComputeHostCheck::verify ? state.verificationRequests : state.measurementRequests;
}

void changed(const UsageComputerRunSections& sections)
{
    if (sections.changed)
        sections.changed();
}

// The parameters are taken by value because the coroutine outlives the call that started it;
// references could dangle after the first wait.
QCoro::Task<> run(UsageComputerRunSections sections, ComputeHost host, ComputeHostCheck check)
{
    const bool measuring = check == ComputeHostCheck::measure;
    DashboardMachineSectionsState* state = sections.state();
    // The guards up to the target check return silently, before anything in the state has changed,
    // so a refused start leaves an earlier message in place.
    if (!state || state->verifyingComputer || (measuring && state->measuringComputer))
        co_return;
    if (sections.readingAccess() != QStringLiteral("owner"))
        co_return;
    if (measuring && host.platform != u"linux")
        co_return;
    std::optional<UsageComputerRunTarget> target = sections.target();
    if (!target || target->token.isEmpty())
        co_return;

    // There is no wait between the guards and this mark, so on the UI thread a second press cannot
    // slip in between them.
    busyOf(*state, check) = host.id;
    state->verificationMessage.reset();
    // Stored before anything leaves, so a retry after a lost reply is the same request.
    const QUuid requestId = requestsOf(*state, check).take(host.id);
    // Draws the busy mark and the cleared message before the request is waited for.
    changed(sections);

    AddComputerAPI api(target->host, target->token, target->transport);
    auto running = runComputeHostCheck(std::move(api), check, host.id, requestId, host.revision,
                                       target->isCurrent, {});
    std::optional<ComputeHost> confirmed = co_await std::move(running);

    // The pointer from before the wait may belong to sections that are gone; using it without
    // asking again could touch freed memory.
    state = sections.state();
    if (!state)
        co_return;
    // The identifier is not confirmed here, so the next try for this computer sends the same one.
    // The mark is cleared at once, as there is no new record to wait for.
    if (!confirmed) {
        state->verificationMessage = measuring ? measureFailed(host.label) : verifyFailed(host.label);
        busyOf(*state, check).reset();
        changed(sections);
        co_return;
    }
    requestsOf(*state, check).confirmed(host.id);
    // The wording takes the disposition from the record that came back, since `host` is the copy
    // from before the check.
    state->verificationMessage =
        measuring ? measured(host.label) : verified(host.label, confirmed->disposition.kind);
    changed(sections);

    // The rows stay disabled until they carry the record the gateway just wrote.
    if (sections.refresh) {
        auto reading = sections.refresh();
        co_await std::move(reading);
    }
    // The refresh was another wait, so the state is asked for once more before the mark is
    // cleared.
    state = sections.state();
    if (!state)
        co_return;
    busyOf(*state, check).reset();
    changed(sections);
}

} // namespace

// The disposition's label is put in lower case because it stands in the middle of the sentence.
QString verified(const QString& label, const QString& dispositionKind)
{
    return QStringLiteral("SSH identity checked for ") + label + QStringLiteral(". The computer remains ") +
           ComputeHostText::disposition(dispositionKind).text.toLower() + QStringLiteral("; Tailscale and capacity still need observation.");
}

QString verifyFailed(const QString& label)
{
    return QStringLiteral("SSH check could not be confirmed for ") + label +
           QStringLiteral(". Check the pinned host key, this computer\u2019s SSH alias and remote user, then retry. "
                          "The registry status has not been promoted.");
}

QString measured(const QString& label)
{
    return QStringLiteral("Linux system measurement recorded for ") + label + u'.';
}

QString measureFailed(const QString& label)
{
    return QStringLiteral("System measurement could not be confirmed for ") + label +
           QStringLiteral(". Check the SSH alias and Linux tools, then retry. Existing readings remain unchanged.");
}

QCoro::Task<> verify(UsageComputerRunSections sections, ComputeHost host)
{
    auto running = run(std::move(sections), std::move(host), ComputeHostCheck::verify);
    co_await std::move(running);
}

QCoro::Task<> measure(UsageComputerRunSections sections, ComputeHost host)
{
    auto running = run(std::move(sections), std::move(host), ComputeHostCheck::measure);
    co_await std::move(running);
}

// Hands nothing back to the caller; the outcome shows through the sections' state and their
// `changed` hook.
void startVerify(UsageComputerRunSections sections, ComputeHost host)
{
    spawn(&verify, std::move(sections), std::move(host));
}

void startMeasure(UsageComputerRunSections sections, ComputeHost host)
{
    spawn(&measure, std::move(sections), std::move(host));
}

} // namespace UsageComputersSectionRuns

} // namespace pelorin
