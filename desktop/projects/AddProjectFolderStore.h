#pragma once

#include "desktop/projects/ProjectFolderServing.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace pelorin {

// Registers one folder at a time as a project on a computer. Main thread only; changed() follows
// every change of busy() or error().
class AddProjectFolderStore : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool busy() const { return busy_; }
    // The failure sentence of the latest attempt; cleared only when the next one starts.
    const std::optional<QString>& error() const { return error_; }

    // The gateway's `created` (false: the folder already was a project) when the registration
    // succeeded and `isCurrent` still holds; nothing when already busy, no longer current, or
    // failed (the failure then in error(), if still current). Never throws.
    QCoro::Task<std::optional<bool>> addProjectFolder(QString path, std::shared_ptr<ProjectFolderServing> api,
                                                      std::function<bool()> isCurrent);

    // "Added <folder> as a project." or "<folder> is already a project.", by the folder's name.
    static QString addedAnnouncement(const QString& path, bool created);

signals:
    void changed();

private:
    void setBusy(bool busy);

    bool busy_ = false;
    std::optional<QString> error_;
};

} // namespace pelorin
