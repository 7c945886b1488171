#pragma once

#include <QString>
#include <QWidget>

class QPushButton;

namespace pelorin {

class DesktopServices;
class PelorinText;

// One identifier with its caption and a "Copy ID" button that puts exactly it on the clipboard.
class DriverCopyableID : public QWidget {
    Q_OBJECT

public:
    DriverCopyableID(const QString& label, const QString& id, DesktopServices& services, QWidget* parent = nullptr);

    const QString& id() const { return id_; }
    PelorinText* text() const { return text_; }
    QPushButton* copyButton() const { return copy_; }

private:
    QString id_;
    PelorinText* text_;
    QPushButton* copy_;
};

} // namespace pelorin
