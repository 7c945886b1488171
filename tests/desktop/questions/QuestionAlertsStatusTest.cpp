/*
 * Follows a notification permission from its raw numbers to what the user sees. Parameterised
 * tables first pin the mapping from reading to status and from status to symbol, sentence and
 * button. The model tests then use a scripted permission source to check that turning on asks
 * first and reads again afterwards. The view tests put such a model inside the real widget and
 * check that showing it, pressing its button and returning to the app each lead to a new reading
 * and a redrawn block.
 */
#include "desktop/questions/QuestionAlertsStatusModel.h"
#include "desktop/questions/views/QuestionAlertsStatusView.h"
#include "design/PelorinSymbol.h"
#include "tests/client/core/async/AsyncTestSupport.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>

#include <gmock/gmock.h>

namespace pelorin {
namespace {

using Status = QuestionAlertsStatus;

// The two alert values default to 0, the case of a platform that reports no alert setting. With
// authorization 2 that still maps to allowed.
NotificationPermission reading(qint64 authorization, qint64 alertSetting = 0, qint64 alertStyle = 0)
{
    return NotificationPermission{authorization, alertSetting, alertStyle};
}

// The name becomes part of the generated test's name, so it must be unique and made of letters,
// digits or underscores.
struct StatusCase {
    const char* name;
    NotificationPermission permission;
    Status status;
};

class StatusMappingTest : public testing::TestWithParam<StatusCase> {};

TEST_P(StatusMappingTest, SortsTheReading)
{
    EXPECT_EQ(questionAlertsStatus(GetParam().permission), GetParam().status);
}

// The alert style counts only when an alert setting was reported. Thus reading(2, 2, 0) is
// allowedButHidden, while reading(2), whose style is also 0, is allowed. A setting of 1 hides
// alerts even with style 2. Authorization values outside the handled range, such as 9 or -1, fall
// to unknown and are not taken for a refusal.
INSTANTIATE_TEST_SUITE_P(
    Readings, StatusMappingTest,
    testing::Values(StatusCase{"notDetermined", reading(0), Status::notAskedYet},
                    StatusCase{"denied", reading(1), Status::turnedOff},
                    StatusCase{"authorizedWithoutAlertSetting", reading(2), Status::allowed},
                    StatusCase{"authorizedWithBanners", reading(2, 2, 1), Status::allowed},
                    StatusCase{"authorizedStyleNone", reading(2, 2, 0), Status::allowedButHidden},
                    StatusCase{"authorizedAlertsDisabled", reading(2, 1, 2), Status::allowedButHidden},
                    StatusCase{"provisionalWithBanners", reading(3, 2, 1), Status::allowed},
                    StatusCase{"provisionalStyleNone", reading(3, 2, 0), Status::allowedButHidden},
                    StatusCase{"ephemeral", reading(4, 2, 1), Status::unknown},
                    StatusCase{"addedLater", reading(9), Status::unknown},
                    StatusCase{"negative", reading(-1), Status::unknown}),
    [](const testing::TestParamInfo<StatusCase>& param) { return std::string(param.param.name); });

// For a status that is not shown, symbol and text are empty strings, so the same comparisons work
// for every row.
struct BlockCase {
    Status status;
    bool shown;
    const char* symbol;
    const char* text;
    bool turnOn;
};

class StatusBlockTest : public testing::TestWithParam<BlockCase> {};

TEST_P(StatusBlockTest, ShowsTheSentenceAndTheButtonThatHelps)
{
    const BlockCase& c = GetParam();
    // Each status is tried with and without a title, because the title must not change the symbol,
    // the sentence or the button.
    for (const std::optional<QString>& title : {std::optional<QString>(), std::optional(QStringLiteral("Questions"))}) {
        const auto state = QuestionAlertsStatusState::make(c.status, title);
        EXPECT_EQ(state.shown, c.shown);
        EXPECT_EQ(state.symbol, QString::fromUtf8(c.symbol));
        EXPECT_EQ(state.text, QString::fromUtf8(c.text));
        EXPECT_EQ(state.turnOn, c.turnOn);
        // A title is dropped when the block is hidden: unknown with "Questions" gives no title, so
        // no heading is left standing over nothing.
        EXPECT_EQ(state.title, c.shown ? title : std::nullopt);
    }
}

// The sentences are compared word for word, so a change of wording has to be made here too. Only
// notAskedYet offers the button, since asking is of use only before the user has answered; the
// refused and hidden states point to the settings in their text.
INSTANTIATE_TEST_SUITE_P(
    Statuses, StatusBlockTest,
    testing::Values(
        BlockCase{Status::unknown, false, "", "", false},
        BlockCase{Status::allowed, true, "bell.badge",
                  "Pelorin Desk can notify you when Zorevu is waiting for an answer and Desk isn't the app in front. "
                  "Notifications can be late or missed, so check Questions.",
                  false},
        BlockCase{Status::allowedButHidden, true, "bell.slash",
                  "Notifications are allowed for Pelorin Desk, but their alert style is set to None, so a new "
                  "question won't pop up on your screen. Choose Banners or Alerts in System Settings if you want to "
                  "see it arrive.",
                  false},
        BlockCase{Status::turnedOff, true, "bell.slash",
                  "Notifications are turned off for Pelorin Desk, so questions won't alert you. Turn them on in your "
                  "desktop's settings if you want to hear when Zorevu is waiting for an answer.",
                  false},
        BlockCase{Status::notAskedYet, true, "bell",
                  "Pelorin Desk hasn't asked to send notifications yet. Turn them on now, or Desk asks once, the "
                  "first time Zorevu is waiting for an answer and Desk isn't the app in front.",
                  true}));

// Answers with whatever the test set, at once, and counts the reads.
class ScriptedPermission : public QuestionAlertsPermissionReading {
public:
    // Never suspends, so a task that only waits for this reading is finished as soon as it is
    // started, and the model tests need no event loop.
    QCoro::Task<NotificationPermission> currentPermission() override
    {
        ++reads;
        const NotificationPermission answer = next;
        co_return answer;
    }

    // Left untouched it reads as not asked yet, which is what the first refresh in
    // TurningOnAsksThenReadsAgain relies on.
    NotificationPermission next;
    int reads = 0;
};

TEST(QuestionAlertsStatusModel, WithoutAReaderTheStatusStaysUnknown)
{
    QuestionAlertsStatusModel model(nullptr, nullptr);
    // With no reader there is nothing to wait for, so refresh() completes at once and leaves the
    // status as it was.
    auto done = test::started(model.refresh());
    ASSERT_TRUE(done->done);
    EXPECT_EQ(model.status(), Status::unknown);

    QProcessEnvironment testing;
    // With this variable set, live() builds a model without a reader, so an app under test does
    // not consult the real desktop. An empty environment gets one.
    testing.insert(QStringLiteral("RAVLIN_DESKTOP_TESTING"), QStringLiteral("1"));
    EXPECT_FALSE(QuestionAlertsStatusModel::live(testing)->hasReader());
    EXPECT_TRUE(QuestionAlertsStatusModel::live(QProcessEnvironment())->hasReader());
}

TEST(QuestionAlertsStatusModel, TurningOnAsksThenReadsAgain)
{
    auto permission = std::make_shared<ScriptedPermission>();
    std::vector<QString> steps;
    QuestionAlertsStatusModel model(permission, [&]() -> QCoro::Task<> {
        steps.push_back(QStringLiteral("ask"));
        // The permission changes only during the asking step. If turnOn() read before asking, it
        // would still find notAskedYet and the final status would be wrong.
        permission->next = reading(NotificationPermission::authorized);
        co_return;
    });
    auto first = test::started(model.refresh());
    ASSERT_TRUE(first->done);
    EXPECT_EQ(model.status(), Status::notAskedYet);
    int changes = 0;
    // Connected after the first refresh, so the count covers turnOn() alone.
    QObject::connect(&model, &QuestionAlertsStatusModel::changed, [&] { ++changes; });
    auto turned = test::started(model.turnOn());
    ASSERT_TRUE(turned->done);
    EXPECT_EQ(steps, (std::vector<QString>{QStringLiteral("ask")}));
    // One reading from refresh() and one from turnOn().
    EXPECT_EQ(permission->reads, 2);
    EXPECT_EQ(model.status(), Status::allowed);
    EXPECT_EQ(changes, 1);
}

class StatusViewTest : public testing::Test {
protected:
    // Sets the first reading before the view exists, so whatever triggers the read finds it. The
    // asking step here only counts and does not change the permission; a test sets the next
    // reading itself.
    QuestionAlertsStatusView& makeView(NotificationPermission first)
    {
        permission->next = first;
        auto model = std::make_unique<QuestionAlertsStatusModel>(permission, [this]() -> QCoro::Task<> {
            ++asked;
            co_return;
        });
        view = std::make_unique<QuestionAlertsStatusView>(std::nullopt, QStringLiteral("questions.notifications"),
                                                          std::move(model));
        return *view;
    }

    // Treats a hidden widget as missing. Visibility is judged relative to the view, so the answer
    // is meaningful before the view itself is shown.
    template <class W>
    W* find(const char* name) const
    {
        W* widget = view->findChild<W*>(QString::fromLatin1(name));
        return widget && widget->isVisibleTo(view.get()) ? widget : nullptr;
    }

    // Shared with the model, which the view takes over, so a test can still change the next
    // reading and count the reads afterwards.
    std::shared_ptr<ScriptedPermission> permission = std::make_shared<ScriptedPermission>();
    std::unique_ptr<QuestionAlertsStatusView> view;
    int asked = 0;
};

TEST_F(StatusViewTest, ShowingReadsThePermissionAndDrawsTheBlock)
{
    auto& v = makeView(reading(NotificationPermission::notDetermined));
    EXPECT_EQ(v.objectName(), QStringLiteral("questions.notifications"));
    EXPECT_EQ(find<QWidget>("questions.notifications.status"), nullptr);  // nothing before the first reading
    v.show();
    ASSERT_TRUE(test::spinUntil([&] { return find<QWidget>("questions.notifications.status") != nullptr; }));
    // Shown, and the application became active with its first window: one read each at most.
    EXPECT_GE(permission->reads, 1);
    auto* symbol = find<QWidget>("questions.notifications.status")->findChild<PelorinSymbol*>();
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(symbol->symbolName(), QStringLiteral("bell"));
    auto* turnOn = find<QPushButton>("questions.notifications.turnOn");
    ASSERT_NE(turnOn, nullptr);
    EXPECT_EQ(turnOn->text(), QStringLiteral("Turn on notifications"));
    EXPECT_EQ(turnOn->accessibleDescription(),
              QStringLiteral("Shows the macOS question that lets Pelorin Desk send notifications."));
    EXPECT_EQ(find<QWidget>("questions.notifications.openSettings"), nullptr);

    // The button asks once, then shows what the platform reports.
    permission->next = reading(NotificationPermission::denied);
    // The denied reading has to be in place before the click, because turning on reads again once
    // the asking step is done.
    turnOn->click();
    // The button's disappearance is the sign that the new reading has been drawn.
    ASSERT_TRUE(test::spinUntil([&] { return find<QPushButton>("questions.notifications.turnOn") == nullptr; }));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(v.state().symbol, QStringLiteral("bell.slash"));
    EXPECT_NE(find<QWidget>("questions.notifications.status"), nullptr);
}

TEST_F(StatusViewTest, ComingBackToTheAppReadsAgain)
{
    auto& v = makeView(reading(NotificationPermission::denied));
    v.show();
    ASSERT_TRUE(test::spinUntil([&] { return v.state().shown; }));
    EXPECT_EQ(v.state(), QuestionAlertsStatusState::make(Status::turnedOff, std::nullopt));
    // The owner turned notifications on in the desktop's settings and switches back.
    QCoreApplication::processEvents();
    // Taken after the pending events have run, so a reading caused by showing the window is not
    // mistaken for one caused by the return.
    const int before = permission->reads;
    permission->next = reading(NotificationPermission::authorized);
    // Emitting the signal by hand stands in for a real switch between applications, which a test
    // run cannot count on.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    ASSERT_TRUE(test::spinUntil([&] { return v.state().symbol == QStringLiteral("bell.badge"); }));
    // Exactly one more reading for each return to the app.
    EXPECT_EQ(permission->reads, before + 1);
    EXPECT_EQ(find<QPushButton>("questions.notifications.turnOn"), nullptr);
    // Going to the background reads nothing.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    QCoreApplication::processEvents();
    EXPECT_EQ(permission->reads, before + 1);
}

TEST_F(StatusViewTest, AnUnknownStatusDrawsNothingAndATitleIsAHeading)
{
    auto& unknown = makeView(reading(NotificationPermission::ephemeral));
    unknown.show();
    // An unknown status leaves nothing on screen to wait for, so the read count is the only sign
    // that the reading took place.
    ASSERT_TRUE(test::spinUntil([&] { return permission->reads == 1; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(unknown.state().shown);
    EXPECT_EQ(find<QWidget>("questions.notifications.status"), nullptr);

    QuestionAlertsStatusView titled(QStringLiteral("Notifications"), QStringLiteral("settings.place.notifications"),
                                    std::make_unique<QuestionAlertsStatusModel>(nullptr, nullptr));
    // The state is set directly, and the model has no reader, so no reading supplies another
    // status in its place.
    titled.setState(QuestionAlertsStatusState::make(Status::allowed, QStringLiteral("Notifications")));
    auto* title = titled.findChild<QLabel*>(QStringLiteral("settings.place.notifications.title"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Notifications"));
    // Plain text keeps a title with angle brackets literal; a QLabel left at its default format
    // could render it as rich text.
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
}

} // namespace
} // namespace pelorin
