// The permission window itself on an X server of the test's own, as the owner sees it.
#include "helper/HandsPermissionWindow.h"

#include "tests/helper/support/XvfbServer.h"
#include "tests/tools/support/TempDir.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace pelorin {
namespace {

using namespace std::chrono_literals;

// Acts on the modal alert once it is up; polls the event loop the alert itself runs.
void onAlert(std::function<void(QMessageBox&)> act)
{
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        auto* alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (alert == nullptr || !alert->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        act(*alert);
    });
    timer->start();
}

QAbstractButton* button(QMessageBox& alert, const QString& text)
{
    for (QAbstractButton* b : alert.buttons()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

TEST(PermissionWindowTest, ShowsTheThreeLinesAndChecksAgain)
{
    const testing::XvfbServer xvfb;
    ASSERT_TRUE(xvfb.running());
    ::setenv("DISPLAY", xvfb.display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    // No session bus: the window must not reach the owner's, and needs none.
    const testing::TempDir noBus;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + noBus.path() + "/none").c_str(), 1);
    int argc = 1;
    char name[] = "permission_window_test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);

    std::vector<QString> texts;
    std::vector<QStringList> buttons;
    const auto record = [&](QMessageBox& alert) {
        texts.push_back(alert.informativeText());
        QStringList labels;
        for (QAbstractButton* b : alert.buttons())
            labels << b->text();
        buttons.push_back(labels);
    };
    // First window: "Check again"; the second, after a fresh check: a screenshot, then "Done".
    onAlert([&](QMessageBox& alert) {
        record(alert);
        ASSERT_NE(button(alert, "Check again"), nullptr);
        button(alert, "Check again")->click();
        onAlert([&](QMessageBox& again) {
            record(again);
            const char* shot = std::getenv("QUORREL_ONBOARDING_SCREENSHOT");
            if (shot != nullptr && *shot != '\0')
                again.grab().save(QString::fromUtf8(shot));
            ASSERT_NE(button(again, "Done"), nullptr);
            button(again, "Done")->click();
        });
    });
    int checks = 0;
    HandsPermissionOnboarding(
        [&] {
            ++checks;
            return checkDisplayPermissions();
        },
        presentPermissionAlert, [] { ADD_FAILURE() << "nothing to reveal"; })
        .run();

    EXPECT_EQ(checks, 2);
    ASSERT_EQ(texts.size(), 2u);
    // Xvfb lets any client read the screen and offers XInput 2.2.
    for (const QString& text : texts) {
        EXPECT_TRUE(text.startsWith("Screen Recording: On\nAccessibility: On\nInput Monitoring: On\n\n")) << text.toStdString();
    }
    for (const QStringList& labels : buttons)
        EXPECT_EQ(labels.size(), 3);
    EXPECT_TRUE(buttons[0].contains("Show Helper in File Manager"));
}

// The helper's own mode end to end: its window comes up on the display, and "Done" (the default
// button) ends the process with status 0.
TEST(PermissionWindowTest, TheHelperModeEndsWithDone)
{
    const testing::XvfbServer xvfb;
    ASSERT_TRUE(xvfb.running());
    const testing::TempDir runtime;
    auto environment = xvfb.environment();
    environment.push_back("XDG_RUNTIME_DIR=" + runtime.path());
    environment.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + runtime.path() + "/none");

    testing::Launch helperLaunch;
    helperLaunch.program = QUORREL_HELPER_PATH;
    helperLaunch.args = {"--request-permissions"};
    helperLaunch.env = environment;
    testing::ToolProcess helper(helperLaunch);

    // Waits until the window is mapped, gives it the focus and presses Return through XTEST, as
    // a keyboard would. xdotool's own ending does not matter (the window is gone under it); the
    // helper's does.
    testing::Launch press;
    press.program = "/usr/bin/xdotool";
    press.args = {"search", "--sync", "--onlyvisible", "--name", "Quorrel Helper", "windowfocus", "%1", "key", "Return"};
    press.env = environment;
    const testing::ToolProcess xdotool(press);
    EXPECT_EQ(testing::exit_code(helper.wait()), 0);
    EXPECT_EQ(testing::read_to_end(helper.out()), "");
}

TEST(PermissionWindowTest, WithoutADisplayEverythingReadsOff)
{
    ::setenv("DISPLAY", ":65000", 1);
    const X11Permissions none = checkDisplayPermissions();
    EXPECT_FALSE(none.screenRecording);
    EXPECT_FALSE(none.accessibility);
    EXPECT_FALSE(none.inputMonitoring);
}

} // namespace
} // namespace pelorin
