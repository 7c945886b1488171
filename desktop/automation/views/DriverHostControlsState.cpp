/*
 * Turns automation records into the words, choices, rows and panel order that the screen shows.
 * The functions keep no state and read no clock: time, locale, permissions and the set of running
 * checks are passed in, so equal input gives equal output. Small wording functions feed the larger
 * ones: accountRow and profileRow combine names, availability and button rules, and operationRow
 * does the same for a sent request. Codes without an entry of their own get a fallback text, so a
 * new value from the computer still shows something.
 */
#include "desktop/automation/views/DriverHostControlsState.h"

#include "client/models/AutomationCopy.h"
#include "client/models/DriverRefusal.h"

namespace pelorin::DriverHostControlsState {
namespace {

using namespace Qt::StringLiterals;

const QString separator = u" \u00B7 "_s;

// Gives no value when there is no sentence for the code. availability dereferences the code as
// soon as a sentence comes back, so an absent code must never produce one.
std::optional<QString> reasonSentence(const std::optional<QString>& code)
{
    return AutomationCopy::accountReason(code);
}

// Decides whether a refresh, a hint to connect and profile editing are offered. The match is exact
// and case-sensitive, and a provider added here gains all three at once.
bool checkable(const QString& provider) { return provider == u"codex"_s || provider == u"zorevu"_s; }

// Each word's first letter upper-case, the rest lower-case; words are split at spaces.
QString capitalisedWords(const QString& text)
{
    // Lower-casing comes first, so "CODE review" becomes "Code Review". Only a space starts a new
    // word: "openai-api" would become "Openai-api", which is why providerName treats that code
    // separately.
    QString result = text.toLower();
    bool wordStart = true;
    for (QChar& c : result) {
        if (c == u' ') {
            wordStart = true;
            continue;
        }
        if (wordStart)
            c = c.toUpper();
        wordStart = false;
    }
    return result;
}

QString abbreviatedDate(const QDate& date, const QLocale& locale)
{
    // The locale's long date without the weekday and with the month's short name.
    QString format = locale.dateFormat(QLocale::LongFormat);
    // The longer patterns go first; removing the bare "dddd" before them would leave its comma or
    // space behind. A long format of "dddd, MMMM d, yyyy" ends up as "MMM d, yyyy".
    format.remove(u"dddd, "_s).remove(u"dddd "_s).remove(u"dddd"_s);
    format.replace(u"MMMM"_s, u"MMM"_s);
    // Trimming covers locales that put the weekday last, where a space would be left at the end.
    return locale.toString(date, format.trimmed());
}

} // namespace

// Freshness is tested before the mode, so a last-known mode is never shown as if it were current:
// a stale "paused" reads "Unverified". No mode at all and a mode that isn't recognized get
// different words.
QString modeLabel(bool fresh, const std::optional<DriverMode>& mode)
{
    if (!fresh)
        return u"Unverified"_s;
    if (!mode)
        return u"Not reported"_s;
    switch (*mode) {
    case DriverMode::automatic:
        return u"Auto"_s;
    case DriverMode::manual:
        return u"Manual"_s;
    case DriverMode::paused:
        return u"Paused"_s;
    // Leaves the switch for the shared fallback below. Having no default label lets the compiler
    // warn when a new mode is not handled.
    case DriverMode::unknown:
        break;
    }
    return u"Unrecognized mode"_s;
}

// False for an empty list. Only the operations passed in are examined, so an unresolved one that
// the caller leaves out does not count.
bool hasUnresolved(const std::vector<SavedRuntimeOperation>& shown)
{
    return std::any_of(shown.begin(), shown.end(), [](const SavedRuntimeOperation& op) { return op.unresolved(); });
}

// Places the operations panel exactly once, first if something is unresolved and last otherwise.
// With all three flags true the order is operations, start, runs, accounts, profiles, recovery;
// with all three false it is the options notice, then operations.
std::vector<Panel> panelOrder(bool hasUnresolved, bool hasOptions, bool recoveryKnown)
{
    std::vector<Panel> order;
    if (hasUnresolved)
        order.push_back(Panel::operations);
    // The notice and the four panels that need options exclude each other, so one of the two
    // groups is always present.
    if (hasOptions)
        order.insert(order.end(), {Panel::start, Panel::runs, Panel::accounts, Panel::profiles});
    else
        order.push_back(Panel::optionsNotice);
    if (recoveryKnown)
        order.push_back(Panel::recovery);
    if (!hasUnresolved)
        order.push_back(Panel::operations);
    return order;
}

// The title and explanation of a panel. canConfigure changes only the profiles text, which then
// explains why editing is locked.
PanelText panelText(Panel panel, bool canConfigure)
{
    switch (panel) {
    case Panel::operations:
        return {u"Sent operations"_s, u"Each action is saved under one operation ID before it is sent. An unconfirmed "
                                      u"operation is only ever checked by that original ID, never sent again."_s};
    case Panel::start:
        return {u"Start a task or review"_s,
                u"Automation work produces reviewable output. Nothing is published from here."_s};
    case Panel::runs:
        return {u"Runs"_s, u"What was requested and what the provider reported are shown separately. An unconfirmed "
                           u"outcome stays unconfirmed."_s};
    case Panel::accounts:
        return {u"Accounts"_s, u"Models and reasoning levels are exactly what each account reported. Refreshing is "
                               u"always your explicit action."_s};
    case Panel::profiles:
        if (canConfigure)
            return {u"Agent profiles"_s, u"A profile binds a role to one account and a model and effort from that "
                                         u"account\u2019s current catalog."_s};
        return {u"Agent profiles"_s, u"Profiles can change only while the computer\u2019s automation state is current "
                                     u"and no run is active, unconfirmed or being dispatched."_s};
    case Panel::recovery:
        return {u"Recovery after restarts"_s,
                u"If this computer or Desk restarts while a project session is open, Desk can't always confirm that "
                u"session ended. It then holds new work for that project so nothing runs twice."_s};
    // Has no frame text: its wording needs the computer's name and comes from the optionsNotice
    // function, so the result here is empty.
    case Panel::optionsNotice:
        break;
    }
    return {};
}

QString optionsNotice(const QString& displayName)
{
    return u"Automation on %1 has not reported its accounts, profiles or runs yet."_s.arg(displayName);
}

QString checkTooltip() { return u"Read the computer\u2019s current automation state. This sends no action."_s; }

QString unverifiedNotice()
{
    return u"The computer\u2019s current automation state could not be verified. Last-known records do not authorize "
           u"actions."_s;
}

QString stepLabel(const QString& step)
{
    static const std::vector<std::pair<QString, QString>> steps{
        {u"state"_s, u"Reading the current state"_s},  {u"health"_s, u"Checking this computer"_s},
        {u"reap"_s, u"Clearing finished work"_s},      {u"capacity"_s, u"Reading available capacity"_s},
        {u"dispatch"_s, u"Starting work"_s},           {u"verdict"_s, u"Reviewing results"_s},
    };
    for (const auto& [code, label] : steps)
        if (code == step)
            return label;
    // A step without a label is shown by its code with underscores as spaces, so "sync_files"
    // reads "sync files". The copy is needed because replace changes the string it is called on.
    return QString(step).replace(u'_', u' ');
}

// Builds up to three parts in a fixed order: current step, reason, blocked capacity. The result is
// empty if the watchdog reports none of them. reasonText must be callable whenever a reason is
// present, since an empty std::function throws.
std::vector<QString> watchdogLine(const DriverRuntimeWatchdog& watchdog,
                                  const std::function<QString(const QString&)>& reasonText)
{
    std::vector<QString> line;
    if (watchdog.inFlight)
        line.push_back(u"Current step: "_s + stepLabel(watchdog.inFlight->step));
    // At most one reason is shown. The one for not dispatching wins, and the last stop reason is
    // used only without it.
    if (watchdog.noDispatchReason)
        line.push_back(reasonText(*watchdog.noDispatchReason));
    else if (watchdog.lastStopReason)
        line.push_back(reasonText(*watchdog.lastStopReason));
    if (!watchdog.blockingRuns.empty())
        line.push_back(u"%1 active or uncertain runs occupy capacity"_s.arg(watchdog.blockingRuns.size()));
    return line;
}

QString roleWords(const QString& role) { return capitalisedWords(role); }

// The empty value in the first choice stands for nothing chosen. Each project uses its slug as
// both label and value.
std::vector<Choice> projectChoices(const std::vector<DriverRuntimeOptions::Project>& projects,
                                   const QString& draftProject)
{
    std::vector<Choice> choices{{u"Choose a project"_s, {}}};
    bool known = false;
    for (const auto& project : projects) {
        choices.push_back({project.projectSlug, project.projectSlug});
        known = known || project.projectSlug == draftProject;
    }
    // Keeps a draft selectable after its project has gone from the list, instead of silently
    // changing the form. With projects "site" and "api" and the draft "old", a last choice "old
    // (no longer registered)" is added with the value "old".
    if (!draftProject.isEmpty() && !known)
        choices.push_back({draftProject + u" (no longer registered)"_s, draftProject});
    return choices;
}

// Works like projectChoices, but only startable profiles are listed, so a draft profile that
// exists and can't be started also gets the "(unavailable)" entry.
std::vector<Choice> profileChoices(const std::vector<DriverRuntimeOptions::Profile>& startable,
                                   const QString& draftProfileID, const std::optional<QString>& selectedLabel)
{
    std::vector<Choice> choices{{u"Choose a profile"_s, {}}};
    bool known = false;
    for (const auto& entry : startable) {
        choices.push_back({entry.profile.label + separator + roleWords(entry.profile.role), entry.profile.id});
        known = known || entry.profile.id == draftProfileID;
    }
    // selectedLabel gives the profile's readable name; without it the id is shown. The value stays
    // the id either way, so the draft is unchanged.
    if (!draftProfileID.isEmpty() && !known)
        choices.push_back({selectedLabel.value_or(draftProfileID) + u" (unavailable)"_s, draftProfileID});
    return choices;
}

// The attempt number tells runs of the same task apart, and the value is the run id. Unlike the
// project and profile lists, this one takes no draft and adds no entry for a source that has gone.
std::vector<Choice> sourceChoices(const std::vector<DriverRuntimeRun>& sources)
{
    std::vector<Choice> choices{{u"Choose a source run"_s, {}}};
    for (const auto& run : sources)
        choices.push_back({run.taskId + separator + u"Attempt %1"_s.arg(run.attempt), run.id});
    return choices;
}

QString sourceNote(bool hasSources)
{
    return hasSources ? u"A review is bound to one completed implementation from this project with passing "
                        u"verification."_s
                      : u"No completed implementation with passing verification exists for this project."_s;
}

QString recoveryConfirmMessage()
{
    return u"Desk will close out a project session it couldn't confirm after a restart, then carry on with held "
           u"work. It first checks that the session is idle or closed and archives it, but it can't see programs "
           u"outside Desk. If one of them was still using that session, its work could be interrupted. Leave this "
           u"off to review held projects yourself."_s;
}

// Reasons that describe a setup choice and not a failure. The code itself is compared, exactly, so
// rewording its sentence has no effect here, but a change in the code's spelling would turn the
// line into a warning.
bool isQuietReason(const QString& code)
{
    return code == u"zorevu_read_boundary_unconfigured"_s || code == u"not set up on this computer"_s ||
           code == u"turned off on this computer"_s;
}

// The code picks the style and the sentence supplies the words. "turned off on this computer"
// gives the bare sentence with the flag false; a code that isn't quiet gives "Unavailable: " and
// the sentence with the flag true.
Line reasonLine(const QString& code, const QString& sentence)
{
    if (isQuietReason(code))
        return {sentence, false};
    return {u"Unavailable: "_s + sentence, true};
}

QString providerName(const QString& provider)
{
    if (provider == u"openai-api"_s)
        return u"OpenAI API"_s;
    return capitalisedWords(provider);
}

// The connection is tested first, so a disconnected account never shows a kind of access it can't
// use at present. An auth mode outside the three known ones is called unconfirmed and not guessed
// at.
QString accessWord(const DriverAccountCapability& account)
{
    if (!account.connected)
        return u"Not connected"_s;
    if (account.authMode == u"api_key"_s)
        return u"API billing"_s;
    if (account.authMode == u"chatgpt"_s)
        return u"ChatGPT subscription"_s;
    if (account.authMode == u"subscription"_s)
        return u"Subscription"_s;
    return u"Account access unconfirmed"_s;
}

// Returns one line at most, in order of weight: a stated reason, then a running cooldown, then the
// hint to connect. No value means there is nothing to report.
std::optional<Line> availability(const DriverAccountCapability& account, const QDateTime& now,
                                 const Calendar& calendar)
{
    if (const auto sentence = reasonSentence(account.unavailableReason))
        return reasonLine(*account.unavailableReason, *sentence);
    // The cooldown is in milliseconds since the epoch and must lie strictly after now, so the line
    // is already gone at the exact moment it ends.
    if (account.cooldownUntil && *account.cooldownUntil > double(now.toMSecsSinceEpoch())) {
        // Converted to the caller's time zone before the date and time are taken, because near
        // midnight the zone can change the date as well as the hour.
        const QDateTime until =
            QDateTime::fromMSecsSinceEpoch(qint64(*account.cooldownUntil), calendar.zone);
        return Line{u"Cooling down until "_s + abbreviatedDate(until.date(), calendar.locale) + u", "_s +
                        calendar.locale.toString(until.time(), QLocale::ShortFormat),
                    true};
    }
    // The reason is tested again because a code without a sentence gets past the first check. Such
    // an account must not be told that connecting is all it needs.
    if (checkable(account.provider) && !account.unavailableReason && !account.connected)
        return Line{u"Connect to check this account\u2019s available models."_s, false};
    return std::nullopt;
}

QString modelLine(const DriverAccountCapability::Model& model)
{
    QStringList efforts;
    for (const QString& effort : model.efforts)
        efforts << effort;
    return model.model + u" \u2014 "_s + (efforts.isEmpty() ? u"provider default effort only"_s : efforts.join(u", "_s));
}

// No value means that refreshing is not offered at all, which accountRow uses to choose between a
// button and the "Managed on" text.
std::optional<QString> refreshTitle(const DriverAccountCapability& account)
{
    if (!checkable(account.provider))
        return std::nullopt;
    return account.connected ? u"Refresh models"_s : u"Connect and refresh"_s;
}

QString noModels() { return u"No models reported"_s; }

QString managedOn(const QString& displayName) { return u"Managed on "_s + displayName; }

AccountRow accountRow(const DriverAccountCapability& account, const QDateTime& now, bool canRefresh,
                      const QString& displayName, const Calendar& calendar)
{
    AccountRow row;
    row.key = account.id();
    row.label = account.label;
    row.accessLine = providerName(account.provider) + separator + accessWord(account);
    row.tooltip = u"Account ID: "_s + account.accountId;
    row.accountId = account.accountId;
    row.availability = availability(account, now, calendar);
    for (const auto& model : account.models)
        row.models.push_back(modelLine(model));
    row.refreshTitle = refreshTitle(account);
    // Two separate questions: the title says whether the account can be refreshed from here,
    // canRefresh whether that is allowed now. With a title and no permission the row keeps its
    // button text but is disabled.
    row.refreshEnabled = row.refreshTitle && canRefresh;
    // Set only without a refresh title, so a row has either a refresh action or a note about where
    // the account is managed, never both.
    if (!row.refreshTitle)
        row.managedOn = managedOn(displayName);
    return row;
}

ProfileRow profileRow(const DriverRuntimeOptions::Profile& entry, const QString& summary, bool canConfigure,
                      const QString& displayName)
{
    ProfileRow row;
    row.id = entry.profile.id;
    row.summary = summary;
    row.title = entry.profile.label + separator + roleWords(entry.profile.role);
    // A reason is looked at only for an unavailable profile. If it is absent, the empty code isn't
    // a quiet one, so the line reads "Unavailable: The computer didn't say why." A code without a
    // sentence reads the same.
    if (!entry.available) {
        const auto sentence = reasonSentence(entry.reason).value_or(u"The computer didn't say why."_s);
        row.unavailable = reasonLine(entry.reason.value_or(QString()), sentence);
    }
    const QString& provider = entry.profile.provider;
    // The API provider is tested before checkable, which would also reject it and give the more
    // general note. Providers that can be checked get no note.
    if (provider == u"openai-api"_s)
        row.providerNote = u"API briefing profile for scheduled project work. Managed on %1."_s.arg(displayName);
    else if (!checkable(provider))
        row.providerNote = u"This app cannot send automation work to this provider."_s;
    // offersEdit depends on the provider alone, editEnabled also on canConfigure, so editing that
    // is locked for now can be told apart from editing that never applies.
    row.offersEdit = checkable(provider);
    row.editEnabled = row.offersEdit && canConfigure;
    return row;
}

QString actionLabel(const QString& action)
{
    static const std::vector<std::pair<QString, QString>> labels{
        {u"run.start"_s, u"Start run"_s},
        {u"run.cancel"_s, u"Cancel run"_s},
        {u"account.refresh"_s, u"Refresh account"_s},
        {u"profile.configure"_s, u"Save profile"_s},
        {u"tick.cancel"_s, u"Stop the current dispatch"_s},
    };
    for (const auto& [code, label] : labels)
        if (code == action)
            return label;
    // An action without a label is shown by its raw code, underscores included, unlike the steps
    // in stepLabel.
    return action;
}

// The checking set holds operation ids, so the busy state follows one operation even if the rows
// are reordered.
OperationRow operationRow(const SavedRuntimeOperation& operation, const std::set<QString>& checking)
{
    OperationRow row;
    row.id = operation.request.id;
    const bool open = operation.unresolved();
    // While the operation is unresolved, "Unconfirmed" replaces its own label, so the title can't
    // suggest an outcome that isn't known.
    row.title = actionLabel(operation.request.action) + separator + (open ? u"Unconfirmed"_s : operation.label());
    row.attention = open;
    row.reason = reasonSentence(operation.receipt ? operation.receipt->reason : std::nullopt);
    // The saved message is passed on only while the operation is unresolved; once it is settled
    // the row drops that text, though a reason from the receipt can still appear.
    if (open)
        row.message = operation.message;
    // Taken from the operation and not from open, so whether a check is offered is decided apart
    // from how the title reads.
    row.offersCheck = operation.needsReconciliation();
    row.checking = checking.count(row.id) > 0;
    row.checkTitle = row.checking ? u"Checking\u2026"_s : u"Check original operation"_s;
    return row;
}

// Zero and negative counts give no note, so the caller can pass a plain difference without testing
// it first.
std::optional<QString> hiddenNote(int hidden)
{
    if (hidden < 1)
        return std::nullopt;
    return u"%1 older confirmed operations are not listed."_s.arg(hidden);
}

QString noOperations() { return u"No automation request has been sent from this computer."_s; }

} // namespace pelorin::DriverHostControlsState
