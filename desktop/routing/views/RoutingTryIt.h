#pragma once

#include <QWidget>

namespace pelorin {

class RoutingStore;

// Stand-in until the section itself is built.
class RoutingTryIt : public QWidget {
public:
    explicit RoutingTryIt(RoutingStore&, QWidget* parent = nullptr) : QWidget(parent) {}
    void render() {}
};

} // namespace pelorin
