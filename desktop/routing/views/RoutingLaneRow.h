#pragma once

#include "client/models/RoutingOverview.h"

#include <QWidget>

#include <vector>

class QAbstractButton;
class QGridLayout;

namespace pelorin {

class PelorinChip;
class PelorinText;
class RoutingRatingDots;
class RoutingStore;

// One worker of "Workers": its name, model and billing, the switch that lets it take work, how
// well it suits each job class, and the computer's refusal of its switch.
class RoutingLaneRow : public QWidget {
    Q_OBJECT

public:
    RoutingLaneRow(RoutingStore& store, RoutingLaneOverview lane, QWidget* parent = nullptr);

    // The lane as read again (same id).
    void setLane(RoutingLaneOverview lane);
    void render();

    const RoutingLaneOverview& lane() const { return lane_; }
    PelorinText* name() const { return name_; }
    PelorinText* model() const { return model_; }
    PelorinChip* billing() const { return billing_; }
    QAbstractButton* enabledSwitch() const { return switch_; }
    const std::vector<RoutingRatingDots*>& ratings() const { return ratings_; }
    PelorinText* error() const { return error_; }

    // The model as shown: its product name, else the identifier, else "Model not stated".
    static QString modelText(const std::optional<QString>& model);

    // As narrow as its header and one column of ratings: the ratings take as many columns as
    // the width given holds.
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeRatings();
    int ratingColumnsAt(int width) const;
    int ratingRows(int columns) const;

    RoutingStore& store_;
    RoutingLaneOverview lane_;
    PelorinText* name_;
    PelorinText* model_;
    PelorinChip* billing_ = nullptr;
    QAbstractButton* switch_;
    QGridLayout* ratingGrid_;
    std::vector<RoutingRatingDots*> ratings_;
    int ratingColumns_ = 0;
    PelorinText* error_;
};

} // namespace pelorin
