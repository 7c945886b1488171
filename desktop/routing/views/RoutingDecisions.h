#pragma once

#include <QWidget>

namespace pelorin {

class RoutingStore;

// Stand-in until the section itself is built.
class RoutingDecisions : public QWidget {
public:
    explicit RoutingDecisions(RoutingStore&, QWidget* parent = nullptr) : QWidget(parent) {}
    void render() {}
};

} // namespace pelorin
