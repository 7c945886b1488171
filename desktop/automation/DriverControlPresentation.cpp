/*
 * Turns driver, run and capacity records into display text and rows, and decides which actions may
 * be offered. The gates `startBlock`, `canSave` and `canCancel` take the store by const reference,
 * so they read its present state and send nothing; the current time comes in as an argument where
 * a rule depends on it. Profile functions share one account lookup, and `selectAccount` edits the
 * caller's profile in place. Capacity rows go through `reasonText`, which maps known reasons to
 * plain words and hands unknown ones back unchanged, so a new reason still shows up.
 */
#include "desktop/automation/DriverControlPresentation.h"

#include "client/core/Codec.h"
#include "client/models/AutomationCopy.h"
#include "client/models/ElapsedTimeFormatter.h"
#include "client/store/DriverRuntimeStore.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QUuid>

#include <algorithm>
#include <cmath>

namespace pelorin::DriverControlPresentation {

namespace {

const QString separator = QStringLiteral(" · ");

// Shared by `startableProfiles`, `editableAccounts`, `selectAccount` and `canSave`, so adding a
// provider here opens choosing, saving and starting together.
bool isDeskProvider(const QString& provider)
{
    return provider == QLatin1String("codex") || provider == QLatin1String("zorevu");
}

// Matched against an operation's target provider, which is a different set of values from the
// account providers above. `operations` uses it to leave out whatever was not sent to the driver.
bool isDriverTarget(const QString& provider)
{
    return provider == QLatin1String("driver-control") || provider == QLatin1String("driver-run");
}

QString spaced(QString text) { return text.replace(QLatin1Char('_'), QLatin1Char(' ')); }

// First letter of each word upper-case, the rest lower-case.
QString capitalised(const QString& text)
{
    QString result = text.toLower();
    bool wordStart = true;
    for (QChar& c : result) {
        // Only white space opens a new word, so "glm-turbo" would come out as "Glm-turbo".
        // `laneName` therefore swaps dashes and underscores for spaces before calling this.
        if (c.isSpace()) {
            wordStart = true;
        } else if (wordStart) {
            c = c.toUpper();
            wordStart = false;
        }
    }
    return result;
}

// The texts of the groups that took part in the first match, in order; none without a match or
// without groups.
std::optional<QStringList> captureGroups(const QString& text, const QString& pattern)
{
    const QRegularExpression expression(pattern);
    // A pattern that does not compile counts as no match, so the caller falls through to its next
    // rule.
    if (!expression.isValid())
        return std::nullopt;
    const auto match = expression.match(text);
    if (!match.hasMatch() || expression.captureCount() == 0)
        return std::nullopt;
    QStringList groups;
    for (int group = 1; group <= expression.captureCount(); ++group) {
        // A group that took no part starts at -1 and is left out, so a position in the list can
        // differ from the group's number. A group that matched empty text is kept.
        if (match.capturedStart(group) >= 0)
            groups.append(match.captured(group));
    }
    return groups;
}

// The count stays text because it comes straight from a pattern's capture. Only "1" gives the
// singular, so "3" reads "3 sessions are".
QString countPhrase(const QString& count)
{
    return count == QLatin1String("1") ? QStringLiteral("1 session is") : count + QStringLiteral(" sessions are");
}

// All four parts must agree. The same native id under another generation is a different run, which
// keeps a cancellation or an output from being tied to the wrong one.
bool identical(const RuntimeIdentity& a, const RuntimeIdentity& b)
{
    return a.hostId == b.hostId && a.provider == b.provider && a.nativeId == b.nativeId &&
           a.generation == b.generation;
}

// Printable ASCII, kana and the common ideographs: characters no grapheme rule joins to a
// neighbour, so a boundary between two of them holds whatever comes before.
bool joinsNothing(char16_t c)
{
    // The gap between 0x3096 and 0x309b leaves out the combining voicing marks, which do attach to
    // the kana before them. Surrogates lie outside every range as well, so an emoji never counts
    // as a sure break.
    return (c >= 0x20 && c <= 0x7e) || (c >= 0x3041 && c <= 0x3096) || (c >= 0x309b && c <= 0x30ff) ||
           (c >= 0x4e00 && c <= 0x9fff);
}

// The chunks of an output as the one text they join to (a line feed between chunks), read
// without joining them.
class JoinedText {
public:
    explicit JoinedText(const std::vector<DriverRuntimeOutput::Chunk>& chunks) : chunks_(chunks)
    {
        // Each chunk counts one unit more than its text, for the line feed after it, and the last
        // chunk's extra unit is taken off at the end. Chunks "ab" and "c" give starts 0 and 3 and
        // a size of 4. With no chunks the subtraction gives -1, which is raised to 0.
        starts_.reserve(chunks.size());
        for (const auto& chunk : chunks) {
            starts_.push_back(size_);
            size_ += chunk.text.size() + 1;
        }
        size_ = std::max<qsizetype>(0, size_ - 1);
    }

    qsizetype size() const { return size_; }

    char16_t at(qsizetype position) const
    {
        // `position` must lie in 0 to `size() - 1`. The starts rise strictly, even past empty
        // chunks, so the last start not above `position` names its chunk. With "ab" and "c",
        // position 2 falls in chunk 0 at offset 2, just past its text, and so reads as the line
        // feed.
        const auto chunk = std::upper_bound(starts_.begin(), starts_.end(), position) - starts_.begin() - 1;
        const QString& text = chunks_[size_t(chunk)].text;
        const qsizetype offset = position - starts_[size_t(chunk)];
        return offset < text.size() ? text[offset].unicode() : u'\n';
    }

    // Whether a grapheme boundary at `position` holds whatever comes before it: after a line feed
    // every rule breaks, and between two characters that join nothing no earlier one matters.
    bool certainBoundary(qsizetype position) const
    {
        if (position <= 0)
            return true;
        // Both neighbours may be read here, so `position` must be below `size()`. A false result
        // means only that the break is not certain, not that there is none.
        const char16_t before = at(position - 1);
        return before == u'\n' || (joinsNothing(before) && joinsNothing(at(position)));
    }

    // The nearest certain boundary at or before `position`, looking back at most `reach`.
    std::optional<qsizetype> certainBoundaryBefore(qsizetype position, qsizetype reach) const
    {
        // The start of the text always counts as certain, so a search that reaches 0 cannot fail.
        // None comes back only when the whole reach holds characters that might join, such as a
        // long stretch of emoji.
        for (qsizetype candidate = position; candidate >= std::max<qsizetype>(0, position - reach); --candidate) {
            if (certainBoundary(candidate))
                return candidate;
        }
        return std::nullopt;
    }

    // The text from `from` to the end.
    QString tail(qsizetype from) const
    {
        QString text;
        text.reserve(size_ - from);
        for (size_t index = 0; index < chunks_.size(); ++index) {
            const qsizetype start = starts_[index];
            const QString& chunk = chunks_[index].text;
            // The line feed before a chunk sits at `start - 1` and is added only when the tail
            // begins at or before it. For "ab" and "c", a tail from 2 is a line feed and "c",
            // while a tail from 3 is "c" alone.
            if (index > 0 && start - 1 >= from)
                text.append(QLatin1Char('\n'));
            if (start + chunk.size() > from)
                text.append(QStringView(chunk).mid(std::max<qsizetype>(0, from - start)));
        }
        return text;
    }

private:
    // Held by reference to avoid copying a long output, so the chunks must outlive this object and
    // stay unchanged while it is in use: the starts are worked out once, in the constructor.
    const std::vector<DriverRuntimeOutput::Chunk>& chunks_;
    std::vector<qsizetype> starts_;
    qsizetype size_ = 0;
};

} // namespace

// The key is built from the host's runtime scope, so drafts for hosts with different scopes do not
// overwrite each other. The prefix marks the slot as the driver's.
DraftSlot DraftSlot::of(const Host& host) { return {QStringLiteral("driver|") + RuntimeStore::scopeOf(host)}; }

QString ProfileSummary::line() const
{
    return QStringList{provider, account, model, effort, funding}.join(separator);
}

// Four hexadecimal digits give 65,536 possible tags. `newTaskReference` puts the tag after the
// minute, so it only has to tell apart references made within the same minute.
QString randomTag() { return QUuid::createUuid().toString(QUuid::WithoutBraces).left(4).toLower(); }

// ---- lanes -------------------------------------------------------------------------------------

const std::map<QString, QString>& laneNames()
{
    // Built on the first call and never changed, so a caller may keep the returned reference. Keys
    // are matched exactly, including case.
    static const std::map<QString, QString> names{
        {QStringLiteral("zorevu"), QStringLiteral("Zorevu")},
        {QStringLiteral("zorevu-opus"), QStringLiteral("Zorevu Opus")},
        {QStringLiteral("zorevu-sonnet"), QStringLiteral("Zorevu Sonnet")},
        {QStringLiteral("haiku"), QStringLiteral("Zorevu Haiku")},
        {QStringLiteral("zorevu-api"), QStringLiteral("Zorevu (API)")},
        {QStringLiteral("explore"), QStringLiteral("Explore")},
        {QStringLiteral("review"), QStringLiteral("Review")},
        {QStringLiteral("codex"), QStringLiteral("ChatGPT")},
        {QStringLiteral("sol"), QStringLiteral("ChatGPT (Sol)")},
        {QStringLiteral("velka"), QStringLiteral("ChatGPT (Velka)")},
        {QStringLiteral("terra"), QStringLiteral("ChatGPT (Terra)")},
        {QStringLiteral("luna"), QStringLiteral("ChatGPT (Luna)")},
        {QStringLiteral("ultra"), QStringLiteral("ChatGPT (Ultra)")},
        {QStringLiteral("solor"), QStringLiteral("ChatGPT via OpenRouter")},
        {QStringLiteral("openrouter"), QStringLiteral("OpenRouter")},
        {QStringLiteral("glm"), QStringLiteral("GLM")},
        {QStringLiteral("glm-api"), QStringLiteral("GLM (API)")},
        {QStringLiteral("glm2"), QStringLiteral("GLM 2")},
        {QStringLiteral("glm-flash"), QStringLiteral("GLM Flash")},
        {QStringLiteral("minimax"), QStringLiteral("MiniMax")},
        {QStringLiteral("minimax-flash"), QStringLiteral("MiniMax Flash")},
        {QStringLiteral("deepseek"), QStringLiteral("DeepSeek")},
        {QStringLiteral("tpds"), QStringLiteral("DeepSeek (Token Plan)")},
        {QStringLiteral("kimi"), QStringLiteral("Kimi")},
        {QStringLiteral("gemini"), QStringLiteral("Gemini")},
        {QStringLiteral("grok"), QStringLiteral("Grok")},
        {QStringLiteral("grokcli"), QStringLiteral("Grok (CLI)")},
        {QStringLiteral("qwen"), QStringLiteral("Qwen")},
    };
    return names;
}

QString laneName(const QString& key)
{
    const auto& names = laneNames();
    if (const auto found = names.find(key); found != names.end())
        return found->second;
    // A lane without an entry still gets a readable name: "glm-turbo" becomes "Glm Turbo".
    QString words = key;
    words.replace(QLatin1Char('_'), QLatin1Char(' ')).replace(QLatin1Char('-'), QLatin1Char(' '));
    return capitalised(words);
}

// ---- starting a run ----------------------------------------------------------------------------

std::optional<StartBlock> startBlock(const DriverRuntimeStore& store, const QDateTime& now)
{
    // The first test that holds gives the reason shown, so the order is part of the behaviour.
    // Storage comes first, because without it no operation can be recorded, and the choice of
    // project and profile comes last, because it means little while the state itself is out of
    // date.
    const RuntimeStore& runtime = store.runtime();
    if (runtime.persistenceError())
        return StartBlock::storageUnavailable;
    const auto& options = store.options();
    // The tests below read through `options`, so this return must stay ahead of them.
    if (!store.fresh() || !options)
        return StartBlock::notCurrent;
    // This is asked for the launcher's identity on this host. A start that was sent but never
    // confirmed may have taken effect, so a second one is held back until the first is settled.
    if (runtime.hasUnresolved(store.host(), options->launcher))
        return StartBlock::unresolvedOperation;
    if (store.busy())
        return StartBlock::busy;
    const auto& mode = store.mode();
    if (mode == DriverMode::paused)
        return StartBlock::paused;
    // A mode that was not reported and one that was not recognised are treated alike: neither
    // permits a start.
    if (!mode || *mode == DriverMode::unknown)
        return StartBlock::modeUnknown;
    if (options->projects.empty())
        return StartBlock::noProject;
    if (startableProfiles(*options, now).empty())
        return StartBlock::noStartableProfile;
    // The store has the last word. If it refuses for a reason none of the tests above found, the
    // result is the general "not current" rather than a start that would be turned down.
    if (!store.canStart())
        return StartBlock::notCurrent;
    return std::nullopt;
}

QString explanation(StartBlock block, const QString& hostName)
{
    // There is no default case, so a compiler that checks enum coverage can point out a new reason
    // that has no text here. A value outside the enum ends in an empty string.
    switch (block) {
    case StartBlock::storageUnavailable:
        return QStringLiteral("Saved operation state could not be read or written, so nothing can be sent until "
                              "storage is repaired.");
    case StartBlock::notCurrent:
        return QStringLiteral("Automation on %1 has not answered with its current state. Last-known records do not "
                              "authorize actions.")
            .arg(hostName);
    case StartBlock::unresolvedOperation:
        return QStringLiteral("An earlier automation request to %1 is still unconfirmed. Check that original "
                              "request below before starting anything else.")
            .arg(hostName);
    case StartBlock::busy:
        return QStringLiteral("An action is being sent. Wait for its acknowledgement.");
    case StartBlock::paused:
        return QStringLiteral("Automation on %1 is paused, so no run can start. Its mode is changed on the computer; "
                              "this window never changes it.")
            .arg(hostName);
    case StartBlock::modeUnknown:
        return QStringLiteral("%1 reported an automation mode this app does not recognize, so starting work is "
                              "unavailable.")
            .arg(hostName);
    case StartBlock::noProject:
        return QStringLiteral("No project has a work policy on %1. Register one on the computer before starting "
                              "work.")
            .arg(hostName);
    case StartBlock::noStartableProfile:
        return QStringLiteral("No agent profile is currently available. Refresh an account or choose a model from "
                              "its current catalog.");
    }
    return {};
}

std::vector<DriverRuntimeOptions::Profile> startableProfiles(const DriverRuntimeOptions& options,
                                                             const QDateTime& now)
{
    std::vector<DriverRuntimeOptions::Profile> startable;
    for (const auto& entry : options.profiles) {
        if (!entry.available || !isDeskProvider(entry.profile.provider))
            continue;
        // One permitting account is enough. Permission is judged at `now`, so the list can change
        // with time alone and should be worked out again rather than kept.
        const bool permitted = std::any_of(options.accounts.begin(), options.accounts.end(),
                                           [&](const auto& account) { return account.permits(entry.profile, now); });
        if (permitted)
            startable.push_back(entry);
    }
    return startable;
}

std::vector<DriverRuntimeRun> reviewSources(const std::vector<DriverRuntimeRun>& runs, const QString& project)
{
    std::vector<DriverRuntimeRun> sources;
    for (const auto& run : runs) {
        // A review needs finished implementation work that was verified, so the run must have
        // completed, been requested as an implementation, and hold a verification that passed with
        // exit code 0. The `run.requested` and `run.verification` tests also guard the reads after
        // them. The order of `runs` is kept.
        if (run.projectId == project && run.phase == QLatin1String("completed") && run.requested &&
            run.requested->role == QLatin1String("implementation") && run.verification &&
            run.verification->passed && run.verification->exitCode == 0)
            sources.push_back(run);
    }
    return sources;
}

std::optional<DriverRunDraft> decode(const QString& text, const QString& project, const QString& profile)
{
    auto draft = decodeJson<DriverRunDraft>(text.toUtf8());
    // A saved draft is restored only for the project and profile it was written for. Text that
    // does not parse and a draft for another choice both give none, so the caller can fall back to
    // a fresh draft.
    if (!draft || draft->project != project || draft->profileID != profile)
        return std::nullopt;
    return std::move(*draft);
}

QString newTaskReference(const QDateTime& now, const QString& tag)
{
    // The minute is in local time, and the C locale keeps its digits plain ASCII whatever the
    // user's language. With tag "a1b2" the reference starts with "desk-", goes on with date, hour
    // and minute, and ends in "-a1b2".
    return QStringLiteral("desk-") + QLocale::c().toString(now.toLocalTime(), QStringLiteral("yyyy-MM-dd-HHmm")) +
           QLatin1Char('-') + tag;
}

DriverRunDraft freshDraft(const QString& project, const QString& profile, const QDateTime& now, const TagSource& tag)
{
    DriverRunDraft draft;
    draft.project = project;
    draft.profileID = profile;
    // An empty tag source falls back to `randomTag`. A caller that passes its own source gets a
    // repeatable reference for a given `now`.
    draft.taskID = newTaskReference(now, tag ? tag() : randomTag());
    return draft;
}

// ---- profiles ----------------------------------------------------------------------------------

std::optional<DriverAccountCapability> account(const DriverProfile& profile,
                                               const std::vector<DriverAccountCapability>& accounts)
{
    // Provider and account id are compared together, since an id is only meaningful within its
    // provider. The first match wins and is returned as a copy, so the result does not depend on
    // how long the list lives.
    const auto found = std::find_if(accounts.begin(), accounts.end(), [&](const auto& account) {
        return account.provider == profile.provider && account.accountId == profile.accountId;
    });
    if (found == accounts.end())
        return std::nullopt;
    return *found;
}

ProfileSummary summary(const DriverProfile& profile, const std::vector<DriverAccountCapability>& accounts)
{
    const auto found = account(profile, accounts);
    ProfileSummary summary;
    if (profile.provider == QLatin1String("openai-api"))
        summary.provider = QStringLiteral("OpenAI API");
    else if (profile.provider.isEmpty())
        summary.provider = QStringLiteral("No provider");
    else
        summary.provider = capitalised(profile.provider);
    // The id is shown in brackets after the label, so two accounts with the same label can still
    // be told apart. An account that was not reported shows its id alone.
    summary.account = found ? found->label + QStringLiteral(" (") + profile.accountId + QLatin1Char(')')
                            : profile.accountId;
    summary.model = profile.model.isEmpty() ? QStringLiteral("No model chosen") : profile.model;
    summary.effort = profile.effort.value_or(QStringLiteral("Provider default effort"));
    // The order matters: the missing account must be ruled out before `found` is read, and a lost
    // connection outranks the way the account is paid for. A connected account with an unlisted
    // sign-in mode is called unconfirmed rather than given a guessed funding.
    if (!found)
        summary.funding = QStringLiteral("Account not reported by this computer");
    else if (!found->connected)
        summary.funding = QStringLiteral("Not connected");
    else if (found->authMode == QLatin1String("api_key"))
        summary.funding = QStringLiteral("API billing");
    else if (found->authMode == QLatin1String("chatgpt"))
        summary.funding = QStringLiteral("ChatGPT subscription");
    else if (found->authMode == QLatin1String("subscription"))
        summary.funding = QStringLiteral("Subscription");
    else
        summary.funding = QStringLiteral("Account access unconfirmed");
    return summary;
}

std::vector<DriverAccountCapability> editableAccounts(const std::optional<DriverRuntimeOptions>& options)
{
    std::vector<DriverAccountCapability> editable;
    if (!options)
        return editable;
    // Accounts keep their reported order. Those of other providers are dropped because
    // `selectAccount` would ignore them anyway.
    std::copy_if(options->accounts.begin(), options->accounts.end(), std::back_inserter(editable),
                 [](const auto& account) { return isDeskProvider(account.provider); });
    return editable;
}

// An empty list covers three cases: the account is not reported, its catalog lacks the chosen
// model, or the model offers no efforts. A caller cannot tell them apart from the result.
std::vector<QString> efforts(const DriverProfile& profile, const std::vector<DriverAccountCapability>& accounts)
{
    const auto found = account(profile, accounts);
    if (!found)
        return {};
    for (const auto& model : found->models) {
        if (model.model == profile.model)
            return model.efforts;
    }
    return {};
}

void selectAccount(const QString& key, DriverProfile& profile, const std::vector<DriverAccountCapability>& accounts)
{
    const auto chosen = std::find_if(accounts.begin(), accounts.end(), [&](const auto& account) {
        // The key is the account's `id()`, not its `accountId`. An unknown key, or one for a
        // provider that cannot be edited here, leaves the profile as it was.
        return account.id() == key && isDeskProvider(account.provider);
    });
    if (chosen == accounts.end())
        return;
    // Choosing the account already in use must not lose the model and effort the user has picked.
    if (chosen->provider == profile.provider && chosen->accountId == profile.accountId)
        return;
    profile.provider = chosen->provider;
    profile.accountId = chosen->accountId;
    // Models and efforts come from the account's own catalog, so the old choices may not exist
    // under the new account and are cleared together.
    profile.model.clear();
    profile.effort.reset();
}

bool canSave(const DriverProfile& profile, const DriverRuntimeStore& store, const QDateTime& now)
{
    static const QStringList roles{QStringLiteral("briefer"), QStringLiteral("investigator"),
                                   QStringLiteral("implementation"), QStringLiteral("reviewer")};
    // These tests need no account data. The label is trimmed for the test only, so a label of
    // blanks is refused while the profile itself is not changed.
    if (!isDeskProvider(profile.provider) || !roles.contains(profile.role) || profile.id.isEmpty() ||
        profile.label.trimmed().isEmpty() || !store.canConfigure())
        return false;
    const auto& options = store.options();
    if (!options)
        return false;
    // The same `permits` rule decides what may be started, so a profile is not saved when no
    // reported account would allow it at `now`.
    return std::any_of(options->accounts.begin(), options->accounts.end(),
                       [&](const auto& account) { return account.permits(profile, now); });
}

DriverProfile newProfile()
{
    DriverProfile profile;
    // The id is a full UUID rather than a short tag, because nothing else in it, such as a time,
    // sets two profiles apart.
    profile.id = QStringLiteral("desk-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    profile.label = QStringLiteral("New agent profile");
    profile.role = QStringLiteral("implementation");
    // The time limit is in milliseconds, so 600000 is ten minutes.
    profile.timeoutMs = 600000;
    profile.maxOutputBytes = 100000;
    profile.maxToolCalls = 30;
    return profile;
}

// ---- runs --------------------------------------------------------------------------------------

std::vector<Comparison> comparison(const DriverRuntimeRun& run)
{
    const QString notRecorded = QStringLiteral("Not recorded");
    const QString notObserved = QStringLiteral("Not observed yet");
    const QString notReported = QStringLiteral("Not reported");
    const auto& requested = run.requested;
    const auto& actual = run.actual;
    // A difference can be claimed only when both sides are known. The test also comes first in
    // each condition below, which keeps a missing side from being read.
    const bool both = requested && actual;

    std::vector<Comparison> rows;
    rows.push_back({QStringLiteral("Provider"), requested ? requested->provider : notRecorded,
                    actual ? actual->provider : notObserved, both && requested->provider != actual->provider});
    rows.push_back({QStringLiteral("Account"), requested ? requested->accountId : notRecorded,
                    actual ? actual->accountId : notObserved, both && requested->accountId != actual->accountId});

    const QString requestedModel = requested && !requested->model.isEmpty() ? requested->model : notRecorded;
    rows.push_back({QStringLiteral("Model"), requestedModel,
                    !actual ? notObserved : actual->model.value_or(notReported),
                    both && actual->model && requestedModel != *actual->model});

    const QString requestedEffort =
        !requested ? notRecorded : requested->effort.value_or(QStringLiteral("Provider default"));
    // With no requested effort the choice was left to the provider, so whatever it used is no
    // mismatch: none against "high" stays unmarked, while "low" against "high" is marked.
    rows.push_back({QStringLiteral("Effort"), requestedEffort,
                    !actual ? notObserved : actual->effort.value_or(notReported),
                    both && requested->effort && actual->effort && *requested->effort != *actual->effort});

    // The request holds no funding to compare with, so this row is never marked as different.
    rows.push_back({QStringLiteral("Funding"), QStringLiteral("Set by the account"),
                    actual ? spaced(actual->authMode) + separator + spaced(actual->billing) : notObserved, false});
    return rows;
}

bool canCancel(const DriverRuntimeRun& run, const DriverRuntimeStore& store)
{
    const RuntimeStore& runtime = store.runtime();
    if (!store.fresh() || store.busy() || runtime.persistenceError())
        return false;
    const auto& runs = store.runs();
    // The run is looked up again by identity, because the caller's copy may be older than the
    // store's. The tests that follow read the held record, and a run no longer in the store cannot
    // be cancelled.
    const auto current =
        std::find_if(runs.begin(), runs.end(), [&](const auto& held) { return identical(held.identity, run.identity); });
    if (current == runs.end() || !current->cancellable)
        return false;
    // A finished run is refused even if its record still says it is cancellable.
    if (current->phase == QLatin1String("completed") || current->phase == QLatin1String("failed") ||
        current->phase == QLatin1String("cancelled"))
        return false;
    const auto earlier = runtime.operations(store.host(), current->identity);
    // Each earlier cancellation must have been rejected before another may be sent. One that is
    // unanswered or was accepted blocks a second, while a run with no earlier cancellation passes,
    // since the test holds for an empty list.
    return std::all_of(earlier.begin(), earlier.end(), [](const SavedRuntimeOperation& operation) {
        return operation.request.action != QLatin1String("run.cancel") ||
               (operation.receipt && operation.receipt->state == RuntimeOperationState::rejected);
    });
}

std::optional<SavedRuntimeOperation> cancellationRequest(const DriverRuntimeRun& run, const DriverRuntimeStore& store)
{
    const auto saved = store.runtime().operations(store.host(), run.identity);
    // Walking backwards returns the last cancellation in saved order, so after a refusal and a
    // second try the note describes the second.
    for (auto operation = saved.crbegin(); operation != saved.crend(); ++operation) {
        if (operation->request.action == QLatin1String("run.cancel"))
            return *operation;
    }
    return std::nullopt;
}

std::optional<QString> cancellationNote(const std::optional<SavedRuntimeOperation>& operation, const QString& phase)
{
    if (!operation)
        return std::nullopt;
    const QString phaseText = spaced(phase).toLower();
    // An unresolved request is handled first, so nothing is said about its outcome. The wording
    // rests on the last reported phase, not on the cancellation having worked.
    if (operation->unresolved())
        return QStringLiteral("Cancellation was sent but is not confirmed. As far as this computer has reported, the "
                              "run is still ") +
               phaseText + QLatin1Char('.');
    if (operation->receipt && operation->receipt->state == RuntimeOperationState::rejected) {
        QString note = QStringLiteral("The computer refused the cancellation.");
        // The sentence stands alone when no wording is known for the reason, so a raw code does
        // not reach the reader.
        if (const auto reason = AutomationCopy::accountReason(operation->receipt->reason))
            note += QLatin1Char(' ') + *reason;
        return note;
    }
    return QStringLiteral("The computer acknowledged the cancellation request. The run stays ") + phaseText +
           QStringLiteral(" until the computer reports that the provider stopped.");
}

std::optional<BoundedOutput> boundedOutput(const DriverRuntimeOutput& output, const DriverRuntimeRun& run,
                                           qsizetype limit)
{
    // Output that belongs to another run, or to another generation of this one, is not shown under
    // this run.
    if (!identical(output.identity, run.identity))
        return std::nullopt;
    BoundedOutput bounded;
    // Redactions are gathered from every chunk before any cutting, so they are still reported when
    // the text they concern falls outside the shown tail.
    for (const auto& chunk : output.chunks) {
        if (chunk.textRedaction)
            bounded.redactions.push_back(*chunk.textRedaction);
    }
    // A negative limit acts as 0, which gives an empty text marked as truncated unless the output
    // is empty too.
    limit = std::max<qsizetype>(limit, 0);

    // Every character is at least one UTF-16 unit, so a text no longer than the limit in units
    // fits without counting.
    const JoinedText joined(output.chunks);
    if (joined.size() <= limit) {
        bounded.text = joined.tail(0);
        return bounded;
    }

    // Count back from the end over a window that starts where a boundary is certain, so the
    // characters found in it are those of the whole text; widen it until it holds more than
    // `limit` characters or is the whole text.
    qsizetype span = limit + limit / 4 + 64;
    // `limit` counts graphemes while `span` counts UTF-16 units, so the first span allows some
    // slack: a limit of 1000 starts with 1000 + 250 + 64 = 1314 units. Each pass that does not
    // return doubles the span, and the window in the end starts at 0, where one of the returns is
    // taken, so the loop ends.
    for (;;) {
        const qsizetype wanted = std::max<qsizetype>(0, joined.size() - span);
        // A failed search gives -1, and the window is then widened instead of starting at a
        // doubtful place. Starting inside a joined emoji would split it and throw the count off.
        const qsizetype from = joined.certainBoundaryBefore(wanted, 256).value_or(wanted == 0 ? 0 : -1);
        if (from < 0) {
            span *= 2;
            continue;
        }
        const QString window = joined.tail(from);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, window);
        finder.toEnd();
        qsizetype position = window.size();
        qsizetype counted = 0;
        while (counted < limit && position > 0) {
            // Each step back crosses one whole grapheme, so a letter with its combining mark or an
            // emoji made of several units counts once and is never cut in half.
            position = finder.toPreviousBoundary();
            ++counted;
        }
        // Text was left out in two cases: the count stopped inside the window, or the window held
        // exactly `limit` characters and more text lies before it. In the second case `position`
        // is 0 and the whole window is returned.
        if (position > 0 || (counted == limit && from > 0)) {
            bounded.text = window.mid(position);
            bounded.truncated = true;
            return bounded;
        }
        // The window is the whole text and the count reached its start, so everything fits
        // although it has more units than `limit`. Ten emoji of two units each against a limit of
        // 12 end here.
        if (from == 0) {
            bounded.text = window;
            return bounded;
        }
        span *= 2;
    }
}

// ---- sent operations ---------------------------------------------------------------------------

SentOperations operations(const DriverRuntimeStore& store)
{
    return operations(store.runtime().saved().operations, store.host());
}

SentOperations operations(const QList<SavedRuntimeOperation>& saved, const Host& host)
{
    std::vector<SavedRuntimeOperation> open;
    std::vector<SavedRuntimeOperation> settled;
    for (const auto& operation : saved) {
        // Both the host's id and its address must match, so operations saved for the same id at
        // another address are not listed as this one's.
        if (operation.hostID != host.id || operation.baseURL != host.baseURL ||
            !isDriverTarget(operation.request.target.provider))
            continue;
        (operation.unresolved() ? open : settled).push_back(operation);
    }
    // Operations are ordered by when they expire, latest first. The stable sort keeps equal times
    // in their saved order, so the list does not jump between calls.
    const auto latestFirst = [](const SavedRuntimeOperation& a, const SavedRuntimeOperation& b) {
        return a.request.expiresAt > b.request.expiresAt;
    };
    std::stable_sort(open.begin(), open.end(), latestFirst);
    std::stable_sort(settled.begin(), settled.end(), latestFirst);

    constexpr qsizetype listed = 50;
    // Open operations are never hidden; settled ones fill what remains of the 50. With 45 open and
    // 20 settled, 5 settled are kept and 15 are counted as hidden. With 60 open, all 60 are shown
    // and every settled one is hidden.
    const qsizetype kept = std::min<qsizetype>(qsizetype(settled.size()),
                                               std::max<qsizetype>(0, listed - qsizetype(open.size())));
    SentOperations result;
    result.shown = std::move(open);
    result.shown.insert(result.shown.end(), settled.begin(), settled.begin() + kept);
    result.hidden = qsizetype(settled.size()) - kept;
    return result;
}

// ---- watchdog and capacity ---------------------------------------------------------------------

QString watchdogText(const QString& code)
{
    static const std::map<QString, QString> words{
        {QStringLiteral("mode_auto"), QStringLiteral("Automatic")},
        {QStringLiteral("mode_manual"), QStringLiteral("Manual, so work starts only when you ask")},
        {QStringLiteral("mode_paused"), QStringLiteral("Paused on the computer, so no work starts")},
        {QStringLiteral("tick_in_progress"), QStringLiteral("A check is running now")},
        {QStringLiteral("tick_unwinding"), QStringLiteral("A check is still finishing")},
        {QStringLiteral("tick_failed"), QStringLiteral("The last check could not finish")},
        {QStringLiteral("tick_abandoned"),
         QStringLiteral("The last check did not finish, so its outcome is not confirmed")},
        {QStringLiteral("deadline_exceeded"), QStringLiteral("The last check ran out of time")},
        {QStringLiteral("step_deadline_exceeded"), QStringLiteral("One step of the last check took too long")},
        {QStringLiteral("uncertain_tick_requires_reconciliation"),
         QStringLiteral("An earlier check ended without a confirmed result, so nothing new starts until it is "
                        "accounted for")},
    };
    if (const auto found = words.find(code); found != words.end())
        return found->second;
    // Codes outside the table go to the shared wording next. If that has none, the code itself is
    // shown with spaces for underscores, so an unknown code is still visible.
    return AutomationCopy::watchdogReason(code).value_or(spaced(code));
}

std::vector<CapacityRow> laneRows(const CapacityReport& report)
{
    std::vector<CapacityRow> rows;
    for (const auto& lane : report.eligibleLanes) {
        QString funding;
        // An unlisted billing word is shown as reported, with underscores turned into spaces, and
        // an empty one is said to be unreported, so no cost is implied that the report does not
        // give.
        if (lane.billing == QLatin1String("flat") || lane.billing == QLatin1String("subscription"))
            funding = QStringLiteral("Included in a subscription");
        else if (lane.billing == QLatin1String("metered"))
            funding = QStringLiteral("Paid for each use");
        else if (lane.billing.isEmpty())
            funding = QStringLiteral("How this is paid for is not reported");
        else
            funding = spaced(lane.billing);
        rows.push_back({lane.lane, laneName(lane.lane),
                        funding + separator + (lane.eligible ? QStringLiteral("Available") : QStringLiteral("Not available")) +
                            QStringLiteral(" — ") + reasonText(lane.reason),
                        lane.eligible ? CapacityTone::good : CapacityTone::normal});
    }
    return rows;
}

std::vector<CapacityRow> seatRows(const CapacityReport& report)
{
    std::vector<CapacityRow> rows;
    for (const auto& seat : report.zorevuSeats) {
        QString state;
        CapacityTone tone = CapacityTone::normal;
        // The states can overlap, and the first that applies is shown: blocked, then cooling, then
        // excluded. An excluded seat keeps the normal tone, since it calls for no action, unlike
        // the two above it.
        if (seat.blocked) {
            state = QStringLiteral("Blocked");
            tone = CapacityTone::attention;
        } else if (seat.cooling) {
            state = QStringLiteral("Cooling down");
            tone = CapacityTone::attention;
        } else if (seat.excluded) {
            state = QStringLiteral("Not used by this app — ") +
                    (seat.excludedReason ? reasonText(*seat.excludedReason) : QStringLiteral("reason not reported"));
        } else {
            state = QStringLiteral("Available");
            tone = CapacityTone::good;
        }
        // The report gives the used share of each window; the row says what is left.
        rows.push_back({QStringLiteral("zorevu|") + seat.account, seat.account,
                        QStringLiteral("Zorevu Max") + separator + windowText(QStringLiteral("5h"), 100 - seat.fhPct) +
                            separator + windowText(QStringLiteral("7d"), 100 - seat.wkPct) + separator +
                            windowText(QStringLiteral("scoped"), 100 - seat.scopedPct) + separator + state,
                        tone});
    }
    for (const auto& seat : report.codexSeats) {
        QString state;
        CapacityTone tone = CapacityTone::normal;
        // Sign-in is tested before cooling, so a signed-out seat never shows a cooling time that
        // would suggest it is about to be ready.
        if (!seat.authed) {
            state = QStringLiteral("Not signed in");
        } else if (seat.coolingSec > 0) {
            state = QStringLiteral("Cooling for ") + ElapsedTimeFormatter::age(seat.coolingSec);
            tone = CapacityTone::attention;
        } else {
            state = QStringLiteral("Available");
            tone = CapacityTone::good;
        }
        // The prefix keeps the row keys apart when the same account name appears among both kinds
        // of seat.
        rows.push_back({QStringLiteral("codex|") + seat.account, seat.account,
                        QStringLiteral("ChatGPT") + separator + state, tone});
    }
    return rows;
}

std::vector<CapacityRow> gateRows(const CapacityReport& report, std::optional<double> diskFloorGB)
{
    std::vector<CapacityRow> rows;
    rows.push_back({QStringLiteral("gate|slots"), QStringLiteral("Sessions that can start now"),
                    QString::number(report.freeSlots) + QStringLiteral(" of ") + QString::number(report.maxLanes) +
                        separator + QString::number(report.ownRunning) + QStringLiteral(" started by this app") +
                        separator + QString::number(report.ravlinRunning) + QStringLiteral(" of ") +
                        QString::number(report.maxRavlinLanes) + QStringLiteral(" running on this computer"),
                    CapacityTone::normal});
    // Load exactly at the limit already asks for attention, whereas a disk exactly at its floor
    // below does not.
    rows.push_back({QStringLiteral("gate|load"), QStringLiteral("Computer load (last minute)"),
                    decimalText(report.load1, 1) + QStringLiteral(" of a ") + decimalText(report.maxLoad1, 1) +
                        QStringLiteral(" limit"),
                    report.load1 >= report.maxLoad1 ? CapacityTone::attention : CapacityTone::normal});
    for (const auto& disk : report.disks) {
        QString detail = decimalText(disk.freeGb, 2) + QStringLiteral(" GB free");
        // Without a known floor the row shows the free space only and keeps the normal tone,
        // however little is left. With a floor of 20, a disk with 18.5 GB free asks for attention.
        if (diskFloorGB)
            detail += QStringLiteral(", floor ") + decimalText(*diskFloorGB, 2) + QStringLiteral(" GB");
        rows.push_back({QStringLiteral("gate|disk|") + disk.mount, disk.mount, detail,
                        diskFloorGB && disk.freeGb < *diskFloorGB ? CapacityTone::attention : CapacityTone::normal});
    }
    return rows;
}

QString reasonText(const QString& reason)
{
    // Whole-text matches are tried first, then the patterns. The keys must equal the reported text
    // character for character, so a change of wording there makes a reason fall through to the end
    // and appear as it came.
    static const std::map<QString, QString> exact{
        {QStringLiteral("every Zorevu Max seat is cooling or excluded"),
         QStringLiteral("Every Zorevu account is at its limit or unavailable")},
        {QStringLiteral("every ChatGPT seat is cooling or unauthed"),
         QStringLiteral("Every ChatGPT account is at its limit or signed out")},
        {QStringLiteral("account capacity mapping unavailable"), QStringLiteral("Its usage limits could not be read")},
        {QStringLiteral("account capacity refresh needed"), QStringLiteral("Its usage limits need to be refreshed")},
        {QStringLiteral("account capacity deferred"), QStringLiteral("It is busy or cooling down")},
        {QStringLiteral("account capacity unavailable or exhausted"),
         QStringLiteral("It has no capacity left right now")},
        {QStringLiteral("subscription capacity refresh needed"),
         QStringLiteral("Its subscription limits need to be refreshed")},
        {QStringLiteral("metered profile admission required"),
         QStringLiteral("It needs a paid-usage profile before it can be used")},
        {QStringLiteral("metered spend unavailable"), QStringLiteral("Today's spend could not be read")},
        {QStringLiteral("disabled"), QStringLiteral("Turned off on this computer")},
    };
    if (const auto found = exact.find(reason); found != exact.end())
        return found->second;
    // Only this fixed part is looked for, so the rest of the reason may vary.
    if (reason.contains(QLatin1String("(lead, personal, or no credential)")))
        return QStringLiteral("This app is not set up to use it");
    // "subscription-first: flat lane glm-flash is eligible" gives the lane key "glm-flash", which
    // `laneName` turns into "GLM Flash" for the sentence.
    if (const auto groups = captureGroups(reason, QStringLiteral(R"(^subscription-first: flat lane (\S+) is eligible$)"));
        groups && !groups->isEmpty())
        return QStringLiteral("The subscription route ") + laneName(groups->front()) +
               QStringLiteral(" is available, so paid routes are held back");
    // The pattern has no end anchor, so whatever follows "reached" is accepted and dropped.
    if (const auto groups = captureGroups(reason, QStringLiteral(R"(^metered budget ([0-9.]+) USD/day reached)"));
        groups && !groups->isEmpty())
        return QStringLiteral("Today's spending limit of $") + groups->front() + QStringLiteral(" has been reached");
    // "3 ChatGPT seats uncooled" yields two groups and "3 seats uncooled" only one, so just the
    // first is read. Both become "3 accounts are ready".
    if (const auto groups = captureGroups(reason, QStringLiteral(R"(^([0-9]+)( ChatGPT)? seats uncooled$)"));
        groups && !groups->isEmpty())
        return groups->front() == QLatin1String("1") ? QStringLiteral("1 account is ready")
                                                     : groups->front() + QStringLiteral(" accounts are ready");
    return reason;
}

QString blockedReasonText(const QString& reason)
{
    if (const auto groups = captureGroups(reason, QStringLiteral(R"(^Not enough disk space: ([0-9.]+) GB free)"));
        groups && !groups->isEmpty())
        return QStringLiteral("This computer is low on disk space (") + groups->front() + QStringLiteral(" GB free).");
    // Both numbers are needed, and the size test guards `at(1)`. With 1 running and a limit of 4
    // the text begins "1 session is already running across your computers" and gives the limit as
    // 4.
    if (const auto groups = captureGroups(
            reason, QStringLiteral(R"(^Session limit reached: ([0-9]+) already running across this ravlin \(limit ([0-9]+)\)$)"));
        groups && groups->size() == 2)
        return countPhrase(groups->at(0)) + QStringLiteral(" already running across your computers (the limit is ") +
               groups->at(1) + QStringLiteral(").");
    if (const auto groups = captureGroups(
            reason, QStringLiteral(R"(^Session limit reached: ([0-9]+) already running on this computer \(limit ([0-9]+)\)$)"));
        groups && groups->size() == 2)
        return countPhrase(groups->at(0)) + QStringLiteral(" already running on this computer (the limit is ") +
               groups->at(1) + QStringLiteral(").");
    // Only the opening words are compared, so any figures after them are left out of the shown
    // sentence.
    if (reason.startsWith(QLatin1String("This computer is too busy to start more work right now")))
        return QStringLiteral("This computer is too busy to start more work right now.");
    return reason;
}

std::optional<QString> blockedBanner(const std::optional<QString>& reason)
{
    if (!reason)
        return std::nullopt;
    // A reason that is present but empty still produces a banner; only its absence means that
    // nothing is blocked.
    return QStringLiteral("No work can start right now — ") + blockedReasonText(*reason);
}

QString staleCapacityNote(const QString& host, double generatedAt, const QString& error)
{
    // The time is in milliseconds since the epoch, and the cast drops any fraction. Only the local
    // time of day is shown, without the date.
    const auto at = QDateTime::fromMSecsSinceEpoch(qint64(generatedAt), Qt::LocalTime);
    return QStringLiteral("The latest capacity read from ") + host + QStringLiteral(" failed, so these figures are from ") +
           QLocale().toString(at.time(), QLocale::ShortFormat) + QStringLiteral(" and may be out of date. ") + error;
}

// ---- numbers -----------------------------------------------------------------------------------

QString percentText(double value)
{
    const double rounded = std::round(value);  // halves away from zero
    // A double outside the range of `qint64` must not be cast to it. 2^63 is exactly representable
    // as a double while the largest `qint64` is not, so the bound is 2^63 with strict comparisons.
    constexpr double integerRange = 9223372036854775808.0;  // 2^63
    if (std::isfinite(rounded) && rounded > -integerRange && rounded < integerRange)
        return QString::number(qint64(rounded)) + QLatin1Char('%');
    // Infinities, NaN and values too large for the cast are formatted as doubles instead.
    return QString::number(rounded, 'f', 0) + QLatin1Char('%');
}

// `QString::number` ignores the user's locale, so the decimal mark is always a point: 18.5 with 2
// places gives "18.50". A negative number of places acts as 0.
QString decimalText(double value, int places) { return QString::number(value, 'f', std::max(places, 0)); }

// `remaining` is the share left, so callers subtract the used share first: 30 used in the "5h"
// window is passed as 70 and reads "5-hour limit 70% left". An unlisted window keeps its own name,
// with underscores turned into spaces.
QString windowText(const QString& window, double remaining)
{
    QString prefix;
    if (window == QLatin1String("5h"))
        prefix = QStringLiteral("5-hour limit ");
    else if (window == QLatin1String("7d"))
        prefix = QStringLiteral("weekly limit ");
    else if (window == QLatin1String("scoped"))
        prefix = QStringLiteral("model-specific limit ");
    else
        prefix = spaced(window) + QLatin1Char(' ');
    return prefix + percentText(remaining) + QStringLiteral(" left");
}

} // namespace pelorin::DriverControlPresentation
