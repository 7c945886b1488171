#pragma once

#include "client/models/KeepAwakeSetting.h"
#include "design/DeskAnnouncement.h"
#include "desktop/connection/KeepAwakeControlling.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace pelorin {

// This computer's keep-awake setting as its gateway last gave it, the change under way, and the
// words of the last failure, announced with a growing token so a repeated failure is spoken
// again. A change in flight is never overtaken by a read. Main thread only; changed() follows
// every change.
class KeepAwakeModel : public QObject {
    Q_OBJECT
public:
    // Yields this computer's gateway client, or none while there is none; asked at every call.
    using Control = std::function<std::shared_ptr<KeepAwakeControlling>()>;

    explicit KeepAwakeModel(Control control, QObject* parent = nullptr);

    const std::optional<KeepAwakeSetting>& setting() const { return setting_; }
    const std::optional<QString>& problem() const { return problem_; }
    const std::optional<DeskAnnouncement>& problemAnnouncement() const { return problemAnnouncement_; }
    bool saving() const { return saving_; }
    int announcementsSpoken() const { return announcementsSpoken_; }
    // What the switch shows: on unless the owner turned keeping awake off.
    bool enabled() const { return !setting_ || setting_->disabled != true; }

    QCoro::Task<> refresh();
    QCoro::Task<> set(bool enabled);

    static QString title();
    static QString hint();
    static QString explanation();
    static QString readProblem();
    static QString changeProblem();

signals:
    void changed();

private:
    void fail(const QString& text);

    Control control_;
    std::optional<KeepAwakeSetting> setting_;
    std::optional<QString> problem_;
    std::optional<DeskAnnouncement> problemAnnouncement_;
    bool saving_ = false;
    int announcementsSpoken_ = 0;
};

} // namespace pelorin
