#pragma once

#include "client/core/async/OncePerTurn.h"
#include "client/models/Host.h"
#include "desktop/coordinator/DeskQuestionAlerts.h"
#include "desktop/coordinator/DeskQuestionFeed.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QUuid>

#include <set>
#include <vector>

namespace pelorin {

// Keeps the question alerts current with the inbox: which computers' questions have been read
// without a whole-computer failure, and the waiting questions, handed to the alerts on a later
// turn after the inbox changed or its computers were read, once for all the changes of a turn.
class DeskWaitingAlerts final : public QObject {
public:
    // Both must outlive it; without alerts it only keeps what was read.
    DeskWaitingAlerts(DeskQuestionFeed& inbox, DeskQuestionAlerts* alerts);

    // "<id>|<base URL>" of the computers whose questions were read without a whole-computer failure.
    const std::set<QString>& questionsRead() const { return questionsRead_; }
    // A read of these computers' questions ended: only they stay read, each while it has been read
    // once and does not fail as a whole now.
    void noteQuestionsRead(const std::vector<Host>& hosts);

private:
    void updateWaitingAlerts();
    // Kept across updates: a computer's key is written once, not once for each of its questions.
    const QString& computerKeyOf(const Host& host);

    DeskQuestionFeed& inbox_;
    DeskQuestionAlerts* alerts_;
    std::set<QString> questionsRead_;
    QHash<QUuid, std::pair<Host, QString>> computerKeys_;
    OncePerTurn update_{this, [this] { updateWaitingAlerts(); }};
};

} // namespace pelorin
