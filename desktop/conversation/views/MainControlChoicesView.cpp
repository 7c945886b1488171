/*
 * Draws the pickers as labelled combo boxes in a grid that adapts its columns to the width. State
 * flows in through setState and setPicker, and picks flow out as signals carrying the entry's
 * value. A pick does not change what a field shows: the field returns to the drawn selection and
 * moves only when a new picker with another selection arrives. Programmatic changes to a combo box
 * run with its signals blocked.
 */
#include "desktop/conversation/views/MainControlChoicesView.h"

#include "design/DesignAccessibility.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"

#include <QComboBox>
#include <QGridLayout>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace pelorin {

constexpr int fieldMinimumWidth = 150;
constexpr int fieldMaximumWidth = 240;

MainControlField::MainControlField(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    label_ = new PelorinText(QString(), PelorinTypography::font(11, QFont::Normal), PelorinColorRole::textSecondary,
                             this);
    // The combo box has an accessible name of its own, so a readable label would announce the same
    // thing twice.
    setAccessibleTreatment(label_, AccessibleTreatment::hidden);
    combo_ = new QComboBox(this);
    combo_->setMinimumWidth(fieldMinimumWidth);
    combo_->setMaximumWidth(fieldMaximumWidth);
    combo_->setSizeAdjustPolicy(QComboBox::AdjustToContentsOnFirstShow);
    combo_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(label_, 0, Qt::AlignLeft);
    column->addWidget(combo_, 0, Qt::AlignLeft);
    // activated reports only the user's picks, not changes made by code. The value is read before
    // showSelection moves the index back, and the signal goes out last because a receiver may set
    // a new picker, which can rebuild the entries.
    connect(combo_, &QComboBox::activated, this, [this](int index) {
        const QString value = combo_->itemData(index).toString();
        showSelection();
        emit picked(value);
    });
}

void MainControlField::setPicker(const MainControlPicker& picker)
{
    // The drawn_ flag lets the first picker through even if it equals the default one in picker_;
    // without it the label and names would never be set.
    if (drawn_ && picker == picker_)
        return;
    drawn_ = true;
    // Must be worked out before picker_ is overwritten. When only the selection, texts or enabled
    // state change, the combo box keeps its items.
    const bool sameEntries = picker.entries == picker_.entries && combo_->count() == int(picker.entries.size());
    picker_ = picker;
    label_->setText(picker.label);
    combo_->setObjectName(picker.identifier);
    combo_->setAccessibleName(picker.accessibleName.isEmpty() ? picker.label : picker.accessibleName);
    combo_->setAccessibleDescription(picker.hint);
    combo_->setToolTip(plainToolTip(picker.help));
    combo_->setEnabled(picker.enabled);
    const QSignalBlocker quiet(combo_);
    if (!sameEntries) {
        combo_->clear();
        for (const MainControlPickerEntry& entry : picker.entries)
            combo_->addItem(entry.text, entry.value);
    }
    showSelection();
}

void MainControlField::showSelection()
{
    // A value that matches no entry shows no entry.
    const QSignalBlocker quiet(combo_);
    int index = -1;
    // Entries are matched by value, not text, and the first match wins.
    for (int i = 0; i < combo_->count(); ++i)
        if (combo_->itemData(i).toString() == picker_.selection) {
            index = i;
            break;
        }
    combo_->setCurrentIndex(index);
}

MainControlChoiceGrid::MainControlChoiceGrid(QWidget* parent) : QWidget(parent)
{
    grid_ = new QGridLayout(this);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setHorizontalSpacing(columnSpacing);
    grid_->setVerticalSpacing(8);
    assistant_ = new MainControlField(this);
    account_ = new MainControlField(this);
    model_ = new MainControlField(this);
    effort_ = new MainControlField(this);
    connect(assistant_, &MainControlField::picked, this, &MainControlChoiceGrid::assistantPicked);
    connect(account_, &MainControlField::picked, this, &MainControlChoiceGrid::accountPicked);
    connect(model_, &MainControlField::picked, this, &MainControlChoiceGrid::modelPicked);
    connect(effort_, &MainControlField::picked, this, &MainControlChoiceGrid::effortPicked);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Starts from an empty state, which hides the model and effort fields and lays out the other
    // two.
    setState(MainControlChoicesState{});
}

// n columns take n minimum widths and n - 1 gaps; adding one gap to the width makes that a plain
// division. With a minimum of 150 and a gap of 10, a width of 310 gives 320 / 160 = 2. The result
// is at least 1, even for a width of 0, and never more than there are cells.
int MainControlChoiceGrid::columnsFor(int width, int cells)
{
    const int fit = (width + columnSpacing) / (columnMinimum + columnSpacing);
    return std::clamp(fit, 1, std::max(1, cells));
}

void MainControlChoiceGrid::setState(const MainControlChoicesState& state)
{
    // Stored first because arrange reads state_ to decide which fields get a cell, and it must
    // agree with the visibility set here.
    state_ = state;
    assistant_->setPicker(state.assistant);
    account_->setPicker(state.account);
    model_->setVisible(state.model.has_value());
    if (state.model)
        model_->setPicker(*state.model);
    // A hidden field keeps its last picker, which is replaced when the field is shown again.
    effort_->setVisible(state.effort.has_value());
    if (state.effort)
        effort_->setPicker(*state.effort);
    arrange();
}

void MainControlChoiceGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange();
}

void MainControlChoiceGrid::arrange()
{
    std::vector<MainControlField*> cells{assistant_, account_};
    if (state_.model)
        cells.push_back(model_);
    if (state_.effort)
        cells.push_back(effort_);
    const int columns = columnsFor(width(), int(cells.size()));
    if (columns == columns_ && int(cells.size()) == cells_)
        return;
    columns_ = columns;
    cells_ = int(cells.size());
    // Takes out all four fields, including any that no longer has a cell, before placing the
    // current ones.
    for (MainControlField* field : {assistant_, account_, model_, effort_})
        grid_->removeWidget(field);
    // A grid layout does not give up columns it once had, so minimum widths and stretch from a
    // wider arrangement are cleared first; otherwise they would go on taking up room.
    for (int c = 0; c < grid_->columnCount(); ++c) {
        grid_->setColumnMinimumWidth(c, 0);
        grid_->setColumnStretch(c, 0);
    }
    // Fills row by row: with 4 cells in 3 columns, cell 3 goes to row 1, column 0.
    for (int i = 0; i < int(cells.size()); ++i)
        grid_->addWidget(cells[size_t(i)], i / columns, i % columns, Qt::AlignLeft | Qt::AlignBottom);
    for (int c = 0; c < columns; ++c)
        grid_->setColumnMinimumWidth(c, columnMinimum);
    // Columns stop growing at their widest; what is left stays to their right.
    grid_->setColumnStretch(columns, 1);
}

} // namespace pelorin
