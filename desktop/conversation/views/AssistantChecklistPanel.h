#pragma once

#include "client/core/async/OncePerTurn.h"
#include "desktop/conversation/views/AssistantChecklistState.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QPushButton;
class QVBoxLayout;

namespace pelorin {

class Announcer;
class DesktopServices;
class LeadConversationStore;
class PelorinCard;
class PelorinText;

// The card of the conversation's empty state while computers report but none can run the
// assistant: the closest computer's requirements, the commands to copy into a terminal, Check
// again and the ways to skip it. It never runs a command; it only asks for what the owner pressed.
class AssistantChecklistPanel : public QWidget {
    Q_OBJECT
public:
    explicit AssistantChecklistPanel(QWidget* parent = nullptr);

    void setState(const AssistantChecklistState& state);
    const AssistantChecklistState& state() const { return state_; }

    QPushButton* checkAgainButton() const { return checkAgain_; }
    // The hint under a copy button, by the button's identifier; null for none.
    PelorinText* hint(const QString& identifier) const;

    static constexpr int maximumCardWidth = 560;

signals:
    // `command` is one of the state's fixed commands.
    void copyRequested(const QString& command);
    void checkAgainRequested();
    void openWorkRequested();
    void openTerminalRequested();
    void homebrewSiteRequested();

protected:
    bool event(QEvent* event) override;

private:
    void rebuild();
    QWidget* makeRow(const AssistantChecklistState::Row& row, QWidget* parent);
    QWidget* makeInstall(const AssistantChecklistState::Install& install, QWidget* parent);
    QWidget* makeCopyButton(const AssistantChecklistState::CopyButton& copy, QWidget* parent);
    void showHints();
    void restyleIcons();

    AssistantChecklistState state_;
    std::optional<AssistantChecklistState> built_;
    PelorinCard* card_;
    QWidget* content_ = nullptr;
    QPushButton* checkAgain_ = nullptr;
    std::vector<std::pair<QString, PelorinText*>> hints_;  // by copy button identifier
};

// What the checklist reads of the desk and asks it to do.
struct AssistantChecklistDesk {
    std::function<std::optional<QUuid>()> localHostID;
    std::function<bool()> refreshing;
    // One full read of every paired computer; nobody waits for it.
    std::function<void()> checkAgain;
    // Work with its sessions pane.
    std::function<void()> openWork;
};

// Keeps a checklist on the conversation store's readiness (one update per turn of the event loop)
// and carries out what the owner pressed: the clipboard, the terminal and the browser through the
// desktop's services. Holds the card's one state of its own: the command copied last.
class AssistantChecklistBinder : public QObject {
    Q_OBJECT
public:
    // A child of the panel; the store must outlive it.
    AssistantChecklistBinder(AssistantChecklistPanel& panel, LeadConversationStore& store, AssistantChecklistDesk desk,
                             std::shared_ptr<DesktopServices> services, std::shared_ptr<Announcer> announcer);

    // Computes and shows the state now.
    void update();
    const std::optional<QString>& copied() const { return copied_; }

public slots:
    // Whether a read runs, or which computer is this one, changed.
    void deskChanged();

private:
    void copy(const QString& command);

    AssistantChecklistPanel& panel_;
    QPointer<LeadConversationStore> store_;
    AssistantChecklistDesk desk_;
    std::shared_ptr<DesktopServices> services_;
    std::shared_ptr<Announcer> announcer_;
    std::optional<QString> copied_;
    OncePerTurn updates_{this, [this] { update(); }};
};

} // namespace pelorin
