/*
 * Builds the pictures of the settings views as named states, each with a function that makes its
 * widget when called. Small fakes answer for the desktop, the permission check, the keep-awake
 * control and the service registration. Each helper puts the fake's answer in place first, then
 * runs the model where the state needs it, then builds the view over that model. The views get
 * models and announcers by reference or plain pointer, so the helpers keep shared ownership in a
 * handler on the view's destroyed signal. The place pictures use static objects and the caller's
 * coordinator instead.
 */
#include "desktop/settings/views/SettingsGallery.h"

#include "design/AppearanceSetting.h"
#include "design/RecordingAnnouncer.h"
#include "desktop/settings/views/BackgroundServiceSettingsView.h"
#include "desktop/settings/views/KeepAwakeSettingView.h"
#include "desktop/settings/views/ScreenControlPermissionCard.h"
#include "desktop/settings/views/SettingsPanes.h"
#include "desktop/settings/views/SettingsPlaceView.h"
#include "desktop/support/DesktopServices.h"
#include "platform/preferences/InMemoryPreferencesStore.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/client/core/async/ScriptedAnswers.h"

#include <QTimer>

namespace pelorin::gallery {

using namespace Qt::StringLiterals;

namespace {

using SettingsGalleryAnswer = Expected<HandsPermissionReport, HandsPermissionsFailure>;
using SettingsGallerySetting = Expected<KeepAwakeSetting, RavlinAPIError>;

// Does nothing and reports success, so a link or button pressed in a picture opens no window and
// takes no failure path.
class SettingsGalleryDesktop final : public DesktopServices {
public:
    bool openUrl(const QUrl&) override { return true; }
    bool showFolder(const QString&) override { return true; }
    void copyText(const QString&) override {}
    void showMessage(QWidget*, const QString&, const QString&) override {}
};

// Answers permission checks from a script that the picture fills before the model asks. The
// cancellation token is not read, so cancelling does not by itself end a held answer.
class SettingsGalleryChecker : public HandsPermissionChecking {
public:
    QCoro::Task<SettingsGalleryAnswer> handsPermissions(bool recheck, CancellationToken = {}) const override
    {
        return answers.take(recheck);
    }
    // Mutable because handsPermissions is const in the interface, yet each check takes from the
    // script.
    mutable test::ScriptedAnswers<SettingsGalleryAnswer, bool> answers;
};

// Gives the same stored setting to reads and writes: setKeepAwake ignores the wanted value, so a
// picture chooses the outcome by assigning `setting` before it calls the model.
class SettingsGalleryControl : public KeepAwakeControlling {
public:
    QCoro::Task<SettingsGallerySetting> keepAwake(CancellationToken = {}) const override { return answer(); }
    QCoro::Task<SettingsGallerySetting> setKeepAwake(bool, CancellationToken = {}) const override { return answer(); }
    QCoro::Task<SettingsGallerySetting> answer() const
    {
        // Copied when the call runs, so replacing `setting` afterwards changes later answers and
        // not this one.
        SettingsGallerySetting given = setting;
        co_return given;
    }
    SettingsGallerySetting setting = KeepAwakeSetting{true, std::nullopt, std::nullopt};
};

// Finishes without suspending, so the card's setup callback never leaves a step pending in a
// picture.
QCoro::Task<QString> settingsGalleryNoSetup()
{
    co_return QString();
}

// A card over a model that went through `restart` checks answered with `answer`; none: idle. A
// held answer is given only once the picture is gone.
GalleryState settingsGalleryCard(const QString& name, std::optional<SettingsGalleryAnswer> answer, bool restart,
                                 bool held)
{
    // The captures are copies, since the function runs after this helper has returned and may run
    // more than once; each run makes its own checker, model and card.
    return {name,
            [answer, restart, held]() -> QWidget* {
                auto checker = std::make_shared<SettingsGalleryChecker>();
                checker->answers.standing = [](const bool&) {
                    return SettingsGalleryAnswer(HandsPermissionReport{true, true, true, std::nullopt, std::nullopt});
                };
                auto model = std::make_shared<HandsPermissionStatusModel>(
                    [checker]() -> std::shared_ptr<HandsPermissionChecking> { return checker; });
                std::shared_ptr<test::HeldAnswer<SettingsGalleryAnswer>> waiting;
                if (answer) {
                    // The script is set before check() starts, because the check asks the checker
                    // for its answer. For example, "checking" passes the ready report with held
                    // true: hold() is taken, the check waits on it, and the card is built over a
                    // model still in that check. "ready" passes the same report with held false,
                    // so the answer is there to be taken.
                    if (held)
                        waiting = checker->answers.hold();
                    else
                        checker->answers.answer(*answer);
                    test::started(model->check(restart));
                }
                auto announcer = std::make_shared<RecordingAnnouncer>();
                auto* card = new ScreenControlPermissionCard(
                    *model, true, &settingsGalleryNoSetup, announcer.get());
                // The handler owns the model and the announcer, which the card refers to without
                // owning. QObject emits destroyed from its base destructor, after the card's own
                // destructor has run, so both outlive the card's use of them.
                QObject::connect(card, &QObject::destroyed, [model, announcer, waiting, answer] {
                    // Released from the event loop and not inside the destructor, so the waiting
                    // check resumes once the card is fully gone. The timer's copies keep the model
                    // alive for that last step.
                    QTimer::singleShot(0, [model, announcer, waiting, answer] {
                        if (waiting)
                            waiting->release(*answer);
                    });
                });
                return card;
            },
            560};
}

// With `failed`, `setting` holds the error and is kept back until a first refresh has succeeded;
// otherwise it is what that refresh reads.
GalleryState settingsGalleryKeepAwake(const QString& name, SettingsGallerySetting setting, bool failed)
{
    return {name,
            [setting, failed]() -> QWidget* {
                auto control = std::make_shared<SettingsGalleryControl>();
                auto model = std::make_shared<KeepAwakeModel>(
                    [control]() -> std::shared_ptr<KeepAwakeControlling> { return control; });
                if (!failed)
                    control->setting = setting;
                // For "problem" this reads the control's default setting, so the model has a value
                // before the write below fails with the HTTP 500 error.
                test::started(model->refresh());
                if (failed) {
                    control->setting = setting;
                    test::started(model->set(false));
                }
                auto announcer = std::make_shared<RecordingAnnouncer>();
                auto* view = new KeepAwakeSettingView(*model, announcer.get());
                // The model lives as long as the picture.
                QObject::connect(view, &QObject::destroyed, [model, announcer] {});
                return view;
            },
            520};
}

// The background-service section over a registration whose session answers `status`; a setup step
// under way with `busy`.
GalleryState settingsGalleryBackground(const QString& name, std::optional<LocalBackgroundService::SystemStatus> status,
                                       bool supported, bool busy)
{
    // The status and support answers are fixed per picture, and the other operations return false,
    // so nothing in the section can change the registration.
    return {name,
            [status, supported, busy]() -> QWidget* {
                LocalBackgroundService::Operations operations{
                    [status] { return status; },
                    [] { return false; },
                    [] { return false; },
                    [] { return false; },
                    [supported] { return supported; },
                    [] { return false; },
                };
                auto service = std::make_shared<LocalBackgroundService>(std::move(operations));
                // With no status on a supported build the refresh is skipped, which leaves the
                // service in its initial state for "checking". An unsupported build is refreshed
                // whatever its status.
                if (status || !supported)
                    service->refresh();
                auto announcer = std::make_shared<RecordingAnnouncer>();
                BackgroundServiceSettingsView::Parts parts;
                parts.turnOffWouldInterrupt = [busy] { return busy; };
                parts.services = std::make_shared<SettingsGalleryDesktop>();
                parts.announcer = announcer.get();
                auto* view = new BackgroundServiceSettingsView(*service, false, std::move(parts));
                // The view holds a reference to the service and a plain pointer to the announcer;
                // this handler keeps both alive until the view is destroyed.
                QObject::connect(view, &QObject::destroyed, [service, announcer] {});
                return view;
            },
            640};
}

} // namespace

// Which place pictures exist is settled here, from the panes offered at this call; the widgets are
// made later, when a state's function runs. If routing is not offered now, it gets no picture even
// if it is offered later.
std::vector<GalleryEntry> settingsGallery(DeskSettingsSite& desk)
{
    const DeskSitePointer<DeskSettingsSite> coordinator(desk);
    GalleryEntry place{u"SettingsPlaceView"_s, {}};
    for (const DeskSettingsPane pane : SettingsPanes::visible(desk)) {
        place.states.push_back({SettingsPlaceView::caseName(pane),
                                [coordinator, pane]() -> QWidget* {
                                    // Static so that they outlive the views, which keep plain
                                    // pointers to them. The appearance is built on the
                                    // preferences, so it must be declared after them: statics are
                                    // destroyed in reverse order.
                                    static SettingsGalleryDesktop desktop;
                                    static InMemoryPreferencesStore preferences;
                                    static AppearanceSetting appearance(preferences);
                                    // Set before the view is made, because its constructor renders
                                    // whichever pane the coordinator shows. The pictures share one
                                    // coordinator, so each must choose its own pane.
                                    coordinator->setSettingsPane(pane);
                                    SettingsPlaceView::Surroundings around;
                                    // The empty deleter lets a shared pointer refer to the static
                                    // object without trying to delete it.
                                    around.services = std::shared_ptr<DesktopServices>(&desktop, [](auto*) {});
                                    around.appearance = &appearance;
                                    auto* view = new SettingsPlaceView(*coordinator, std::move(around));
                                    // The list and the pane stack have an Ignored vertical policy,
                                    // so the place takes no height from its content and needs one
                                    // given.
                                    view->setFixedHeight(600);
                                    return view;
                                },
                                820});
    }

    // The two reports differ in their second and fourth fields; the pending states borrow them as
    // the answer that is released after the picture is gone.
    const HandsPermissionReport ready{true, true, true, true, std::nullopt};
    const HandsPermissionReport off{true, false, true, false, std::nullopt};
    GalleryEntry card{u"ScreenControlPermissionCard"_s, {}};
    card.states.push_back(settingsGalleryCard(u"idle"_s, std::nullopt, false, false));
    card.states.push_back(settingsGalleryCard(u"checking"_s, SettingsGalleryAnswer(ready), false, true));
    card.states.push_back(settingsGalleryCard(u"restarting"_s, SettingsGalleryAnswer(off), true, true));
    card.states.push_back(settingsGalleryCard(u"ready"_s, SettingsGalleryAnswer(ready), false, false));
    card.states.push_back(settingsGalleryCard(u"notReady"_s, SettingsGalleryAnswer(off), false, false));
    card.states.push_back(settingsGalleryCard(
        u"unavailable"_s, SettingsGalleryAnswer(Unexpected{HandsPermissionsFailure(RavlinAPIError::http(403, {}))}),
        false, false));

    GalleryEntry keepAwake{u"KeepAwakeSettingView"_s, {}};
    keepAwake.states.push_back(settingsGalleryKeepAwake(u"on"_s, KeepAwakeSetting{true, std::nullopt, std::nullopt}, false));
    keepAwake.states.push_back(settingsGalleryKeepAwake(u"off"_s, KeepAwakeSetting{true, true, std::nullopt}, false));
    keepAwake.states.push_back(
        settingsGalleryKeepAwake(u"problem"_s, SettingsGallerySetting(Unexpected{RavlinAPIError::http(500, {})}), true));
    using Status = LocalBackgroundService::SystemStatus;
    GalleryEntry background{u"BackgroundServiceSettingsView"_s, {}};
    background.states.push_back(settingsGalleryBackground(u"checking"_s, std::nullopt, true, false));
    background.states.push_back(settingsGalleryBackground(u"running"_s, Status::enabled, true, false));
    background.states.push_back(settingsGalleryBackground(u"stepInProgress"_s, Status::enabled, true, true));
    background.states.push_back(settingsGalleryBackground(u"notRunning"_s, Status::notRegistered, true, false));
    background.states.push_back(settingsGalleryBackground(u"unconfirmed"_s, Status::other, true, false));
    background.states.push_back(settingsGalleryBackground(u"unsupportedBuild"_s, Status::enabled, false, false));
    return {place, card, keepAwake, background};
}

} // namespace pelorin::gallery
