#pragma once

#include "desktop/conversation/views/MainControlChoices.h"

#include <QWidget>

#include <vector>

class QComboBox;
class QGridLayout;

namespace pelorin {

class PelorinText;

// One labelled cell of the control bar: a small label above a menu picker. The label is for the
// eye only; the picker carries its own accessible name.
class MainControlField : public QWidget {
    Q_OBJECT
public:
    explicit MainControlField(QWidget* parent = nullptr);

    // Entries are made again only when they change, so an open menu is not disturbed.
    void setPicker(const MainControlPicker& picker);
    const MainControlPicker& picker() const { return picker_; }
    QComboBox* control() const { return combo_; }
    PelorinText* label() const { return label_; }

signals:
    // The owner picked the entry of this value; the picker goes back to what it was drawn with
    // until a new state says otherwise.
    void picked(const QString& value);

private:
    void showSelection();

    MainControlPicker picker_;
    bool drawn_ = false;
    PelorinText* label_;
    QComboBox* combo_;
};

// The pickers before a start, in adaptive columns of 160 to 250 pixels, 12 apart.
class MainControlChoiceGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int columnMinimum = 160;
    static constexpr int columnMaximum = 250;
    static constexpr int columnSpacing = 12;

    explicit MainControlChoiceGrid(QWidget* parent = nullptr);

    void setState(const MainControlChoicesState& state);
    const MainControlChoicesState& state() const { return state_; }
    MainControlField* assistant() const { return assistant_; }
    MainControlField* account() const { return account_; }
    MainControlField* model() const { return model_; }
    MainControlField* effort() const { return effort_; }
    int columns() const { return columns_; }

    // How many columns fit a width, for this many cells.
    static int columnsFor(int width, int cells);

signals:
    void assistantPicked(const QString& value);
    void accountPicked(const QString& value);
    void modelPicked(const QString& value);
    void effortPicked(const QString& value);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange();

    MainControlChoicesState state_;
    QGridLayout* grid_;
    MainControlField* assistant_;
    MainControlField* account_;
    MainControlField* model_;
    MainControlField* effort_;
    int columns_ = 0;
    int cells_ = 0;
};

} // namespace pelorin
