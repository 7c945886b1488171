#pragma once

#include <QWidget>

namespace pelorin {

// A 1-pixel line in the separator colour of the scheme it is drawn in: across (a fixed height)
// or upright (a fixed width).
class SettingsDivider : public QWidget {
    Q_OBJECT
public:
    SettingsDivider(Qt::Orientation orientation, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace pelorin
