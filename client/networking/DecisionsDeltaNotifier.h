#pragma once

#include <QObject>

namespace pelorin {

// The in-process announcement that a computer's decisions changed: a live socket raises it when
// its reader takes a "decisions.delta" frame, and whoever shows decisions listens. One notifier is
// shared by every socket of the desk and handed to each as it is made.
class DecisionsDeltaNotifier : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    void vantraDecisionsDelta();
};

} // namespace pelorin
