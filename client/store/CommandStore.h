#pragma once

#include "client/models/Commands.h"
#include "client/store/CommandServing.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace pelorin {

// One computer's commands and the output of their runs. Lives on the UI thread; nothing in the
// desk makes one yet.
class CommandStore : public QObject {
    Q_OBJECT

public:
    // `api` must not be null.
    explicit CommandStore(std::shared_ptr<CommandServing> api, QObject* parent = nullptr);

    const std::vector<CommandDescriptor>& commands() const { return commands_; }
    // The text of the last run of each command, by command identifier.
    const std::map<QString, QString>& output() const { return output_; }
    bool isLoading() const { return loading_; }
    bool isRunning() const { return running_; }
    const std::optional<QString>& lastError() const { return lastError_; }
    bool hasLoaded() const { return hasLoaded_; }

    // Reads the command list; a call while a read is under way returns at once. A failure keeps
    // the list it had and sets lastError().
    QCoro::Task<> load();
    // Runs one command at a time; a call while a run is under way returns at once.
    QCoro::Task<> run(QString commandId, std::map<QString, QString> arguments);

signals:
    // After any of the values above changed.
    void changed();

private:
    std::shared_ptr<CommandServing> api_;
    std::vector<CommandDescriptor> commands_;
    std::map<QString, QString> output_;
    bool loading_ = false;
    bool running_ = false;
    std::optional<QString> lastError_;
    bool hasLoaded_ = false;
};

} // namespace pelorin
