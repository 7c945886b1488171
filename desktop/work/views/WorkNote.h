#pragma once

#include "design/PelorinText.h"

namespace pelorin {

// A secondary sentence of the Work place, wrapping onto as many lines as it needs.
class WorkNote : public PelorinText {
    Q_OBJECT

public:
    explicit WorkNote(const QString& text, QWidget* parent = nullptr);
};

} // namespace pelorin
