#pragma once

#include "base/OwnerRest.h"

#include <QObject>

namespace pelorin {

// Tells an OwnerRest of every key the owner presses, click and scroll, in any of the desk's
// windows, for as long as it lives.
class DeskOwnerInput : public QObject {
    Q_OBJECT

public:
    explicit DeskOwnerInput(OwnerRest& rest, QObject* parent = nullptr);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    OwnerRest& rest_;
};

} // namespace pelorin
