/*
 * Pins the exact sentences that tell the owner why terminals cannot be used, for the state of
 * tmux, the state of the saved journal and a refused session operation. Three tables pair an input
 * with its full expected text, and one parameterised test per table compares the two, so a change
 * of wording has to be made here as well. The inputs come straight from factory functions with
 * made-up paths, versions and messages. A last test covers the sentence used for errors of any
 * other type.
 */
#include "desktop/terminal/TerminalWorkspaceTexts.h"

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::StringLiterals;

namespace pelorin {
namespace {

// Keeps a missing text apart from an empty one, which would otherwise look alike, and turns both
// into a std::string that a failed comparison prints readably.
std::string textsShown(const std::optional<QString>& text)
{
    return text ? text->toStdString() : std::string("<none>");
}

struct TmuxTextCase {
    // Becomes part of the test name, so it must be unique within its table and hold only letters,
    // digits and underscores, as GoogleTest requires.
    const char* name;
    TerminalTmuxDependency dependency;
    // The shorter guidance and the banner are separate texts that may differ for the same state;
    // nullopt means that there is nothing to say.
    std::optional<QString> message;
    std::optional<QString> banner;
};

// Shared constants, because the checking and fixture states give the same sentence as message and
// as banner.
const QString textsChecking = u"Checking for tmux…"_s;
const QString textsFixture = u"Offline fixture: terminal sessions are disabled and nothing is probed or run."_s;

class TerminalTmuxTexts : public testing::TestWithParam<TmuxTextCase> {};

TEST_P(TerminalTmuxTexts, GuideTheOwnerForEachState)
{
    const TmuxTextCase& c = GetParam();
    // Both texts are checked for each state, so an available tmux has to yield neither, and a
    // state with just one of them fails.
    EXPECT_EQ(textsShown(c.dependency.unavailableMessage()), textsShown(c.message));
    EXPECT_EQ(textsShown(c.dependency.unavailableBannerMessage()), textsShown(c.banner));
}

// The two paths given to the missing state were the places looked at, and neither appears in the
// texts. The unsupported state takes the installed version first and the minimum second: 3.1 and
// 3.2 become "needs tmux 3.2 or later, and this computer has 3.1".
INSTANTIATE_TEST_SUITE_P(
    States, TerminalTmuxTexts,
    testing::Values(
        TmuxTextCase{"available", TerminalTmuxDependency::available(u"/usr/bin/tmux"_s), std::nullopt, std::nullopt},
        TmuxTextCase{"checking", TerminalTmuxDependency::checking(), textsChecking, textsChecking},
        TmuxTextCase{"fixture", TerminalTmuxDependency::fixtureUnavailable(), textsFixture, textsFixture},
        TmuxTextCase{"missing", TerminalTmuxDependency::missing({u"/usr/bin/tmux"_s, u"/bin/tmux"_s}),
                     u"Terminal in Desk needs tmux. Install it with sudo apt install tmux, then choose Check again. "
                     u"Paste that into a terminal window."_s,
                     u"Terminal in Desk needs tmux, a program that keeps a session running after Desk closes. Copy "
                     u"the tmux command into a terminal window and choose Check again."_s},
        // The minimum comes first in both setup texts.
        TmuxTextCase{"unsupported", TerminalTmuxDependency::unsupported(u"3.1"_s, u"3.2"_s),
                     u"Terminal in Desk needs tmux 3.2 or later, and this computer has 3.1. Upgrade it with sudo apt "
                     u"install tmux, then choose Check again. Paste that into a terminal window."_s,
                     u"Terminal in Desk needs tmux 3.2 or later, and this computer has 3.1. Copy the upgrade command "
                     u"into a terminal window, then choose Check again."_s}),
    [](const testing::TestParamInfo<TmuxTextCase>& caseInfo) { return std::string(caseInfo.param.name); });

struct JournalTextCase {
    const char* name;
    TerminalJournalState state;
    // Set to nullopt for a journal that is ready, which needs no message.
    std::optional<QString> text;
};

class TerminalJournalTexts : public testing::TestWithParam<JournalTextCase> {};

TEST_P(TerminalJournalTexts, WrapTheJournalsOwnSentence)
{
    const JournalTextCase& c = GetParam();
    // The journal's reason is put in unchanged, so it has to be a full sentence with its own full
    // stop. "The disk is full." gives "storage is unavailable: The disk is full. Open sessions
    // keep running"; a reason without the stop would run into the advice.
    EXPECT_EQ(textsShown(TerminalWorkspaceTexts::journalMessage(c.state)), textsShown(c.text));
}

// The advice differs by state because the way out differs: a corrupt journal can be reset, an
// unavailable one has to wait for working storage, and an insecure one needs its permissions
// changed. The corrupt and insecure texts also say that nothing was changed.
INSTANTIATE_TEST_SUITE_P(
    States, TerminalJournalTexts,
    testing::Values(
        JournalTextCase{"ready", TerminalJournalState::ready(), std::nullopt},
        JournalTextCase{"corrupt", TerminalJournalState::corrupt(u"It is not JSON."_s),
                        u"Your saved terminal workspace could not be read: It is not JSON. Nothing was changed on "
                        u"disk. Choose Reset saved workspace to move the unreadable file aside and start again; "
                        u"sessions already running keep running."_s},
        JournalTextCase{"unavailable", TerminalJournalState::unavailable(u"The disk is full."_s),
                        u"Terminal workspace storage is unavailable: The disk is full. Open sessions keep running; "
                        u"new sessions cannot be created until storage works."_s},
        JournalTextCase{"insecure", TerminalJournalState::insecure(u"The folder is open to others."_s),
                        u"Terminal workspace storage is not secure: The folder is open to others. Nothing was "
                        u"changed; fix the location permissions before new sessions can be created."_s}),
    [](const testing::TestParamInfo<JournalTextCase>& caseInfo) { return std::string(caseInfo.param.name); });

struct FailureTextCase {
    const char* name;
    TerminalOwnershipError error;
    // Not optional, unlike in the two tables above: a refusal always has to say something.
    QString text;
};

class TerminalFailureTexts : public testing::TestWithParam<FailureTextCase> {};

TEST_P(TerminalFailureTexts, ReadOneSentencePerRefusal)
{
    const FailureTextCase& c = GetParam();
    // Both sides are converted to std::string so that a mismatch prints as readable text.
    EXPECT_EQ(TerminalWorkspaceTexts::describeOwnershipFailure(c.error).toStdString(), c.text.toStdString());
}

using OwnershipKind = TerminalOwnershipError::Kind;

// The wording is chosen in one of three ways. Kinds made with withText show their text unchanged,
// and kinds made with of have a fixed sentence. For processFailed the status decides: 1 and 0 are
// put in front, as in "tmux exited with status 1: no such session", while -1 leaves the bare text.
// Status 0 is thus reported like any exit status and not treated as missing. For tmuxMissing the
// path that was tried stays out of the sentence.
INSTANTIATE_TEST_SUITE_P(
    Cases, TerminalFailureTexts,
    testing::Values(
        FailureTextCase{"tmuxMissing", TerminalOwnershipError::tmuxMissing({u"/usr/bin/tmux"_s}),
                        u"tmux was not found on this computer. Install it with sudo apt install tmux, then try "
                        u"again."_s},
        // Here the installed version comes first.
        FailureTextCase{"tmuxUnsupported", TerminalOwnershipError::tmuxUnsupported(u"3.1"_s, u"3.2"_s),
                        u"tmux 3.1 is older than the 3.2 this version needs. Update it with sudo apt install tmux, "
                        u"then try again."_s},
        FailureTextCase{"socketDirectoryInsecure",
                        TerminalOwnershipError::withText(OwnershipKind::socketDirectoryInsecure, u"Socket text."_s),
                        u"Socket text."_s},
        FailureTextCase{"journalUnavailable",
                        TerminalOwnershipError::withText(OwnershipKind::journalUnavailable, u"Unavailable text."_s),
                        u"Unavailable text."_s},
        // Unlike the corrupt journal state, which wraps the same message in the long journal text.
        FailureTextCase{"journalCorrupt",
                        TerminalOwnershipError::withText(OwnershipKind::journalCorrupt, u"It is not JSON."_s),
                        u"It is not JSON."_s},
        FailureTextCase{"journalInsecure",
                        TerminalOwnershipError::withText(OwnershipKind::journalInsecure, u"Insecure text."_s),
                        u"Insecure text."_s},
        FailureTextCase{"dependencyUnavailable",
                        TerminalOwnershipError::withText(OwnershipKind::dependencyUnavailable, u"Dependency."_s),
                        u"Dependency."_s},
        FailureTextCase{"processFailedStatus", TerminalOwnershipError::processFailed(1, u"no such session"_s),
                        u"tmux exited with status 1: no such session"_s},
        FailureTextCase{"processFailedStatusZero", TerminalOwnershipError::processFailed(0, u"bad answer"_s),
                        u"tmux exited with status 0: bad answer"_s},
        FailureTextCase{"processFailedNegative", TerminalOwnershipError::processFailed(-1, u"no such session"_s),
                        u"no such session"_s},
        FailureTextCase{"foreignServer", TerminalOwnershipError::of(OwnershipKind::foreignServer),
                        u"A different tmux server is using the private connection Desk keeps for your sessions, so "
                        u"nothing was opened, created, or ended. This clears when the other program stops using that "
                        u"connection; try again in a moment."_s},
        FailureTextCase{"sessionIdentityMismatch", TerminalOwnershipError::of(OwnershipKind::sessionIdentityMismatch),
                        u"The session using this name is not the one Desk created, so nothing was attached or "
                        u"ended."_s},
        FailureTextCase{"sessionMissing", TerminalOwnershipError::of(OwnershipKind::sessionMissing),
                        u"The session is no longer running."_s},
        FailureTextCase{"creationAlreadyInFlight", TerminalOwnershipError::of(OwnershipKind::creationAlreadyInFlight),
                        u"This terminal is already being created. Wait a moment, then try again."_s},
        FailureTextCase{"invalidSessionName", TerminalOwnershipError::of(OwnershipKind::invalidSessionName),
                        u"The session name is not valid."_s},
        FailureTextCase{"invalidWorkingDirectory", TerminalOwnershipError::of(OwnershipKind::invalidWorkingDirectory),
                        u"Choose an existing folder for the terminal to start in."_s},
        FailureTextCase{"receiptRequired", TerminalOwnershipError::of(OwnershipKind::receiptRequired),
                        u"This session was never confirmed; ending it is not allowed."_s},
        // Never shown as itself: a cancelled task reads as any other error would.
        FailureTextCase{"cancelled", TerminalOwnershipError::cancelled(),
                        u"The terminal operation could not be completed."_s}),
    [](const testing::TestParamInfo<FailureTextCase>& caseInfo) { return std::string(caseInfo.param.name); });

// The function takes no error, so no detail of the failure can reach the text. The sentence equals
// the one expected for the cancelled kind above, and the two have to change together.
TEST(TerminalFailureTextsOther, AnyOtherErrorReadsAsTheGenericSentence)
{
    EXPECT_EQ(TerminalWorkspaceTexts::describeOtherFailure(), u"The terminal operation could not be completed."_s);
}

} // namespace
} // namespace pelorin
