#include "client/models/HandsAppProfiles.h"
#include "client/models/HandsPermission.h"

#include <gtest/gtest.h>

#include <QJsonObject>

namespace pelorin {
namespace {

const char* fullReport = R"({"screenRecording":true,"accessibility":true,"inputMonitoring":true})";

TEST(HandsTest, PermissionReplies)
{
    struct Case {
        QByteArray reply;
        std::optional<HandsPermissionReport> report;
        std::optional<QString> refusal = std::nullopt;  // with neither: the reply does not decode
    };
    const Case cases[] = {
        {R"({"ok":true,"value":{"screenRecording":true,"accessibility":true,"inputMonitoring":false}})",
         HandsPermissionReport{true, true, false, std::nullopt, std::nullopt}},
        {R"({"ok":true,"value":{"screenRecording":false,"accessibility":true,"inputMonitoring":true,
             "activityTracker":false,"restarted":true}})",
         HandsPermissionReport{false, true, true, false, true}},
        {R"({"ok":true})", std::nullopt, "The computer rejected this action."},
        {R"({"ok":true,"value":null})", std::nullopt, "The computer rejected this action."},
        {QByteArray(R"({"ok":false,"value":)") + fullReport + "}", std::nullopt, "The computer rejected this action."},
        {QByteArray(R"({"ok":false,"error":"Screen control is off","value":)") + fullReport + "}", std::nullopt,
         "Screen control is off"},
        {R"({"ok":false,"error":""})", std::nullopt, ""},
        {R"({"ok":false,"error":null})", std::nullopt, "The computer rejected this action."},
        {R"({"ok":true,"value":{"screenRecording":true,"inputMonitoring":true}})", std::nullopt, std::nullopt},
        {R"({"ok":true,"value":{"screenRecording":true,"accessibility":true,"inputMonitoring":true,"restarted":"no"}})",
         std::nullopt, std::nullopt},
        {R"({"ok":"yes"})", std::nullopt, std::nullopt},
        {R"({"ok":false,"error":5})", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.toStdString());
        const auto result = decodeJson<HandsPermissionResult>(c.reply);
        ASSERT_EQ(result.has_value(), c.report || c.refusal);
        if (!result)
            continue;
        const auto report = handsPermissionReport(*result);
        if (c.report) {
            ASSERT_TRUE(report);
            EXPECT_EQ(*report, *c.report);
        } else {
            ASSERT_FALSE(report);
            EXPECT_EQ(report.error(), HandsResponseError{*c.refusal});
        }
    }
}

TEST(HandsTest, AppsShortcutsAndProfiles)
{
    const auto idle = decodeJson<HandsApp>(R"({"bundleId":"org.gnome.Terminal","name":"Terminal","running":false,
                                              "frontmost":false,"pid":null})");
    ASSERT_TRUE(idle);
    EXPECT_EQ(idle->pid, std::nullopt);
    EXPECT_FALSE(encode(*idle).value().toObject().contains("pid"));

    const auto running = decodeJson<HandsApp>(
        R"({"bundleId":"org.gnome.Terminal","name":"Terminal","running":true,"frontmost":true,"pid":4411})");
    ASSERT_TRUE(running);
    EXPECT_EQ(running->pid, 4411.0);
    EXPECT_EQ(decode<HandsApp>(encode(*running).value()).value(), *running);
    EXPECT_FALSE(decodeJson<HandsApp>(R"({"bundleId":"x","name":"X","running":true,"frontmost":true,"pid":"1"})"));

    EXPECT_EQ(decodeJson<HandsShortcut>(R"({"name":"Save"})").value(), decodeJson<HandsShortcut>(R"({"name":"Save"})").value());
    EXPECT_FALSE(decodeJson<HandsShortcut>(R"({})"));

    const auto profile = decodeJson<HandsProfile>(R"({"name":"work","dir":"/p/work","open":true,"pages":3,"createdAt":1})");
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->lastUsedAt, std::nullopt);
    EXPECT_EQ(decodeJson<HandsProfile>(R"({"name":"work","dir":"/p","open":true,"createdAt":1})").error().path,
              "pages");
}

} // namespace
} // namespace pelorin
