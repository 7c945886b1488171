#pragma once

#include "design/PelorinColors.h"
#include "desktop/conversation/AssistantReadiness.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace pelorin {

// What the assistant checklist shows for a readiness value: the closest computer's requirements,
// how to meet each missing one, and the commands to copy. The commands are fixed texts; what a
// computer reports (its name, a gateway's detail) is cleaned for display and only ever shown.
struct AssistantChecklistState {
    struct CopyButton {
        QString title;
        QString command;
        QString identifier;
        bool showsHint = false;  // this command is the one copied last

        bool operator==(const CopyButton&) const = default;
    };

    struct Row {
        QString identifier;  // "assistant.checklist." and the requirement's raw value
        AssistantCheck check = AssistantCheck::unknown;
        QString symbol;
        PelorinColorRole symbolColor = PelorinColorRole::textSecondary;
        QString checkLabel;
        QString title;
        std::optional<QString> guidance;
        std::optional<CopyButton> copy;  // the sign-in command, while Codex is not signed in

        bool operator==(const Row&) const = default;
    };

    struct Install {
        std::optional<QString> homebrewInstaller;  // with its copy button and the steps around it
        std::optional<CopyButton> copyHomebrew;
        QString installCommand;
        CopyButton copyInstall;

        bool operator==(const Install&) const = default;
    };

    QString intro;
    std::vector<Row> rows;
    std::optional<Install> install;
    bool checkAgainEnabled = true;

    bool operator==(const AssistantChecklistState&) const = default;

    // `copied` is the command a copy button of this card put on the clipboard last.
    static AssistantChecklistState make(const AssistantReadiness& readiness, const std::optional<QUuid>& localHostID,
                                        bool refreshing, const std::optional<QString>& copied);

    // The same card without which button was pressed last or whether a read runs: a change of
    // anything else is a change of what the card is made of.
    AssistantChecklistState layout() const;
    std::vector<CopyButton> copyButtons() const;

    static QString title();
    static QString requirementTitle(AssistantRequirement requirement);
    // Where the owner pastes a command.
    static QString terminalPhrase();
    static QString pasteHint();
    static QString copiedAnnouncement();
    static QString homebrewStep();
    static QString installStep();
    static QString checkAgainCaption();
    static QString skipText();
};

} // namespace pelorin
