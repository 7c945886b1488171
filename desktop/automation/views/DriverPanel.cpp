#include "desktop/automation/views/DriverPanel.h"

#include <QVBoxLayout>

namespace pelorin {

DriverPanel::DriverPanel(const QString& title, const std::optional<QString>& detail, QWidget* content, QWidget* parent)
    : QWidget(parent), content_(content)
{
    static_cast<void>(title);
    static_cast<void>(detail);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(content_);
}

void DriverPanel::setDetail(const std::optional<QString>& detail) { static_cast<void>(detail); }

} // namespace pelorin
