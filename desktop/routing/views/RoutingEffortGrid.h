#pragma once

#include <QWidget>

namespace pelorin {

class RoutingStore;

// Stand-in until the section itself is built.
class RoutingEffortGrid : public QWidget {
public:
    explicit RoutingEffortGrid(RoutingStore&, QWidget* parent = nullptr) : QWidget(parent) {}
    void render() {}
};

} // namespace pelorin
