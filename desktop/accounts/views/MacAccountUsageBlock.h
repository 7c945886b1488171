#pragma once

#include "desktop/accounts/MacAccountUsage.h"

#include <QWidget>

namespace pelorin {

class PelorinDisclosure;
class PelorinText;

// One account's usage inside its card: the facts that decide selection, read as one element with
// the row's spoken label, then the rest in a closed "Details" group. Shows only; a new row gives a
// new block.
class MacAccountUsageBlock : public QWidget {
    Q_OBJECT
public:
    static constexpr int labelWidth = 168;

    explicit MacAccountUsageBlock(const MacAccountUsage::Row& row, QWidget* parent = nullptr);

    const MacAccountUsage::Row& row() const { return row_; }
    // The group read as one element.
    QWidget* summary() const { return summary_; }
    // Null when the row has none.
    PelorinText* attention() const { return attention_; }
    PelorinDisclosure* details() const { return details_; }

private:
    MacAccountUsage::Row row_;
    QWidget* summary_;
    PelorinText* attention_ = nullptr;
    PelorinDisclosure* details_;
};

} // namespace pelorin
