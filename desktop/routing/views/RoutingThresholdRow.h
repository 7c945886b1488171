#pragma once

#include "desktop/routing/RoutingDraft.h"

#include <QWidget>

namespace pelorin {

class RoutingStore;

// Stand-in until the row itself is built.
class RoutingThresholdRow : public QWidget {
public:
    RoutingThresholdRow(RoutingStore&, RoutingThreshold, QWidget* parent = nullptr) : QWidget(parent) {}
    void render() {}
};

} // namespace pelorin
