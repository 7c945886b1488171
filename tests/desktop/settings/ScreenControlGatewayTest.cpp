// The permission check and the keep-awake switch against the gateway double over real TLS, as
// this computer's own gateway.

#include "desktop/connection/RavlinScreenControl.h"
#include "desktop/settings/HandsPermissionPresentation.h"
#include "desktop/settings/HandsPermissionStatusModel.h"
#include "desktop/settings/KeepAwakeModel.h"

#include "tests/client/networking/GatewayDoubleFixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace pelorin::screen_control_gateway_test {

using namespace Qt::StringLiterals;

// The fixture joins a client to the base class's gateway double. Tests drive a model through that
// client, wait with finish(), then compare the model's state and the request log read by seen().
class ScreenControlGatewayTest : public test::LocalGatewayTest {
protected:
    // One object serves both models, as it can be returned as HandsPermissionChecking and as
    // KeepAwakeControlling. The tests capture the shared pointer in the lambda they give the
    // model, which keeps the client alive for as long as the model can ask for it.
    std::shared_ptr<RavlinScreenControl> client(const Host& host)
    {
        return std::make_shared<RavlinScreenControl>(api(host));
    }

    // The requests that reached this path, as "METHOD body".
    static QStringList seen(const QString& path)
    {
        // The url has to equal the path exactly. The space is added even when the body is empty,
        // so a GET without a body reads "GET " with a trailing space, and expected lists must
        // spell it that way.
        QStringList out;
        for (const QJsonValue& each : gateway->requests()) {
            const QJsonObject request = each.toObject();
            if (request.value("url").toString() == path)
                out.append(request.value("method").toString() + u" "_s + request.value("body").toString());
        }
        return out;
    }

    // Runs the task to its end by turning the event loop. A fatal assertion returns only from this
    // helper, so after a timeout the calling test goes on to its own expectations.
    template <class T>
    static void finish(QCoro::Task<T> task)
    {
        const auto outcome = test::started(std::move(task));
        ASSERT_TRUE(test::spinUntil([&] { return outcome->done; }));
    }
};

TEST_F(ScreenControlGatewayTest, PermissionChecksReadTheReportOrSayWhyNot)
{
    // Used after the table, not in it: accessibility is off and the helper has already restarted,
    // a pair that needs checks of its own.
    const QJsonObject offReport{{"screenRecording", true}, {"accessibility", false}, {"inputMonitoring", true},
                                {"restarted", true}};
    // A case without an answer leaves the double on its own report, which has nothing switched
    // off. The body column holds what the request must carry: "{}" for a plain check and the
    // recheck flag for a restart.
    const struct {
        const char* name;
        bool restart;
        std::optional<QJsonObject> answer;
        HandsPermissionStatusModel::State state;
        QString body;
    } cases[] = {
        {"a plain check", false, std::nullopt, HandsPermissionReport{true, true, true, true, std::nullopt}, u"{}"_s},
        {"a restart", true, QJsonObject{{"kind", "slow"}, {"delayMs", 50}},
         HandsPermissionReport{true, true, true, true, std::nullopt}, uR"({"recheck":true})"_s},
        {"a refusal while restarting", true, QJsonObject{{"kind", "refusal"}, {"error", "busy"}},
         HandsPermissionStatusModel::Unavailable{HandsPermissionStatusModel::failure(
             HandsResponseError{u"busy"_s}, true)},
         uR"({"recheck":true})"_s},
        {"a refusal without words", false, QJsonObject{{"kind", "refusal"}},
         HandsPermissionStatusModel::Unavailable{
             u"Couldn't check screen control on this computer. Make sure it's connected, then check again."_s},
         u"{}"_s},
        {"403 while restarting", true, QJsonObject{{"kind", "status"}, {"status", 403}},
         HandsPermissionStatusModel::Unavailable{
             HandsPermissionStatusModel::failure(RavlinAPIError::http(403, {}), true)},
         uR"({"recheck":true})"_s},
        {"500", false, QJsonObject{{"kind", "status"}, {"status", 500}},
         HandsPermissionStatusModel::Unavailable{
             HandsPermissionStatusModel::failure(RavlinAPIError::http(500, {}), false)},
         u"{}"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case compares the whole request log with a single entry, so nothing from the case
        // before may remain in it.
        gateway->reset();
        if (c.answer)
            gateway->control("POST", "/hands/answer", *c.answer);
        const auto checker = client(local);
        HandsPermissionStatusModel model([checker]() -> std::shared_ptr<HandsPermissionChecking> { return checker; });
        finish(model.check(c.restart));
        EXPECT_EQ(model.state(), c.state);
        // One entry also for the refusals and for 403 and 500: a failed check is not sent a second
        // time.
        EXPECT_EQ(seen(u"/v1/hands/screen/diagnostics"_s), QStringList{u"POST "_s + c.body});
    }

    gateway->reset();
    gateway->control("POST", "/hands/report", {{"report", offReport}});
    const auto checker = client(local);
    HandsPermissionStatusModel model([checker]() -> std::shared_ptr<HandsPermissionChecking> { return checker; });
    finish(model.check(true));
    // get_if gives null when the state holds another alternative, such as Unavailable. The
    // assertion then stops the test before the report is dereferenced.
    const auto* report = std::get_if<HandsPermissionReport>(&model.state());
    ASSERT_NE(report, nullptr);
    EXPECT_FALSE(HandsPermissionPresentation::ready(*report));
    EXPECT_FALSE(model.showsRestart()) << "restarted already: the summary says to check again";
}

TEST_F(ScreenControlGatewayTest, FlippingTheSwitchOffSendsOnePutAndShowsTheAnswer)
{
    const auto control = client(local);
    KeepAwakeModel model([control]() -> std::shared_ptr<KeepAwakeControlling> { return control; });
    finish(model.refresh());
    // The second value is the disabled flag. The gateway left it out here, and an absent flag
    // counts as on, so enabled() is true.
    ASSERT_EQ(model.setting(), (KeepAwakeSetting{true, std::nullopt, std::nullopt}));
    EXPECT_TRUE(model.enabled());

    finish(model.set(false));
    // The first entry is the refresh and the second the change. No GET follows the PUT, so the new
    // setting comes from the PUT's own answer.
    EXPECT_EQ(seen(u"/v1/host/keep-awake"_s), (QStringList{u"GET "_s, uR"(PUT {"enabled":false})"_s}));
    ASSERT_TRUE(model.setting());
    // The request and the stored setting have opposite senses: enabled false goes out, disabled
    // true comes back.
    EXPECT_EQ(model.setting()->disabled, true);
    EXPECT_FALSE(model.enabled());
    EXPECT_FALSE(model.problem());
    EXPECT_FALSE(model.saving());
}

TEST_F(ScreenControlGatewayTest, EachFailureIsANewAnnouncementAndASuccessClearsTheProblem)
{
    const auto control = client(local);
    KeepAwakeModel model([control]() -> std::shared_ptr<KeepAwakeControlling> { return control; });
    finish(model.refresh());
    // The fault covers two GETs, one for each of the next two refreshes. The refresh at the end of
    // the test is the third and succeeds.
    gateway->control("POST", "/keep-awake/fault", {{"status", 500}, {"method", "GET"}, {"times", 2}});
    finish(model.refresh());
    EXPECT_EQ(model.problemAnnouncement(), (DeskAnnouncement{1, KeepAwakeModel::readProblem()}));
    finish(model.refresh());
    // The words are the same as before, so only the number, now 2, makes this a different
    // announcement. The count runs on over both kinds of failure: the failed change below gets 3.
    EXPECT_EQ(model.problemAnnouncement(), (DeskAnnouncement{2, KeepAwakeModel::readProblem()}));
    EXPECT_EQ(model.setting(), (KeepAwakeSetting{true, std::nullopt, std::nullopt})) << "a failure keeps the setting";

    gateway->control("POST", "/keep-awake/fault", {{"status", 403}, {"method", "PUT"}});
    finish(model.set(false));
    EXPECT_EQ(model.problemAnnouncement(), (DeskAnnouncement{3, KeepAwakeModel::changeProblem()}));
    EXPECT_TRUE(model.enabled()) << "the old position stays after a failed change";
    EXPECT_EQ(KeepAwakeModel::changeProblem(),
              u"This setting couldn\u2019t be changed. Check the connection, then try again."_s);

    // A successful read clears the problem even though a failed change raised it.
    finish(model.refresh());
    EXPECT_FALSE(model.problem());
}

TEST_F(ScreenControlGatewayTest, ARefreshDuringAChangeDoesNothing)
{
    // The delay keeps the PUT unanswered while the refresh below is tried.
    script(u"/v1/host/keep-awake"_s, QJsonObject{{"json", QJsonObject{{"supported", true}, {"disabled", true}}},
                                                {"delayMs", 200}});
    const auto control = client(local);
    KeepAwakeModel model([control]() -> std::shared_ptr<KeepAwakeControlling> { return control; });
    // The change runs as far as its wait for the answer before started() returns, so saving() is
    // already true without a turn of the event loop.
    const auto change = test::started(model.set(false));
    EXPECT_TRUE(model.saving());
    const auto refresh = test::started(model.refresh());
    EXPECT_TRUE(refresh->done) << "the read returns at once";
    ASSERT_TRUE(test::spinUntil([&] { return change->done; }));
    // The one request is the PUT. Had the refresh gone out too, a GET would stand beside it.
    EXPECT_EQ(seen(u"/v1/host/keep-awake"_s).size(), 1);
    EXPECT_EQ(model.setting(), (KeepAwakeSetting{true, true, std::nullopt}));
}

TEST_F(ScreenControlGatewayTest, TheSampleComputerIsRefusedWithoutARequest)
{
    // The refusal comes from the client itself, so it reaches the models as an ordinary failure
    // with the usual texts.
    const auto control = client(Host::demo());
    KeepAwakeModel model([control]() -> std::shared_ptr<KeepAwakeControlling> { return control; });
    finish(model.set(false));
    EXPECT_EQ(model.problem(), KeepAwakeModel::changeProblem());
    EXPECT_FALSE(model.setting());

    HandsPermissionStatusModel permissions([control]() -> std::shared_ptr<HandsPermissionChecking> { return control; });
    finish(permissions.check(false));
    EXPECT_EQ(permissions.state(),
              HandsPermissionStatusModel::State(HandsPermissionStatusModel::Unavailable{
                  HandsPermissionStatusModel::failure(RavlinAPIError::demoReadOnly(), false)}));
    // Looks at the whole log and not at one path, so it covers the change and the permission check
    // together.
    EXPECT_TRUE(gateway->requests().isEmpty());
}

TEST_F(ScreenControlGatewayTest, WithoutThisComputerAReadClearsTheSettingAndAChangeDoesNothing)
{
    bool connected = true;
    const auto control = client(local);
    // The lambda reads the flag each time the model asks for a client, so clearing it later takes
    // the client away from a model that has already read a setting.
    KeepAwakeModel model([&]() -> std::shared_ptr<KeepAwakeControlling> { return connected ? control : nullptr; });
    finish(model.refresh());
    ASSERT_TRUE(model.setting());
    connected = false;
    // The change goes first, while a setting is still held; the refresh after it is what clears
    // the setting.
    finish(model.set(false));
    finish(model.refresh());
    EXPECT_FALSE(model.setting());
    EXPECT_FALSE(model.problem());
    // Only the first refresh, made while connected, reached the gateway.
    EXPECT_EQ(seen(u"/v1/host/keep-awake"_s).size(), 1);
}

} // namespace pelorin::screen_control_gateway_test
