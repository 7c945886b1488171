#pragma once

#include "desktop/terminal/TerminalWorkspaceRecords.h"
#include "desktop/coordinator/DeskWorkTerminalSite.h"

#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace pelorin {

class TerminalWorkspaceStore;
class PelorinNotice;

// The "Show" button of one listed terminal: it brings the terminal's pane to the front of the
// terminal workspace, or reopens a session closed from it.
class WorkTerminalShowButton : public QPushButton {
    Q_OBJECT

public:
    // Both stores must outlive the button.
    WorkTerminalShowButton(DeskWorkTerminalSite& coordinator, TerminalWorkspaceStore& terminal,
                           TerminalSessionRecord record, QWidget* parent = nullptr);

    const TerminalSessionRecord& record() const { return record_; }
    // Switches to the terminals, then selects the tab that holds the pane and asks for the
    // keyboard there; a session no tab holds is reopened in the background.
    void showTerminal();

private:
    void refreshEnabled();

    DeskWorkTerminalSite& coordinator_;
    TerminalWorkspaceStore& terminal_;
    TerminalSessionRecord record_;
};

// The terminals of one folder of this computer (or one terminal alone) with a way to bring each
// to the front, and, for a folder, to open a new terminal there. Redraws on every change of the
// terminal store and restores the store whenever it comes on screen.
class WorkTerminalTab : public QWidget {
    Q_OBJECT

public:
    // Both stores must outlive the tab. `folder` is as the caller knows it; `only` narrows the tab
    // to that terminal and takes the new-terminal button away.
    WorkTerminalTab(DeskWorkTerminalSite& coordinator, TerminalWorkspaceStore& terminal, QString title, QString folder,
                    std::optional<QUuid> only, QWidget* parent = nullptr);

    // The pane reuses the tab while its subject stays: a new subject redraws it.
    void setSubject(QString title, QString folder, std::optional<QUuid> only);

    const QString& title() const { return title_; }
    const QString& folder() const { return folder_; }
    const std::optional<QUuid>& only() const { return only_; }

    // The live terminals whose folder is `folder` or lies below it, in journal order; with `only`,
    // that one terminal when it is among them. `home` stands in for the home folder (tests).
    static std::vector<TerminalSessionRecord> shown(const TerminalWorkspaceStore& terminal, const QString& folder,
                                                    const std::optional<QUuid>& only,
                                                    const std::optional<QString>& home = std::nullopt);
    // "Being checked", "Closed here, may still be running" or "Open".
    static QString stateText(const TerminalSessionRecord& record);
    // The journal's message, else tmux's; none when both can be used.
    static std::optional<QString> notice(const TerminalWorkspaceStore& terminal);

    // Workspace actions can run: no sheet open, and the journal and tmux can be used.
    static bool actionsAvailable(const TerminalWorkspaceStore& terminal);

    // Switches to the terminals, then restores the store and opens a session in `folder` as given.
    void newTerminal();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void redraw();

    DeskWorkTerminalSite& coordinator_;
    TerminalWorkspaceStore& terminal_;
    QString title_;
    QString folder_;
    std::optional<QUuid> only_;

    QLabel* folderLabel_ = nullptr;
    QPushButton* newButton_ = nullptr;
    QVBoxLayout* noticeSlot_ = nullptr;
    PelorinNotice* notice_ = nullptr;
    QVBoxLayout* content_ = nullptr;
    // The records the cards show now; none before the first drawing and after a new subject.
    std::optional<std::vector<TerminalSessionRecord>> drawn_;
};

} // namespace pelorin
