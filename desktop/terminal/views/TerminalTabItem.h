#pragma once

#include "design/PelorinColors.h"
#include "desktop/terminal/TerminalWorkspaceRecords.h"

#include <QAbstractButton>
#include <QFont>
#include <QWidget>

#include <optional>

class QToolButton;

namespace pelorin {

class TerminalWorkspaceStore;

// How a tab's pill and title look, by selection and keyboard focus.
struct TerminalTabLook {
    PelorinColorRole fill = PelorinColorRole::raised;
    PelorinColorRole title = PelorinColorRole::textPrimary;
    QFont::Weight weight = QFont::Normal;
    std::optional<PelorinColorRole> ring;  // 2 wide, inside the pill's edge
    PelorinColorRole closeMark = PelorinColorRole::textSecondary;

    bool operator==(const TerminalTabLook&) const = default;

    static TerminalTabLook of(bool selected, bool focused);
};

// The title of a tab: selects it and keeps the keyboard; Tab hands the keyboard to the tab's
// focused pane.
class TerminalTabButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit TerminalTabButton(QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    TerminalTabLook look() const { return TerminalTabLook::of(selected_, hasFocus()); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // Tab without modifiers; `handled` is set when the press was taken.
    void tabPressed(bool& handled);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool selected_ = false;
};

// One entry of the tab strip: a rounded pill with the tab's title and its close mark. Closing a
// tab never ends its sessions.
class TerminalTabItem : public QWidget {
    Q_OBJECT

public:
    TerminalTabItem(TerminalWorkspaceStore& store, TerminalTabRecord tab, bool active, QWidget* parent = nullptr);

    // Reads the store and the tab again.
    void update(TerminalTabRecord tab, bool active);
    const TerminalTabRecord& tab() const { return tab_; }

    TerminalTabButton* titleButton() const { return title_; }
    QToolButton* closeButton() const { return close_; }
    bool keyboardFocused() const { return title_->hasFocus(); }

    static QString identifier(const QUuid& tabID);
    static QString accessibleLabel(const QString& title, bool keyboardFocused);
    static QString closeLabel(const QString& title);
    // Whether Tab on a focused title moves the keyboard into the tab's pane.
    static bool handsTabToPane(bool active, bool canNavigatePanes, Qt::KeyboardModifiers modifiers);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void choose();

    TerminalWorkspaceStore& store_;
    TerminalTabRecord tab_;
    bool active_ = false;
    TerminalTabButton* title_;
    QToolButton* close_;
};

} // namespace pelorin
