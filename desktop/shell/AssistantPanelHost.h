#pragma once

#include "client/core/async/OncePerTurn.h"

#include <QObject>
#include <QPointer>
#include <QSize>

#include <functional>
#include <optional>

class QDialog;
class QWidget;

namespace pelorin {

class DeskShellCoordinator;

// How the open assistant panel is shown: a column beside the window's content, or a sheet over it.
enum class AssistantPanelPresentation { inspector, sheet };

// Hosts the assistant panel beside the desk window's split view: a column at its right while the
// split view is at least 1220 pixels wide (the column included), a window-modal dialog when it
// is narrower, switching by itself as the window is resized while the panel stays open. Nothing is
// shown before the split view's first width is known. Each presentation makes its own panel the
// first time it shows. The dialog keeps part of the desk window in sight around it (at 2× its
// sizes would cover nearly all of a laptop's), yet never takes less than its panel needs whole.
// Main thread.
class AssistantPanelHost : public QObject {
    Q_OBJECT
public:
    static constexpr int inspectorMinimumWidth = 1220;
    static constexpr int columnMinimumWidth = 380;
    static constexpr int columnIdealWidth = 460;
    static constexpr int columnMaximumWidth = 680;
    static constexpr QSize sheetMinimumSize{600, 440};
    static constexpr QSize sheetIdealSize{720, 540};
    // The most of the desk window's width and height the sheet takes, in tenths.
    static constexpr int sheetTenthsOfDesk = 9;

    using MakePanel = std::function<QWidget*(QWidget* parent)>;

    // `measured` is the split view whose width decides; the sheet is a dialog of `owner`'s
    // window. Both must outlive the host, which is a child of `owner`.
    AssistantPanelHost(DeskShellCoordinator& coordinator, QWidget* measured, QWidget* owner, MakePanel makePanel);

    // None while the width is unknown or not above 0; the column from 1220 on; else the sheet.
    static std::optional<AssistantPanelPresentation> presentation(std::optional<int> width);
    // Whether `wanted` is shown: the presentation is known, is `wanted`, and the panel is open.
    static bool presented(AssistantPanelPresentation wanted, std::optional<AssistantPanelPresentation> current,
                          bool open);
    // The sheet's `wanted` size (its ideal or its minimum) over a desk window of `desk`: at most
    // nine tenths of the desk window each way, and at least `least`, what its panel needs whole.
    static QSize sheetSize(QSize wanted, QSize desk, QSize least);

    // The column, for the window to place beside its detail pane; hidden until it is shown.
    QWidget* column() const { return column_; }
    QDialog* sheet() const { return sheet_; }
    // The panel of each presentation, once made.
    QWidget* columnPanel() const { return columnPanel_; }
    QWidget* sheetPanel() const { return sheetPanel_; }
    const std::optional<int>& width() const { return width_; }
    std::optional<AssistantPanelPresentation> current() const { return presentation(width_); }

    // Whether the panel is open, as the window read it from the coordinator.
    void setOpen(bool open);
    // A presentation went away (or came) by the owner's hand: only written through while the width
    // class is still `wanted`, so the column giving way to the sheet never closes the panel.
    void writePresented(AssistantPanelPresentation wanted, bool value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void measure();
    void apply();
    void giveKeyboardInSheet();
    // The sheet sized over the desk window as it is now: its ideal size when it opens or the desk
    // window changed size, else its own size kept within the desk window and above what its panel
    // needs.
    void fitSheet(bool opening);

    QPointer<DeskShellCoordinator> coordinator_;
    QPointer<QWidget> measured_;
    MakePanel makePanel_;
    bool open_ = false;
    std::optional<int> width_;
    bool applying_ = false;
    OncePerTurn updates_{this, [this] { apply(); }};

    QWidget* column_ = nullptr;
    QWidget* columnPanel_ = nullptr;
    QDialog* sheet_ = nullptr;
    QWidget* sheetPanel_ = nullptr;
    QSize fittedTo_;
};

} // namespace pelorin
