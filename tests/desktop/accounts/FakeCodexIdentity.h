#pragma once

#include "desktop/accounts/CodexIdentityServing.h"
#include "desktop/accounts/CodexIdentityStore.h"
#include "tests/client/core/async/ScriptedAnswers.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace pelorin::identity_test {

using test::HeldAnswer;

// One operation's script: what each call sent, then the queued answers in order (given at once or
// held), then the standing answer.
template <class Answer, class Sent>
class Script : public test::ScriptedAnswers<Answer, Sent> {
public:
    // What a waiting call gets when the test ends it.
    std::function<Answer()> abandoned;

    // Ends every call still waiting; a test that leaves calls held ends them so nothing leaks.
    void endWaiting() { test::ScriptedAnswers<Answer, Sent>::endWaiting(abandoned); }
};

template <class T>
using Reply = Expected<T, CodexIdentityFailure>;

template <class T>
Reply<T> failure(CodexIdentityFailure failure)
{
    return Unexpected{failure};
}

// One computer's identity endpoints as a test scripts them. Every call is counted with what it
// sent; sends() counts the changes that left the desk, so a change sent twice is seen.
class FakeCodexIdentity : public CodexIdentityServing {
public:
    struct None {
        bool operator==(const None&) const = default;
    };
    struct Change {
        QString accountID;
        std::optional<QString> expectedRevision;
        bool operator==(const Change&) const = default;
    };

    template <class T, class Sent>
    using IdentityScript = Script<Reply<T>, Sent>;

    IdentityScript<CodexIdentityStatus, QString> identities;
    IdentityScript<CodexIdentityEnrollment, Change> enrollments;
    IdentityScript<CodexIdentityStatus, Change> clears;
    IdentityScript<DeviceAccessReceipt, None> receipts;
    IdentityScript<RuntimeStatus, None> statuses;
    IdentityScript<DriverRuntimeOptions, None> options;

    FakeCodexIdentity()
    {
        unanswered(identities);
        unanswered(enrollments);
        unanswered(clears);
        unanswered(receipts);
        unanswered(statuses);
        unanswered(options);
    }

    int sends() const { return enrollments.calls() + clears.calls(); }
    int reads() const
    {
        return identities.calls() + receipts.calls() + statuses.calls() + options.calls();
    }

    // A waiting call ends as a lost exchange.
    void endWaiting()
    {
        identities.endWaiting();
        enrollments.endWaiting();
        clears.endWaiting();
        receipts.endWaiting();
        statuses.endWaiting();
        options.endWaiting();
    }

    CodexIdentityResult<CodexIdentityStatus> identity(QString accountID) override
    {
        auto* script = &identities;
        auto answer = co_await script->take(accountID);
        co_return answer;
    }
    CodexIdentityResult<CodexIdentityEnrollment> enroll(QString accountID,
                                                        std::optional<QString> expectedRevision) override
    {
        auto* script = &enrollments;
        const Change change{accountID, expectedRevision};
        auto answer = co_await script->take(change);
        co_return answer;
    }
    CodexIdentityResult<CodexIdentityStatus> clear(QString accountID, QString expectedRevision) override
    {
        auto* script = &clears;
        const Change change{accountID, expectedRevision};
        auto answer = co_await script->take(change);
        co_return answer;
    }
    CodexIdentityResult<DeviceAccessReceipt> deviceAccess() override
    {
        auto* script = &receipts;
        const None nothing;
        auto answer = co_await script->take(nothing);
        co_return answer;
    }
    CodexIdentityResult<RuntimeStatus> runtimeStatus() override
    {
        auto* script = &statuses;
        const None nothing;
        auto answer = co_await script->take(nothing);
        co_return answer;
    }
    CodexIdentityResult<DriverRuntimeOptions> runtimeOptions() override
    {
        auto* script = &options;
        const None nothing;
        auto answer = co_await script->take(nothing);
        co_return answer;
    }

private:
    template <class T, class Sent>
    static void unanswered(IdentityScript<T, Sent>& script)
    {
        script.standing = [](const Sent&) { return failure<T>(CodexIdentityFailure::unavailable); };
        script.abandoned = [] { return failure<T>(CodexIdentityFailure::transport); };
    }
};

// The accounts screen's account refresh as a test scripts it: each call is recorded, then
// answered from the queue (at once or held) or with `standing`.
class FakeAccountRefresh {
public:
    struct Call {
        DriverAccountCapability account;
        RuntimeIdentity launcher;
    };

    Script<bool, Call> script;

    FakeAccountRefresh()
    {
        script.standing = [this](const Call&) { return standing; };
        script.abandoned = [] { return false; };
    }

    bool standing = true;

    // The function handed to bind(). It holds the fake weakly, so a store that outlives the test's
    // fake gets false.
    static CodexIdentityStore::RefreshAccount function(const std::shared_ptr<FakeAccountRefresh>& fake)
    {
        return [weak = std::weak_ptr<FakeAccountRefresh>(fake)](DriverAccountCapability account,
                                                                RuntimeIdentity launcher) {
            return refresh(weak.lock(), std::move(account), std::move(launcher));
        };
    }

private:
    static QCoro::Task<bool> refresh(std::shared_ptr<FakeAccountRefresh> fake, DriverAccountCapability account,
                                     RuntimeIdentity launcher)
    {
        if (!fake)
            co_return false;
        const Call call{std::move(account), std::move(launcher)};
        const bool refreshed = co_await fake->script.take(call);
        co_return refreshed;
    }
};

} // namespace pelorin::identity_test
