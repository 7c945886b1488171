#pragma once

#include <QWidget>

class QStackedLayout;

namespace pelorin {

class DeskLinkButton;
class DeskTerminalSurface;

// What a desk window shows while no computer is paired: a few lines about the desk beside the
// connection setup, and a terminal on this computer that can come to the front in place of the
// setup. Both layers stay in place; only which one is in front changes.
class DeskUnpairedLanding : public QWidget {
    Q_OBJECT
public:
    // The landing takes the two layers as its children.
    DeskUnpairedLanding(QWidget* connection, DeskTerminalSurface* terminal, QWidget* parent = nullptr);

    void setTerminalInFront(bool inFront);
    bool terminalInFront() const { return terminalInFront_; }

    QWidget* connectionLayer() const { return connection_; }
    DeskTerminalSurface* terminalLayer() const { return terminal_; }
    DeskLinkButton* terminalButton() const { return terminalButton_; }
    DeskLinkButton* backToSetupButton() const { return backToSetup_; }
    DeskLinkButton* getStartedLink() const { return getStarted_; }
    // The terminal store's focus for the terminal commands: the terminal while in front.
    DeskTerminalSurface* focusedTerminal() const;

    static QString headline();
    // Between the headline's two lines, beyond the font's own spacing.
    static constexpr int headlineLineSpacing = 4;
    static QString introduction();
    static QString footnote();

signals:
    void terminalRequested();
    void backToSetupRequested();
    void getStartedRequested();

private:
    QWidget* connection_;
    DeskTerminalSurface* terminal_;
    QStackedLayout* layers_;
    DeskLinkButton* terminalButton_;
    DeskLinkButton* backToSetup_;
    DeskLinkButton* getStarted_;
    bool terminalInFront_ = false;
};

} // namespace pelorin
