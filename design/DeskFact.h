#pragma once

#include <QWidget>

namespace pelorin {

class PelorinText;

// A label and its value side by side; the label column keeps its width and the value wraps
// beneath its own first line. Read as one element.
class DeskFact : public QWidget {
    Q_OBJECT
public:
    DeskFact(const QString& label, const QString& value, int labelWidth, QWidget* parent = nullptr);

    PelorinText* labelText() const { return label_; }
    PelorinText* valueText() const { return value_; }

private:
    PelorinText* label_;
    PelorinText* value_;
};

} // namespace pelorin
