#pragma once

#include "design/PelorinColors.h"
#include "desktop/terminal/TerminalWorkspaceValues.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace pelorin {

class Announcer;
class DesktopServices;

// A shell command the owner copies into a terminal window, with its copy button's title.
struct TerminalSetupCommand {
    QString id;  // unique within one banner; part of its parts' names
    QString title;
    QString command;
    std::optional<QString> caption;

    bool operator==(const TerminalSetupCommand&) const = default;

    // What the tmux setup banner offers while tmux is missing or too old; nothing otherwise.
    static std::vector<TerminalSetupCommand> forTmux(const TerminalTmuxDependency& dependency);
};

// The one banner of the terminal workspace: an icon by kind, a sentence, up to two buttons and
// the setup commands with their copy buttons. Its only state of its own is the command copied
// last, which lives as long as the banner does.
class TerminalStateBanner : public QWidget {
    Q_OBJECT

public:
    enum class Kind { info, warning, neutral };

    struct Content {
        Kind kind = Kind::info;
        QString text;
        std::optional<QString> actionTitle;
        std::optional<QString> secondaryActionTitle;
        std::vector<TerminalSetupCommand> commands;
        std::optional<QString> identifier;
        std::function<void()> action;
        std::function<void()> secondaryAction;
    };

    TerminalStateBanner(Content content, DesktopServices& desktop, Announcer& announcer, QWidget* parent = nullptr);

    // Rebuilds the parts only when what they show changed; the copied command stays.
    void setContent(Content content);
    const Content& content() const { return content_; }
    const std::optional<QString>& copied() const { return copied_; }

    // The copy button of the command with this id.
    void copy(const QString& commandID);

    static QString symbol(Kind kind);
    static PelorinColorRole symbolColor(Kind kind);
    // A title without its closure, or a closure without its title, shows no button.
    static bool showsAction(const Content& content);
    static bool showsSecondaryAction(const Content& content);
    static QString copiedHint();
    static QString copiedAnnouncement();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();

    Content content_;
    DesktopServices& desktop_;
    Announcer& announcer_;
    std::optional<QString> copied_;
    QVBoxLayout* column_ = nullptr;
};

} // namespace pelorin
