#pragma once

#include "desktop/portfolio/views/DeskPortfolioDetailState.h"

#include <QWidget>

#include <functional>

class QComboBox;
class QPushButton;

namespace pelorin {

class PelorinText;

// One owner control in a slot of the project detail: the reported value, a menu of the allowed
// values and Apply, which hands the chosen value on. It never changes the reported value itself;
// the store's next read does.
class DeskPortfolioInlineEditor : public QWidget {
    Q_OBJECT

public:
    // Called on a later turn of the event loop with the value selected then.
    using Submit = std::function<void(const QString& value)>;

    DeskPortfolioInlineEditor(DeskPortfolioEditorModel model, Submit submit, QWidget* parent = nullptr);

    // The same control read again: a new reported value resets the selection.
    void setModel(const DeskPortfolioEditorModel& model);
    const DeskPortfolioEditorModel& model() const { return model_; }
    const QString& selected() const { return selected_; }
    // As the owner choosing from the menu.
    void select(const QString& value);

    PelorinText* currentText() const { return current_; }
    QComboBox* picker() const { return picker_; }
    QPushButton* applyButton() const { return apply_; }

    // Apply is offered only for a real change to an allowed value, while the store is not busy.
    static bool applyEnabled(const DeskPortfolioEditorModel& model, const QString& selected);
    static QString currentLine(const DeskPortfolioEditorModel& model);
    static QString pickerLabel(const QString& title);
    static QString applyLabel(const QString& title, const QString& selected);

private:
    void refresh();
    void press();

    DeskPortfolioEditorModel model_;
    Submit submit_;
    QString selected_;
    PelorinText* current_;
    QComboBox* picker_;
    QPushButton* apply_;
};

} // namespace pelorin
