#pragma once

#include <QString>
#include <QWidget>

#include <optional>

namespace pelorin {

// The titled card every automation section sits in: a header, an optional note, then the content.
class DriverPanel : public QWidget {
    Q_OBJECT

public:
    // Takes `content` as its child.
    DriverPanel(const QString& title, const std::optional<QString>& detail, QWidget* content,
                QWidget* parent = nullptr);

    void setDetail(const std::optional<QString>& detail);
    QWidget* content() const { return content_; }

private:
    QWidget* content_ = nullptr;
};

} // namespace pelorin
