/*
 * Shows one control's reported value next to a menu of choices and an Apply button. The model
 * holds what the computer reported, while the selection is the owner's unsent choice; both feed
 * one refresh that redraws all parts. Pressing Apply hands the selection to the submit callback
 * and changes nothing here: the reported value moves only when setModel brings a new one.
 */
#include "desktop/portfolio/views/DeskPortfolioInlineEditor.h"

#include "design/PelorinActionStyle.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace pelorin {

using namespace Qt::StringLiterals;

// The selection starts from the member model_, since the parameter has already been moved from.
DeskPortfolioInlineEditor::DeskPortfolioInlineEditor(DeskPortfolioEditorModel model, Submit submit, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), submit_(std::move(submit)), selected_(model_.current)
{
    setObjectName(u"portfolio.control."_s + model_.id);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);

    current_ = new PelorinText(QString(), PelorinTypography::font(13, QFont::Medium), PelorinColorRole::textPrimary, this);
    current_->setObjectName(u"portfolio.control.current."_s + model_.id);
    row->addWidget(current_, 0, Qt::AlignVCenter);

    picker_ = new QComboBox(this);
    picker_->setObjectName(u"portfolio.control.picker."_s + model_.id);
    picker_->setFixedWidth(112);
    // Qt emits activated only for a choice made by the user, so the index set in refresh does not
    // come back here as a selection.
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < model_.choices.size())
            select(model_.choices.at(index));
    });
    row->addWidget(picker_, 0, Qt::AlignVCenter);

    apply_ = new QPushButton(u"Apply"_s, this);
    apply_->setObjectName(u"portfolio.control.apply."_s + model_.id);
    pelorinPrimaryAction(apply_);
    connect(apply_, &QPushButton::clicked, this, &DeskPortfolioInlineEditor::press);
    row->addWidget(apply_, 0, Qt::AlignVCenter);
    row->addStretch(1);

    refresh();
}

void DeskPortfolioInlineEditor::setModel(const DeskPortfolioEditorModel& model)
{
    if (model == model_)
        return;
    // An unsent choice survives other changes. With 3 reported and 4 selected, a model that only
    // turns busy keeps 4; one that reports 5 resets the selection to 5. The comparison needs the
    // old model, so it comes before the assignment.
    if (model.current != model_.current)
        selected_ = model.current;
    model_ = model;
    refresh();
}

// Accepts any value. One that is not among the choices leaves the menu unset and Apply disabled.
void DeskPortfolioInlineEditor::select(const QString& value)
{
    selected_ = value;
    refresh();
}

bool DeskPortfolioInlineEditor::applyEnabled(const DeskPortfolioEditorModel& model, const QString& selected)
{
    return !model.busy && selected != model.current && model.choices.contains(selected);
}

QString DeskPortfolioInlineEditor::currentLine(const DeskPortfolioEditorModel& model)
{
    return model.title + u": "_s + model.current;
}

QString DeskPortfolioInlineEditor::pickerLabel(const QString& title)
{
    return u"Set "_s + title.toLower();
}

QString DeskPortfolioInlineEditor::applyLabel(const QString& title, const QString& selected)
{
    return u"Apply "_s + title.toLower() + u' ' + selected;
}

void DeskPortfolioInlineEditor::refresh()
{
    current_->setText(currentLine(model_));
    current_->setAccessibleName(currentLine(model_));

    QStringList shown;
    for (int i = 0; i < picker_->count(); ++i)
        shown << picker_->itemText(i);
    // Refilled only when the choices differ, because clearing the menu also drops its current
    // item.
    if (shown != model_.choices) {
        picker_->clear();
        picker_->addItems(model_.choices);
    }
    // A value outside the menu (none yet, or one the computer reported) leaves the menu unset.
    picker_->setCurrentIndex(int(model_.choices.indexOf(selected_)));
    picker_->setToolTip(plainToolTip(model_.title));
    picker_->setAccessibleName(pickerLabel(model_.title));

    apply_->setEnabled(applyEnabled(model_, selected_));
    apply_->setAccessibleName(applyLabel(model_.title, selected_));
}

void DeskPortfolioInlineEditor::press()
{
    // Checked again here, so the rule does not rest on the button's state alone.
    if (!applyEnabled(model_, selected_))
        return;
    // The button does not wait: the value goes on a later turn, as selected then.
    QTimer::singleShot(0, this, [self = QPointer(this)] {
        // The editor may be destroyed before the timer fires, and the callback may be empty.
        if (self && self->submit_)
            self->submit_(self->selected_);
    });
}

} // namespace pelorin
