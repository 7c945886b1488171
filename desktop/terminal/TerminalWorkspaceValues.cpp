// The tmux setup guidance: what the owner reads while tmux cannot be used.

#include "desktop/terminal/TerminalWorkspaceValues.h"

using namespace Qt::StringLiterals;

namespace pelorin {

namespace {

// Spliced into the middle of the missing and unsupported texts, long and banner alike, so it
// carries no capital letter and no full stop of its own.
const QString terminalWindowPlace = u"a terminal window"_s;

QString checkingForTmuxText()
{
    return u"Checking for tmux…"_s;
}

QString fixtureDisabledText()
{
    return u"Offline fixture: terminal sessions are disabled and nothing is probed or run."_s;
}

} // namespace

std::optional<QString> TerminalTmuxDependency::unavailableMessage() const
{
    // There is no default label, so a compiler that checks enum switches can point out a kind
    // added without its text; the return after the switch covers a value outside the enum.
    switch (kind) {
    case Kind::available:
        return std::nullopt;
    case Kind::checking:
        return checkingForTmuxText();
    case Kind::fixtureUnavailable:
        return fixtureDisabledText();
    case Kind::missing:
        // The probed paths are not shown.
        return u"Terminal in Desk needs tmux. Install it with sudo apt install tmux, then choose Check again. "
               u"Paste that into "_s
               + terminalWindowPlace + u"."_s;
    // With installed "3.1c" and minimum "3.2" this reads "needs tmux 3.2 or later, and this
    // computer has 3.1c". The unsupported() factory fills both fields; an empty one would leave a
    // gap in the sentence.
    case Kind::unsupported:
        return u"Terminal in Desk needs tmux "_s + minimum + u" or later, and this computer has "_s + installed
               + u". Upgrade it with sudo apt install tmux, then choose Check again. Paste that into "_s
               + terminalWindowPlace + u"."_s;
    }
    return std::nullopt;
}

std::optional<QString> TerminalTmuxDependency::unavailableBannerMessage() const
{
    switch (kind) {
    case Kind::missing:
        return u"Terminal in Desk needs tmux, a program that keeps a session running after Desk closes. "
               u"Copy the tmux command into "_s
               + terminalWindowPlace + u" and choose Check again."_s;
    case Kind::unsupported:
        return u"Terminal in Desk needs tmux "_s + minimum + u" or later, and this computer has "_s + installed
               + u". Copy the upgrade command into "_s + terminalWindowPlace + u", then choose Check again."_s;
    // These kinds have no shorter wording, so the banner repeats the full text, and available
    // still yields nothing.
    case Kind::available:
    case Kind::checking:
    case Kind::fixtureUnavailable:
        return unavailableMessage();
    }
    return std::nullopt;
}

} // namespace pelorin
