#pragma once

#include "desktop/conversation/AssistantReadiness.h"

#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

namespace pelorin {

// The install commands the checklist offers: Homebrew's own installer when the computer lacks it,
// then one line for the missing packages. Every command is made from fixed texts alone; nothing a
// computer reports reaches a command.
struct AssistantInstallPlan {
    std::optional<QString> homebrewInstaller;
    QString installCommand;

    bool operator==(const AssistantInstallPlan&) const = default;

    // None when the computer did not say whether it has Homebrew, or when no package is missing.
    static std::optional<AssistantInstallPlan> build(const std::vector<AssistantChecklistRow>& rows,
                                                     std::optional<bool> homebrew);

    // Puts Homebrew's `brew` on the search path wherever the Linux installer put it; ends in a space.
    static QString shellPrefix();
    static QString signInCommand();
    static QString homebrewInstallerLine();
    static QUrl homebrewSite();
};

} // namespace pelorin
