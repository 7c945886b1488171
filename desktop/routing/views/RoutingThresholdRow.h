#pragma once

#include "desktop/routing/RoutingDraft.h"

#include <QWidget>

class QLineEdit;
class QPushButton;

namespace pelorin {

class PelorinChip;
class PelorinText;
class RoutingStore;

// One threshold of "Who can take work": its title and explanation, the text field the owner
// types the value into, the range, and the button that puts the computer's default back.
class RoutingThresholdRow : public QWidget {
    Q_OBJECT

public:
    RoutingThresholdRow(RoutingStore& store, RoutingThreshold threshold, QWidget* parent = nullptr);

    void render();

    RoutingThreshold threshold() const { return threshold_; }
    PelorinText* title() const { return title_; }
    PelorinChip* changed() const { return changed_; }
    PelorinText* detail() const { return detail_; }
    QLineEdit* field() const { return field_; }
    PelorinText* range() const { return range_; }
    QPushButton* useDefault() const { return useDefault_; }
    PelorinText* error() const { return error_; }

private:
    void putDefaultBack();

    RoutingStore& store_;
    RoutingThreshold threshold_;
    PelorinText* title_;
    PelorinChip* changed_;
    PelorinText* detail_;
    QLineEdit* field_;
    PelorinText* range_;
    QPushButton* useDefault_;
    PelorinText* error_;
};

} // namespace pelorin
