#pragma once

#include "client/models/RoutingPolicy.h"

#include <QString>
#include <QWidget>

#include <map>
#include <utility>

class QComboBox;

namespace pelorin {

class PelorinChip;
class PelorinText;
class RoutingStore;

// The effort grid: a menu of effort levels for every job class at every risk, bound to the
// store's draft, with the computer's default beside each and the computer's refusal under it.
class RoutingEffortGrid : public QWidget {
    Q_OBJECT

public:
    explicit RoutingEffortGrid(RoutingStore& store, QWidget* parent = nullptr);

    void render();

    // One cell's controls; the chip and the error are hidden unless they apply.
    struct Cell {
        QComboBox* picker = nullptr;
        PelorinChip* changed = nullptr;
        PelorinText* error = nullptr;
    };
    const Cell& cell(JobClass klass, Risk risk) const { return cells_.at({klass, risk}); }

    // What a level reads as in the menus.
    static QString levelTitle(EffortCell level);
    // An effort the gateway sent as text: a known level by its title, anything else as sent.
    static QString effortText(const QString& effort);

private:
    void renderCell(JobClass klass, Risk risk, Cell& cell);

    RoutingStore& store_;
    std::map<std::pair<JobClass, Risk>, Cell> cells_;
};

} // namespace pelorin
