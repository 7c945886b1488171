#pragma once

#include <QWidget>

namespace pelorin {

class PelorinMark;
class PelorinText;

// The mark beside the product name, read once as "Pelorin Desk".
class PelorinWordmark : public QWidget {
    Q_OBJECT
public:
    static constexpr int defaultMarkSize = 32;

    explicit PelorinWordmark(QWidget* parent = nullptr);

    PelorinMark* mark() const { return mark_; }
    PelorinText* name() const { return name_; }

    static QString productName();
    // The face of the name, or the system font where it is not installed.
    static QFont nameFont();

private:
    PelorinMark* mark_;
    PelorinText* name_;
};

} // namespace pelorin
