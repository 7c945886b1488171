/*
 * Runs one folder registration at a time and turns its outcome into a created flag, an error
 * sentence or nothing. The busy flag goes up before the request is awaited, so a second call in
 * between returns at once.
 */
#include "desktop/projects/AddProjectFolderStore.h"

#include "client/models/ProjectRegistration.h"

#include <QFileInfo>
#include <QPointer>

namespace pelorin {

void AddProjectFolderStore::setBusy(bool busy)
{
    if (busy_ == busy)
        return;
    busy_ = busy;
    emit changed();
}

QCoro::Task<std::optional<bool>> AddProjectFolderStore::addProjectFolder(QString path,
                                                                         std::shared_ptr<ProjectFolderServing> api,
                                                                         std::function<bool()> isCurrent)
{
    if (busy_ || !isCurrent())
        co_return std::nullopt;
    // The store may be destroyed during the wait, so no member is touched after it until this
    // pointer is checked.
    const QPointer self(this);
    busy_ = true;
    error_.reset();
    emit changed();

    const auto result = co_await api->registerProject(std::move(path));
    if (!self)
        co_return std::nullopt;
    if (result) {
        setBusy(false);
        if (!isCurrent())
            co_return std::nullopt;
        co_return result->created;
    }
    // A failure that is no longer current still ends the busy state but leaves error() empty.
    if (isCurrent())
        error_ = ProjectRegistrationFailure::message(result.error());
    busy_ = false;
    emit changed();
    co_return std::nullopt;
}

QString AddProjectFolderStore::addedAnnouncement(const QString& path, bool created)
{
    // The name is what follows the last "/": "/home/a/site" gives "site", while "/home/a/site/"
    // would give an empty name.
    const QString name = QFileInfo(path).fileName();
    return created ? QStringLiteral("Added ") + name + QStringLiteral(" as a project.")
                   : name + QStringLiteral(" is already a project.");
}

} // namespace pelorin
