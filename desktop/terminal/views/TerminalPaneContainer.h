#pragma once

#include "design/PelorinColors.h"
#include "desktop/terminal/TerminalWorkspaceRecords.h"
#include "desktop/terminal/views/TerminalWorkspaceViewServices.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>
#include <vector>

class QPushButton;
class QStackedLayout;

namespace pelorin {

class TerminalPaneRenderer;
class TerminalStateBanner;
class TerminalWorkspaceStore;

enum class TerminalPaneAction { reconnect, endSession, replace, close };

struct TerminalPaneButton {
    QString title;
    QString accessibleLabel;
    TerminalPaneAction action = TerminalPaneAction::close;
    bool destructive = false;

    bool operator==(const TerminalPaneButton&) const = default;
};

// What a pane shows for its state: whether its live terminal is there, and what lies over it.
struct TerminalPaneLook {
    // A progress card, the cover that hides a detached terminal, or a card with buttons.
    enum class Layer { nothing, progress, cover, card };

    bool showsTerminal = false;
    Layer layer = Layer::nothing;
    std::optional<QString> icon;
    std::optional<PelorinColorRole> iconColor;
    QString title;
    std::optional<QString> text;
    // The text of a card centred line by line and kept narrow.
    bool narrowText = false;
    std::vector<TerminalPaneButton> buttons;

    bool operator==(const TerminalPaneLook&) const = default;

    // No state: an empty area.
    static TerminalPaneLook of(const std::optional<TerminalPaneState>& state);
};

// One pane of a tab: its live terminal (through the pane renderer) with the card, cover or
// progress its state calls for, the pane's status notice along the bottom, a ring while it is
// its tab's focused pane, and click and keyboard focus handling. All session logic is the store's.
class TerminalPaneContainer : public QWidget {
    Q_OBJECT

public:
    TerminalPaneContainer(TerminalWorkspaceStore& store, const QUuid& paneID, bool active,
                          TerminalViewServices services, QWidget* parent = nullptr);
    ~TerminalPaneContainer() override;

    // Reads the store again; `active` is whether the pane's tab is the one on screen.
    void update(bool active);

    const QUuid& paneID() const { return paneID_; }
    bool isActive() const { return active_; }
    bool keyboardFocused() const { return hasFocus(); }
    const TerminalPaneLook& look() const { return look_; }
    TerminalPaneRenderer* renderer() const { return renderer_; }
    TerminalStateBanner* statusBanner() const { return statusBanner_; }
    QPushButton* button(TerminalPaneAction action) const;
    bool isRinged() const { return ringed_; }

    static QString identifier(const QUuid& paneID);
    // The card, cover or progress over a pane; none when the look has no layer. Its buttons
    // carry their action in the property "paneAction".
    static QWidget* makeStateLayer(const TerminalPaneLook& look, const QUuid& paneID, QWidget* parent);
    static QString description(const std::optional<QString>& sessionTitle,
                               const std::optional<TerminalPaneState>& state);
    static QString label(const QString& description, bool focused, bool keyboardFocused);
    // Only the tab of selectedTabID counts; without one no pane is ringed.
    static bool isRinged(const std::vector<TerminalTabRecord>& tabs, const std::optional<QUuid>& selectedTabID,
                         const QUuid& paneID);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::optional<TerminalPaneState> state() const;
    void refresh();
    void showRenderer(bool shown);
    void showLook(const TerminalPaneLook& look, const QString& message);
    void showStatus();
    void answerFocusRequest();
    void updateLabel();
    void run(TerminalPaneAction action);

    TerminalWorkspaceStore& store_;
    QUuid paneID_;
    bool active_;
    TerminalViewServices services_;
    TerminalPaneLook look_;
    QString lookMessage_;
    bool lookShown_ = false;
    bool ringed_ = false;
    std::optional<QUuid> seenFocusRequest_;
    std::optional<QUuid> rendererGeneration_;
    QWidget* layers_ = nullptr;
    QStackedLayout* stack_ = nullptr;
    QWidget* terminalLayer_ = nullptr;
    TerminalPaneRenderer* renderer_ = nullptr;
    QWidget* stateLayer_ = nullptr;
    TerminalStateBanner* statusBanner_ = nullptr;
    QWidget* ring_ = nullptr;
};

} // namespace pelorin
