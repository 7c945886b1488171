/*
 * Checks how owner outbox documents are kept as files, one per scope, over a file system in
 * memory. Tests write through save or plant bytes straight into the file system, then load and
 * compare, so the encoder, the size cap and the decoder can be tried apart from each other. A
 * refusal is either an outbox error or a file error. The acceptance table at the end needs no
 * files: it alters a valid sample document and asks whether the result is still accepted.
 */
#include "client/store/OwnerOutboxFiles.h"

#include "base/InMemoryFileSystem.h"
#include "base/Sha256.h"
#include "tests/base/ForwardingFileSystem.h"
#include "tests/client/store/OwnerOutboxSamples.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace pelorin {

namespace {

using FileEntryState = OwnerOutboxEntry::State;

const QString folder = QStringLiteral("/state/owner-outbox");

std::string native(const QString& path)
{
    return path.toStdString();
}

// Entry 0 is saved and has no receipt, entry 1 is accepted, forwarded and has one, and the chat
// draft holds the word AlteringFileSystem looks for. Tests address the entries by these indexes,
// so their order matters.
OwnerOutboxDocument sampleDocument(const QString& scope)
{
    OwnerOutboxDocument document = OwnerOutboxDocument::empty(scope);
    document.entries = {test::ownerEntry(FileEntryState::saved), test::ownerEntry(FileEntryState::accepted, true)};
    document.entries[1].receipt->canonicalAttempted = false;
    // The fraction must survive encoding and decoding unchanged, since the tests compare whole
    // documents for equality.
    document.entries[1].receipt->updatedAt = 1700000000123.4567;
    document.compositions[QStringLiteral("chat")] = OwnerComposition{test::upperUuid(), QStringLiteral("draft")};
    return document;
}

// Delegates to a file system in memory and, while armed, alters what reads return: the read-back
// after a write then differs from what was written.
class AlteringFileSystem final : public test::ForwardingFileSystem {
public:
    using ForwardingFileSystem::ForwardingFileSystem;

    bool altering = false;

    Expected<std::size_t, int> read(int fd, void* buffer, std::size_t size) override
    {
        auto n = ForwardingFileSystem::read(fd, buffer, size);
        if (n && altering) {
            // Turning draft into Draft keeps the length and the JSON valid, so a check of size or
            // syntax alone would miss the change.
            std::string_view seen(static_cast<const char*>(buffer), *n);
            if (const auto at = seen.find("draft"); at != std::string_view::npos)
                static_cast<char*>(buffer)[at] = 'D';
        }
        return n;
    }
};

bool isStorage(const OwnerOutboxStorageFailure& failure)
{
    const auto* error = std::get_if<OwnerOutboxError>(&failure);
    return error && *error == OwnerOutboxError::storage;
}

TEST(OwnerOutboxFilesTest, ScopeFileNames)
{
    const OwnerOutboxFiles files(folder);
    const QString scope = QStringLiteral("host-1|lead");
    EXPECT_EQ(files.url(scope), folder + "/" + QString::fromStdString(Sha256::hexOf("host-1|lead")) + ".json");
    // Scopes are hashed as they stand: a change of case or one trailing blank leads to another
    // file.
    EXPECT_NE(files.url(scope), files.url(QStringLiteral("HOST-1|lead")));
    EXPECT_NE(files.url(scope), files.url(scope + " "));
    // A SHA-256 digest is 64 hex digits and .json adds 5, so the name has 69 characters whatever
    // the scope's length or characters.
    EXPECT_EQ(files.url(scope).section('/', -1).size(), 64 + 5);
}

// Loading a scope with no file succeeds with an empty version 1 document and leaves the disk
// alone; even the parent /state is not made.
TEST(OwnerOutboxFilesTest, MissingScopeCreatesNothing)
{
    InMemoryFileSystem fs;
    OwnerOutboxFiles files(folder, &fs);
    const auto document = files.load(QStringLiteral("scope"));
    ASSERT_TRUE(document);
    EXPECT_EQ(*document, OwnerOutboxDocument::empty(QStringLiteral("scope")));
    EXPECT_EQ(document->version, 1);
    EXPECT_FALSE(fs.lookUp("/state"));
}

TEST(OwnerOutboxFilesTest, SaveIsDurablePrivateAndReadsBackEqual)
{
    InMemoryFileSystem fs;
    OwnerOutboxFiles files(folder, &fs);
    const OwnerOutboxDocument document = sampleDocument(QStringLiteral("scope"));
    ASSERT_FALSE(files.save(document));

    const std::string path = native(files.url(document.scope));
    // The file is for its owner alone, and so are both folders, which save had to create.
    EXPECT_EQ(fs.lookUp(path)->permissions, 0600u);
    EXPECT_EQ(fs.lookUp(native(folder))->permissions, 0700u);
    EXPECT_EQ(fs.lookUp("/state")->permissions, 0700u);
    // What survives a power cut right after the save is the new document.
    fs.crash();
    EXPECT_EQ(files.load(document.scope).value(), document);

    const std::string text = *fs.contents(path);
    // The encoding is compact JSON, and an unset optional is left out instead of being written as
    // null.
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.find("null"), std::string::npos);
    // The saved entry has neither receipt nor forwarded key.
    const QJsonObject saved = QJsonDocument::fromJson(QByteArray::fromStdString(text))
                                  .object()
                                  .value("entries")
                                  .toArray()
                                  .first()
                                  .toObject();
    // QJsonObject gives its keys sorted, so the list is alphabetical and not the order of writing.
    EXPECT_EQ(saved.keys(), (QStringList{"createdAt", "request", "state"}));
}

TEST(OwnerOutboxFilesTest, ReadCapAtSixteenMebibytes)
{
    InMemoryFileSystem fs;
    OwnerOutboxFiles files(folder, &fs);
    fs.putFolder(native(folder));
    // A document padded with trailing blanks to exactly the cap reads; one byte more is refused.
    const QString scope = QStringLiteral("scope");
    std::string json = OwnerOutboxFiles::encoded(sampleDocument(scope)).value().toStdString();
    json.resize(OwnerOutboxFiles::maximumSize, ' ');
    fs.putFile(native(files.url(scope)), json);
    EXPECT_TRUE(files.load(scope));

    json.push_back(' ');
    fs.putFile(native(files.url(scope)), json);
    // With the log cleared, what it holds below comes from the next load, and the lack of a read
    // shows that the size alone led to the refusal.
    fs.clearCalls();
    const auto refused = files.load(scope);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(isStorage(refused.error()));
    for (const auto& call : fs.calls())
        EXPECT_NE(call.op, "read");
    EXPECT_EQ(fs.contents(native(files.url(scope)))->size(), json.size());
}

TEST(OwnerOutboxFilesTest, WriteCapAtSixteenMebibytesKeepsTheOldFile)
{
    InMemoryFileSystem fs;
    OwnerOutboxFiles files(folder, &fs);
    // The scope is written once inside the document, so its length sets the encoded size exactly.
    const qsizetype base = OwnerOutboxFiles::encoded(OwnerOutboxDocument::empty(QString())).value().size();
    // With an empty scope the document takes base bytes; each added s is one byte in UTF-8, so
    // maximumSize - base of them land on the cap exactly.
    const QString atCap(qsizetype(OwnerOutboxFiles::maximumSize) - base, QChar('s'));
    ASSERT_EQ(OwnerOutboxFiles::encoded(OwnerOutboxDocument::empty(atCap)).value().size(),
              qsizetype(OwnerOutboxFiles::maximumSize));
    EXPECT_FALSE(files.save(OwnerOutboxDocument::empty(atCap)));

    const QString scope = QStringLiteral("scope");
    const OwnerOutboxDocument old = sampleDocument(scope);
    ASSERT_FALSE(files.save(old));
    OwnerOutboxDocument tooLarge = old;
    tooLarge.entries[0].request.text = QString(qsizetype(OwnerOutboxFiles::maximumSize), QChar('t'));
    const auto refused = files.save(tooLarge);
    ASSERT_TRUE(refused);
    EXPECT_TRUE(isStorage(*refused));
    EXPECT_EQ(files.load(scope).value(), old);
}

TEST(OwnerOutboxFilesTest, ReadBackThatDiffersIsStorage)
{
    InMemoryFileSystem memory;
    AlteringFileSystem fs(memory);
    OwnerOutboxFiles files(folder, &fs);
    fs.altering = true;
    // The write itself succeeds; the save fails because it reads the file back and finds that it
    // differs.
    const auto refused = files.save(sampleDocument(QStringLiteral("scope")));
    ASSERT_TRUE(refused);
    EXPECT_TRUE(isStorage(*refused));
}

TEST(OwnerOutboxFilesTest, UnreadableAndUndecodableFilesFailUntouched)
{
    InMemoryFileSystem fs;
    OwnerOutboxFiles files(folder, &fs);
    const QString scope = QStringLiteral("scope");
    const std::string path = native(files.url(scope));
    // In turn: broken JSON, a document without compositions, and an entry whose state is sent. A
    // load must refuse them and leave the bytes as they were, so nothing stored is lost by trying
    // to read it.
    for (const std::string content : {"{not json", R"({"version":1,"scope":"scope","entries":[]})",
                                      R"({"version":1,"scope":"scope","entries":[{"request":{"client_request_id":"a",)"
                                      R"("text":"t"},"createdAt":1,"state":"sent"}],"compositions":{}})"}) {
        fs.putFile(path, content);
        const auto failed = files.load(scope);
        EXPECT_FALSE(failed) << content;
        EXPECT_EQ(*fs.contents(path), content);
    }
    // A link is never followed, even to a readable document.
    fs.putFile("/elsewhere", OwnerOutboxFiles::encoded(OwnerOutboxDocument::empty(scope)).value().toStdString());
    fs.remove(AT_FDCWD, path);
    fs.putSymlink(path, "/elsewhere");
    EXPECT_FALSE(files.load(scope));
}

TEST(OwnerOutboxFilesTest, FolderFailureIsTheFileSystems)
{
    InMemoryFileSystem fs;
    OwnerOutboxFiles files(folder, &fs);
    // When the folder can't be created, the system's error number must reach the caller inside a
    // FileError and not be flattened into the outbox's storage error.
    fs.failCall("mkdir", EACCES);
    const auto failed = files.save(sampleDocument(QStringLiteral("scope")));
    ASSERT_TRUE(failed);
    ASSERT_TRUE(std::holds_alternative<FileError>(*failed));
    EXPECT_EQ(std::get<FileError>(*failed).systemError, EACCES);
}

// acceptance gives a reason for refusal or nothing, so a document is accepted when the optional is
// empty. Every case starts from a fresh sample, which keeps one change from affecting the next.
TEST(OwnerOutboxDocumentTest, AcceptanceTable)
{
    // The accented letter is one code point here. The table also offers it as e plus a combining
    // accent, which is canonically equal and accepted, while a capital C makes another scope.
    const QString scope = QStringLiteral("caf\u00e9");
    struct Case {
        const char* name;
        std::function<void(OwnerOutboxDocument&)> change;
        bool accepted;
    };
    // Each entry gets an identifier of its own, so the 100 and 101 cases differ in count and not
    // by duplicates.
    const auto entries = [](std::size_t count) {
        std::vector<OwnerOutboxEntry> out;
        for (std::size_t i = 0; i < count; ++i)
            out.push_back(test::ownerEntry(FileEntryState::unconfirmed));
        return out;
    };
    const std::vector<Case> cases{
        {"sample", [](auto&) {}, true},
        {"version 2", [](auto& d) { d.version = 2; }, false},
        {"other scope", [](auto& d) { d.scope = QStringLiteral("Caf\u00e9"); }, false},
        {"canonically equal scope", [](auto& d) { d.scope = QStringLiteral("cafe\u0301"); }, true},
        {"100 entries", [&](auto& d) { d.entries = entries(100); }, true},
        {"101 entries", [&](auto& d) { d.entries = entries(101); }, false},
        {"same client request id, all else different",
         [](auto& d) {
             d.entries[1].request.clientRequestId = d.entries[0].request.clientRequestId;
             d.entries[1].request.text = QStringLiteral("other");
         },
         false},
        {"accepted without receipt", [](auto& d) { d.entries[1].receipt.reset(); }, false},
        {"saved with receipt",
         [](auto& d) { d.entries[0].receipt = test::receiptFor(d.entries[0].request); }, false},
        {"receipt of another request",
         [](auto& d) { d.entries[1].receipt->clientRequestId = test::upperUuid(); }, false},
        {"invalid request", [](auto& d) { d.entries[0].request.text = QStringLiteral(" "); }, false},
        {"non-finite createdAt",
         [](auto& d) { d.entries[0].createdAt = std::numeric_limits<double>::infinity(); }, false},
        {"command and chat drafts",
         [](auto& d) { d.compositions["command"] = OwnerComposition{test::upperUuid(), ""}; }, true},
        {"draft under another key",
         [](auto& d) { d.compositions["notes"] = OwnerComposition{test::upperUuid(), ""}; }, false},
        {"draft id not a UUID", [](auto& d) { d.compositions["chat"].id = QStringLiteral("draft-1"); }, false},
        {"draft of 32769 bytes",
         [](auto& d) { d.compositions["chat"].text = QString(32769, QChar('x')); }, false},
    };
    for (const Case& c : cases) {
        OwnerOutboxDocument document = sampleDocument(scope);
        c.change(document);
        EXPECT_EQ(!document.acceptance(scope).has_value(), c.accepted) << c.name;
    }
}

} // namespace

} // namespace pelorin
