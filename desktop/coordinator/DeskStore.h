#pragma once

#include <QObject>

namespace pelorin {

// What the coordinator needs of any store it owns: the announcement that the store changed,
// which it forwards to the desk's views for the stores that views read through it.
class DeskStore : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~DeskStore() override = default;

signals:
    void changed();
};

} // namespace pelorin
