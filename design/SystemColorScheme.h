#pragma once

#include "design/ColorScheme.h"

#include <QObject>

#include <optional>

namespace pelorin {

// What the desktop says about light or dark, for the appearance that follows the system.
class SystemColorScheme : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // None while the desktop has not answered, or has no preference.
    virtual std::optional<ColorScheme> current() const = 0;

signals:
    // The desktop's preference changed while the app runs.
    void changed();
};

} // namespace pelorin
