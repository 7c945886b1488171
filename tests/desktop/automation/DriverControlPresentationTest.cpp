/*
 * Pins, by exact value, how drafts, profiles, runs, output, sent operations and capacity reports
 * are turned into the rows and sentences of driver control. Small builders such as profileOf,
 * accountOf, runOf, outputOf and sent make a well-formed value, a test changes the fields it is
 * about, passes the result to a function of P and compares what comes back. The builders agree
 * with one another (same account id, model and run identity), so changing a default in one can
 * alter what tests of another section prove. The constant host is the only state shared between
 * tests, and they can run in any order.
 */
#include "desktop/automation/DriverControlPresentation.h"

#include "client/models/CharacterText.h"

#include <gtest/gtest.h>

#include <QTextBoundaryFinder>

namespace pelorin {
namespace {

namespace P = DriverControlPresentation;

// Saved operations carry this id and address. The port counts: a later test builds a host with the
// same id on another port, and its operations must not be listed here.
const Host studio{QUuid::fromString(QStringLiteral("6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b")), QStringLiteral("Studio"),
                  QStringLiteral("https://studio.example:7443")};

// Both runs and outputs take their identity from here, so an output belongs to a run exactly when
// the same id was passed to both builders.
RuntimeIdentity runIdentity(const QString& id)
{
    // The last value is the generation. Tests of refusal change one part of the identity at a time
    // and leave the others equal.
    return {QStringLiteral("h"), QStringLiteral("driver-run"), id, QStringLiteral("boot-1")};
}

// Effort stays unset, which the summary words as the provider's default.
DriverProfile profileOf(const QString& provider, const QString& account = QStringLiteral("acct"),
                        const QString& model = QStringLiteral("opus"))
{
    DriverProfile profile;
    // The id follows from the provider alone, so two profiles of one provider get the same id. A
    // test that needs to tell them apart must set the id itself, as the one on startable profiles
    // does.
    profile.id = provider + QStringLiteral("-profile");
    profile.label = QStringLiteral("Profile");
    profile.role = QStringLiteral("implementation");
    profile.provider = provider;
    profile.accountId = account;
    profile.model = model;
    return profile;
}

// The default account id and the first model match those of profileOf, so a profile and an account
// built for the same provider fit together without further setup.
DriverAccountCapability accountOf(const QString& provider, const QString& authMode,
                                  const QString& account = QStringLiteral("acct"))
{
    DriverAccountCapability capability;
    capability.label = QStringLiteral("Work");
    capability.provider = provider;
    capability.accountId = account;
    capability.connected = true;
    capability.authMode = authMode;
    // The two models have different efforts, so a lookup that took the wrong model, or merged the
    // lists, would show.
    capability.models = {{QStringLiteral("opus"), {QStringLiteral("low"), QStringLiteral("high")}},
                         {QStringLiteral("sonnet"), {QStringLiteral("medium")}}};
    return capability;
}

// ---- drafts and task references --------------------------------------------------------------------

TEST(DriverDraftRules, ATaskReferenceIsTheLocalMinuteAndTheTag)
{
    // The 59 seconds show that the minute is cut off and not rounded: 09:14:59 must give 0914, not
    // 0915.
    const QDateTime local(QDate(2025, 3, 7), QTime(9, 14, 59), Qt::LocalTime);
    EXPECT_EQ(P::newTaskReference(local, QStringLiteral("7f3a")), QStringLiteral("desk-2025-03-07-0914-7f3a"));
    // The same moment given in UTC still reads as the local wall-clock time.
    EXPECT_EQ(P::newTaskReference(local.toUTC(), QStringLiteral("7f3a")), QStringLiteral("desk-2025-03-07-0914-7f3a"));
    // An evening hour and a one-digit minute check the 24-hour clock and the zero padding: 23:05
    // gives 2305. The tag 00ff must keep its leading zeros as well.
    const QDateTime evening(QDate(2025, 12, 31), QTime(23, 5), Qt::LocalTime);
    EXPECT_EQ(P::newTaskReference(evening, QStringLiteral("00ff")), QStringLiteral("desk-2025-12-31-2305-00ff"));
}

TEST(DriverDraftRules, AFreshDraftHasAGeneratedReferenceAndNothingElse)
{
    const QDateTime local(QDate(2025, 3, 7), QTime(9, 14), Qt::LocalTime);
    // The tag source is passed in as a function, so the whole reference can be predicted here; the
    // real source is checked separately below.
    const auto draft = P::freshDraft(QStringLiteral("site"), QStringLiteral("impl"), local,
                                     [] { return QStringLiteral("beef"); });
    // Apart from project, profile and reference, the draft has an empty prompt and no source run.
    EXPECT_EQ(draft, (DriverRunDraft{QStringLiteral("site"), QStringLiteral("impl"),
                                     QStringLiteral("desk-2025-03-07-0914-beef"), QString(), std::nullopt}));
    // A random tag has no expected value, so only its shape is checked: four characters, no
    // capitals, readable as a base 16 number.
    const QString tag = P::randomTag();
    EXPECT_EQ(tag.size(), 4);
    EXPECT_EQ(tag, tag.toLower());
    bool hex = false;
    // The number itself is dropped; toUInt is called for the flag, which it sets to false when the
    // text does not parse.
    tag.toUInt(&hex, 16);
    EXPECT_TRUE(hex);
}

TEST(DriverDraftRules, ADraftReadsBackOnlyForItsOwnProjectAndProfile)
{
    // The field names are part of what is stored between sessions of use: renaming a key in the
    // code makes this text unreadable and fails the first case.
    const QString saved =
        QStringLiteral(R"({"project":"site","profileID":"impl","taskID":"fix-1","prompt":"Fix it","sourceRunID":"r1"})");
    // Each field has its own value, so two fields swapped while reading cannot go unnoticed.
    const DriverRunDraft expected{QStringLiteral("site"), QStringLiteral("impl"), QStringLiteral("fix-1"),
                                  QStringLiteral("Fix it"), QStringLiteral("r1")};
    // Besides the wrong project and the wrong profile, the refused texts are an empty one, JSON
    // cut off before its closing brace, and a well-formed object that lacks both prompt and
    // sourceRunID.
    struct Case {
        QString text;
        QString project;
        QString profile;
        bool reads;
    } cases[] = {
        {saved, QStringLiteral("site"), QStringLiteral("impl"), true},
        {saved, QStringLiteral("other"), QStringLiteral("impl"), false},
        {saved, QStringLiteral("site"), QStringLiteral("review"), false},
        {QString(), QStringLiteral("site"), QStringLiteral("impl"), false},  // started or discarded
        {QStringLiteral("{\"project\":\"site\""), QStringLiteral("site"), QStringLiteral("impl"), false},
        {QStringLiteral(R"({"project":"site","profileID":"impl","taskID":"t"})"), QStringLiteral("site"),
         QStringLiteral("impl"), false},
    };
    for (const auto& c : cases) {
        // A refusal is an empty optional, not a blank draft, so the caller can tell that there is
        // nothing to restore.
        const auto draft = P::decode(c.text, c.project, c.profile);
        EXPECT_EQ(draft.has_value(), c.reads) << c.text.toStdString();
        if (c.reads) {
            EXPECT_EQ(*draft, expected);
        }
    }
}

// ---- profiles --------------------------------------------------------------------------------------

TEST(DriverProfileRules, SummaryNamesProviderAccountModelEffortAndFunding)
{
    // This account still has a known sign-in mode, which shows that the missing connection wins:
    // the line ends in Not connected and not in ChatGPT subscription.
    auto disconnected = accountOf(QStringLiteral("codex"), QStringLiteral("chatgpt"));
    disconnected.connected = false;
    // Paired with an empty account list below, so the line has to fall back to the bare account
    // id, acct, in place of the label with the id in brackets.
    auto withEffort = profileOf(QStringLiteral("zorevu"));
    withEffort.effort = QStringLiteral("high");
    auto noModel = profileOf(QStringLiteral("zorevu"));
    noModel.model.clear();
    struct Case {
        DriverProfile profile;
        std::vector<DriverAccountCapability> accounts;
        QString line;
    } cases[] = {
        {profileOf(QStringLiteral("zorevu")), {accountOf(QStringLiteral("zorevu"), QStringLiteral("subscription"))},
         QStringLiteral("Zorevu · Work (acct) · opus · Provider default effort · Subscription")},
        {withEffort, {}, QStringLiteral("Zorevu · acct · opus · high · Account not reported by this computer")},
        {profileOf(QStringLiteral("codex")), {disconnected}, QStringLiteral("Codex · Work (acct) · opus · Provider default effort · Not connected")},
        {profileOf(QStringLiteral("codex")), {accountOf(QStringLiteral("codex"), QStringLiteral("chatgpt"))},
         QStringLiteral("Codex · Work (acct) · opus · Provider default effort · ChatGPT subscription")},
        {profileOf(QStringLiteral("openai-api")), {accountOf(QStringLiteral("openai-api"), QStringLiteral("api_key"))},
         QStringLiteral("OpenAI API · Work (acct) · opus · Provider default effort · API billing")},
        {profileOf(QStringLiteral("zorevu")), {accountOf(QStringLiteral("zorevu"), QStringLiteral("device"))},
         QStringLiteral("Zorevu · Work (acct) · opus · Provider default effort · Account access unconfirmed")},
        {noModel, {}, QStringLiteral("Zorevu · acct · No model chosen · Provider default effort · Account not reported by this computer")},
        {profileOf(QString()), {}, QStringLiteral("No provider · acct · opus · Provider default effort · Account not reported by this computer")},
    };
    // The five parts are compared as one line, so their order and the separators are fixed along
    // with the words. A gap gets words of its own, as in No provider or No model chosen, and is
    // not left out.
    for (const auto& c : cases)
        EXPECT_EQ(P::summary(c.profile, c.accounts).line(), c.line);
}

TEST(DriverProfileRules, ChoosingAnotherAccountClearsModelAndEffort)
{
    // An account is chosen by a key of provider and account id joined by a bar, so zorevu|acct
    // names the second entry. The provider is needed because different providers may use the same
    // account id.
    const std::vector accounts{accountOf(QStringLiteral("openai-api"), QStringLiteral("api_key"), QStringLiteral("api")),
                               accountOf(QStringLiteral("zorevu"), QStringLiteral("subscription")),
                               accountOf(QStringLiteral("codex"), QStringLiteral("chatgpt"), QStringLiteral("other"))};
    auto profile = profileOf(QStringLiteral("zorevu"));
    profile.effort = QStringLiteral("high");
    // A copy of the whole profile lets the three calls that must do nothing be checked for a
    // change in any field that equality covers.
    const auto before = profile;

    // Choosing the account already in use must not count as a change, or picking it again would
    // wipe the model and effort.
    P::selectAccount(QStringLiteral("zorevu|acct"), profile, accounts);
    EXPECT_EQ(profile, before);
    P::selectAccount(QStringLiteral("openai-api|api"), profile, accounts);  // never editable here
    EXPECT_EQ(profile, before);
    // A key that matches no account is ignored, and the profile is not left half changed.
    P::selectAccount(QStringLiteral("codex|missing"), profile, accounts);
    EXPECT_EQ(profile, before);

    // Only a real change clears the model and effort, since what was chosen under the old account
    // may not exist under the new one.
    P::selectAccount(QStringLiteral("codex|other"), profile, accounts);
    EXPECT_EQ(profile.provider, QStringLiteral("codex"));
    EXPECT_EQ(profile.accountId, QStringLiteral("other"));
    EXPECT_EQ(profile.model, QString());
    EXPECT_EQ(profile.effort, std::nullopt);

    // Of the three accounts the openai-api one is left out, which leaves two. It is the same
    // account that selectAccount ignored above.
    EXPECT_EQ(P::editableAccounts(DriverRuntimeOptions{{}, {}, accounts, {}, {}}).size(), 2u);
    // Before the computer has reported its options there is nothing to choose from, and that is an
    // empty list, not a failure.
    EXPECT_TRUE(P::editableAccounts(std::nullopt).empty());
}

TEST(DriverProfileRules, EffortsComeFromTheProfilesModelInItsAccount)
{
    const std::vector accounts{accountOf(QStringLiteral("zorevu"), QStringLiteral("subscription"))};
    // The order is that of the account's report, low before high, and is not sorted or extended.
    EXPECT_EQ(P::efforts(profileOf(QStringLiteral("zorevu")), accounts),
              (std::vector{QStringLiteral("low"), QStringLiteral("high")}));
    // A model that the account no longer offers yields no efforts; nothing is borrowed from the
    // account's other models.
    EXPECT_TRUE(P::efforts(profileOf(QStringLiteral("zorevu"), QStringLiteral("acct"), QStringLiteral("gone")), accounts).empty());
    // The account id acct exists in the list, but under another provider. Matching on the id alone
    // would wrongly return efforts here.
    EXPECT_TRUE(P::efforts(profileOf(QStringLiteral("codex")), accounts).empty());
}

TEST(DriverProfileRules, ANewProfileIsAnImplementationWithTheUsualLimits)
{
    const auto profile = P::newProfile();
    EXPECT_TRUE(profile.id.startsWith(QStringLiteral("desk-")));
    EXPECT_EQ(profile.id, profile.id.toLower());
    // Five characters for the prefix desk- and 36 for a UUID with hyphens and without braces.
    EXPECT_EQ(profile.id.size(), 5 + 36);
    EXPECT_EQ(profile.label, QStringLiteral("New agent profile"));
    EXPECT_EQ(profile.role, QStringLiteral("implementation"));
    // Provider, account and model start empty together, so the user has to choose them; no default
    // is filled in on their behalf.
    EXPECT_TRUE(profile.provider.isEmpty() && profile.accountId.isEmpty() && profile.model.isEmpty());
    EXPECT_EQ(profile.effort, std::nullopt);
    // The order is timeout in milliseconds (600000 is ten minutes), output bytes, tool calls.
    // Comparing them as one tuple prints all three when one is off.
    EXPECT_EQ(std::tuple(profile.timeoutMs, profile.maxOutputBytes, profile.maxToolCalls),
              std::tuple(600000, 100000, 30));
    // A second call must give another id, or two new profiles would stand for the same one.
    EXPECT_NE(P::newProfile().id, profile.id);
}

TEST(DriverProfileRules, OnlyAvailableDeskProfilesThatAnAccountPermitsCanStart)
{
    // The time is passed in and fixed here, so the result does not depend on when the test runs.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1775000000000, Qt::UTC);
    DriverRuntimeOptions options;
    // Has the same provider and account as the first zorevu profile and needs its own id to be
    // seen in the result.
    auto second = profileOf(QStringLiteral("zorevu"));
    second.id = QStringLiteral("second");
    auto unavailable = profileOf(QStringLiteral("zorevu"));
    unavailable.id = QStringLiteral("unavailable");
    // Its account is listed below, so a missing account is not what keeps this one out.
    auto briefer = profileOf(QStringLiteral("openai-api"), QStringLiteral("api"));
    briefer.role = QStringLiteral("briefer");
    // Marked available below, yet no reported account matches it, and that alone must be enough to
    // leave it out.
    auto orphan = profileOf(QStringLiteral("codex"), QStringLiteral("nobody"));
    // The two that can start stand second and last, with refused ones before and between them, so
    // the check also covers that filtering goes through the whole list and keeps the reported
    // order.
    options.profiles = {{briefer, true, std::nullopt},
                        {profileOf(QStringLiteral("zorevu")), true, std::nullopt},
                        {unavailable, false, QStringLiteral("cooling")},
                        {orphan, true, std::nullopt},
                        {second, true, std::nullopt}};
    options.accounts = {accountOf(QStringLiteral("openai-api"), QStringLiteral("api_key"), QStringLiteral("api")),
                        accountOf(QStringLiteral("zorevu"), QStringLiteral("subscription"))};
    std::vector<QString> ids;
    for (const auto& entry : P::startableProfiles(options, now))
        ids.push_back(entry.profile.id);
    EXPECT_EQ(ids, (std::vector{QStringLiteral("zorevu-profile"), QStringLiteral("second")}));
}

// ---- runs --------------------------------------------------------------------------------------------

DriverRuntimeRun runOf(const QString& id)
{
    // Builds a run that meets each condition for a review source: completed, an implementation,
    // and verified with exit code 0 and a pass. Tests then take away one condition at a time.
    DriverRuntimeRun run;
    run.id = id;
    run.projectId = QStringLiteral("site");
    run.phase = QStringLiteral("completed");
    run.identity = runIdentity(id);
    run.requested = profileOf(QStringLiteral("zorevu"));
    run.verification = DriverRuntimeRun::Verification{QStringLiteral("make check"), 0, true};
    return run;
}

TEST(DriverRunRules, ReviewSourcesArePassingCompletedImplementationsOfTheProject)
{
    // From here on each run differs from a good one in a single respect, so a condition dropped
    // from the filter lets exactly one extra id through and the failure names it.
    auto otherProject = runOf(QStringLiteral("b"));
    otherProject.projectId = QStringLiteral("other");
    auto running = runOf(QStringLiteral("c"));
    running.phase = QStringLiteral("running");
    auto reviewer = runOf(QStringLiteral("d"));
    reviewer.requested->role = QStringLiteral("reviewer");
    auto failing = runOf(QStringLiteral("e"));
    failing.verification->exitCode = 1;
    // The pass flag stays true here, so the flag alone is not enough: a missing exit code must not
    // be read as 0.
    auto noExit = runOf(QStringLiteral("f"));
    noExit.verification->exitCode.reset();
    // The reverse of the cases before: exit code 0, but the check was not judged as passed.
    auto notPassed = runOf(QStringLiteral("g"));
    notPassed.verification->passed = false;
    auto unverified = runOf(QStringLiteral("h"));
    unverified.verification.reset();
    auto unrequested = runOf(QStringLiteral("i"));
    unrequested.requested.reset();
    // Good runs stand at both ends, so the filter must neither stop at the first refusal nor
    // change the order.
    const std::vector runs{runOf(QStringLiteral("a")), otherProject, running, reviewer, failing,
                           noExit, notPassed, unverified, unrequested, runOf(QStringLiteral("j"))};
    std::vector<QString> ids;
    for (const auto& run : P::reviewSources(runs, QStringLiteral("site")))
        ids.push_back(run.id);
    EXPECT_EQ(ids, (std::vector{QStringLiteral("a"), QStringLiteral("j")}));
}

// Leaves out the field name, so an expected table needs only the two texts and the mark. The names
// and their order are checked once, in the next test.
std::vector<std::tuple<QString, QString, bool>> rowsOf(const std::vector<P::Comparison>& rows)
{
    std::vector<std::tuple<QString, QString, bool>> plain;
    for (const auto& row : rows)
        plain.emplace_back(row.requested, row.observed, row.differs);
    return plain;
}

TEST(DriverRunRules, ComparisonOfANewRunClaimsNothing)
{
    // Neither a request nor an actual run is recorded, so no side has a value to compare.
    DriverRuntimeRun run;
    const auto rows = P::comparison(run);
    // An assertion and not an expectation, because the wrong number of rows would make the checks
    // that follow meaningless.
    ASSERT_EQ(rows.size(), 5u);
    std::vector<QString> fields;
    for (const auto& row : rows)
        fields.push_back(row.id());
    // The order matters beyond display: the next test reaches Model and Effort by the positions 2
    // and 3.
    EXPECT_EQ(fields, (std::vector<QString>{QStringLiteral("Provider"), QStringLiteral("Account"),
                                             QStringLiteral("Model"), QStringLiteral("Effort"),
                                             QStringLiteral("Funding")}));
    const QString notRecorded = QStringLiteral("Not recorded");
    const QString notObserved = QStringLiteral("Not observed yet");
    // Two missing values never count as a difference. The funding row has wording of its own on
    // the requested side, since a profile does not ask for a way of paying.
    EXPECT_EQ(rowsOf(rows), (std::vector<std::tuple<QString, QString, bool>>{
                                {notRecorded, notObserved, false},
                                {notRecorded, notObserved, false},
                                {notRecorded, notObserved, false},
                                {notRecorded, notObserved, false},
                                {QStringLiteral("Set by the account"), notObserved, false}}));
}

TEST(DriverRunRules, ComparisonMarksWhatRanDifferently)
{
    // Asks for account acct and model opus; the actual values below change just these two, so
    // exactly two rows may be marked.
    auto run = runOf(QStringLiteral("a"));
    run.requested->effort = QStringLiteral("high");
    run.actual = DriverRuntimeRun::Actual{};
    run.actual->provider = QStringLiteral("zorevu");
    run.actual->accountId = QStringLiteral("spare");
    run.actual->model = QStringLiteral("sonnet");
    run.actual->effort = QStringLiteral("high");
    run.actual->authMode = QStringLiteral("api_key");
    run.actual->billing = QStringLiteral("pay_per_use");
    // Funding shows the sign-in mode and the billing joined, with underscores turned into spaces.
    // It is not marked although its two texts differ, because the left one is only a remark and
    // not a request.
    EXPECT_EQ(rowsOf(P::comparison(run)), (std::vector<std::tuple<QString, QString, bool>>{
                                               {QStringLiteral("zorevu"), QStringLiteral("zorevu"), false},
                                               {QStringLiteral("acct"), QStringLiteral("spare"), true},
                                               {QStringLiteral("opus"), QStringLiteral("sonnet"), true},
                                               {QStringLiteral("high"), QStringLiteral("high"), false},
                                               {QStringLiteral("Set by the account"),
                                                QStringLiteral("api key · pay per use"), false}}));

    // Unreported values are not differences, and a default effort is not compared.
    run.requested->effort.reset();
    run.actual->model.reset();
    run.actual->effort = QStringLiteral("low");
    // The rows are built anew from the changed run; the earlier ones do not follow it.
    const auto rows = P::comparison(run);
    // The request still names opus. With no model reported, the row says so and does not claim
    // that another one ran.
    EXPECT_EQ(std::tuple(rows[2].observed, rows[2].differs), std::tuple(QStringLiteral("Not reported"), false));
    // The run reported low, but nothing was asked for, so there is nothing for it to differ from.
    EXPECT_EQ(std::tuple(rows[3].requested, rows[3].differs), std::tuple(QStringLiteral("Provider default"), false));
}

// Without a state the operation has no receipt at all, which stands for a request that was sent
// and not answered. A reason is used only together with a state.
SavedRuntimeOperation cancellation(std::optional<RuntimeOperationState> state,
                                   std::optional<QString> reason = std::nullopt)
{
    SavedRuntimeOperation operation;
    operation.hostID = studio.id;
    operation.baseURL = studio.baseURL;
    operation.request.id = QStringLiteral("op");
    operation.request.target = runIdentity(QStringLiteral("a"));
    operation.request.action = QStringLiteral("run.cancel");
    if (state) {
        operation.receipt = RuntimeReceipt{};
        operation.receipt->state = *state;
        operation.receipt->reason = std::move(reason);
    }
    return operation;
}

TEST(DriverRunRules, CancellationNoteSaysWhatTheComputerConfirmed)
{
    using S = RuntimeOperationState;
    // No cancellation was sent, so there is no note, whatever the phase of the run.
    EXPECT_EQ(P::cancellationNote(std::nullopt, QStringLiteral("running")), std::nullopt);
    const QString unconfirmed = QStringLiteral("Cancellation was sent but is not confirmed. As far as this computer "
                                               "has reported, the run is still waiting on user.");
    // The phase is put into plain words: capitals are lowered and underscores become spaces, so
    // Waiting_On_User reads as waiting on user.
    EXPECT_EQ(P::cancellationNote(cancellation(std::nullopt), QStringLiteral("Waiting_On_User")), unconfirmed);
    // A receipt that says accepted adds no certainty about the run, so the note is the same as
    // with no receipt.
    EXPECT_EQ(P::cancellationNote(cancellation(S::accepted), QStringLiteral("waiting_on_user")), unconfirmed);
    EXPECT_EQ(P::cancellationNote(cancellation(S::rejected), QStringLiteral("running")),
              QStringLiteral("The computer refused the cancellation."));
    // The exact words for an unknown reason code are left open here; only the fixed opening and
    // the presence of something after it are checked.
    const auto withReason = P::cancellationNote(cancellation(S::rejected, QStringLiteral("no_such_code")),
                                                QStringLiteral("running"));
    ASSERT_TRUE(withReason);
    EXPECT_TRUE(withReason->startsWith(QStringLiteral("The computer refused the cancellation. ")));
    // The opening with its final space is 39 characters long, so more than 40 means that at least
    // two characters of explanation follow.
    EXPECT_GT(withReason->size(), 40);
    // Even when the cancellation was applied, the note must not say that the run has stopped; that
    // is known only once the computer reports it.
    EXPECT_EQ(P::cancellationNote(cancellation(S::applied), QStringLiteral("running")),
              QStringLiteral("The computer acknowledged the cancellation request. The run stays running until the "
                             "computer reports that the provider stopped."));
}

// ---- bounded output ----------------------------------------------------------------------------------

DriverRuntimeOutput outputOf(std::vector<QString> texts, const QString& run = QStringLiteral("a"))
{
    // Builds output that belongs to runOf of the same id. The texts are taken by value and moved
    // into the chunks, and the two empty optionals mean that a chunk starts without redactions.
    DriverRuntimeOutput output;
    output.identity = runIdentity(run);
    for (auto& text : texts)
        output.chunks.push_back({std::move(text), std::nullopt, std::nullopt});
    return output;
}

QString repeated(const QString& unit, qsizetype times)
{
    QString text;
    // The size is in UTF-16 code units, not in characters the user sees: a flag takes four of
    // them, so 5000 flags need 20000.
    text.reserve(unit.size() * times);
    for (qsizetype i = 0; i < times; ++i)
        text += unit;
    return text;
}

TEST(DriverOutputRules, OutputOfAnotherRunIsRefused)
{
    const auto run = runOf(QStringLiteral("a"));
    // Refusal is an empty optional. It must stay distinct from output that matches and happens to
    // be empty.
    EXPECT_EQ(P::boundedOutput(outputOf({QStringLiteral("x")}, QStringLiteral("b")), run, 10), std::nullopt);
    // The run id is the same, but the generation is not, so matching by id alone would accept
    // output that belongs to something else.
    auto otherGeneration = outputOf({QStringLiteral("x")});
    otherGeneration.identity.generation = QStringLiteral("boot-2");
    EXPECT_EQ(P::boundedOutput(otherGeneration, run, 10), std::nullopt);
    auto otherHost = outputOf({QStringLiteral("x")});
    otherHost.identity.hostId = QStringLiteral("elsewhere");
    EXPECT_EQ(P::boundedOutput(otherHost, run, 10), std::nullopt);
}

TEST(DriverOutputRules, ChunksJoinWithLineFeedsAndKeepTheirRedactions)
{
    const auto run = runOf(QStringLiteral("a"));
    // Three empty chunks give two line feeds: one goes between each pair and none after the last.
    // Empty chunks are kept, not skipped.
    const auto empty = P::boundedOutput(outputOf({QString(), QString(), QString()}), run, 64000);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->text, QStringLiteral("\n\n"));
    EXPECT_FALSE(empty->truncated);

    auto output = outputOf({QStringLiteral("one"), QStringLiteral("[redacted]"), QStringLiteral("three")});
    // Attached to the middle chunk only, so the result must collect it from there and carry it
    // once.
    const RedactedValue token{true, {RedactedValue::Kind::token}, 40};
    output.chunks[1].textRedaction = token;
    const auto bounded = P::boundedOutput(output, run, 64000);
    ASSERT_TRUE(bounded);
    EXPECT_EQ(*bounded, (P::BoundedOutput{QStringLiteral("one\n[redacted]\nthree"), false, {token}}));
}

// One row of the table below. The name becomes part of the test's name, so it must be unique and
// consist of letters, digits and underscores.
struct LimitCase {
    const char* name;
    QString unit;        // one user-perceived character
    qsizetype extra;     // characters beyond the limit: -1, 0 or 1
    qsizetype chunks;    // the text split into this many chunks (joined by line feeds, themselves characters)
};

class DriverOutputLimitTest : public ::testing::TestWithParam<LimitCase> {};

// At the limit the text is whole; one character more keeps exactly the last `limit` characters,
// however many code units each character takes.
TEST_P(DriverOutputLimitTest, KeepsTheLastLimitCharacters)
{
    const auto& c = GetParam();
    // Large enough that the text is much longer than the limit in code units for the wider
    // characters, so a cut by code units would give a clearly wrong result.
    constexpr qsizetype limit = 2000;
    const qsizetype characters = limit + c.extra;
    // Chunks of equal size; each joining line feed counts as one character.
    const qsizetype perChunk = (characters - (c.chunks - 1)) / c.chunks;
    // The last chunk takes what the division left over. With 2001 characters in 3 chunks, two are
    // line feeds, 1999 / 3 gives 666 for each of the first two, and the last gets 667.
    const qsizetype last = characters - (c.chunks - 1) - perChunk * (c.chunks - 1);
    std::vector<QString> texts;
    // The leading a counts as one of the chunk's characters, hence one unit fewer. It marks the
    // beginning, so that the loss of the first character can be seen.
    for (qsizetype i = 0; i + 1 < c.chunks; ++i)
        texts.push_back(QStringLiteral("a") + repeated(c.unit, perChunk - 1));
    texts.push_back(QStringLiteral("a") + repeated(c.unit, last - 1));
    const auto output = outputOf(texts);
    // Joins the chunks in the test itself, so the expected ending does not come from the code
    // being checked.
    QString whole = texts.front();
    for (size_t i = 1; i < texts.size(); ++i)
        whole += QLatin1Char('\n') + texts[i];
    // Checks the test's own arithmetic first: if the units joined up into fewer characters than
    // planned, the limit would not be hit where the case says.
    ASSERT_EQ(graphemeCount(whole), characters);

    const auto bounded = P::boundedOutput(output, runOf(QStringLiteral("a")), limit);
    ASSERT_TRUE(bounded);
    EXPECT_EQ(bounded->truncated, c.extra > 0);
    // One below the limit keeps all 1999, while at the limit and one above it both give 2000.
    EXPECT_EQ(graphemeCount(bounded->text), std::min(characters, limit));
    // Together with the count this fixes the result: there is just one ending of the text with
    // that many characters.
    EXPECT_TRUE(whole.endsWith(bounded->text));
    // With a single chunk and one character too many, the one dropped must be the leading a.
    if (c.extra > 0 && c.chunks == 1) {
        EXPECT_FALSE(bounded->text.startsWith(QStringLiteral("a")));
    }
}

// The units take from one to eight code units for a single character: x has 1, the accented e and
// the CR LF pair 2, a flag 4, and the family 8 (three surrogate pairs and two joiners). The last
// argument names each case after its row.
INSTANTIATE_TEST_SUITE_P(
    Limits, DriverOutputLimitTest,
    ::testing::Values(LimitCase{"ascii_below", QStringLiteral("x"), -1, 1},
                      LimitCase{"ascii_at", QStringLiteral("x"), 0, 1},
                      LimitCase{"ascii_above", QStringLiteral("x"), 1, 1},
                      LimitCase{"ascii_above_in_chunks", QStringLiteral("x"), 1, 7},
                      LimitCase{"accented_at", QStringLiteral("e\u0301"), 0, 1},
                      LimitCase{"accented_above", QStringLiteral("e\u0301"), 1, 3},
                      LimitCase{"flags_at", QStringLiteral("\U0001F1EB\U0001F1F7"), 0, 1},
                      LimitCase{"flags_above", QStringLiteral("\U0001F1EB\U0001F1F7"), 1, 1},
                      LimitCase{"family_above", QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"), 1, 2},
                      LimitCase{"crlf_above", QStringLiteral("\r\n"), 1, 1}),
    [](const auto& c) { return std::string(c.param.name); });

// The last `limit` characters as counted over the whole text.
QString lastCharacters(const QString& text, qsizetype limit)
{
    // Walks back from the end over a finder that has seen the whole text. That is slow for long
    // output but gives the reference answer for the shortcut-prone cases below.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    qsizetype position = text.size();
    // Stops at position 0 because a further step back would return -1. A limit of 0 never enters
    // the loop and leaves the position at the end, so the result is empty.
    for (qsizetype i = 0; i < limit && position > 0; ++i)
        position = finder.toPreviousBoundary();
    return text.mid(position);
}

// A long run of flags has no certain boundary inside it: the count must still pair the flags as
// the whole text does, not as a window cut into it would.
TEST(DriverOutputRules, FlagsArePairedFromTheStartOfTheirRun)
{
    // One flag is two regional indicators, and the pairs are counted from the start of an unbroken
    // run. This run is ten times longer than the limit needs to force a cut deep inside it.
    const QString flags = repeated(QStringLiteral("\U0001F1EB\U0001F1F7"), 5000);
    // The extra indicator in the second text shifts each pair: its 10001 indicators make 5000
    // pairs and a single one at the end, so the last 1000 characters are 999 pairs and that single
    // one. The other two place letters or a line feed before the run, where pairing starts afresh.
    for (const QString& text : {flags, QStringLiteral("\U0001F1EB") + flags, QStringLiteral("ab") + flags,
                                QStringLiteral("a\n\U0001F1EB") + flags}) {
        const auto bounded = P::boundedOutput(outputOf({text}), runOf(QStringLiteral("a")), 1000);
        ASSERT_TRUE(bounded);
        EXPECT_TRUE(bounded->truncated);
        // Counting alone would not be enough, since a wrongly paired cut can also give 1000
        // characters; the text itself has to agree.
        EXPECT_EQ(bounded->text, lastCharacters(text, 1000));
        EXPECT_EQ(graphemeCount(bounded->text), 1000);
    }
}

TEST(DriverOutputRules, ALimitOfNothingKeepsNothing)
{
    // The output belongs to the run, so even with no room the answer is a value with empty text,
    // marked as cut, and not the refusal given for another run.
    const auto bounded = P::boundedOutput(outputOf({QStringLiteral("abc")}), runOf(QStringLiteral("a")), 0);
    ASSERT_TRUE(bounded);
    EXPECT_EQ(bounded->text, QString());
    EXPECT_TRUE(bounded->truncated);
}

// ---- sent operations ---------------------------------------------------------------------------------

SavedRuntimeOperation sent(const QString& id, double expiresAt, bool open,
                           const QString& provider = QStringLiteral("driver-control"), const Host& host = studio)
{
    // The provider and host can be replaced so that a test can make operations which do not belong
    // in the list.
    SavedRuntimeOperation operation;
    operation.hostID = host.id;
    operation.baseURL = host.baseURL;
    operation.request.id = id;
    operation.request.target = {QStringLiteral("h"), provider, QStringLiteral("launcher"), QStringLiteral("boot-1")};
    operation.request.action = QStringLiteral("run.start");
    operation.request.expiresAt = expiresAt;
    // Open means that no receipt has come; a settled one has a receipt that says completed. The
    // list is expected to tell them apart through unresolved().
    if (!open) {
        operation.receipt = RuntimeReceipt{};
        operation.receipt->state = RuntimeOperationState::completed;
    }
    return operation;
}

// Numbers of operations saved, followed by how many must be listed and how many only counted as
// hidden.
struct ListCase {
    int open;
    int settled;
    size_t shown;
    qsizetype hidden;
};

TEST(DriverSentOperations, OpenOperationsAreNeverHiddenAndSettledOnesFillUpToFifty)
{
    // With 3 open and 60 settled, 47 settled ones fill the list up to 50 and 13 are hidden. With
    // 55 open the list grows past 50 and has no room for the 4 settled ones.
    for (const ListCase c : {ListCase{3, 60, 50, 13}, ListCase{55, 4, 55, 4}, ListCase{0, 0, 0, 0},
                             ListCase{0, 50, 50, 0}, ListCase{50, 1, 50, 1}}) {
        QList<SavedRuntimeOperation> saved;
        // Settled ones are saved first and expire later (from 1000) than the open ones (from 500),
        // so neither the saved order nor the expiry would put the open ones in front by chance.
        for (int i = 0; i < c.settled; ++i)
            saved.append(sent(QStringLiteral("s%1").arg(i), 1000 + i, false));
        for (int i = 0; i < c.open; ++i)
            saved.append(sent(QStringLiteral("o%1").arg(i), 500 + i, true));
        const auto listed = P::operations(saved, studio);
        EXPECT_EQ(listed.shown.size(), c.shown) << c.open << "+" << c.settled;
        EXPECT_EQ(listed.hidden, c.hidden) << c.open << "+" << c.settled;
        // The total could be right with the wrong operations in it, so the open ones are counted
        // separately.
        const auto openShown = std::count_if(listed.shown.begin(), listed.shown.end(),
                                             [](const auto& operation) { return operation.unresolved(); });
        EXPECT_EQ(openShown, c.open);
    }
}

TEST(DriverSentOperations, OrderIsOpenFirstThenLatestExpiryWithTiesInSavedOrder)
{
    // Same id and name as studio with only the port changed, which shows that the address is
    // compared too.
    const Host elsewhere{studio.id, studio.name, QStringLiteral("https://studio.example:8443")};
    // Two entries must vanish although they are open and expire last: the one for the other
    // address and the one whose provider is acp. The driver-run provider belongs in the list like
    // driver-control.
    const QList<SavedRuntimeOperation> saved{
        sent(QStringLiteral("settled-early"), 100, false),
        sent(QStringLiteral("open-early"), 50, true),
        sent(QStringLiteral("tie-first"), 300, false),
        sent(QStringLiteral("other-address"), 900, true, QStringLiteral("driver-control"), elsewhere),
        sent(QStringLiteral("session"), 900, true, QStringLiteral("acp")),
        sent(QStringLiteral("run"), 200, false, QStringLiteral("driver-run")),
        sent(QStringLiteral("tie-second"), 300, false),
        sent(QStringLiteral("open-late"), 60, true),
    };
    std::vector<QString> ids;
    for (const auto& operation : P::operations(saved, studio).shown)
        ids.push_back(operation.id());
    // The open ones come first even though they expire at 60 and 50, before anything settled at
    // 300. Both ties at 300 keep their saved order, which needs a stable sort.
    EXPECT_EQ(ids, (std::vector<QString>{QStringLiteral("open-late"), QStringLiteral("open-early"),
                                         QStringLiteral("tie-first"), QStringLiteral("tie-second"),
                                         QStringLiteral("run"), QStringLiteral("settled-early")}));
}

// ---- watchdog, lanes, seats and gates --------------------------------------------------------------

TEST(DriverWatchdogWords, KnownCodesReadPlainlyAndOthersFallBack)
{
    EXPECT_EQ(P::watchdogText(QStringLiteral("mode_manual")), QStringLiteral("Manual, so work starts only when you ask"));
    EXPECT_EQ(P::watchdogText(QStringLiteral("uncertain_tick_requires_reconciliation")),
              QStringLiteral("An earlier check ended without a confirmed result, so nothing new starts until it is "
                             "accounted for"));
    // An unknown code gets a general sentence and is not shown raw, so a newer computer can send
    // codes this app has no words for.
    EXPECT_EQ(P::watchdogText(QStringLiteral("something_new")),
              QStringLiteral("Not available right now. Check the computer, then try again."));
    // No code means no text, and not the general sentence.
    EXPECT_EQ(P::watchdogText(QString()), QString());
}

TEST(DriverCapacityWords, LaneNamesComeFromTheTableOrTheKey)
{
    // Fixes the size of the table, so a lane added or removed there has to be changed here too.
    EXPECT_EQ(P::laneNames().size(), 28u);
    EXPECT_EQ(P::laneName(QStringLiteral("haiku")), QStringLiteral("Zorevu Haiku"));
    EXPECT_EQ(P::laneName(QStringLiteral("solor")), QStringLiteral("ChatGPT via OpenRouter"));
    // A key outside the table is split at underscores and hyphens, and each word gets a capital:
    // my_lane-x becomes My Lane X.
    EXPECT_EQ(P::laneName(QStringLiteral("my_lane-x")), QStringLiteral("My Lane X"));
    // The rest of each word is lowered, so BIG becomes Big.
    EXPECT_EQ(P::laneName(QStringLiteral("BIG_lane")), QStringLiteral("Big Lane"));
}

TEST(DriverCapacityWords, ReasonsReadInTheOwnersWords)
{
    // Reasons are matched by their exact form, and text that does not match passes through
    // unchanged, as with Disabled in capitals or the trailing now. The spending limit is the
    // exception that allows more text after it. A lane inside a sentence gets its name as laneName
    // gives it, so odd_one reads as Odd One.
    const std::pair<const char*, const char*> cases[] = {
        {"every ChatGPT seat is cooling or unauthed", "Every ChatGPT account is at its limit or signed out"},
        {"disabled", "Turned off on this computer"},
        {"lane needs a key (lead, personal, or no credential)", "This app is not set up to use it"},
        {"subscription-first: flat lane zorevu-opus is eligible",
         "The subscription route Zorevu Opus is available, so paid routes are held back"},
        {"subscription-first: flat lane odd_one is eligible",
         "The subscription route Odd One is available, so paid routes are held back"},
        {"metered budget 12.50 USD/day reached", "Today's spending limit of $12.50 has been reached"},
        {"metered budget 12.50 USD/day reached today", "Today's spending limit of $12.50 has been reached"},
        {"2 seats uncooled", "2 accounts are ready"},
        {"2 ChatGPT seats uncooled", "2 accounts are ready"},
        {"1 seats uncooled", "1 account is ready"},
        {"2 seats uncooled now", "2 seats uncooled now"},
        {"Disabled", "Disabled"},
        {"", ""},
    };
    // The failure message carries the original reason, since one loop covers the whole table.
    for (const auto& [reason, words] : cases)
        EXPECT_EQ(P::reasonText(QString::fromUtf8(reason)), QString::fromUtf8(words)) << reason;
}

TEST(DriverCapacityWords, DispatchRefusalsReadInTheOwnersWords)
{
    // Singular or plural follows the number running, not the limit. The disk floor and the load
    // figure are dropped from the sentence, and a session message with extra text at the end no
    // longer matches and is kept whole.
    const std::pair<const char*, const char*> cases[] = {
        {"Not enough disk space: 12.5 GB free (floor 20)", "This computer is low on disk space (12.5 GB free)."},
        {"Session limit reached: 1 already running on this computer (limit 1)",
         "1 session is already running on this computer (the limit is 1)."},
        {"Session limit reached: 3 already running on this computer (limit 2)",
         "3 sessions are already running on this computer (the limit is 2)."},
        {"Session limit reached: 4 already running across this ravlin (limit 6)",
         "4 sessions are already running across your computers (the limit is 6)."},
        {"Session limit reached: 4 already running across this ravlin (limit 6) today",
         "Session limit reached: 4 already running across this ravlin (limit 6) today"},
        {"This computer is too busy to start more work right now (load 9.1)",
         "This computer is too busy to start more work right now."},
        {"Something else", "Something else"},
    };
    for (const auto& [reason, words] : cases)
        EXPECT_EQ(P::blockedReasonText(QString::fromUtf8(reason)), QString::fromUtf8(words)) << reason;
    // No reason means that nothing is blocked, so there is no banner at all.
    EXPECT_EQ(P::blockedBanner(std::nullopt), std::nullopt);
    // The banner adds its opening in front of the reason, here one that has no wording of its own
    // and is repeated as sent.
    EXPECT_EQ(P::blockedBanner(QStringLiteral("Something else")),
              QStringLiteral("No work can start right now — Something else"));
}

TEST(DriverCapacityWords, NumbersRoundAsTheOwnerReadsThem)
{
    // Halves round away from zero: 42.5 gives 43, where rounding to even would give 42, and -0.5
    // gives -1.
    EXPECT_EQ(P::percentText(42.5), QStringLiteral("43%"));
    EXPECT_EQ(P::percentText(-0.5), QStringLiteral("-1%"));
    EXPECT_EQ(P::percentText(99.4), QStringLiteral("99%"));
    // A small negative value must come out as plain 0, without a minus sign.
    EXPECT_EQ(P::percentText(-0.4), QStringLiteral("0%"));
    // Out of range: some text, never a failure.
    EXPECT_FALSE(P::percentText(std::numeric_limits<double>::quiet_NaN()).isEmpty());
    // Converting such a value straight to an integer is undefined in C++, so the range has to be
    // dealt with before the conversion.
    EXPECT_FALSE(P::percentText(std::numeric_limits<double>::infinity()).isEmpty());
    EXPECT_FALSE(P::percentText(1e300).isEmpty());
    EXPECT_EQ(P::decimalText(3.14159, 2), QStringLiteral("3.14"));
    // No grouping of thousands, so the digits stay unbroken.
    EXPECT_EQ(P::decimalText(1234567.5, 1), QStringLiteral("1234567.5"));
    // The number of decimals is fixed: a whole number still gets its zero.
    EXPECT_EQ(P::decimalText(2, 1), QStringLiteral("2.0"));
    EXPECT_EQ(P::windowText(QStringLiteral("5h"), 40), QStringLiteral("5-hour limit 40% left"));
    EXPECT_EQ(P::windowText(QStringLiteral("7d"), 12.5), QStringLiteral("weekly limit 13% left"));
    EXPECT_EQ(P::windowText(QStringLiteral("scoped"), 0), QStringLiteral("model-specific limit 0% left"));
    // A window without a name of its own is shown by its key with the underscore as a space, and
    // without the word limit.
    EXPECT_EQ(P::windowText(QStringLiteral("day_pass"), 5), QStringLiteral("day pass 5% left"));
}

TEST(DriverCapacityWords, SeatRowsSayWhatIsLeftAndWhatHoldsEachBack)
{
    CapacityReport report;
    // The three figures are the share used, and the rows show what is left, so 60, 20 and 0 become
    // 40, 80 and 100. The first seat has all its flags set and must read Blocked, which shows that
    // blocking outranks the other states.
    report.zorevuSeats = {{QStringLiteral("max-1"), 60, 20, 0, true, true, true, QStringLiteral("disabled")},
                          {QStringLiteral("max-2"), 0, 0, 0, false, true, false, std::nullopt},
                          {QStringLiteral("max-3"), 0, 0, 0, false, false, true, std::nullopt},
                          {QStringLiteral("max-4"), 10, 50.5, 99.6, false, false, false, std::nullopt}};
    // The first seat is not signed in and has a cooldown too; the missing sign-in is what gets
    // told. The cooldown of 95 reads as 1m, not rounded up to 2m, and 0 means available.
    report.codexSeats = {{QStringLiteral("gpt-1"), false, 30}, {QStringLiteral("gpt-2"), true, 95},
                         {QStringLiteral("gpt-3"), true, 0}};
    const auto rows = P::seatRows(report);
    using T = P::CapacityTone;
    // Rounding comes after the subtraction: 50.5 used leaves 49.5, shown as 50%, where rounding
    // first would give 49%. The keys start with the kind of seat, so equal names of different
    // kinds stay apart.
    const std::vector<P::CapacityRow> expected{
        {QStringLiteral("zorevu|max-1"), QStringLiteral("max-1"),
         QStringLiteral("Zorevu Max · 5-hour limit 40% left · weekly limit 80% left · model-specific limit 100% left · "
                        "Blocked"),
         T::attention},
        {QStringLiteral("zorevu|max-2"), QStringLiteral("max-2"),
         QStringLiteral("Zorevu Max · 5-hour limit 100% left · weekly limit 100% left · model-specific limit 100% "
                        "left · Cooling down"),
         T::attention},
        {QStringLiteral("zorevu|max-3"), QStringLiteral("max-3"),
         QStringLiteral("Zorevu Max · 5-hour limit 100% left · weekly limit 100% left · model-specific limit 100% "
                        "left · Not used by this app — reason not reported"),
         T::normal},
        {QStringLiteral("zorevu|max-4"), QStringLiteral("max-4"),
         QStringLiteral("Zorevu Max · 5-hour limit 90% left · weekly limit 50% left · model-specific limit 0% left · "
                        "Available"),
         T::good},
        {QStringLiteral("codex|gpt-1"), QStringLiteral("gpt-1"), QStringLiteral("ChatGPT · Not signed in"), T::normal},
        {QStringLiteral("codex|gpt-2"), QStringLiteral("gpt-2"), QStringLiteral("ChatGPT · Cooling for 1m"), T::attention},
        {QStringLiteral("codex|gpt-3"), QStringLiteral("gpt-3"), QStringLiteral("ChatGPT · Available"), T::good},
    };
    EXPECT_EQ(rows, expected);
}

TEST(DriverCapacityWords, LaneAndGateRows)
{
    CapacityReport report;
    report.freeSlots = 2;
    report.maxLanes = 4;
    report.ownRunning = 1;
    report.ravlinRunning = 3;
    report.maxRavlinLanes = 6;
    // The load equals its limit exactly, to check that reaching the limit already calls for
    // attention.
    report.load1 = 8;
    report.maxLoad1 = 8;
    // The third lane has no way of paying reported and the fourth has one without wording of its
    // own, so they cover both fallbacks: a sentence that says it is not reported, and the key with
    // its underscore as a space.
    report.eligibleLanes = {{QStringLiteral("codex"), QStringLiteral("flat"), true, QStringLiteral("1 seats uncooled")},
                            {QStringLiteral("glm-api"), QStringLiteral("metered"), false, QStringLiteral("disabled")},
                            {QStringLiteral("x"), QString(), false, QStringLiteral("odd")},
                            {QStringLiteral("y"), QStringLiteral("pay_go"), false, QString()}};
    // 19.999 is just under the floor of 20 but is printed as 20.00. The tone must come from the
    // unrounded figure, or this disk would look fine.
    report.disks = {{QStringLiteral("/"), 19.999}, {QStringLiteral("/data"), 120}};
    using T = P::CapacityTone;
    EXPECT_EQ(P::laneRows(report),
              (std::vector<P::CapacityRow>{
                  {QStringLiteral("codex"), QStringLiteral("ChatGPT"),
                   QStringLiteral("Included in a subscription · Available — 1 account is ready"), T::good},
                  {QStringLiteral("glm-api"), QStringLiteral("GLM (API)"),
                   QStringLiteral("Paid for each use · Not available — Turned off on this computer"), T::normal},
                  {QStringLiteral("x"), QStringLiteral("X"),
                   QStringLiteral("How this is paid for is not reported · Not available — odd"), T::normal},
                  {QStringLiteral("y"), QStringLiteral("Y"), QStringLiteral("pay go · Not available — "), T::normal}}));

    // Sessions come first, then the load, then one row per disk in reported order. The path is
    // part of a disk's key, which keeps several disks apart.
    const auto gates = P::gateRows(report, 20.0);
    EXPECT_EQ(gates, (std::vector<P::CapacityRow>{
                         {QStringLiteral("gate|slots"), QStringLiteral("Sessions that can start now"),
                          QStringLiteral("2 of 4 · 1 started by this app · 3 of 6 running on this computer"), T::normal},
                         {QStringLiteral("gate|load"), QStringLiteral("Computer load (last minute)"),
                          QStringLiteral("8.0 of a 8.0 limit"), T::attention},
                         {QStringLiteral("gate|disk|/"), QStringLiteral("/"),
                          QStringLiteral("20.00 GB free, floor 20.00 GB"), T::attention},
                         {QStringLiteral("gate|disk|/data"), QStringLiteral("/data"),
                          QStringLiteral("120.00 GB free, floor 20.00 GB"), T::normal}}));
    // Without a known floor there is nothing to measure against: the same disk loses both the
    // remark on the floor and its warning tone.
    const auto withoutFloor = P::gateRows(report, std::nullopt);
    EXPECT_EQ(withoutFloor[2].detail, QStringLiteral("20.00 GB free"));
    EXPECT_EQ(withoutFloor[2].tone, T::normal);
}

TEST(DriverCapacityWords, AStaleNoteGivesTheTimeOfTheLastGoodReport)
{
    // The time is local because the note shows a wall-clock time, so the test gives the same
    // result in any time zone.
    const QDateTime at(QDate(2025, 3, 7), QTime(14, 5), Qt::LocalTime);
    const QString note = P::staleCapacityNote(QStringLiteral("Studio"), double(at.toMSecsSinceEpoch()),
                                              QStringLiteral("The computer could not be reached."));
    // The expected time is formatted with the default locale and not written out, since the short
    // format differs between systems (14:05 or 2:05 PM).
    EXPECT_EQ(note, QStringLiteral("The latest capacity read from Studio failed, so these figures are from ") +
                        QLocale().toString(at.time(), QLocale::ShortFormat) +
                        QStringLiteral(" and may be out of date. The computer could not be reached."));
}

TEST(DriverStartWords, EachBlockHasItsSentence)
{
    using B = P::StartBlock;
    // The sentence names the computer that was passed in and says where the mode can be changed,
    // since this window has no control for it.
    EXPECT_EQ(P::explanation(B::paused, QStringLiteral("Studio")),
              QStringLiteral("Automation on Studio is paused, so no run can start. Its mode is changed on the "
                             "computer; this window never changes it."));
    EXPECT_EQ(P::explanation(B::modeUnknown, QStringLiteral("Studio")),
              QStringLiteral("Studio reported an automation mode this app does not recognize, so starting work is "
                             "unavailable."));
    // The language offers no way to walk through an enumeration, so the values are listed by hand;
    // a new kind of block has to be added here to be covered.
    for (const B block : {B::storageUnavailable, B::notCurrent, B::unresolvedOperation, B::busy, B::paused,
                          B::modeUnknown, B::noProject, B::noStartableProfile})
        EXPECT_FALSE(P::explanation(block, QStringLiteral("Studio")).isEmpty());
}

} // namespace
} // namespace pelorin
