/*
 * Checks how terminal names, socket paths, child environments and private socket folders are
 * built, accepted or refused. The first tests work on plain values: tables of inputs go through
 * the naming and validity rules and results are compared as exact text. The later ones need a real
 * file system, so each case builds its own scratch folder, arranges folders, links or files in it,
 * runs the custody check and then reads the modes back. Arranging must come first, because
 * preparing a missing folder creates it. The scratch folder's destructor clears up, also when an
 * assertion leaves the test early.
 */
#include "desktop/terminal/TerminalNames.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

namespace pelorin {
namespace {

using Kind = TerminalOwnershipError::Kind;

TEST(TerminalSocketLayoutTest, TheFolderIsFixedUnderTmpWithTheUserID)
{
    EXPECT_EQ(TerminalSocketLayout::directoryURL(0), QStringLiteral("/tmp/pln-0"));
    EXPECT_EQ(TerminalSocketLayout::directoryURL(501), QStringLiteral("/tmp/pln-501"));
    // The largest 32-bit user ID must print as an unsigned number; passed through a signed 32-bit
    // value it would come out as -1.
    EXPECT_EQ(TerminalSocketLayout::directoryURL(4'294'967'295u), QStringLiteral("/tmp/pln-4294967295"));
}

TEST(TerminalSocketLayoutTest, CandidatesTakeGrowingPrefixesOfTheLowerCaseID)
{
    // The ID is given in upper case, so the expected names prove that it is lowered and its
    // hyphens dropped. The prefixes are 8, 12, 16 and 32 hex digits long; the last is the whole
    // ID, so two different IDs can share the shorter names but not all four. The list order
    // matters, shortest first.
    const QUuid id = QUuid::fromString(QStringLiteral("01234567-89AB-CDEF-0123-456789ABCDEF"));
    EXPECT_EQ(TerminalSocketLayout::collisionCandidates(id),
              (QStringList{QStringLiteral("c-01234567.sock"), QStringLiteral("c-0123456789ab.sock"),
                           QStringLiteral("c-0123456789abcdef.sock"),
                           QStringLiteral("c-0123456789abcdef0123456789abcdef.sock")}));
}

TEST(TerminalSocketLayoutTest, APathLongerThan103BytesIsRefusedWithItsLength)
{
    struct Case {
        const char* name;
        QString directory;
        QString fileName;
        // Empty when the path must be accepted, otherwise the byte count that the error text has
        // to report.
        std::optional<qsizetype> refusedLength;
    };
    const QString fileName = QStringLiteral("c-01234567.sock");  // 15 bytes
    // The length counts the folder, one joining slash and the file name. With 86 letters that is 1
    // + 86 + 1 + 15 = 103, the last accepted length; with 87 it is 104 and refused. The 200-letter
    // folder gives 1 + 200 + 1 + 15 = 217. In the two-byte cases a count of characters would see
    // only 60 and 61, and so would let the second one through.
    const Case cases[] = {
        {"short", QStringLiteral("/tmp/pln-501"), fileName, std::nullopt},
        {"a trailing slash is not doubled", QStringLiteral("/tmp/pln-501/"), fileName, std::nullopt},
        {"exactly 103", QStringLiteral("/") + QString(86, QLatin1Char('d')), fileName, std::nullopt},
        {"104", QStringLiteral("/") + QString(87, QLatin1Char('d')), fileName, 104},
        // Bytes of UTF-8, not characters: 43 two-byte letters make 86 bytes.
        {"103 bytes of two-byte letters", QStringLiteral("/") + QString(43, QChar(0x00e9)), fileName, std::nullopt},
        {"104 bytes of two-byte letters", QStringLiteral("/") + QString(43, QChar(0x00e9)) + QLatin1Char('d'),
         fileName, 104},
        {"far too long", QStringLiteral("/") + QString(200, QLatin1Char('d')), fileName, 217},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = TerminalSocketLayout::socketPath(c.directory, c.fileName);
        if (!c.refusedLength) {
            // The streamed message is evaluated only when the assertion fails, so error() is not
            // asked for on a path that holds a value.
            ASSERT_TRUE(path.has_value()) << path.error().text.toStdString();
            // The wanted path gets a slash only if the folder lacks one, so both spellings of
            // /tmp/pln-501 must lead to the same socket path.
            QString expected = c.directory;
            if (!expected.endsWith(QLatin1Char('/')))
                expected += QLatin1Char('/');
            EXPECT_EQ(*path, expected + c.fileName);
            EXPECT_LE(path->toUtf8().size(), 103);
        } else {
            // This has to be an ASSERT: the next check reads error(), which a successful result
            // does not hold.
            ASSERT_FALSE(path.has_value());
            EXPECT_EQ(path.error(),
                      TerminalOwnershipError::withText(
                          Kind::socketDirectoryInsecure,
                          QStringLiteral("The private terminal socket path is %1 bytes; Unix sockets are limited to "
                                         "103 bytes.")
                              .arg(*c.refusedLength)));
        }
    }
}

// The slug keeps lower-cased ASCII letters and digits, turns each run of anything else into one
// hyphen and has none at its ends. It stops at 24 characters: 23 letters, a space and "b" reach 24
// with the separator, which is then trimmed, leaving 23. With no usable letter the slug is "term".
TEST(TerminalSessionNameTest, MakeSlugsTheTitle)
{
    struct Case {
        const char* name;
        QString title;
        QString disambiguator;
        QString expected;
    };
    // The body after "pel-" may hold 29 characters. A 24-letter slug, a hyphen and "a1b2" fill it
    // exactly: 24 + 1 + 4 = 29. With "a1b29" it would be 30, so the slug gives way to "term" while
    // the disambiguator stays whole; cutting the disambiguator instead could make two retries
    // collide.
    const Case cases[] = {
        {"words and punctuation", QStringLiteral("My Project: API notes"), QStringLiteral("a1b2"),
         QStringLiteral("pel-my-project-api-notes-a1b2")},
        {"non-Latin script only", QStringLiteral("\u0442\u0435\u0440\u043c\u0438\u043d\u0430\u043b"),
         QStringLiteral("a1b2"), QStringLiteral("pel-term-a1b2")},
        {"punctuation only", QStringLiteral("!!! ... ???"), QStringLiteral("a1b2"), QStringLiteral("pel-term-a1b2")},
        {"empty", QString(), QStringLiteral("a1b2"), QStringLiteral("pel-term-a1b2")},
        {"40 letters keep 24", QString(40, QLatin1Char('x')), QStringLiteral("a1b2"),
         QStringLiteral("pel-") + QString(24, QLatin1Char('x')) + QStringLiteral("-a1b2")},
        {"runs collapse and ends are trimmed", QStringLiteral("  --Hello,   World!--  "), QStringLiteral("0f0f"),
         QStringLiteral("pel-hello-world-0f0f")},
        {"accented letters are separators", QStringLiteral("Caf\u00e9 Bar"), QStringLiteral("a1b2"),
         QStringLiteral("pel-caf-bar-a1b2")},
        {"emoji between words", QStringLiteral("ship \U0001F680 it"), QStringLiteral("a1b2"),
         QStringLiteral("pel-ship-it-a1b2")},
        {"the walk stops at 24 with a separator", QString(23, QLatin1Char('a')) + QStringLiteral(" b"),
         QStringLiteral("a1b2"), QStringLiteral("pel-") + QString(23, QLatin1Char('a')) + QStringLiteral("-a1b2")},
        {"a 24-letter slug and four characters make a body of 29", QString(24, QLatin1Char('q')),
         QStringLiteral("a1b2"), QStringLiteral("pel-") + QString(24, QLatin1Char('q')) + QStringLiteral("-a1b2")},
        {"a retry number after a 24-letter slug overflows", QString(30, QLatin1Char('q')), QStringLiteral("a1b29"),
         QStringLiteral("pel-term-a1b29")},
        {"a six-character disambiguator after 24 overflows", QString(24, QLatin1Char('q')), QStringLiteral("a1b2c3"),
         QStringLiteral("pel-term-a1b2c3")},
        {"digits stay", QStringLiteral("Build 2027"), QStringLiteral("a1b2"), QStringLiteral("pel-build-2027-a1b2")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TerminalSessionName made = TerminalSessionName::make(c.title, c.disambiguator);
        EXPECT_EQ(made.text(), c.expected);
        // Whatever the title, a made name must also pass the validity rule, so a change to the
        // length or alphabet in one of the two has to be matched in the other.
        EXPECT_TRUE(TerminalSessionName::isValid(made.text()));
    }
}

// A valid name is the lower-case prefix "pel-" and then 1 to 29 lower-case ASCII letters, digits
// or hyphens, the first of them not a hyphen. A hyphen at the end is allowed.
TEST(TerminalSessionNameTest, ValidityRule)
{
    struct Case {
        const char* name;
        QString text;
        bool valid;
    };
    // Colon and dot matter because tmux reads them in a target as the separators before a window
    // and a pane. The trailing newline guards against a pattern ending in "$", which in Perl-style
    // expressions also matches just before a final newline. The two accented cases cover both
    // spellings of the letter, as one code point and as "e" plus a mark.
    const Case cases[] = {
        {"prefix alone", QStringLiteral("pel-"), false},
        {"body starts with a hyphen", QStringLiteral("pel--abc"), false},
        {"upper-case letter", QStringLiteral("pel-Abc"), false},
        {"underscore", QStringLiteral("pel-a_b"), false},
        {"prefix in upper case", QStringLiteral("PEL-abc"), false},
        {"no prefix", QStringLiteral("abc"), false},
        {"body of 30", QStringLiteral("pel-") + QString(30, QLatin1Char('a')), false},
        {"letter with a combining mark", QStringLiteral("pel-cafe\u0301"), false},
        {"precomposed accent", QStringLiteral("pel-caf\u00e9"), false},
        {"space", QStringLiteral("pel-a b"), false},
        {"a tmux target character", QStringLiteral("pel-a:b"), false},
        {"a dot", QStringLiteral("pel-a.b"), false},
        {"trailing newline", QStringLiteral("pel-abc\n"), false},
        {"single digit", QStringLiteral("pel-7"), true},
        {"ends with a hyphen", QStringLiteral("pel-abc-"), true},
        {"body of 29", QStringLiteral("pel-") + QString(29, QLatin1Char('a')), true},
        {"ordinary", QStringLiteral("pel-my-project-a1b2"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TerminalSessionName::isValid(c.text), c.valid);
    }
}

TEST(TerminalChildEnvironmentTest, SetsTermDropsTmuxAndSorts)
{
    QProcessEnvironment environment;
    // An inherited TERM is replaced, not kept: "dumb" goes in and xterm-256color comes out, with a
    // single TERM entry in the list.
    environment.insert(QStringLiteral("TERM"), QStringLiteral("dumb"));
    environment.insert(QStringLiteral("TMUX"), QStringLiteral("/tmp/tmux-501/default,1,0"));
    environment.insert(QStringLiteral("TMUX_PANE"), QStringLiteral("%3"));
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    environment.insert(QStringLiteral("HOME"), QStringLiteral("/home/owner"));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    environment.insert(QStringLiteral("EMPTY"), QString());
    // Only TMUX and TMUX_PANE are dropped. This variable must survive, so a filter on the prefix
    // "TMUX" would fail here. It is also inserted last, yet expected after TERM, in sorted place.
    environment.insert(QStringLiteral("TMUX_TMPDIR"), QStringLiteral("/var/t"));
    EXPECT_EQ(TerminalChildEnvironment::variables(environment),
              (QStringList{QStringLiteral("EMPTY="), QStringLiteral("HOME=/home/owner"), QStringLiteral("LANG=en_US.UTF-8"),
                           QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("TERM=xterm-256color"),
                           QStringLiteral("TMUX_TMPDIR=/var/t")}));
    // TERM is set even when nothing is inherited, so the list is never empty.
    EXPECT_EQ(TerminalChildEnvironment::variables(QProcessEnvironment()),
              QStringList{QStringLiteral("TERM=xterm-256color")});
}

// The first problem found decides the text. An unknown owner is reported before the mode is looked
// at, and a foreign owner before loose bits, which is why those cases also carry 0777.
TEST(TerminalOwnershipCheckTest, OwnerThenPermissionsThenEachRuleInOrder)
{
    const QString subject = QStringLiteral("private terminal socket directory");
    struct Case {
        const char* name;
        TerminalItemAttributes attributes;
        std::optional<QString> problem;
    };
    // The allowed mode is an upper limit, not an exact value: 0500 and 0000 set no bit outside
    // 0700 and pass. 0750 adds 050, and 01700 and 04700 add a special bit above the nine
    // permission bits; all three are refused with the same text.
    const Case cases[] = {
        {"no owner", {std::nullopt, 0777u}, QStringLiteral("The private terminal socket directory owner could not be determined.")},
        {"no permissions", {1000u, std::nullopt},
         QStringLiteral("The private terminal socket directory permissions could not be determined.")},
        {"another owner before loose bits", {1001u, 0777u},
         QStringLiteral("The private terminal socket directory is owned by another user.")},
        {"group bits", {1000u, 0750u},
         QStringLiteral("The private terminal socket directory is readable or writable by other users.")},
        {"sticky bit", {1000u, 01700u},
         QStringLiteral("The private terminal socket directory is readable or writable by other users.")},
        {"set-user-id bit", {1000u, 04700u},
         QStringLiteral("The private terminal socket directory is readable or writable by other users.")},
        {"0700", {1000u, 0700u}, std::nullopt},
        {"0500", {1000u, 0500u}, std::nullopt},
        {"0000", {1000u, 0u}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ownershipAndModeProblem(c.attributes, 0700, subject, 1000), c.problem);
    }
    // The limit and the subject are both parameters. Under a limit of 0600 the mode 0640 has the
    // extra bit 040, and the subject's words appear unchanged in the sentence.
    EXPECT_EQ(ownershipAndModeProblem({1000u, 0600u}, 0600, QStringLiteral("workspace file"), 1000), std::nullopt);
    EXPECT_EQ(ownershipAndModeProblem({1000u, 0640u}, 0600, QStringLiteral("workspace file"), 1000),
              QStringLiteral("The workspace file is readable or writable by other users."));
}

// A real folder of this test's own, under a temporary folder with every link resolved, removed
// with everything in it.
class TerminalCustodyFolder {
public:
    TerminalCustodyFolder()
    {
        // mkdtemp writes the chosen name over the six X's in place, so it needs a writable string
        // of our own, and it creates the folder readable by its owner only.
        std::string pattern = (std::filesystem::temp_directory_path() / "pelorin-custody-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        char resolved[PATH_MAX];
        // The temporary folder may itself be reached through a link, as on macOS, where /var is
        // one. Left unresolved, that link would make the custody check refuse the cases that
        // should succeed.
        if (!::realpath(pattern.c_str(), resolved))
            throw std::runtime_error("realpath failed");
        path_ = QFile::decodeName(resolved);
    }
    ~TerminalCustodyFolder()
    {
        std::error_code ignored;
        const std::filesystem::path root(QFile::encodeName(path_).toStdString());
        // Folders get their owner bits back before removal, since entries cannot be deleted from a
        // folder its owner may not write to. The loop body runs before the iterator descends, so a
        // closed folder is opened in time. Links are skipped because changing permissions through
        // one would alter its target.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root, ignored))
            if (entry.is_directory(ignored) && !entry.is_symlink(ignored))
                std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(root, ignored);
    }
    // A copy would hold the same path, and whichever object died first would delete the folder
    // under the other.
    TerminalCustodyFolder(const TerminalCustodyFolder&) = delete;
    TerminalCustodyFolder& operator=(const TerminalCustodyFolder&) = delete;

    // Joins the text without tidying it, so a relative path such as "hop/../pln-501" reaches the
    // custody check with its dot-dot intact.
    QString operator/(const QString& relative) const { return path_ + QLatin1Char('/') + relative; }
    const QString& path() const { return path_; }

private:
    QString path_;
};

// Uses lstat, so a link as the last part is looked at itself and not followed. The mask 07777
// keeps the sticky, set-user-ID and set-group-ID bits besides the permissions. The failure value
// has bits outside that mask, so it can never equal a real mode.
unsigned terminalModeOf(const QString& path)
{
    struct stat item {};
    if (::lstat(QFile::encodeName(path).constData(), &item) != 0)
        return 0xffffffffu;
    return item.st_mode & 07777;
}

// The process umask takes bits away from the mode given to mkdir; under 077 a requested 0755 would
// become 0700 and the loose cases would test nothing. chmod is not subject to it. A failed ASSERT
// here leaves only this helper; the calling test is marked failed but runs on.
void makeTerminalFolder(const QString& path, unsigned mode)
{
    ASSERT_EQ(::mkdir(QFile::encodeName(path).constData(), 0700), 0) << path.toStdString();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// The target comes first, as in symlink itself, and need not exist; the dangling-link case relies
// on that.
void makeTerminalLink(const QString& target, const QString& path)
{
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()), 0);
}

TEST(TerminalSocketCustodyTest, RealFolders)
{
    const QString linkText = QStringLiteral("The private terminal socket path contains a symlink.");
    const QString looseText = QStringLiteral("The private terminal socket directory is readable or writable by other users.");
    const QString notFolderText = QStringLiteral("The private terminal socket path is not a directory.");
    struct Case {
        const char* name;
        std::function<void(const TerminalCustodyFolder&)> arrange;
        QString directory;  // relative to the scratch folder
        // Makes the owner callback answer with a user ID one above the real one, so the test's own
        // folder looks foreign without root rights.
        bool anotherOwner;
        std::optional<QString> refusal;  // a prefix of the text
        // The mode expected afterwards, also on refusal: a loose folder must be left as found, not
        // tightened. Empty where no mode is checked.
        std::optional<unsigned> modeAfter;
    };
    const Case cases[] = {
        {"missing: created 0700", [](const auto&) {}, QStringLiteral("pln-501"), false, std::nullopt, 0700u},
        {"0700", [](const auto& f) { makeTerminalFolder(f / QStringLiteral("pln-501"), 0700); },
         QStringLiteral("pln-501"), false, std::nullopt, 0700u},
        {"0500", [](const auto& f) { makeTerminalFolder(f / QStringLiteral("pln-501"), 0500); },
         QStringLiteral("pln-501"), false, std::nullopt, 0500u},
        {"0750", [](const auto& f) { makeTerminalFolder(f / QStringLiteral("pln-501"), 0750); },
         QStringLiteral("pln-501"), false, looseText, 0750u},
        {"0755", [](const auto& f) { makeTerminalFolder(f / QStringLiteral("pln-501"), 0755); },
         QStringLiteral("pln-501"), false, looseText, 0755u},
        {"0701", [](const auto& f) { makeTerminalFolder(f / QStringLiteral("pln-501"), 0701); },
         QStringLiteral("pln-501"), false, looseText, 0701u},
        {"sticky", [](const auto& f) { makeTerminalFolder(f / QStringLiteral("pln-501"), 01700); },
         QStringLiteral("pln-501"), false, looseText, 01700u},
        {"another owner", [](const auto& f) { makeTerminalFolder(f / QStringLiteral("pln-501"), 0700); },
         QStringLiteral("pln-501"), true, QStringLiteral("The private terminal socket directory is owned by another user."),
         0700u},
        {"a link to a good folder",
         [](const auto& f) {
             // No mode is expected in this case, since lstat on the last part would report the
             // link's mode and not the folder's.
             makeTerminalFolder(f / QStringLiteral("real"), 0700);
             makeTerminalLink(f / QStringLiteral("real"), f / QStringLiteral("pln-501"));
         },
         QStringLiteral("pln-501"), false, linkText, std::nullopt},
        {"a link above the folder",
         [](const auto& f) {
             makeTerminalFolder(f / QStringLiteral("real"), 0700);
             makeTerminalFolder(f / QStringLiteral("real/pln-501"), 0700);
             // Here the link lies in the middle of the path, where lstat does follow it, so the
             // real folder's 0700 can still be checked.
             makeTerminalLink(f / QStringLiteral("real"), f / QStringLiteral("tmp"));
         },
         QStringLiteral("tmp/pln-501"), false, linkText, 0700u},
        {"dot-dot through a link",
         [](const auto& f) {
             makeTerminalFolder(f / QStringLiteral("a"), 0700);
             makeTerminalFolder(f / QStringLiteral("a/b"), 0700);
             makeTerminalFolder(f / QStringLiteral("a/pln-501"), 0700);
             makeTerminalFolder(f / QStringLiteral("pln-501"), 0700);
             // The file system resolves hop/.. to "a", the parent of the link's target, so the
             // path means a/pln-501; tidied as text it would mean the pln-501 beside the link.
             // Both folders exist with mode 0700, leaving the link as the reason to refuse.
             makeTerminalLink(f / QStringLiteral("a/b"), f / QStringLiteral("hop"));
         },
         QStringLiteral("hop/../pln-501"), false, linkText, std::nullopt},
        {"dot-dot without links", [](const auto& f) { makeTerminalFolder(f / QStringLiteral("pln-501"), 0700); },
         QStringLiteral("./x/../pln-501"), false, QStringLiteral("The private terminal socket"), std::nullopt},
        {"a dangling link is not replaced",
         [](const auto& f) { makeTerminalLink(f / QStringLiteral("nowhere"), f / QStringLiteral("pln-501")); },
         QStringLiteral("pln-501"), false,
         QStringLiteral("The private terminal socket directory could not be created: "), std::nullopt},
        {"a file", [](const auto& f) {
             QFile file(f / QStringLiteral("pln-501"));
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         },
         QStringLiteral("pln-501"), false, notFolderText, std::nullopt},
        {"a missing parent is not made", [](const auto&) {}, QStringLiteral("missing/pln-501"), false,
         QStringLiteral("The private terminal socket directory could not be created: "), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new scratch folder for each round, so nothing arranged for one case is seen by the
        // next.
        TerminalCustodyFolder scratch;
        c.arrange(scratch);
        const QString directory = scratch / c.directory;
        const std::uint32_t me = ::getuid();
        const auto prepared = TerminalSocketCustody::prepareDirectory(
            directory, [&] { return c.anotherOwner ? me + 1 : me; });
        if (c.refusal) {
            ASSERT_FALSE(prepared.has_value());
            EXPECT_EQ(prepared.error().kind, Kind::socketDirectoryInsecure);
            // Only the start is compared, because the creation errors go on with a reason after
            // the colon.
            EXPECT_TRUE(prepared.error().text.startsWith(*c.refusal)) << prepared.error().text.toStdString();
        } else {
            EXPECT_TRUE(prepared.has_value()) << prepared.error().text.toStdString();
        }
        if (c.modeAfter) {
            EXPECT_EQ(terminalModeOf(QDir::cleanPath(directory)), *c.modeAfter);
        }
    }
}

TEST(TerminalSocketCustodyTest, ALinkIsRefusedWithoutTouchingItsTarget)
{
    TerminalCustodyFolder scratch;
    // The target's 0755 would be refused on its own account, so getting the symlink text shows
    // that the link is reported ahead of the mode.
    makeTerminalFolder(scratch / QStringLiteral("real"), 0755);
    makeTerminalLink(scratch / QStringLiteral("real"), scratch / QStringLiteral("pln-501"));
    const auto prepared = TerminalSocketCustody::prepareDirectory(scratch / QStringLiteral("pln-501"));
    ASSERT_FALSE(prepared.has_value());
    EXPECT_EQ(prepared.error().text, QStringLiteral("The private terminal socket path contains a symlink."));
    EXPECT_EQ(terminalModeOf(scratch / QStringLiteral("real")), 0755u);
    EXPECT_EQ(QDir(scratch / QStringLiteral("real")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

TEST(TerminalSocketCustodyTest, PreparingTwiceKeepsTheFolder)
{
    TerminalCustodyFolder scratch;
    const QString directory = scratch / QStringLiteral("pln-7");
    ASSERT_TRUE(TerminalSocketCustody::prepareDirectory(directory).has_value());
    // Takes the place of a session's socket: a second preparation that emptied or remade the
    // folder would lose it.
    QFile marker(directory + QStringLiteral("/c-0.sock"));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    ASSERT_TRUE(TerminalSocketCustody::prepareDirectory(directory).has_value());
    EXPECT_TRUE(QFile::exists(marker.fileName()));
}

// A name another user took first in the temporary folder stops no terminal: the sessions' folder
// goes to its stand-in in the owner's .cache, and stays there once the name is free again.
TEST(TerminalSocketCustodyTest, ANameAnotherUserTookFirstIsStoodInFor)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "only root can hand a folder to another user";
    TerminalCustodyFolder scratch;
    const QString usual = scratch / QStringLiteral("pln-0");
    const QString home = scratch / QStringLiteral("home");
    makeTerminalFolder(home, 0755);
    const QString standIn = home + QStringLiteral("/.cache/pln");

    // Asking for the folder also creates it when the name is free, which the mode check on the
    // next line relies on.
    EXPECT_EQ(TerminalSocketLayout::directoryFor(usual, 0, home), usual) << "a free name is the owner's";
    EXPECT_EQ(terminalModeOf(usual), 0700u);
    EXPECT_FALSE(QFile::exists(standIn));

    ASSERT_TRUE(QDir(usual).removeRecursively());
    // The mode is the accepted 0700, so the foreign owner set next is the only thing wrong with
    // this folder.
    makeTerminalFolder(usual, 0700);
    ASSERT_EQ(::chown(QFile::encodeName(usual).constData(), 54335, 54335), 0);
    const QString chosen = TerminalSocketLayout::directoryFor(usual, 0, home);
    EXPECT_EQ(chosen, standIn);
    EXPECT_TRUE(TerminalSocketCustody::prepareDirectory(chosen).has_value()) << "the stand-in passes the checks";
    EXPECT_EQ(terminalModeOf(standIn), 0700u);
    ASSERT_TRUE(QDir(usual).removeRecursively());
    EXPECT_EQ(TerminalSocketLayout::directoryFor(usual, 0, home), standIn) << "the sessions stay where they are";
    EXPECT_FALSE(QFile::exists(usual));
}

} // namespace
} // namespace pelorin
