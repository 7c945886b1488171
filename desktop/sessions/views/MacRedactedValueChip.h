#pragma once

#include "client/models/RedactedValue.h"

#include <QWidget>

namespace pelorin {

class PelorinText;

// Names one value the gateway withheld, by its kinds; the value itself never reaches the desk.
class MacRedactedValueChip : public QWidget {
    Q_OBJECT

public:
    explicit MacRedactedValueChip(RedactedValue value, QWidget* parent = nullptr);

    const RedactedValue& value() const { return value_; }
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    RedactedValue value_;
    PelorinText* label_;
};

} // namespace pelorin
