#pragma once

#include "desktop/accounts/MacAccountUsage.h"

#include <QWidget>

namespace pelorin {

class PelorinDisclosure;
class PelorinText;

// One usage source of a computer: its title, status, meter, balance and windows read as one
// element with the line's spoken label, then funding and age in a closed "Details" group.
class MacAccountFuelBlock : public QWidget {
    Q_OBJECT
public:
    static constexpr int labelWidth = 168;

    explicit MacAccountFuelBlock(const MacAccountUsage::FuelLine& line, QWidget* parent = nullptr);

    const MacAccountUsage::FuelLine& line() const { return line_; }
    QWidget* summary() const { return summary_; }
    PelorinText* attention() const { return attention_; }
    PelorinDisclosure* details() const { return details_; }

private:
    MacAccountUsage::FuelLine line_;
    QWidget* summary_;
    PelorinText* attention_ = nullptr;
    PelorinDisclosure* details_;
};

} // namespace pelorin
