/*
 * Holds the latest notification status and refreshes it from an asynchronous reader, signalling
 * only when it differs. Turning on first awaits the optional request and then goes through the
 * same refresh, so the status always comes from a reading.
 */
#include "desktop/questions/QuestionAlertsStatusModel.h"

#include "desktop/coordinator/SessionBusNotificationPermission.h"

#include <QPointer>

namespace pelorin {

QuestionAlertsStatusModel::QuestionAlertsStatusModel(std::shared_ptr<QuestionAlertsPermissionReading> reader,
                                                     std::function<QCoro::Task<>()> request, QObject* parent)
    : QObject(parent), reader_(std::move(reader)), request_(std::move(request))
{
}

std::unique_ptr<QuestionAlertsStatusModel> QuestionAlertsStatusModel::live(const QProcessEnvironment& environment)
{
    // With neither reader nor request, refresh returns at once and changed() is never emitted.
    if (environment.value(QStringLiteral("RAVLIN_DESKTOP_TESTING")) == QLatin1StringView("1"))
        return std::make_unique<QuestionAlertsStatusModel>(nullptr, nullptr);
    // Nothing is asked of the owner here: the service is there or it is not.
    return std::make_unique<QuestionAlertsStatusModel>(std::make_shared<SessionBusNotificationPermission>(environment),
                                                       nullptr);
}

QCoro::Task<> QuestionAlertsStatusModel::refresh()
{
    if (!reader_)
        co_return;
    const QPointer self(this);
    // The local copy keeps the reader alive through the wait, even if the model is destroyed
    // meanwhile.
    const auto reader = reader_;
    const NotificationPermission permission = co_await reader->currentPermission();
    if (!self)
        co_return;
    const QuestionAlertsStatus status = questionAlertsStatus(permission);
    if (status == status_)
        co_return;
    status_ = status;
    emit changed();
}

QCoro::Task<> QuestionAlertsStatusModel::turnOn()
{
    const QPointer self(this);
    if (request_) {
        // Copied because a coroutine lambda's captures live in the function object, which must
        // outlast the wait.
        const auto request = request_;
        co_await request();
        if (!self)
            co_return;
    }
    // The request returns no result, so the outcome is learned by reading again.
    co_await refresh();
}

void QuestionAlertsStatusModel::startRefresh()
{
    scope_.spawn(&QuestionAlertsStatusModel::refresh);
}

void QuestionAlertsStatusModel::startTurnOn()
{
    scope_.spawn(&QuestionAlertsStatusModel::turnOn);
}

} // namespace pelorin
