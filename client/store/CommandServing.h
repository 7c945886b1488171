#pragma once

#include "base/Expected.h"
#include "client/models/Commands.h"
#include "client/models/GatewayFailure.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <map>
#include <vector>

namespace pelorin {

// Where a command store reads a computer's commands and runs them. The gateway client implements
// it.
class CommandServing {
public:
    virtual ~CommandServing() = default;

    virtual QCoro::Task<Expected<std::vector<CommandDescriptor>, GatewayFailure>> commands() = 0;
    // Runs one command with its arguments by name; answers the text the command wrote.
    virtual QCoro::Task<Expected<QString, GatewayFailure>> run(QString commandId,
                                                              std::map<QString, QString> arguments) = 0;
};

} // namespace pelorin
