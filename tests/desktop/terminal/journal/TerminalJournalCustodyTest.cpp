/*
 * Checks which storage paths, folders and journal files a TerminalJournal accepts, using real
 * folders, links and permission bits under a scratch folder. A table of layouts drives one
 * parameterized test: a row builds its layout and returns the storage path, then the load's result
 * is flattened to text and compared with the row's expectation. The layout has to be complete
 * before the folder listing is taken, because that listing is compared again after the load. The
 * remaining tests cover what a load alone cannot show: refusals by save and archive, and how
 * canonicalFolder treats links above and at the last folder.
 */
#include "JournalTestSupport.h"

#include <unistd.h>

namespace pelorin {
namespace {

using namespace journaltest;
using Kind = TerminalJournalFailure::Kind;

// The tests compare these texts whole, so a reworded message in the journal has to be changed here
// too.
constexpr const char* symlinkText = "The terminal storage path contains a symlink or non-directory component.";
constexpr const char* looseFolderText = "The terminal storage directory is readable or writable by other users.";
constexpr const char* looseFileText = "The terminal journal file is readable or writable by other users.";
constexpr const char* notRegularText = "The terminal journal path is not a regular file or is a symlink.";

// What a load gives, in one comparable text: "absent", "loaded" or the failure's kind and text.
std::string custodyOutcome(const Expected<TerminalJournalOutcome, TerminalJournalError>& result)
{
    if (result)
        return result->isAbsent() ? "absent" : "loaded";
    // std::get throws when the error holds the other alternative, so an error that is not a
    // TerminalJournalFailure fails the test instead of getting a text of its own.
    const auto& failure = std::get<TerminalJournalFailure>(result.error());
    // Insecure is the fallback: a kind added to the enum later would be labelled insecure here
    // until it gets its own branch.
    const char* kind = failure.kind == Kind::corrupt ? "corrupt" : failure.kind == Kind::unavailable ? "unavailable"
                                                                                                       : "insecure";
    return std::string(kind) + ": " + failure.text.toStdString();
}

// One row of the table. The name also becomes part of the test's name, so two rows may not differ
// in punctuation alone.
struct CustodyCase {
    const char* name;
    // Lays out the scratch folder and gives the storage path to hand the journal.
    std::function<std::string(const Scratch&, const std::string& good)> setUp;
    // Written in the form custodyOutcome gives: "absent", "loaded", or the kind, a colon and the
    // text.
    std::string expected;
    std::uint32_t userOffset = 0;  // added to the real user id: another owner
};

// Must use the same prefix as custodyOutcome, or the refusal rows would fail on the label instead
// of the behaviour.
std::string insecureText(const char* text)
{
    return std::string("insecure: ") + text;
}

// The layouts are stored as functions and run inside the test, once a scratch folder exists. Rows
// that pass no mode rely on the helpers' defaults being private; the rows about permissions name
// their mode.
const CustodyCase custodyCases[] = {
    {"private folder without a file", [](const Scratch& s, const std::string&) {
         makeFolder(s / "Terminal");
         return s / "Terminal";
     }, "absent"},
    {"no folder at all", [](const Scratch& s, const std::string&) { return s / "missing/Terminal"; }, "absent"},
    {"a private folder with a good file", [](const Scratch& s, const std::string& good) {
         makeFolder(s / "Terminal");
         putFile(s / "Terminal/workspace.json", good);
         return s / "Terminal";
     }, "loaded"},
    {"a read-only file", [](const Scratch& s, const std::string& good) {
         makeFolder(s / "Terminal");
         // 0400 gives group and others nothing, so the file passes although it is not the 0600 a
         // save produces.
         putFile(s / "Terminal/workspace.json", good, 0400);
         return s / "Terminal";
     }, "loaded"},
    {"a shared parent of a private folder", [](const Scratch& s, const std::string& good) {
         // The parent is 0755 and still accepted: the permission rule applies to the storage
         // folder itself, not to the folders above it.
         makeFolder(s / "share", 0755);
         makeFolder(s / "share/Terminal");
         putFile(s / "share/Terminal/workspace.json", good);
         return s / "share/Terminal";
     }, "loaded"},
    {"a read-only private folder", [](const Scratch& s, const std::string&) {
         makeFolder(s / "Terminal", 0500);
         return s / "Terminal";
     }, "absent"},
    {"a folder open to others", [](const Scratch& s, const std::string& good) {
         makeFolder(s / "Terminal", 0755);
         putFile(s / "Terminal/workspace.json", good);
         return s / "Terminal";
     }, insecureText(looseFolderText)},
    {"a sticky folder", [](const Scratch& s, const std::string&) {
         // 01700 gives group and others nothing either, yet it is refused with the same text,
         // while 0500 passes. The check therefore looks at more than the access bits of other
         // users.
         makeFolder(s / "Terminal", 01700);
         return s / "Terminal";
     }, insecureText(looseFolderText)},
    {"the folder is a link", [](const Scratch& s, const std::string& good) {
         makeFolder(s / "real");
         putFile(s / "real/workspace.json", good);
         // EXPECT rather than ASSERT, because ASSERT returns without a value and this lambda has
         // to return a string.
         EXPECT_EQ(::symlink((s / "real").c_str(), (s / "Terminal").c_str()), 0);
         return s / "Terminal";
     }, insecureText(symlinkText)},
    {"a link higher up", [](const Scratch& s, const std::string& good) {
         makeFolder(s / "real");
         makeFolder(s / "real/Terminal");
         putFile(s / "real/Terminal/workspace.json", good);
         // Here the last folder is real and private and the link is one step above it, so checking
         // the last component alone would let this through.
         EXPECT_EQ(::symlink((s / "real").c_str(), (s / "home").c_str()), 0);
         return s / "home/Terminal";
     }, insecureText(symlinkText)},
    {"a link that leads nowhere", [](const Scratch& s, const std::string&) {
         // The target is never made. A check that followed the link would find nothing and answer
         // "absent", as for a missing folder.
         EXPECT_EQ(::symlink((s / "gone").c_str(), (s / "Terminal").c_str()), 0);
         return s / "Terminal";
     }, insecureText(symlinkText)},
    {"a file where the folder should be", [](const Scratch& s, const std::string&) {
         putFile(s / "Terminal", "x");
         return s / "Terminal";
     }, insecureText(symlinkText)},
    {"a path with a parent step", [](const Scratch& s, const std::string&) {
         makeFolder(s / "a");
         makeFolder(s / "Terminal");
         // The system would resolve this to the private folder made above, so the refusal comes
         // from the spelling of the path, not from what it leads to.
         return s / "a/../Terminal";
     }, insecureText("The terminal storage path is not an absolute standardized path.")},
    {"a path with a current-folder step", [](const Scratch& s, const std::string&) {
         makeFolder(s / "Terminal");
         return s / "./Terminal";
     }, insecureText("The terminal storage path is not an absolute standardized path.")},
    {"a relative path", [](const Scratch&, const std::string&) { return std::string("Terminal"); },
     insecureText("The terminal storage path is not an absolute standardized path.")},
    {"the root", [](const Scratch&, const std::string&) { return std::string("/"); },
     insecureText("The terminal storage path cannot be the filesystem root.")},
    {"a file open to others", [](const Scratch& s, const std::string& good) {
         makeFolder(s / "Terminal");
         putFile(s / "Terminal/workspace.json", good, 0644);
         return s / "Terminal";
     }, insecureText(looseFileText)},
    {"an executable file", [](const Scratch& s, const std::string& good) {
         makeFolder(s / "Terminal");
         // 0700 keeps others out, but the owner's execute bit is enough for a refusal, with the
         // same text as for 0644.
         putFile(s / "Terminal/workspace.json", good, 0700);
         return s / "Terminal";
     }, insecureText(looseFileText)},
    {"the file is a link to a good file", [](const Scratch& s, const std::string& good) {
         makeFolder(s / "Terminal");
         putFile(s / "Terminal/real.json", good);
         // The target is relative to the link's own folder, so it reaches the good file beside it.
         // That file would load under the right name; the link is what gets refused.
         EXPECT_EQ(::symlink("real.json", (s / "Terminal/workspace.json").c_str()), 0);
         return s / "Terminal";
     }, insecureText(notRegularText)},
    {"the file is a folder", [](const Scratch& s, const std::string&) {
         makeFolder(s / "Terminal");
         makeFolder(s / "Terminal/workspace.json");
         return s / "Terminal";
     }, insecureText(notRegularText)},
    {"another owner", [](const Scratch& s, const std::string& good) {
         // The same layout as the accepted one. The offset of 1 makes the journal believe it runs
         // as, say, user 1001 while user 1000 owns the files, so no change of ownership is needed.
         // The text names the directory, which is judged before the file.
         makeFolder(s / "Terminal");
         putFile(s / "Terminal/workspace.json", good);
         return s / "Terminal";
     }, insecureText("The terminal storage directory is owned by another user."), 1},
};

class TerminalJournalCustody : public ::testing::TestWithParam<CustodyCase> {};

TEST_P(TerminalJournalCustody, LoadTrustsOnlyAPrivateFolderAndFileOfTheUser)
{
    const Scratch scratch;
    const std::string storage = GetParam().setUp(scratch, encoded(sampleWorkspace()));
    // Taken after setUp, so the layout's own entries count as the starting state.
    const std::vector<std::string> before = namesIn(scratch.path());
    const std::uint32_t user = ::getuid() + GetParam().userOffset;
    TerminalJournal journal(QString::fromStdString(storage), TerminalJournal::defaultFileSystem(),
                            [user] { return user; });

    EXPECT_EQ(custodyOutcome(journal.load()), GetParam().expected);
    EXPECT_EQ(namesIn(scratch.path()), before) << "loading changes nothing on disk";
}

INSTANTIATE_TEST_SUITE_P(Layouts, TerminalJournalCustody, ::testing::ValuesIn(custodyCases),
                         [](const auto& testInfo) {
                             std::string name;
                             // Test names may hold only letters, digits and underscores: "a
                             // read-only file" becomes "a_read_only_file". The cast matters
                             // because isalnum is undefined for negative char values.
                             for (const char c : std::string(testInfo.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

TEST(TerminalJournalCustodyTest, AFolderOpenToOthersRefusesEveryOperationAndStaysAsItWas)
{
    const Scratch scratch;
    makeFolder(scratch / "Terminal", 0755);
    // An archive would rename this file and a save would replace its two bytes, so the listing and
    // the content checked at the end reveal either.
    putFile(scratch / "Terminal/workspace.json", "{}");
    TerminalJournal journal(QString::fromStdString(scratch / "Terminal"));
    const TerminalJournalError refused = failureOf(Kind::insecure, looseFolderText);

    EXPECT_EQ(journal.load().error(), refused);
    EXPECT_EQ(journal.save(sampleWorkspace()), refused);
    EXPECT_EQ(journal.archiveUnreadableJournal().error(), refused);
    EXPECT_EQ(namesIn(scratch / "Terminal"), std::vector<std::string>{"workspace.json"});
    EXPECT_EQ(contentsOf(scratch / "Terminal/workspace.json"), "{}");
}

TEST(TerminalJournalCustodyTest, ASaveThroughALinkCreatesNothing)
{
    const Scratch scratch;
    makeFolder(scratch / "real");
    ASSERT_EQ(::symlink((scratch / "real").c_str(), (scratch / "home").c_str()), 0);
    // Terminal does not exist yet. A save that followed the link would create it inside "real",
    // which is why that folder must still be empty afterwards.
    TerminalJournal journal(QString::fromStdString(scratch / "home/Terminal"));

    EXPECT_EQ(journal.save(sampleWorkspace()), failureOf(Kind::insecure, symlinkText));
    EXPECT_TRUE(namesIn(scratch / "real").empty());
}

TEST(TerminalJournalCustodyTest, TheDesksFolderResolvesLinksAboveItOnly)
{
    const Scratch scratch;
    makeFolder(scratch / "real-home");
    // With home pointing to real-home, the path below keeps its tail of folders that do not exist
    // yet, has its link replaced, and loses its trailing slash.
    ASSERT_EQ(::symlink((scratch / "real-home").c_str(), (scratch / "home").c_str()), 0);

    // Whether or not the storage folder exists yet, the path the journal gets holds no link.
    EXPECT_EQ(TerminalJournal::canonicalFolder(QString::fromStdString(scratch / "home/.local/share/desk/Terminal/")),
              QString::fromStdString(scratch / "real-home/.local/share/desk/Terminal"));
    // The save succeeds through the resolved path, whereas a save handed the linked path directly
    // is refused. It also has to create desk on the way, hence the mode check on that folder.
    TerminalJournal journal(TerminalJournal::canonicalFolder(QString::fromStdString(scratch / "home/desk/Terminal")));
    ASSERT_EQ(journal.save(sampleWorkspace()), std::nullopt);
    EXPECT_EQ(modeOf(scratch / "real-home/desk"), 0700u);
    EXPECT_EQ(modeOf(scratch / "real-home/desk/Terminal/workspace.json"), 0600u);

    // A link at `Terminal` itself is still refused.
    makeFolder(scratch / "other");
    // The folder "other" is an acceptable storage folder by itself. If canonicalFolder resolved
    // the last component too, the load would answer absent instead of refusing.
    makeFolder(scratch / "real-home/box");
    ASSERT_EQ(::symlink((scratch / "other").c_str(), (scratch / "real-home/box/Terminal").c_str()), 0);
    TerminalJournal linked(TerminalJournal::canonicalFolder(QString::fromStdString(scratch / "home/box/Terminal")));
    EXPECT_EQ(linked.load().error(), failureOf(Kind::insecure, symlinkText));
}

} // namespace
} // namespace pelorin
