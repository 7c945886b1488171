#pragma once

#include <QString>
#include <QWidget>

namespace pelorin {

class DesktopServices;

// One identifier with its caption and a "Copy ID" button that puts exactly it on the clipboard.
class DriverCopyableID : public QWidget {
    Q_OBJECT

public:
    DriverCopyableID(const QString& label, const QString& id, DesktopServices& services, QWidget* parent = nullptr);
};

} // namespace pelorin
