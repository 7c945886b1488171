#pragma once

#include <QString>
#include <QWidget>

#include <vector>

class QVBoxLayout;

namespace pelorin {

// How a computer routes a task, as a numbered list in the computer's order: "1.", "2.", … in a
// column of equal width, each step's text wrapping beside its number. Each row reads as one.
class RoutingSteps : public QWidget {
    Q_OBJECT

public:
    explicit RoutingSteps(QWidget* parent = nullptr);

    // Rebuilds the rows only when the steps differ from those shown.
    void setSteps(const std::vector<QString>& steps);
    const std::vector<QString>& steps() const { return steps_; }
    // The row of a step, counted from 0; null past the end.
    QWidget* row(int index) const;

    static QString number(int index);

private:
    QVBoxLayout* column_;
    std::vector<QString> steps_;
    std::vector<QWidget*> rows_;
};

} // namespace pelorin
