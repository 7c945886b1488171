#include "desktop/accounts/views/MacAccountsViewState.h"

#include "desktop/accounts/MacAccountSetupAPI.h"

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

const QString ownerAccess = u"owner"_s;

} // namespace

MacAccountsViewState MacAccountsViewState::make(const MacAccountsViewFacts& facts, const QLocale& locale,
                                                const QTimeZone& zone)
{
    MacAccountsViewState state;
    if (facts.loading)
        state.progress = facts.snapshot ? Progress::refreshing : Progress::reading;
    state.refreshEnabled = !facts.loading;
    state.storeMessage = facts.message;
    if (!facts.snapshot) {
        if (!facts.loading && !facts.message)
            state.emptyNotice = facts.fixture ? fixtureText() : chooseComputerText();
        return state;
    }
    const MacAccountsSnapshot& snapshot = *facts.snapshot;
    const bool owner = snapshot.access == ownerAccess;
    const bool stale = snapshot.disconnectedAt.has_value();
    state.readingLine = readingLineOf(snapshot, facts.localHostID, locale, zone);
    state.staleNotice = stale;
    state.setup = owner ? Setup::section : Setup::deviceNotice;
    state.credentialsProtected = owner && MacAccountSetupAPI::confidential(snapshot.host.baseURL);
    state.board = true;
    state.identity = owner && !stale && !(facts.fixture && !facts.identityClientInjected);
    state.footer = true;
    return state;
}

QString MacAccountsViewState::progressText(Progress progress)
{
    switch (progress) {
    case Progress::reading:
        return u"Reading account setup\u2026"_s;
    case Progress::refreshing:
        return u"Refreshing accounts\u2026"_s;
    case Progress::none:
        break;
    }
    return {};
}

QString MacAccountsViewState::readingLineOf(const MacAccountsSnapshot& snapshot,
                                            const std::optional<QUuid>& localHostID, const QLocale& locale,
                                            const QTimeZone& zone)
{
    const QString where =
        localHostID && snapshot.host.id == *localHostID ? u"this computer"_s : u"another computer"_s;
    const QString access = snapshot.access == ownerAccess ? u"Owner connection"_s : u"Device connection"_s;
    const QString checked = locale.toString(snapshot.observedAt.toTimeZone(zone).time(), QLocale::ShortFormat);
    return snapshot.host.displayName() + u" \u00b7 "_s + where + u" \u00b7 "_s + access + u" \u00b7 Checked "_s +
           checked;
}

QString MacAccountsViewState::title()
{
    return u"Accounts"_s;
}

QString MacAccountsViewState::subtitle()
{
    return u"Your coding accounts on this computer. You don\u2019t need to change anything here to start a Zorevu "
           u"session."_s;
}

QString MacAccountsViewState::fixtureText()
{
    return u"Offline fixture: no account reads or provider requests are made."_s;
}

QString MacAccountsViewState::chooseComputerText()
{
    return u"Choose a connected computer and refresh its account setup."_s;
}

QString MacAccountsViewState::staleText()
{
    return u"Last reading for this computer. The connection dropped, so this is not a current check."_s;
}

QString MacAccountsViewState::deviceText()
{
    return u"This is a device connection. Accounts can be added, reconnected or disconnected only from the "
           u"computer\u2019s owner connection."_s;
}

QString MacAccountsViewState::providersNote()
{
    return u"Sign-in and allowance come from each provider and may be out of date."_s;
}

QString MacAccountsViewState::chosenHeading()
{
    return u"How accounts are chosen"_s;
}

QString MacAccountsViewState::chosenText()
{
    return u"Subscription accounts are chosen before API billing. This screen only reads account and usage status. "
           u"It does not start an API route or check an account. An allowance number appears only when a reading "
           u"reported it, with the age of that reading."_s;
}

QString MacAccountsViewState::removalTitle()
{
    return u"Remove subscription verification?"_s;
}

QString MacAccountsViewState::removalText()
{
    return u"Scheduling will need a new verification and account refresh before using this subscription again."_s;
}

} // namespace pelorin
