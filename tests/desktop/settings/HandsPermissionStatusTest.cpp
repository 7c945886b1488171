// The screen-control permission model and its words, over a scripted gateway client.

#include "desktop/settings/HandsPermissionPresentation.h"
#include "desktop/settings/HandsPermissionStatusModel.h"

#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/client/core/async/ScriptedAnswers.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using namespace Qt::StringLiterals;
using Model = HandsPermissionStatusModel;
using Answer = Expected<HandsPermissionReport, HandsPermissionsFailure>;

// Plays the gateway for the model: each request goes to `answers`, where a test can queue an
// answer, hold one back or read which requests were sent.
class ScriptedHandsChecker : public HandsPermissionChecking {
public:
    // The lambda reads `report` when it is asked, so a later change to that member shows in later
    // answers. It captures `this`, so the object has to stay where it was created.
    ScriptedHandsChecker() { answers.standing = [this](const bool&) { return Answer(report); }; }

    QCoro::Task<Answer> handsPermissions(bool recheck, CancellationToken = {}) const override
    {
        // The recheck flag is what gets recorded as the request, so `answers.sent` lists one bool
        // per request. The cancellation token is ignored.
        return answers.take(recheck);
    }

    HandsPermissionReport report{true, true, true, std::nullopt, std::nullopt};
    // Mutable because the interface method is const, yet taking an answer changes the script.
    mutable test::ScriptedAnswers<Answer, bool> answers;
};

// The first three values are the permission flags. The fourth is the tracker: false turns Input
// Monitoring off, while no value counts as on. The fifth says that screen control was restarted.
const HandsPermissionReport ready{true, true, true, true, std::nullopt};
const HandsPermissionReport someOff{true, false, false, std::nullopt, std::nullopt};
// Differs from `someOff` in the restart flag alone, which is enough to change the summary and
// withdraw the restart button.
const HandsPermissionReport someOffRestarted{true, false, false, std::nullopt, true};
const HandsPermissionReport trackerMissing{true, true, true, false, std::nullopt};
const HandsPermissionReport trackerAbsent{true, true, true, std::nullopt, std::nullopt};
const HandsPermissionReport readyRestarted{true, true, true, std::nullopt, true};

// These sentences are typed out rather than taken from the code under test, so a change of wording
// there fails here. This one and the next serve as the whole summary and also as the end of the
// spoken one.
const QString notReadyTail = u"Screen control can't use the ones that are off. It needs an X11 desktop session that "
                             u"offers them. Already on? Restart screen control so it takes effect."_s;
const QString restartedTail = u"Screen control restarted, and these are still off. Screen control needs an X11 "
                              u"desktop session that offers them. Then check again."_s;
// Expected for a 403, whether or not a restart was asked for.
const QString pairedDevice = u"Pelorin Desk is connected to this computer as a paired device, not as its owner, so "
                             u"it can't check screen control. Connect with this computer's own connection, then check "
                             u"again."_s;
// Expected when a restart was asked for and refused. The same refusal of a plain check gives the
// next sentence instead.
const QString noRestart = u"Screen control didn't restart. If someone is controlling this computer from another "
                          u"device, or it restarted in the last 30 seconds, wait a moment and try again."_s;
const QString couldNotCheck =
    u"Couldn't check screen control on this computer. Make sure it's connected, then check again."_s;

class HandsPermissionStatusTest : public testing::Test {
protected:
    // The lambda looks at `connected` and `checker` when it is called, so a test can disconnect
    // after the model exists. Both are declared after the model, so the lambda must not run while
    // the model is being constructed.
    Model model{[this]() -> std::shared_ptr<HandsPermissionChecking> { return connected ? checker : nullptr; }};
    std::shared_ptr<ScriptedHandsChecker> checker = std::make_shared<ScriptedHandsChecker>();
    bool connected = true;

    void checkWith(bool restart, std::optional<Answer> answer = std::nullopt)
    {
        // The answer is queued before the check starts, because the check asks for it right away.
        // Without one nothing is queued, which suits a test where no request goes out.
        if (answer)
            checker->answers.answer(*answer);
        const auto done = test::started(model.check(restart));
        // The check has to finish without waiting on an event loop. A failed assertion here leaves
        // this helper but not the calling test.
        ASSERT_TRUE(done->done);
    }
};

TEST(HandsPermissionPresentationTest, RowsSummariesAndSpokenSummaries)
{
    // When something is off, the spoken text is the summary with the missing names in front:
    // `someOff` gives "Off: Accessibility, Input Monitoring." and then the tail. When ready, the
    // two texts are the same.
    const struct {
        const char* name;
        HandsPermissionReport report;
        std::vector<bool> on;
        bool ready;
        QString summary;
        QString spoken;
    } cases[] = {
        {"all on", ready, {true, true, true}, true, u"Screen control is ready."_s, u"Screen control is ready."_s},
        {"ready after a restart", readyRestarted, {true, true, true}, true, u"Screen control is ready."_s,
         u"Screen control is ready."_s},
        {"tracker absent counts as on", trackerAbsent, {true, true, true}, true, u"Screen control is ready."_s,
         u"Screen control is ready."_s},
        {"tracker missing turns input off", trackerMissing, {true, true, false}, false, notReadyTail,
         u"Off: Input Monitoring. "_s + notReadyTail},
        {"two off", someOff, {true, false, false}, false, notReadyTail,
         u"Off: Accessibility, Input Monitoring. "_s + notReadyTail},
        {"two off after a restart", someOffRestarted, {true, false, false}, false, restartedTail,
         u"Off: Accessibility, Input Monitoring. "_s + restartedTail},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rows = HandsPermissionPresentation::rows(c.report);
        // Must hold before the rows are read by index. Their number and order are fixed, whatever
        // the report says.
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[0].name, u"Screen Recording"_s);
        EXPECT_EQ(rows[1].name, u"Accessibility"_s);
        EXPECT_EQ(rows[2].name, u"Input Monitoring"_s);
        // The extra parentheses keep the commas inside the braces from being taken as separate
        // macro arguments.
        EXPECT_EQ((std::vector<bool>{rows[0].on, rows[1].on, rows[2].on}), c.on);
        EXPECT_EQ(HandsPermissionPresentation::ready(c.report), c.ready);
        EXPECT_EQ(HandsPermissionPresentation::summary(c.report), c.summary);
        EXPECT_EQ(HandsPermissionPresentation::spokenSummary(c.report), c.spoken);
    }
}

TEST_F(HandsPermissionStatusTest, ShowsRestartByState)
{
    // The button shows in two of these states: while a restart is running, and when something is
    // off in a report that doesn't follow a restart. `someOffRestarted` hides it, so the same
    // remedy isn't offered twice in a row.
    const struct {
        const char* name;
        // The bool says whether the check asks for a restart, and the answer is what the gateway
        // returns.
        std::optional<std::pair<bool, Answer>> check;  // none: idle
        // A held row is examined while its answer is still outstanding, so it tests the checking
        // state and not the result.
        bool held;
        bool shows;
    } cases[] = {
        {"idle", std::nullopt, false, false},
        {"plain check running", std::pair{false, Answer(someOff)}, true, false},
        {"restart running", std::pair{true, Answer(someOff)}, true, true},
        {"not ready", std::pair{false, Answer(someOff)}, false, true},
        {"not ready after a restart", std::pair{true, Answer(someOffRestarted)}, false, false},
        {"ready", std::pair{false, Answer(ready)}, false, false},
        {"ready with restarted", std::pair{true, Answer(readyRestarted)}, false, false},
        {"unavailable", std::pair{false, Answer(Unexpected{HandsPermissionsFailure(RavlinAPIError::http(500, {}))})},
         false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new checker and model for each row keep state and queued answers from carrying over.
        auto fresh = std::make_shared<ScriptedHandsChecker>();
        Model subject([fresh]() -> std::shared_ptr<HandsPermissionChecking> { return fresh; });
        std::shared_ptr<test::HeldAnswer<Answer>> held;
        if (c.check) {
            if (c.held)
                held = fresh->answers.hold();
            else
                fresh->answers.answer(c.check->second);
            test::started(subject.check(c.check->first));
        }
        EXPECT_EQ(subject.showsRestart(), c.shows);
        // Released after the assertion, so the waiting check can finish while the model and its
        // checker still exist.
        if (held)
            held->release(c.check->second);
    }
}

TEST_F(HandsPermissionStatusTest, FailureSentences)
{
    const auto refusal = HandsPermissionsFailure(HandsResponseError{u"busy"_s});
    const auto forbidden = HandsPermissionsFailure(RavlinAPIError::http(403, u"no"_s));
    // A 403 and a refusal differ in what the restart flag does: the 403 sentence ignores it, while
    // the refusal switches from `couldNotCheck` to `noRestart`. A 500 stays with `couldNotCheck`
    // even during a restart, so asking for a restart is not enough to blame it.
    const struct {
        const char* name;
        HandsPermissionsFailure error;
        bool restarting;
        QString sentence;
    } cases[] = {
        {"403 while restarting", forbidden, true, pairedDevice},
        {"403 on a plain check", forbidden, false, pairedDevice},
        {"refusal while restarting", refusal, true, noRestart},
        {"refusal on a plain check", refusal, false, couldNotCheck},
        {"500 while restarting", HandsPermissionsFailure(RavlinAPIError::http(500, {})), true, couldNotCheck},
        {"the sample computer", HandsPermissionsFailure(RavlinAPIError::demoReadOnly()), true, couldNotCheck},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Model::failure(c.error, c.restarting), c.sentence);
    }
}

TEST_F(HandsPermissionStatusTest, DeliverySequences)
{
    using D = std::optional<Model::Delivery>;
    const D nothing;
    const D focus = Model::Delivery{Model::FocusStatus{}};
    const auto say = [](QString text) { return D(Model::Delivery{Model::Announce{std::move(text)}}); };
    const QString spokenOff = HandsPermissionPresentation::spokenSummary(someOff);
    const QString spokenReady = HandsPermissionPresentation::spokenSummary(ready);

    // Steps that run a check need `answer`, and `expected` is compared in `take` steps alone.
    struct Step {
        enum Kind { press, pressRestart, automatic, take, focusNext } kind;
        std::optional<HandsPermissionReport> answer;
        D expected;
    };
    // The first sequence shows that a press is announced even when nothing changed, and that a
    // delivery can be taken once. The second shows that automatic checks speak up on a change:
    // someOff, someOff, ready gives two announcements. The last two show focus taking the place of
    // the announcement, and being used up by one take.
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"Check permissions twice announces twice",
         {{Step::press, someOff, {}}, {Step::take, {}, say(spokenOff)}, {Step::take, {}, nothing},
          {Step::press, someOff, {}}, {Step::take, {}, say(spokenOff)}}},
        {"an unchanged automatic check is not announced again",
         {{Step::automatic, someOff, {}}, {Step::take, {}, say(spokenOff)}, {Step::automatic, someOff, {}},
          {Step::take, {}, nothing}, {Step::automatic, ready, {}}, {Step::take, {}, say(spokenReady)}}},
        {"a restart moves focus, the next change is announced",
         {{Step::pressRestart, someOff, {}}, {Step::take, {}, focus}, {Step::automatic, ready, {}},
          {Step::take, {}, say(spokenReady)}}},
        {"focus after returning from elsewhere, even when unchanged",
         {{Step::automatic, someOff, {}}, {Step::take, {}, say(spokenOff)}, {Step::focusNext, {}, {}},
          {Step::automatic, someOff, {}}, {Step::take, {}, focus}, {Step::take, {}, nothing}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto fresh = std::make_shared<ScriptedHandsChecker>();
        Model subject([fresh]() -> std::shared_ptr<HandsPermissionChecking> { return fresh; });
        int index = 0;
        for (const Step& step : c.steps) {
            // Adds the step's position, counted from 0, to a failure message, since a sequence has
            // several `take` steps.
            SCOPED_TRACE(index++);
            switch (step.kind) {
            case Step::press:
            case Step::pressRestart:
                // Assigned on both kinds of press, so a plain press also clears a focus wish left
                // from before. Both flags are set before the check runs, so its outcome can be
                // delivered accordingly.
                subject.setFocusAfterCheck(step.kind == Step::pressRestart);
                subject.setRequested(true);
                // A press is an automatic check with the two flags set beforehand.
                [[fallthrough]];
            case Step::automatic:
                fresh->answers.answer(Answer(*step.answer));
                test::started(subject.check(step.kind == Step::pressRestart));
                break;
            case Step::focusNext:
                // Sets the same flags as a restart press but runs no check; the following
                // automatic step brings the outcome that uses them.
                subject.setFocusAfterCheck(true);
                subject.setRequested(true);
                break;
            case Step::take:
                EXPECT_EQ(subject.takeDelivery(), step.expected);
                break;
            }
        }
    }
}

TEST_F(HandsPermissionStatusTest, WhileCheckingNothingIsDeliveredAndTheRequestWaitsForTheOutcome)
{
    // This first round gets `someOff` announced, so the same report in the second round counts as
    // unchanged and can be announced just because of the press.
    model.setRequested(true);
    checkWith(false, Answer(someOff));
    EXPECT_EQ(model.takeDelivery(), Model::Delivery{Model::Announce{HandsPermissionPresentation::spokenSummary(someOff)}});

    model.setRequested(true);
    const auto held = checker->answers.hold();
    const auto running = test::started(model.check(false));
    EXPECT_EQ(model.state(), Model::State(Model::Checking{false}));
    // Taking during a check gives nothing and must not use up the request either, as the next line
    // confirms.
    EXPECT_EQ(model.takeDelivery(), std::nullopt);
    EXPECT_TRUE(model.requested()) << "the press still waits for its outcome";
    held->release(Answer(someOff));
    ASSERT_TRUE(running->done);
    EXPECT_EQ(model.takeDelivery(), Model::Delivery{Model::Announce{HandsPermissionPresentation::spokenSummary(someOff)}})
        << "an unchanged outcome is announced because it was asked for";
}

TEST_F(HandsPermissionStatusTest, TwoOverlappingChecksSendOneRequest)
{
    // Holding the answer keeps the first check open, so the second one really overlaps it.
    const auto held = checker->answers.hold();
    const auto first = test::started(model.check(true));
    const auto second = test::started(model.check(false));
    EXPECT_TRUE(second->done) << "the second check returns at once";
    // The second check asked for no restart, yet the state keeps the flag of the first, so a late
    // plain check can't hide that a restart is running.
    EXPECT_EQ(model.state(), Model::State(Model::Checking{true}));
    held->release(Answer(ready));
    ASSERT_TRUE(first->done);
    // One entry, and it is true: the restart flag of the first check went out as the recheck flag,
    // and the second check sent nothing.
    EXPECT_EQ(checker->answers.sent, std::vector<bool>{true});
    EXPECT_EQ(model.state(), Model::State(ready));
}

TEST_F(HandsPermissionStatusTest, WithoutThisComputersClientNothingIsSent)
{
    // From here on the model's lambda returns a null client.
    connected = false;
    model.setRequested(true);
    // No answer is queued, and the check still has to finish at once, which shows that it doesn't
    // wait for a gateway.
    checkWith(true);
    EXPECT_EQ(model.state(), Model::State(Model::Unavailable{Model::notConnectedMessage()}));
    EXPECT_EQ(Model::notConnectedMessage(), u"Connect Pelorin Desk to this computer first, then check again."_s);
    EXPECT_TRUE(checker->answers.sent.empty());
    // Holds although the check asked for a restart: without a client the button would have nothing
    // to act on.
    EXPECT_FALSE(model.showsRestart());
    // The missing connection is an outcome like a report, so the press is answered with its
    // message.
    EXPECT_EQ(model.takeDelivery(), Model::Delivery{Model::Announce{Model::notConnectedMessage()}});
}

} // namespace
} // namespace pelorin
