#pragma once

#include "client/models/RoutingOverview.h"

#include <QWidget>

namespace pelorin {

class RoutingStore;

// Stand-in until the row itself is built.
class RoutingLaneRow : public QWidget {
public:
    RoutingLaneRow(RoutingStore&, RoutingLaneOverview, QWidget* parent = nullptr) : QWidget(parent) {}
    void setLane(RoutingLaneOverview) {}
    void render() {}
};

} // namespace pelorin
