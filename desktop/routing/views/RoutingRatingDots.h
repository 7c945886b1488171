#pragma once

#include <QString>
#include <QWidget>

#include <optional>

namespace pelorin {

class PelorinText;

// How well a worker suits one job class: three dots, filled by the rating on the 0 to 3 scale.
// Read as one element.
class RoutingRatingDots : public QWidget {
    Q_OBJECT

public:
    RoutingRatingDots(QString title, std::optional<double> rating, QWidget* parent = nullptr);

    void setRating(std::optional<double> rating);

    const QString& title() const { return title_; }
    const std::optional<double>& rating() const { return rating_; }
    // Shown instead of the dots when there is no rating.
    PelorinText* dash() const { return dash_; }

    // The rating rounded (halves away from zero) and kept within 0 to 3.
    static int filled(double rating);
    // What the dots read as: "Hard: 2 of 3", or "Hard: not rated".
    static QString spoken(const QString& title, const std::optional<double>& rating);

    static constexpr int dotCount = 3;
    static constexpr int dotSize = 7;

private:
    class Dots;

    QString title_;
    std::optional<double> rating_;
    PelorinText* dash_;
    QWidget* dots_;
};

} // namespace pelorin
