/*
 * Judges three setup steps from data that was already read and decides whether the checklist card
 * appears. gather condenses launch options, paired hosts, sessions and inventory times into Facts,
 * progress turns those into one status per step, and showsCard weighs them against the hidden
 * flag. The only state touched is that flag, kept in the preferences store the caller passes in.
 */
#include "desktop/today/DashboardGetStarted.h"

#include "platform/preferences/PreferencesStore.h"

#include <algorithm>

#ifndef PELORIN_ZOREVU_CODE_INSTALL_PAGE
#define PELORIN_ZOREVU_CODE_INSTALL_PAGE "https://zorevu.example/code/install"
#endif

namespace pelorin::DashboardGetStarted {

using namespace Qt::StringLiterals;

Status Progress::of(Step step) const
{
    switch (step) {
    case Step::addFolder:
        return addFolder;
    case Step::startSession:
        return startSession;
    case Step::connectPhone:
        return connectPhone;
    }
    // The switch has no default, so a compiler can warn when a new Step is not handled; only a
    // value outside the enumerators gets here.
    return Status::unknown;
}

int Progress::doneCount() const
{
    return static_cast<int>(std::ranges::count_if(allSteps, [this](Step step) { return of(step) == Status::done; }));
}

bool Progress::anyTodo() const
{
    return std::ranges::any_of(allSteps, [this](Step step) { return of(step) == Status::todo; });
}

// One paired computer with 0 launch projects, no matching session, no inventory read and 2 paired
// devices gives to do, unknown and done.
Progress progress(const Facts& facts)
{
    // With no paired computer nothing will ever be read, so what is not proven done is to do.
    const Status unread = facts.pairedComputers > 0 ? Status::unknown : Status::todo;
    Progress progress;
    if (!facts.launchProjects)
        progress.addFolder = unread;
    else
        progress.addFolder = *facts.launchProjects == 0 ? Status::todo : Status::done;

    // A session that was found proves the step by itself; its absence counts as to do only once an
    // inventory was read.
    if (facts.zorevuSession)
        progress.startSession = Status::done;
    else if (facts.inventoryRead)
        progress.startSession = Status::todo;
    else
        progress.startSession = unread;

    if (facts.pairedDevices)
        progress.connectPhone = *facts.pairedDevices > 0 ? Status::done : Status::todo;
    else
        progress.connectPhone = unread;
    return progress;
}

Facts gather(const std::optional<ManagedLaunchOptions>& launchOptions, const std::vector<Host>& pairedHosts,
             const std::vector<UnifiedSession>& sessions, const std::map<QUuid, QDateTime>& inventoryUpdated,
             std::optional<int> pairedDevices)
{
    Facts facts;
    facts.pairedComputers = static_cast<int>(pairedHosts.size());
    // Leaving this unset is not the same as 0: progress takes 0 as to do, but unset as not read.
    if (launchOptions)
        facts.launchProjects = static_cast<qsizetype>(launchOptions->projects.size());
    facts.zorevuSession = hasZorevuSession(sessions, pairedHosts);
    facts.inventoryRead = anyInventoryRead(inventoryUpdated, pairedHosts);
    facts.pairedDevices = pairedDevices;
    return facts;
}

bool hasZorevuSession(const std::vector<UnifiedSession>& sessions, const std::vector<Host>& pairedHosts)
{
    return std::ranges::any_of(sessions, [&pairedHosts](const UnifiedSession& session) {
        // This compares whole hosts by their equality, while anyInventoryRead matches on the id
        // alone.
        return std::ranges::find(pairedHosts, session.host) != pairedHosts.end() && !session.isDetectedProcess() &&
               session.provider() == "Zorevu"_L1;
    });
}

bool anyInventoryRead(const std::map<QUuid, QDateTime>& inventoryUpdated, const std::vector<Host>& pairedHosts)
{
    // Entries of computers that are not paired are ignored, and a key counts whatever time it
    // holds.
    return std::ranges::any_of(pairedHosts, [&inventoryUpdated](const Host& host) {
        return inventoryUpdated.contains(host.id);
    });
}

bool showsCard(const Progress& progress, bool hidden)
{
    return !hidden && progress.anyTodo();
}

bool startsHidden(const PreferencesStore& defaults, bool fixture)
{
    return !fixture && defaults.flag(hiddenKey);
}

void rememberHidden(PreferencesStore& defaults, bool fixture)
{
    if (fixture)
        return;
    // A store that could not keep it still hides the card until the desk quits; nothing to tell.
    static_cast<void>(defaults.setValue(hiddenKey, true));
}

QUrl installPage()
{
    return QUrl(QString::fromUtf8(PELORIN_ZOREVU_CODE_INSTALL_PAGE));
}

QString installPageText()
{
    // Removing the scheme leaves the two slashes before the host, which are cut next.
    const QString text = installPage().toString(QUrl::RemoveScheme);
    return text.startsWith(u"//"_s) ? text.mid(2) : text;
}

QString startSessionDetail()
{
    return u"Needs Zorevu Code on this computer (install it from "_s + installPageText() +
           u"), signed in with a Zorevu Pro or Max plan."_s;
}

} // namespace pelorin::DashboardGetStarted
