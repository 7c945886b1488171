#pragma once

#include "desktop/questions/views/QuestionOptionState.h"

#include <QAbstractButton>

namespace pelorin {

class PelorinSymbol;
class PelorinText;

// One selectable answer of the question detail: a check circle, the "Recommended" badge when it
// is the recommended one, the label and its explanation, on a card outlined in the accent while
// selected. It shows what it is given and reports presses; the caller decides what they do.
// Read as one button whose value says whether it is selected.
class QuestionOptionView : public QAbstractButton {
    Q_OBJECT
public:
    explicit QuestionOptionView(QWidget* parent = nullptr);

    void setState(const QuestionOptionState& state);
    const QuestionOptionState& state() const { return state_; }

    PelorinSymbol* check() const { return check_; }
    QWidget* badge() const { return badge_; }
    PelorinText* labelText() const { return label_; }
    PelorinText* explanationText() const { return explanation_; }

    static constexpr int padding = 16;
    static constexpr double cornerRadius = 12;
    static constexpr double selectedBorder = 1.5;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QuestionOptionState state_;
    bool drawn_ = false;
    PelorinSymbol* check_ = nullptr;
    QWidget* badge_;
    PelorinText* label_;
    PelorinText* explanation_;
};

} // namespace pelorin
