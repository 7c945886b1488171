#include "desktop/conversation/views/AssistantInstallPlan.h"

#include <QStringList>

namespace pelorin {

using namespace Qt::StringLiterals;

std::optional<AssistantInstallPlan> AssistantInstallPlan::build(const std::vector<AssistantChecklistRow>& rows,
                                                                std::optional<bool> homebrew)
{
    // Without word of Homebrew no command could be right.
    if (!homebrew)
        return std::nullopt;
    QStringList packages;
    for (const AssistantChecklistRow& row : rows) {
        if (row.check != AssistantCheck::missing)
            continue;
        switch (row.requirement) {
        case AssistantRequirement::tmux:
            packages << u"tmux"_s;
            break;
        case AssistantRequirement::python3:
            packages << u"python"_s;
            break;
        case AssistantRequirement::codex:
            packages << u"codex"_s;
            break;
        default:
            break;
        }
    }
    if (packages.isEmpty())
        return std::nullopt;
    const QString install = u"brew install "_s + packages.join(u' ');
    if (*homebrew)
        return AssistantInstallPlan{std::nullopt, install};
    // A window opened before Homebrew was installed does not have brew on its path yet.
    return AssistantInstallPlan{homebrewInstallerLine(), shellPrefix() + install};
}

QString AssistantInstallPlan::shellPrefix()
{
    return uR"sh(eval "$(/home/linuxbrew/.linuxbrew/bin/brew shellenv 2>/dev/null || )sh"_s +
           uR"sh(~/.linuxbrew/bin/brew shellenv)" && )sh"_s;
}

QString AssistantInstallPlan::signInCommand()
{
    return shellPrefix() + u"codex login"_s;
}

QString AssistantInstallPlan::homebrewInstallerLine()
{
    // Homebrew's own published one-line install, from its fixed https address.
    return uR"sh(/bin/bash -c "$(curl -fsSL https://raw.githubusercontent.com/Homebrew/install/HEAD/install.sh)")sh"_s;
}

QUrl AssistantInstallPlan::homebrewSite()
{
    return QUrl(u"https://brew.sh"_s);
}

} // namespace pelorin
