/*
 * Decides whether an account can serve a profile, builds the request that starts a run, and words
 * a run's phase for display. A draft gets its task id from make, is filled in by its user, and is
 * checked by payload against the current options and runs; the result is either the JSON body or a
 * refusal with a sentence to show. The helpers above the methods hold the rules for ids, prompt
 * size and source runs.
 */
#include "client/models/DriverRuntimeRecords.h"

#include <QUuid>

#include <algorithm>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

bool contains(const std::vector<QString>& list, const QString& value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// The sign-in mode an account of `provider` must have to serve `profile`; none when it never can.
std::optional<QString> expectedAuthMode(const QString& provider, const DriverProfile& profile)
{
    // The provider alone settles the first two modes; the API case also depends on role and tool
    // calls, so a briefer profile with maxToolCalls of 1 gets no mode and permits returns false.
    if (provider == u"codex")
        return u"chatgpt"_s;
    if (provider == u"zorevu")
        return u"subscription"_s;
    // An API account only briefs, and a briefing that calls no tools.
    if (provider == u"openai-api" && profile.role == u"briefer" && profile.maxToolCalls == 0)
        return u"api_key"_s;
    return std::nullopt;
}

bool isTaskIDCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '.' || u == '_' ||
           u == ':' || u == '-';
}

bool isTaskID(const QString& text)
{
    // Only ASCII characters pass, so the limit of 160 UTF-16 units is also a limit of 160 bytes.
    return !text.isEmpty() && text.size() <= 160 && std::all_of(text.begin(), text.end(), isTaskIDCharacter);
}

// The UTF-8 length of the text without encoding it; a lone surrogate counts as the three bytes
// of its replacement character.
qsizetype utf8Length(QStringView text)
{
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u < 0x80) {
            bytes += 1;
        } else if (u < 0x800) {
            bytes += 2;
        } else if (QChar::isHighSurrogate(u) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            // A surrogate pair is two units but one four-byte character, hence the extra step of
            // i. For example, "a€😀" counts 1 + 3 + 4 = 8 bytes.
            bytes += 4;
            ++i;
        } else {
            bytes += 3;
        }
    }
    return bytes;
}

Unexpected<RuntimeClientError> refused(const QString& sentence)
{
    return Unexpected{RuntimeClientError::unavailable(sentence)};
}

bool reviewable(const DriverRuntimeRun& run, const QString& sourceRunID, const QString& project)
{
    // requested and verification are tested before they are dereferenced, so the order of these
    // conditions matters. A passed flag alone is not enough; the exit code must be 0 as well.
    return run.id == sourceRunID && run.projectId == project && run.phase == u"completed" && run.requested &&
           run.requested->role == u"implementation" && run.verification && run.verification->passed &&
           run.verification->exitCode == 0;
}

} // namespace

bool DriverAccountCapability::permits(const DriverProfile& profile, const QDateTime& now) const
{
    const auto mode = expectedAuthMode(provider, profile);
    if (!mode)
        return false;
    if (!connected || unavailableReason)
        return false;
    if (profile.provider != provider || profile.accountId != accountId || authMode != *mode)
        return false;
    // A cool-down that ends exactly now has ended.
    if (cooldownUntil.value_or(0) > double(now.toMSecsSinceEpoch()))
        return false;
    // An absent role list sets no limit, while an empty one excludes every role.
    if (roles && !contains(*roles, profile.role))
        return false;
    // Model and effort must match within the same entry. A profile without an effort needs only
    // the model, and an empty model list permits nothing.
    return std::any_of(models.begin(), models.end(), [&](const Model& entry) {
        return entry.model == profile.model && (!profile.effort || contains(entry.efforts, *profile.effort));
    });
}

DriverRunDraft DriverRunDraft::make()
{
    DriverRunDraft draft;
    // The prefix and the 36-character UUID make 42 characters of letters, digits and hyphens,
    // which isTaskID accepts.
    draft.taskID = u"phone-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    return draft;
}

Expected<JSONValue, RuntimeClientError> DriverRunDraft::payload(const DriverRuntimeOptions& options,
                                                                const std::vector<DriverRuntimeRun>& runs) const
{
    const QString incomplete = u"Choose an available profile, registered project and task brief."_s;

    const bool registered = std::any_of(options.projects.begin(), options.projects.end(),
                                        [&](const DriverRuntimeOptions::Project& p) { return p.projectSlug == project; });
    if (!registered)
        return refused(incomplete);
    // The first entry with the id decides, even when a later one would be available.
    const auto offered = std::find_if(options.profiles.begin(), options.profiles.end(),
                                      [&](const DriverRuntimeOptions::Profile& p) { return p.profile.id == profileID; });
    if (offered == options.profiles.end() || !offered->available)
        return refused(incomplete);
    // The prompt is trimmed only to test for emptiness and is sent as typed. Its limit is in UTF-8
    // bytes: 32768 ASCII characters fit, but 10923 three-byte ones make 32769 and are refused.
    if (!isTaskID(taskID) || prompt.trimmed().isEmpty() || utf8Length(prompt) > 32768 || prompt.contains(QChar(0)))
        return refused(incomplete);

    const DriverProfile& profile = offered->profile;
    // An available API profile is still refused here, with its own sentence pointing to the route
    // that does run it.
    if (profile.provider == u"openai-api")
        return refused(u"API briefings run through scheduled project work. Add or prioritize a project task instead."_s);
    if (profile.provider != u"codex" && profile.provider != u"zorevu")
        return refused(u"This provider needs a newer app version before you can start work here."_s);

    JSONValue::Object body{{u"projectSlug"_s, project}, {u"profileId"_s, profileID}, {u"taskId"_s, taskID},
                           {u"prompt"_s, prompt}};
    if (profile.role != u"reviewer") {
        // A leftover source run is refused rather than silently dropped from the body.
        if (sourceRunID)
            return refused(u"Only a reviewer can use an implementation source run."_s);
        return JSONValue(std::move(body));
    }
    // The test for a value comes first, because the lambda dereferences sourceRunID. The run must
    // also belong to the draft's project.
    const bool sourceFound = sourceRunID && std::any_of(runs.begin(), runs.end(), [&](const DriverRuntimeRun& run) {
                                 return reviewable(run, *sourceRunID, project);
                             });
    if (!sourceFound)
        return refused(u"Choose a completed implementation with passing verification from this project."_s);
    body.emplace(u"sourceRunId"_s, *sourceRunID);
    return JSONValue(std::move(body));
}

QString DriverRunCopy::phase(const QString& phase)
{
    static const std::pair<QStringView, QStringView> words[] = {
        {u"accepted", u"Waiting to start"},
        {u"submitted", u"Waiting to start"},
        {u"connecting", u"Connecting"},
        {u"dispatching", u"Starting"},
        {u"running", u"Running"},
        {u"verifying", u"Checking the result"},
        {u"completed", u"Finished"},
        {u"failed", u"Failed"},
        {u"cancelled", u"Cancelled"},
        {u"uncertain", u"Outcome unconfirmed"},
        {u"rejected", u"Not started"},
    };
    for (const auto& [known, text] : words) {
        if (phase == known)
            return text.toString();
    }
    // The match is exact, so a phase missing from the table, or spelled in another case, reads as
    // work still under way.
    return u"In progress"_s;
}

} // namespace pelorin
