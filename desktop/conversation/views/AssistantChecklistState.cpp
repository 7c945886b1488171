#include "desktop/conversation/views/AssistantChecklistState.h"

#include "client/models/LeadText.h"
#include "desktop/conversation/views/AssistantInstallPlan.h"

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

AssistantChecklistState::CopyButton copyButton(const QString& title, const QString& command, const QString& identifier,
                                               const std::optional<QString>& copied)
{
    return {title, command, identifier, copied == command};
}

} // namespace

AssistantChecklistState AssistantChecklistState::make(const AssistantReadiness& readiness,
                                                      const std::optional<QUuid>& localHostID, bool refreshing,
                                                      const std::optional<QString>& copied)
{
    const bool here = readiness.isOnThisMac(localHostID);
    AssistantChecklistState s;
    // The computer's name is its owner's text, but it came from a saved record anyone could edit.
    const std::optional<QString> hostName =
        readiness.hostName ? std::optional(LeadText::display(*readiness.hostName)) : std::nullopt;
    s.intro = AssistantReadiness::intro(hostName, here);
    s.checkAgainEnabled = !refreshing;

    for (const AssistantChecklistRow& row : readiness.rows) {
        Row r;
        r.identifier = u"assistant.checklist."_s + row.id();
        r.check = row.check;
        r.title = requirementTitle(row.requirement);
        switch (row.check) {
        case AssistantCheck::met:
            r.symbol = u"checkmark.circle.fill"_s;
            r.symbolColor = PelorinColorRole::success;
            r.checkLabel = u"Ready"_s;
            break;
        case AssistantCheck::missing: {
            r.symbol = u"minus.circle"_s;
            r.symbolColor = PelorinColorRole::attention;
            r.checkLabel = u"Missing"_s;
            QString guidance = LeadText::display(row.howTo().value_or(QString()));
            if (here)
                guidance.replace(u"on that computer"_s, u"on this computer"_s);
            r.guidance = guidance;
            if (row.requirement == AssistantRequirement::codexSignIn)
                r.copy = copyButton(u"Copy command"_s, AssistantInstallPlan::signInCommand(),
                                    u"assistant.checklist.codex_sign_in.copy"_s, copied);
            break;
        }
        case AssistantCheck::unknown:
            r.symbol = u"circle.dotted"_s;
            r.symbolColor = PelorinColorRole::textSecondary;
            r.checkLabel = u"Not checked yet"_s;
            r.guidance = u"Not checked yet."_s;
            break;
        }
        s.rows.push_back(std::move(r));
    }

    if (const auto plan = AssistantInstallPlan::build(readiness.rows, readiness.homebrew)) {
        Install install;
        install.homebrewInstaller = plan->homebrewInstaller;
        if (plan->homebrewInstaller)
            install.copyHomebrew = copyButton(u"Copy Homebrew installer"_s, *plan->homebrewInstaller,
                                              u"assistant.checklist.copyHomebrew"_s, copied);
        install.installCommand = plan->installCommand;
        install.copyInstall =
            copyButton(u"Copy install command"_s, plan->installCommand, u"assistant.checklist.copyInstall"_s, copied);
        s.install = std::move(install);
    }
    return s;
}

AssistantChecklistState AssistantChecklistState::layout() const
{
    AssistantChecklistState out = *this;
    out.checkAgainEnabled = true;
    for (Row& row : out.rows)
        if (row.copy)
            row.copy->showsHint = false;
    if (out.install) {
        if (out.install->copyHomebrew)
            out.install->copyHomebrew->showsHint = false;
        out.install->copyInstall.showsHint = false;
    }
    return out;
}

std::vector<AssistantChecklistState::CopyButton> AssistantChecklistState::copyButtons() const
{
    std::vector<CopyButton> out;
    for (const Row& row : rows)
        if (row.copy)
            out.push_back(*row.copy);
    if (install) {
        if (install->copyHomebrew)
            out.push_back(*install->copyHomebrew);
        out.push_back(install->copyInstall);
    }
    return out;
}

QString AssistantChecklistState::title()
{
    return u"Get your assistant ready"_s;
}

QString AssistantChecklistState::requirementTitle(AssistantRequirement requirement)
{
    switch (requirement) {
    case AssistantRequirement::cli:
        return u"Assistant tools installed"_s;
    case AssistantRequirement::tmux:
        return u"tmux installed"_s;
    case AssistantRequirement::python3:
        return u"Python 3.11 or newer installed"_s;
    case AssistantRequirement::codex:
        return u"Codex installed"_s;
    case AssistantRequirement::codexSignIn:
        return u"Codex signed in with ChatGPT"_s;
    case AssistantRequirement::codexConfig:
        return u"Codex settings the assistant can run with"_s;
    }
    return {};
}

QString AssistantChecklistState::terminalPhrase()
{
    return u"a terminal window"_s;
}

QString AssistantChecklistState::pasteHint()
{
    return u"Paste this into "_s + terminalPhrase() + u", then choose Check again."_s;
}

QString AssistantChecklistState::copiedAnnouncement()
{
    return u"Copied. "_s + pasteHint();
}

QString AssistantChecklistState::homebrewStep()
{
    return u"First, install Homebrew. It's the free tool that installs tmux, Python and Codex on Linux. Paste its "
           u"installer into "_s +
           terminalPhrase() + u" and follow what it says until it finishes."_s;
}

QString AssistantChecklistState::installStep()
{
    return u"Then install what's missing. This command puts brew on PATH first, so it works in any terminal window:"_s;
}

QString AssistantChecklistState::checkAgainCaption()
{
    return u"A change can take up to a minute to show here."_s;
}

QString AssistantChecklistState::skipText()
{
    return u"Or skip this: sessions in Work run without the assistant. To paste a command, open a terminal window."_s;
}

} // namespace pelorin
