#pragma once

#include "client/core/async/TaskScope.h"
#include "desktop/coordinator/QuestionAlertsPermissionReading.h"
#include "desktop/questions/QuestionAlertsStatus.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QProcessEnvironment>

#include <functional>
#include <memory>

namespace pelorin {

// Reads the notification permission and publishes its status. Without a reader the status stays
// unknown. Overlapping refreshes are not coordinated: the last to finish wins. UI thread only.
class QuestionAlertsStatusModel : public QObject {
    Q_OBJECT

public:
    // `request` asks the platform for permission; none where nothing is ever asked.
    QuestionAlertsStatusModel(std::shared_ptr<QuestionAlertsPermissionReading> reader,
                              std::function<QCoro::Task<>()> request, QObject* parent = nullptr);

    // The session bus's notification service; nothing at all when RAVLIN_DESKTOP_TESTING is "1".
    static std::unique_ptr<QuestionAlertsStatusModel> live(const QProcessEnvironment& environment);

    QuestionAlertsStatus status() const { return status_; }
    bool hasReader() const { return reader_ != nullptr; }

    QCoro::Task<> refresh();
    // The turn-on action: asks when it can, then reads again.
    QCoro::Task<> turnOn();

    // Fire and forget, owned by the model: its work ends when it goes.
    void startRefresh();
    void startTurnOn();

signals:
    void changed();

private:
    std::shared_ptr<QuestionAlertsPermissionReading> reader_;
    std::function<QCoro::Task<>()> request_;
    QuestionAlertsStatus status_ = QuestionAlertsStatus::unknown;
    TaskScope<QuestionAlertsStatusModel> scope_{this};
};

} // namespace pelorin
