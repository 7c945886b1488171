#pragma once

#include <QString>
#include <QWidget>

#include <optional>

namespace pelorin {

class PelorinText;

// The titled card every automation section sits in: a header, an optional note, then the content.
class DriverPanel : public QWidget {
    Q_OBJECT

public:
    // Takes `content` as its child.
    DriverPanel(const QString& title, const std::optional<QString>& detail, QWidget* content,
                QWidget* parent = nullptr);

    void setDetail(const std::optional<QString>& detail);
    QWidget* content() const { return content_; }
    PelorinText* titleText() const { return title_; }
    // Hidden while there is no detail.
    PelorinText* detailText() const { return detail_; }

private:
    QWidget* content_ = nullptr;
    PelorinText* title_ = nullptr;
    PelorinText* detail_ = nullptr;
};

} // namespace pelorin
