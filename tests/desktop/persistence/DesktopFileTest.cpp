/*
 * Saves and loads whole documents through a typed file, then through the runtime adapters built on
 * it, and checks both the values and what is left on disk. What stands at the path decides a load:
 * nothing gives the caller's default, while content that cannot be used gives an error with a
 * code. Saves make or tighten the private folder, and a refused save leaves the disk as it was.
 * The runtime adapter adds one rule, that a document it failed to load is moved aside before its
 * first write.
 */
#include "desktop/persistence/DesktopFile.h"
#include "desktop/persistence/DesktopMemoryRuntime.h"
#include "desktop/persistence/DesktopRuntimePersistence.h"

#include "PersistenceTestSupport.h"
#include "tests/base/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace pelorin {
namespace {

using Code = FileError::Code;
namespace fs = std::filesystem;

QString q(const std::string& path)
{
    return QString::fromStdString(path);
}

// The folder lies two levels below the scratch folder and is not made beforehand, so tests can see
// what a load or save creates. file() returns a new object on each call, so a load after a save
// reads from disk.
class DesktopFileTest : public ::testing::Test {
protected:
    std::string folder() const { return scratch / "share/VantraDesktop"; }
    std::string document() const { return folder() + "/runtime.json"; }
    DesktopFile<RuntimeSavedState> file() const { return DesktopFile<RuntimeSavedState>(q(document())); }

    test::ScratchFolder scratch;
};

TEST_F(DesktopFileTest, ASavedStateLoadsEqual)
{
    const RuntimeSavedState state = test::sampleSavedState();
    ASSERT_EQ(file().save(state), std::nullopt);
    EXPECT_EQ(file().load(RuntimeSavedState{}).value(), state);
}

TEST_F(DesktopFileTest, NothingThereLoadsTheDefaultAndMakesNothing)
{
    RuntimeSavedState fallback;
    // The default differs from an empty state, so the test can tell that the caller's value came
    // back.
    fallback.drafts.insert(QStringLiteral("k"), QStringLiteral("default"));
    EXPECT_EQ(file().load(fallback).value(), fallback);
    EXPECT_FALSE(fs::exists(folder()));
}

TEST_F(DesktopFileTest, WhatIsAtThePathDecidesTheLoad)
{
    // Each case arranges the path in a scratch folder of its own, so no file or link is left over
    // for the next one.
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> arrange;
        std::optional<Code> refused;  // none: the default
    };
    // A link is refused even when its target would load, but a link to nothing counts as no
    // document. Links and folders are refused as corrupt before any decoding, whereas bad content,
    // a missing required key or a null in its place is undecodable.
    const Case cases[] = {
        {"a link to a valid document",
         [](const std::string& p) {
             test::writeFile(p + ".real", R"({"replay":{},"operations":[],"drafts":{},"readItems":{}})");
             fs::create_symlink(p + ".real", p);
         },
         Code::fileReadCorruptFile},
        {"a link that leads nowhere", [](const std::string& p) { fs::create_symlink(p + ".missing", p); }, std::nullopt},
        {"a folder", [](const std::string& p) { fs::create_directory(p); }, Code::fileReadCorruptFile},
        {"an empty file", [](const std::string& p) { test::writeFile(p, ""); }, Code::undecodable},
        {"not JSON", [](const std::string& p) { test::writeFile(p, "{\"replay\":"); }, Code::undecodable},
        {"a document without readItems",
         [](const std::string& p) { test::writeFile(p, R"({"replay":{},"operations":[],"drafts":{}})"); },
         Code::undecodable},
        {"a document without operations",
         [](const std::string& p) { test::writeFile(p, R"({"replay":{},"drafts":{},"readItems":{}})"); },
         Code::undecodable},
        {"a null drafts",
         [](const std::string& p) {
             test::writeFile(p, R"({"replay":{},"operations":[],"drafts":null,"readItems":{}})");
         },
         Code::undecodable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::ScratchFolder root;
        const std::string path = root / "runtime.json";
        c.arrange(path);
        const auto loaded = DesktopFile<RuntimeSavedState>(q(path)).load(RuntimeSavedState{});
        if (!c.refused) {
            ASSERT_TRUE(loaded) << loaded.error().description();
            EXPECT_EQ(*loaded, RuntimeSavedState{});
            continue;
        }
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().code, *c.refused);
        // The error also tells which action failed, so a refused read is not reported as a failed
        // write.
        EXPECT_EQ(loaded.error().action, FileError::Action::reading);
    }
}

TEST_F(DesktopFileTest, ADocumentWithoutSelectionHasNone)
{
    fs::create_directories(folder());
    // The key "later" is unknown and must not stop the load. The draft "a" is present but empty,
    // and the fallback "missing" below would show if it had been dropped.
    test::writeFile(document(), R"({"replay":{},"operations":[],"drafts":{"a":""},"readItems":{},"later":1})");
    const auto loaded = file().load(RuntimeSavedState{});
    ASSERT_TRUE(loaded) << loaded.error().description();
    EXPECT_EQ(loaded->selection, std::nullopt);
    EXPECT_EQ(loaded->drafts.value(QStringLiteral("a"), QStringLiteral("missing")), QString());
}

TEST_F(DesktopFileTest, TheEmptyStateIsWrittenWithEveryRequiredKeyAndNoSelection)
{
    ASSERT_EQ(file().save(RuntimeSavedState{}), std::nullopt);
    // The comparison is byte for byte: compact JSON with its keys in alphabetical order, empty
    // containers written out because a load requires them, and no key for the absent selection.
    EXPECT_EQ(test::readFile(document()), R"({"drafts":{},"operations":[],"readItems":{},"replay":{}})");
}

TEST_F(DesktopFileTest, SavingMakesThePrivateFolderAndAPrivateDocument)
{
    ASSERT_EQ(file().save(RuntimeSavedState{}), std::nullopt);
    // The folder above is made by the same save and must be as private as the document's own.
    EXPECT_EQ(test::modeOf(scratch / "share"), 0700u);
    EXPECT_EQ(test::modeOf(folder()), 0700u);
    EXPECT_EQ(test::modeOf(document()), 0600u);
}

TEST_F(DesktopFileTest, SavingTightensAnOpenFolderAndAnOpenDocument)
{
    fs::create_directories(folder());
    ::chmod(folder().c_str(), 0755);
    // The document starts readable by everyone, so 0600 afterwards shows that a save does not
    // carry the old mode over.
    test::writeFile(document(), "{}", 0644);
    ASSERT_EQ(file().save(RuntimeSavedState{}), std::nullopt);
    EXPECT_EQ(test::modeOf(folder()), 0700u);
    EXPECT_EQ(test::modeOf(document()), 0600u);
}

TEST_F(DesktopFileTest, AFolderThatIsALinkIsRefusedAndNothingIsWritten)
{
    fs::create_directories(scratch / "elsewhere");
    fs::create_directories(scratch / "share");
    // Following the link would put the document in a folder someone else chose, so the save is
    // refused and the target stays empty.
    fs::create_directory_symlink(scratch / "elsewhere", folder());
    const auto refused = file().save(test::sampleSavedState());
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code, Code::fileWriteNoPermission);
    EXPECT_TRUE(fs::is_empty(scratch / "elsewhere"));
}

TEST_F(DesktopFileTest, AFileWhereTheFolderShouldBeIsPassedOn)
{
    fs::create_directories(scratch / "share");
    test::writeFile(folder(), "not a folder");
    const auto refused = file().save(RuntimeSavedState{});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code, Code::system);
    // Making the folder fails with EEXIST because a plain file has its name. That number reaches
    // the caller unchanged under the general system code, and the file is not removed to make
    // room.
    EXPECT_EQ(refused->systemError, EEXIST);
    EXPECT_EQ(test::readFile(folder()), "not a folder");
}

// A JSON string of `size` bytes in all: the quotes and size - 2 letters.
QString stringEncodingTo(qint64 size)
{
    return QString(size - 2, QLatin1Char('x'));
}

TEST_F(DesktopFileTest, SixteenMebibytesIsTheLargestDocumentWrittenOrRead)
{
    const DesktopFile<QString> text(q(document()));
    constexpr qint64 limit = 16 * 1024 * 1024;
    // This ties the number in the test to the class's own limit, so changing one without the other
    // stops the build.
    static_assert(DesktopDocument::maximumSize == limit);

    // The limit is inclusive: 16,777,214 letters and two quotes make exactly 16,777,216 bytes, and
    // the load gives the letters back without the quotes.
    ASSERT_EQ(text.save(stringEncodingTo(limit)), std::nullopt);
    EXPECT_EQ(fs::file_size(document()), std::uintmax_t(limit));
    EXPECT_EQ(text.load(QString()).value().size(), limit - 2);

    const auto refused = text.save(stringEncodingTo(limit + 1));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code, Code::fileWriteOutOfSpace);
    EXPECT_EQ(fs::file_size(document()), std::uintmax_t(limit));  // the old document stays

    // The test writes this file itself because save would refuse it: limit - 1 letters and two
    // quotes are limit + 1 bytes, one too many to read.
    test::writeFile(document(), '"' + std::string(limit - 1, 'x') + '"');
    const auto tooLarge = text.load(QString());
    ASSERT_FALSE(tooLarge);
    EXPECT_EQ(tooLarge.error().code, Code::fileReadCorruptFile);
}

TEST_F(DesktopFileTest, AValueThatCannotBeEncodedWritesNothing)
{
    RuntimeSavedState state = test::sampleSavedState(1);
    // JSON has no way to write infinity, so this one field makes the whole state impossible to
    // encode. Encoding has to fail before the document is touched.
    state.operations[0].request.expiresAt = std::numeric_limits<double>::infinity();
    const auto refused = file().save(state);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code, Code::unencodable);
    EXPECT_FALSE(fs::exists(document()));
}

// ---- the runtime adapters -----------------------------------------------------------------------

TEST_F(DesktopFileTest, TheRuntimeDocumentOfAFreshFolderIsTheEmptyState)
{
    const auto persistence = DesktopRuntimePersistence::inFolder(q(folder()));
    // inFolder() supplies the file name, so the adapter and file() in the fixture work on the same
    // document.
    EXPECT_EQ(persistence->file().path(), q(document()));
    EXPECT_EQ(persistence->load().value(), RuntimeSavedState{});
    EXPECT_FALSE(fs::exists(folder()));

    const RuntimeSavedState state = test::sampleSavedState();
    ASSERT_EQ(persistence->save(state), std::nullopt);
    EXPECT_EQ(DesktopRuntimePersistence::inFolder(q(folder()))->load().value(), state);
}

TEST_F(DesktopFileTest, AnUnreadableRuntimeDocumentIsSetAsideBeforeTheFirstWrite)
{
    fs::create_directories(folder());
    // The outer brace is never closed, so the text cannot be parsed, yet it still names an
    // operation. Overwriting it would lose the only trace of that operation.
    const std::string unreadable = R"({"replay":{},"operations":[{"hostID":"unconfirmed"}],"drafts":{})";
    test::writeFile(document(), unreadable);

    DesktopRuntimePersistence persistence(q(document()));
    // The failed load and the save must go through the same object, because it is the failure seen
    // here that makes the first save move the old document aside.
    ASSERT_FALSE(persistence.load());
    // Loading alone changes nothing on disk.
    EXPECT_EQ(test::readFile(document()), unreadable);
    EXPECT_EQ(persistence.setAsidePath(), std::nullopt);

    const RuntimeSavedState state = test::sampleSavedState(1);
    ASSERT_EQ(persistence.save(state), std::nullopt);
    EXPECT_EQ(persistence.setAsidePath(), q(document() + ".unreadable"));
    EXPECT_EQ(test::readFile(document() + ".unreadable"), unreadable);
    // The new document took the freed name, so the same object can load again after its earlier
    // failure.
    EXPECT_EQ(persistence.load().value(), state);

    // Set aside once: later writes replace the new document as usual.
    ASSERT_EQ(persistence.save(RuntimeSavedState{}), std::nullopt);
    EXPECT_EQ(test::readFile(document() + ".unreadable"), unreadable);
    EXPECT_FALSE(fs::exists(document() + ".unreadable-2"));
}

TEST_F(DesktopFileTest, AnEarlierSetAsideDocumentIsNeverReplaced)
{
    fs::create_directories(folder());
    // The name the old document would be moved to is already taken by an earlier one.
    test::writeFile(document() + ".unreadable", "first");
    test::writeFile(document(), "second");
    DesktopRuntimePersistence persistence(q(document()));
    ASSERT_FALSE(persistence.load());
    ASSERT_EQ(persistence.save(RuntimeSavedState{}), std::nullopt);
    // The next free name gets a number, starting at 2, so both unreadable documents are kept with
    // their own content.
    EXPECT_EQ(persistence.setAsidePath(), q(document() + ".unreadable-2"));
    EXPECT_EQ(test::readFile(document() + ".unreadable"), "first");
    EXPECT_EQ(test::readFile(document() + ".unreadable-2"), "second");
}

TEST(DesktopMemoryRuntimeTest, KeepsWhatWasSavedAndTouchesNoDisk)
{
    const test::ScratchFolder scratch;
    // The entries of the scratch folder are counted before and after, so a file or folder left
    // there by the store would show.
    const auto before = std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator());
    DesktopMemoryRuntime memory;
    EXPECT_EQ(memory.load().value(), RuntimeSavedState{});
    const RuntimeSavedState state = test::sampleSavedState();
    ASSERT_EQ(memory.save(state), std::nullopt);
    EXPECT_EQ(memory.load().value(), state);
    // A new object starts empty, so what was saved belongs to the one instance and is not shared.
    EXPECT_EQ(DesktopMemoryRuntime().load().value(), RuntimeSavedState{});
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator()), before);
}

} // namespace
} // namespace pelorin
