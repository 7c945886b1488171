/*
 * Pins down the exact tmux argument lists the terminal builds and the way it reads tmux's answers,
 * without starting tmux. Builders are called with a fixed socket and session name, and their lists
 * are compared argument by argument with lists written out here. Parsers get sample output as text
 * and must return a value, an empty optional or a particular error. The two sides meet in the
 * formats: the tab-separated fields a builder asks for are the ones a parser later splits. Limits
 * on tokens, session names and search queries matter because these texts end up inside tmux
 * commands, formats or patterns.
 */
#include "desktop/terminal/TerminalProcessRunner.h"
#include "desktop/terminal/TerminalTmuxCommand.h"

#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace pelorin::tmux_command_test {

using namespace Qt::StringLiterals;
namespace Command = TerminalTmuxCommand;

const QString socket = u"/tmp/pln-1000/c-0123abcd.sock"_s;
const QString name = u"pel-build-3f2a"_s;

// The options in front of each command sent to a server: -u makes tmux assume UTF-8, -S picks the
// server by its socket path, and -f /dev/null keeps the user's own tmux configuration from being
// loaded when the server starts.
QStringList withBase(const QStringList& rest)
{
    return QStringList{u"-u"_s, u"-S"_s, socket, u"-f"_s, u"/dev/null"_s} + rest;
}

// The equals sign asks tmux for an exact session name; without it tmux would also accept a name
// that merely starts with this text. The colon ends the session part, so the target means the
// current pane of that session.
const QString searchTarget = u"=pel-build-3f2a:"_s;

// Spells out the search as one tmux call with four commands, separated by arguments that consist
// of a lone semicolon. The order matters: send-keys -X works only in a pane that is in a mode, so
// copy-mode comes first, and display-message comes last because it reports on the search just
// made. Its two tab-separated flags say whether a search is present and whether the matched text
// is not empty.
QStringList searchVector(const QString& direction, const QString& pattern)
{
    return withBase({u"copy-mode"_s, u"-t"_s, searchTarget, u";"_s,
                     u"send-keys"_s, u"-t"_s, searchTarget, u"-X"_s, u"clear-selection"_s, u";"_s,
                     u"send-keys"_s, u"-t"_s, searchTarget, u"-X"_s, direction, pattern, u";"_s,
                     u"display-message"_s, u"-p"_s, u"-t"_s, searchTarget,
                     u"#{search_present}\t#{!=:#{search_match},}"_s});
}

TEST(TerminalTmuxCommandTest, EveryVectorStartsWithTheBaseAndCarriesItsArguments)
{
    const QString token = u"6F1E2D3C-4B5A-4968-8776-655443322110"_s;
    // The options are set only if the server's PELORIN_OWNER equals the token, which if-shell -F
    // decides from the format without running a shell. The show-environment after the semicolon is
    // a command of its own, so the environment is printed whether or not the condition held, and
    // the caller can read the owner from it.
    const QStringList configuration{
        u"if-shell"_s, u"-F"_s, u"#{==:#{PELORIN_OWNER},6F1E2D3C-4B5A-4968-8776-655443322110}"_s,
        u"set-option -g exit-empty off ; set-option -g history-limit 10000 ; set-option -g mouse on ; "
        u"set-option -s copy-command 'xclip -selection clipboard -in'"_s,
        u";"_s, u"show-environment"_s, u"-g"_s};
    struct Case {
        const char* builder;
        QStringList vector;
        QStringList expected;
    };
    // Creating a session takes the bare name, because the equals sign belongs to the lookup of an
    // existing session and not to the name. Attaching and killing use the exact-match form without
    // a colon, as they address a session, while the two copy-mode commands address a pane and need
    // the colon. The configuration alone has no base options; the bootstrap and configure lists
    // add them, and the bootstrap puts start-server in front.
    const Case cases[] = {
        {"listSessions", Command::listSessions(socket),
         withBase({u"list-sessions"_s, u"-F"_s, u"#{session_name}\t#{session_id}\t#{session_created}"_s})},
        {"showGlobalEnvironment", Command::showGlobalEnvironment(socket),
         withBase({u"show-environment"_s, u"-g"_s})},
        {"ownedServerConfiguration", Command::ownedServerConfiguration(token, TerminalCopyCommand::xclip),
         configuration},
        {"bootstrapOwnedServer", Command::bootstrapOwnedServer(socket, token, TerminalCopyCommand::xclip),
         withBase(QStringList{u"start-server"_s, u";"_s} + configuration)},
        {"configureOwnedServer", Command::configureOwnedServer(socket, token, TerminalCopyCommand::xclip),
         withBase(configuration)},
        {"paneMode", Command::paneMode(socket, name),
         withBase({u"display-message"_s, u"-p"_s, u"-t"_s, u"=pel-build-3f2a:"_s, u"#{pane_in_mode}"_s})},
        {"cancelCopyMode", Command::cancelCopyMode(socket, name),
         withBase({u"send-keys"_s, u"-t"_s, u"=pel-build-3f2a:"_s, u"-X"_s, u"cancel"_s})},
        {"createSessionArguments", Command::createSessionArguments(socket, name),
         withBase({u"new-session"_s, u"-s"_s, name})},
        {"attachSessionArguments", Command::attachSessionArguments(socket, name),
         withBase({u"attach-session"_s, u"-t"_s, u"=pel-build-3f2a"_s})},
        {"killSession", Command::killSession(socket, name),
         withBase({u"kill-session"_s, u"-t"_s, u"=pel-build-3f2a"_s})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.vector, c.expected) << c.builder;
}

TEST(TerminalTmuxCommandTest, WaylandSessionsCopyThroughWlCopyAndOthersThroughXclip)
{
    // A default QProcessEnvironment is empty and does not take over the variables of the running
    // process, so the result does not depend on the desktop the tests run on.
    QProcessEnvironment wayland;
    wayland.insert(u"WAYLAND_DISPLAY"_s, u"wayland-0"_s);
    wayland.insert(u"DISPLAY"_s, u":0"_s);
    QProcessEnvironment x11;
    x11.insert(u"DISPLAY"_s, u":0"_s);
    QProcessEnvironment emptyWayland;
    emptyWayland.insert(u"WAYLAND_DISPLAY"_s, QString());

    EXPECT_EQ(Command::copyCommandFor(wayland), TerminalCopyCommand::wlCopy);
    EXPECT_EQ(Command::copyCommandFor(x11), TerminalCopyCommand::xclip);
    // An empty WAYLAND_DISPLAY counts as not set. With both displays present, as in the first
    // environment, Wayland wins.
    EXPECT_EQ(Command::copyCommandFor(emptyWayland), TerminalCopyCommand::xclip);
    EXPECT_EQ(Command::copyCommandFor(QProcessEnvironment()), TerminalCopyCommand::xclip);
    // Index 3 is the text of the options, after if-shell, -F and the condition. The command
    // wl-copy is a single word and needs no quotes, whereas the xclip command contains spaces and
    // is quoted.
    EXPECT_EQ(Command::ownedServerConfiguration(u"T"_s, TerminalCopyCommand::wlCopy)[3],
              u"set-option -g exit-empty off ; set-option -g history-limit 10000 ; set-option -g mouse on ; "
              u"set-option -s copy-command wl-copy"_s);
}

TEST(TerminalTmuxCommandTest, HistorySearchEscapesEveryRegexCharacterAndWrapsTheQuery)
{
    struct Case {
        QString query;
        QString pattern;
    };
    // The backslashes are doubled by C++, so the query a.b is expected as (a\.b) with one
    // backslash. Number signs, semicolons, spaces and characters outside ASCII pass unchanged; in
    // #{session_name}; only the two braces are escaped.
    const Case cases[] = {
        {u"a.b"_s, u"(a\\.b)"_s},
        {u"(x)"_s, u"(\\(x\\))"_s},
        {u"\\.^$|?*+()[]{}"_s, u"(\\\\\\.\\^\\$\\|\\?\\*\\+\\(\\)\\[\\]\\{\\})"_s},
        {u"plain words"_s, u"(plain words)"_s},
        {u"#{session_name};"_s, u"(#\\{session_name\\};)"_s},
        {u"caf\u00e9 \U0001F600"_s, u"(caf\u00e9 \U0001F600)"_s},
    };
    for (const Case& c : cases) {
        const auto forward = Command::historySearch(socket, name, c.query, true);
        // The result must hold a list before it is dereferenced, so a refusal stops the test here.
        ASSERT_TRUE(forward) << c.query.toStdString();
        EXPECT_EQ(*forward, searchVector(u"search-forward"_s, c.pattern)) << c.query.toStdString();
        const auto backward = Command::historySearch(socket, name, c.query, false);
        ASSERT_TRUE(backward);
        EXPECT_EQ(*backward, searchVector(u"search-backward"_s, c.pattern));
    }
}

TEST(TerminalTmuxCommandTest, HistorySearchRefusesQueriesThatAreNotOneShortLine)
{
    // A search can fail with a query error or with an ownership error, and the failure type holds
    // either. The comparison therefore checks the kind of error as well as the fact that there is
    // one.
    const TerminalHistorySearchFailure invalidQuery{TerminalHistorySearchError{}};
    struct Case {
        const char* what;
        QString query;
        bool accepted;
    };
    // The limit is counted in UTF-8 bytes and not in characters. The euro sign takes three bytes,
    // so 1,365 of them make 4,095 and fit, while 1,366 make 4,098 and do not. Invisible characters
    // such as the zero-width joiner are refused along with control characters, but a single space
    // is a valid query.
    const Case cases[] = {
        {"4,096 ASCII bytes", QString(4096, u'a'), true},
        {"4,097 ASCII bytes", QString(4097, u'a'), false},
        {"1,365 three-byte characters", QString(1365, u'\u20ac'), true},
        {"1,366 three-byte characters", QString(1366, u'\u20ac'), false},
        {"empty", QString(), false},
        {"tab", u"a\tb"_s, false},
        {"line feed", u"a\nb"_s, false},
        {"carriage return", u"a\rb"_s, false},
        {"zero-width joiner", u"a\u200db"_s, false},
        {"byte order mark", u"\ufeffa"_s, false},
        {"delete", u"a\u007f"_s, false},
        {"C1 control", u"a\u0085"_s, false},
        {"space alone", u" "_s, true},
    };
    for (const Case& c : cases) {
        const auto vector = Command::historySearch(socket, name, c.query, true);
        EXPECT_EQ(vector.has_value(), c.accepted) << c.what;
        // The error is read only if there is one. A query accepted by mistake has already been
        // reported by the line above.
        if (!c.accepted && !vector) {
            EXPECT_EQ(vector.error(), invalidQuery) << c.what;
        }
    }
    EXPECT_EQ(TerminalHistorySearchError{}.message(), u"Enter a single line of text, up to 4,096 bytes."_s);
}

TEST(TerminalTmuxCommandTest, HistorySearchWithoutQueryLeavesCopyModeAndChecksTheNameFirst)
{
    const auto leave = Command::historySearch(socket, name, std::nullopt, true);
    ASSERT_TRUE(leave);
    // No query means the search is over, so the list is the same as for leaving copy mode. An
    // empty query is something else and is refused in the test above.
    EXPECT_EQ(*leave, Command::cancelCopyMode(socket, name));

    const TerminalHistorySearchFailure invalidName{
        TerminalOwnershipError::of(TerminalOwnershipError::Kind::invalidSessionName)};
    // The names fail in different ways: no pel- prefix, nothing after it, an upper-case letter, a
    // semicolon, and an empty part between two hyphens. The last query contains a line feed and
    // would be refused by itself, so getting the name error for it shows that the name is checked
    // first.
    for (const QString& bad : {u"build"_s, u"pel-"_s, u"pel-Build"_s, u"pel-a;b"_s, u"pel--x"_s}) {
        for (const auto& query : {std::optional<QString>{}, std::optional<QString>{u"x"_s},
                                  std::optional<QString>{u"a\nb"_s}}) {
            const auto vector = Command::historySearch(socket, bad, query, true);
            ASSERT_FALSE(vector) << bad.toStdString();
            EXPECT_EQ(vector.error(), invalidName) << bad.toStdString();
        }
    }
}

TEST(TerminalTmuxCommandTest, SessionListingParsesTabSeparatedLinesInOrder)
{
    using Sessions = std::vector<TerminalLiveSession>;
    struct Case {
        const char* what;
        QString output;
        Sessions sessions;
    };
    // Fields are taken as they stand: spaces around a name are kept and an empty name or id is
    // allowed. Only the time has to be a number, with an optional sign and leading zeros, so 007
    // reads as 7. Output made up of white space alone is an empty list and not an error.
    const Case cases[] = {
        {"nothing", QString(), {}},
        {"blank lines", u" \n\n\t\n"_s, {}},
        {"trailing line feed", u"pel-a-1\t$1\t1700000000\n"_s, {{u"pel-a-1"_s, u"$1"_s, 1700000000}}},
        {"two in order, empty lines dropped", u"pel-b\t$7\t20\n\npel-a\t$3\t10"_s,
         {{u"pel-b"_s, u"$7"_s, 20}, {u"pel-a"_s, u"$3"_s, 10}}},
        {"empty name and id", u"\t\t5\n"_s, {{QString(), QString(), 5}}},
        {"signs", u"a\t$1\t+12\nb\t$2\t-3\n"_s, {{u"a"_s, u"$1"_s, 12}, {u"b"_s, u"$2"_s, -3}}},
        {"leading zeros", u"a\t$1\t007"_s, {{u"a"_s, u"$1"_s, 7}}},
        {"spaces inside kept", u" a \t $1\t9"_s, {{u" a "_s, u" $1"_s, 9}}},
    };
    for (const Case& c : cases) {
        const auto parsed = Command::parseListSessions(c.output);
        ASSERT_TRUE(parsed) << c.what;
        EXPECT_EQ(*parsed, c.sessions) << c.what;
    }
}

TEST(TerminalTmuxCommandTest, SessionListingFailsOnTheFirstUnreadableLine)
{
    const QString prefix = u"tmux list-sessions produced an unrecognizable line: "_s;
    // The part before the digits is 9 characters long, so the 120 characters shown in the error
    // end after 111 of the 200 nines.
    const QString longLine = u"pel-x\t$1\t"_s + QString(200, u'9');
    struct Case {
        const char* what;
        QString output;
        QString shownLine;
    };
    // One bad line fails the whole listing, and the first bad one is quoted: in the first case the
    // line before it is readable and the one after it is not. The emoji takes two UTF-16 code
    // units, so 120 characters are 240 units, and a cut by QString length would show only 60 of
    // them.
    const Case cases[] = {
        {"fourth field", u"ok\t$1\t1\npel-a\t$2\t3\textra\npel-b"_s, u"pel-a\t$2\t3\textra"_s},
        {"trailing space on the time", u"pel-a\t$2\t3 \n"_s, u"pel-a\t$2\t3 "_s},
        {"two fields", u"pel-a\t$2\n"_s, u"pel-a\t$2"_s},
        {"empty time", u"pel-a\t$2\t\n"_s, u"pel-a\t$2\t"_s},
        {"sign alone", u"pel-a\t$2\t-\n"_s, u"pel-a\t$2\t-"_s},
        {"not decimal", u"pel-a\t$2\t0x10\n"_s, u"pel-a\t$2\t0x10"_s},
        {"beyond 64 bits", u"pel-a\t$2\t9223372036854775808\n"_s, u"pel-a\t$2\t9223372036854775808"_s},
        {"carriage return", u"pel-a\t$2\t3\r\n"_s, u"pel-a\t$2\t3\r"_s},
        {"a long line shows 120 characters", longLine, longLine.left(120)},
        {"characters, not code units", u"\U0001F600"_s.repeated(130), u"\U0001F600"_s.repeated(120)},
    };
    for (const Case& c : cases) {
        const auto parsed = Command::parseListSessions(c.output);
        ASSERT_FALSE(parsed) << c.what;
        EXPECT_EQ(parsed.error(), TerminalOwnershipError::processFailed(0, prefix + c.shownLine)) << c.what;
    }
    // Both ends of the signed 64-bit range are still accepted; one more than the upper end is
    // among the failures above.
    const auto extremes = Command::parseListSessions(u"a\t$1\t-9223372036854775808\nb\t$2\t9223372036854775807"_s);
    ASSERT_TRUE(extremes);
    EXPECT_EQ(extremes->at(0).sessionCreatedEpoch, std::numeric_limits<qint64>::min());
    EXPECT_EQ(extremes->at(1).sessionCreatedEpoch, std::numeric_limits<qint64>::max());
}

TEST(TerminalTmuxCommandTest, OwnerTokenIsTheFirstOwnerLineOfTheGlobalEnvironment)
{
    struct Case {
        const char* what;
        QString output;
        // An empty optional means that no owner line was found, while an empty string means that
        // the variable is set to nothing. The two must stay apart.
        std::optional<QString> owner;
    };
    // The line is trimmed as a whole and then cut after the first equals sign. From
    // "PELORIN_OWNER= a  b=c " the trailing space goes, while the space after the equals sign and
    // the second equals sign stay. A leading hyphen is how tmux prints a variable marked for
    // removal, so that line names no owner and the search goes on to the next.
    const Case cases[] = {
        {"nothing", QString(), std::nullopt},
        {"other variables only", u"HOME=/home/a\nPATH=/usr/bin\n"_s, std::nullopt},
        {"among others", u"HOME=/home/a\nPELORIN_OWNER=ABC-1\nTERM=xterm\n"_s, u"ABC-1"_s},
        {"surrounding spaces", u"  PELORIN_OWNER=ABC-1 \t\n"_s, u"ABC-1"_s},
        {"inner text kept", u"PELORIN_OWNER= a  b=c \n"_s, u" a  b=c"_s},
        {"empty value", u"PELORIN_OWNER=\n"_s, QString()},
        {"first wins", u"PELORIN_OWNER=one\nPELORIN_OWNER=two\n"_s, u"one"_s},
        {"after empty lines", u"\n\nPELORIN_OWNER=x"_s, u"x"_s},
        {"removed variable", u"-PELORIN_OWNER\n"_s, std::nullopt},
        {"removed, then set", u"-PELORIN_OWNER\nPELORIN_OWNER=y\n"_s, u"y"_s},
        {"longer name", u"PELORIN_OWNERS=z\n"_s, std::nullopt},
        {"other case", u"pelorin_owner=z\n"_s, std::nullopt},
        {"without equals sign", u"PELORIN_OWNER\n"_s, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Command::parseGlobalOwnerToken(c.output), c.owner) << c.what;
}

TEST(TerminalTmuxCommandTest, OnlyShortTokensOfLettersDigitsAndHyphensAreSafe)
{
    struct Case {
        QString token;
        bool safe;
    };
    // The token is placed inside a tmux comparison format, where a comma, a brace or a number sign
    // would change the meaning. The length limit is 64 characters. Letters means ASCII letters
    // only, so an accented or full-width one is refused although Unicode calls it a letter.
    const Case cases[] = {
        {u"6F1E2D3C-4B5A-4968-8776-655443322110"_s, true},
        {u"6f1e2d3c-4b5a-4968-8776-655443322110"_s, true},
        {QString(64, u'a'), true},
        {QString(65, u'a'), false},
        {QString(), false},
        {u"a b"_s, false},
        {u"a,b"_s, false},
        {u"a}b"_s, false},
        {u"a{b"_s, false},
        {u"a#b"_s, false},
        {u"a;"_s, false},
        {u"a_b"_s, false},
        {u"\u00e9"_s, false},
        {u"\uff21"_s, false},  // a full-width letter
        {u"a\nb"_s, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Command::isSafeOwnerToken(c.token), c.safe) << c.token.toStdString();
}

TEST(TerminalTmuxCommandTest, NoServerIsReadFromEitherStreamOfAFailure)
{
    struct Case {
        const char* what;
        int exitStatus;
        QByteArray output;
        QByteArray error;
        bool noServer;
    };
    // The exit status has to report a failure before the text counts, so the same words with
    // status 0 mean nothing. A connection error counts only with a reason that shows nobody is
    // listening: a missing socket or a refused connection. Letter case does not matter, and the
    // text may stand in either stream.
    const Case cases[] = {
        {"no server running", 1, {}, "no server running on /tmp/pln-1/c-1.sock\n", true},
        {"missing socket", 1, {}, "error connecting to /tmp/pln-1/c-1.sock (No such file or directory)\n", true},
        {"refused", 1, {}, "error connecting to /tmp/x (Connection refused)", true},
        {"upper case", 1, {}, "NO SERVER RUNNING", true},
        {"on standard output", 1, "error connecting to /tmp/x (No such file or directory)", {}, true},
        // A server may run behind a socket tmux cannot reach: that is a failure, not an absence.
        {"permission", 1, {}, "error connecting to /tmp/x (Permission denied)", false},
        {"another connection error", 1, {}, "error connecting to /tmp/x (Too many levels of symbolic links)", false},
        {"other wording", 1, {}, "access denied", false},
        {"another language", 1, {}, "kein Server aktiv", false},
        {"success never", 0, {}, "no server running", false},
        {"runner status", -1, {}, "", false},
    };
    for (const Case& c : cases) {
        TerminalProcessResult result;
        result.exitStatus = c.exitStatus;
        result.standardOutput = c.output;
        result.standardError = c.error;
        EXPECT_EQ(Command::isNoServerResult(result), c.noServer) << c.what;
    }
}

TEST(TerminalTmuxCommandTest, SearchAnswerIsTwoFlags)
{
    using R = TerminalHistorySearchResult;
    struct Case {
        QString output;
        R result;
    };
    // The first flag tells whether a search is present and the second whether it matched, so 1 and
    // 0 means a search without a match. A match without a search makes no sense and is
    // unavailable, like anything that is not one pair separated by a tab. White space around the
    // output does not count, which is why a trailing tab is accepted while a second line is not.
    const Case cases[] = {
        {u"1\t1\n"_s, R::match},        {u" 1\t1 "_s, R::match},          {u"0\t0\n"_s, R::noMatches},
        {u"1\t0"_s, R::noMatches},       {u"0\t1"_s, R::unavailable},      {QString(), R::unavailable},
        {u"1 1"_s, R::unavailable},       {u"1\t1\t"_s, R::match},         {u"11"_s, R::unavailable},
        {u"1\t1\n1\t1"_s, R::unavailable},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Command::parseHistorySearchResult(c.output), c.result) << c.output.toStdString();
}

} // namespace pelorin::tmux_command_test
