#include "desktop/app/DesktopAppDelegate.h"

#include "desktop/shell/DeskShellCoordinator.h"
#include "desktop/shell/DeskStartup.h"
#include "desktop/questions/QuestionAlerts.h"
#include "platform/preferences/PreferencesStore.h"

namespace pelorin {

DesktopAppDelegate::DesktopAppDelegate(DeskStartup& startup, PreferencesStore& preferences, WallClock& wall,
                                       Hooks hooks, std::function<QString(const char*)> environment, QObject* parent)
    : QObject(parent),
      startup_(&startup),
      preferences_(preferences),
      wall_(wall),
      hooks_(hooks),
      environment_(std::move(environment))
{
}

bool DesktopAppDelegate::fixture() const
{
    return environment_ && environment_("RAVLIN_DESKTOP_TESTING") == QLatin1StringView("1");
}

void DesktopAppDelegate::applicationDidFinishLaunching()
{
    if (hooks_.launch)
        hooks_.launch->start(wall_.now());
    if (hooks_.quit)
        hooks_.quit->start(wall_.now());
    // On the fixture no tap is routed.
    if (!fixture() && hooks_.notifications) {
        const QPointer<DesktopAppDelegate> self(this);
        hooks_.notifications->setTapHandler([self](const QString& identifier) {
            if (self)
                self->notificationTapped(identifier);
        });
    }
    if (!preferences_.flag(QString::fromLatin1(startAtLoginKey)))
        return;
    if (fixture() || !hooks_.login)
        return;
    const bool hidden = hooks_.login->launchedAsLoginItem();
    // A launch at login starts without a window in front.
    if (hidden && hooks_.presence)
        hooks_.presence->hide();
    scope_.spawn(&DesktopAppDelegate::runLoginLaunch, startup_, hidden);
}

QCoro::Task<> DesktopAppDelegate::runLoginLaunch(QPointer<DeskStartup> startup, bool hidden)
{
    if (hooks_.login)
        co_await hooks_.login->run(startup, hidden);
}

bool DesktopAppDelegate::applicationShouldTerminate(const std::optional<QString>& source)
{
    if (hooks_.quit)
        hooks_.quit->recordQuitRequest(source, wall_.now());
    return true;
}

void DesktopAppDelegate::sessionMayEnd()
{
    sessionMayEnd_ = true;
}

void DesktopAppDelegate::applicationWillTerminate()
{
    if (hooks_.quit) {
        if (sessionMayEnd_)
            hooks_.quit->recordQuitRequest(QStringLiteral("session"), wall_.now());
        hooks_.quit->recordTermination(wall_.now());
    }
    if (startup_ && startup_->coordinator())
        startup_->coordinator()->flushPersistenceBeforeTermination();
    if (fixture())
        return;
    if (hooks_.unfinished)
        hooks_.unfinished->postAtQuit(wall_.now());
}

void DesktopAppDelegate::notificationTapped(const QString& identifier)
{
    const QPointer<DesktopAppDelegate> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, identifier] {
            if (!self)
                return;
            DeskShellCoordinator* coordinator = self->startup_ ? self->startup_->coordinator() : nullptr;
            DeskApplicationPresence* presence = self->hooks_.presence;
            open(identifier, coordinator, self->hooks_.unfinished, [presence] {
                if (presence)
                    presence->reveal();
            });
        },
        Qt::QueuedConnection);
}

void DesktopAppDelegate::notificationOpened(const QString& identifier)
{
    if (fixture() || identifier != QLatin1StringView(unfinishedSummaryIdentifier))
        return;
    notificationTapped(identifier);
}

void DesktopAppDelegate::open(const QString& identifier, DeskShellCoordinator* coordinator,
                              DeskUnfinishedSummaryNotice* unfinished, const std::function<void()>& activate)
{
    if (identifier.startsWith(QLatin1StringView(questionsPrefix))) {
        std::function<void(const DeskLocation&)> go;
        if (coordinator)
            go = [coordinator](const DeskLocation& location) { coordinator->go(location); };
        QuestionAlerts::reveal(go, activate);
        return;
    }
    if (identifier == QLatin1StringView(unfinishedSummaryIdentifier)) {
        if (coordinator) {
            if (const auto location = DeskLegacyRoute::location(QStringLiteral("Overview"), coordinator->place()))
                coordinator->go(*location);
        }
        if (unfinished)
            unfinished->requestOpen();
    } else if (coordinator) {
        coordinator->go(DeskLocation{DeskPlace::settings, std::nullopt, DeskSettingsPane::connection, std::nullopt});
    }
    if (activate)
        activate();
}

} // namespace pelorin
