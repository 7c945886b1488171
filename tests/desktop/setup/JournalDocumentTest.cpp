// The envelope the local-service journals share: what loads, what is refused, and what a save
// writes or keeps back.

#include "desktop/setup/JournalDocument.h"
#include "tests/desktop/setup/MemoryJournalStorage.h"
#include "tests/platform/support/AwaitTask.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using test::awaitTask;
using test::memoryStorage;
using test::MemoryRecord;

// A record as small as the envelope allows: a whole number, which is also its key.
std::optional<int> numberFrom(const QJsonValue& value)
{
    // Text such as "two" yields no record, and the decoder then refuses the whole document rather
    // than skipping the entry.
    if (!value.isDouble())
        return std::nullopt;
    return value.toInt();
}

int keyOf(int number) { return number; }

// Schema 1, at most 3 records and at most 64 bytes; the cases below are sized around these
// numbers.
constexpr JournalDocument document{1, 3, 64};

// Binds the record reader and the key function, leaving the one-argument form that
// JournalDocument::load takes.
Expected<std::vector<int>, JournalError> decodeNumbers(const QByteArray& bytes)
{
    return document.decode(bytes, &numberFrom, &keyOf);
}

TEST(JournalDocumentTest, EncodedRecordsReadBackInOrder)
{
    const QByteArray bytes = document.encode(QJsonArray{3, 1, 2});
    // Qt keeps object keys sorted, so "records" comes before "schema", while the list keeps the
    // order it was given.
    EXPECT_EQ(bytes, QByteArray(R"({"records":[3,1,2],"schema":1})"));
    const auto numbers = decodeNumbers(bytes);
    ASSERT_TRUE(numbers);
    EXPECT_EQ(*numbers, (std::vector<int>{3, 1, 2}));
}

TEST(JournalDocumentTest, ABrokenDocumentIsUnavailable)
{
    // The sizes keep the limits apart. Four records make only 32 bytes, so the count alone refuses
    // them; the padded document has one record but 79 bytes. The repeated key sits among three
    // records, within the count.
    const std::vector<std::pair<const char*, QByteArray>> broken{
        {"not JSON", "{"},
        {"not an object", "[1]"},
        {"no schema", R"({"records":[]})"},
        {"another schema", R"({"schema":2,"records":[]})"},
        {"the schema as text", R"({"schema":"1","records":[]})"},
        {"records not a list", R"({"schema":1,"records":{}})"},
        {"a record that does not read", R"({"schema":1,"records":[1,"two"]})"},
        {"one key twice", R"({"schema":1,"records":[1,2,1]})"},
        {"more records than the limit", R"({"schema":1,"records":[1,2,3,4]})"},
        {"more bytes than the limit", R"({"schema":1,"records":[1],"padding":")" + QByteArray(40, 'x') + "\"}"},
    };
    for (const auto& [why, bytes] : broken) {
        const auto numbers = decodeNumbers(bytes);
        ASSERT_FALSE(numbers) << why;
        EXPECT_EQ(std::get<LocalJournalFailure>(numbers.error()), LocalJournalFailure::unavailable) << why;
    }
    // At the limits exactly, it still loads.
    const auto full = decodeNumbers(R"({"schema":1,"records":[1,2,3]})");
    ASSERT_TRUE(full);
    // Three records meet the count limit; the text is 30 bytes long.
    EXPECT_EQ(full->size(), 3u);
}

TEST(JournalDocumentTest, NoRecordLoadsAsNone)
{
    const auto record = std::make_shared<MemoryRecord>();
    const auto numbers = awaitTask(JournalDocument::load(memoryStorage(record), &decodeNumbers));
    ASSERT_TRUE(numbers);
    EXPECT_TRUE(numbers->empty());

    // The storage made below shares this record, so bytes placed here are what the second load
    // reads.
    record->bytes = document.encode(QJsonArray{7});
    const auto saved = awaitTask(JournalDocument::load(memoryStorage(record), &decodeNumbers));
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, std::vector<int>{7});
}

TEST(JournalDocumentTest, ASaveOverTheByteLimitWritesNothing)
{
    const auto record = std::make_shared<MemoryRecord>();
    const QByteArray fits = document.encode(QJsonArray{1, 2, 3});
    // The limit is the argument given to save, and a document of exactly that size is accepted.
    ASSERT_TRUE(awaitTask(JournalDocument::save(memoryStorage(record), fits, fits.size())));
    EXPECT_EQ(record->bytes, fits);

    const QByteArray over = document.encode(QJsonArray{1, 2, 3, 4});
    // The text is 32 bytes and the limit 31, one byte short. encode() itself accepted the fourth
    // record; the refusal comes from save.
    const auto refused = awaitTask(JournalDocument::save(memoryStorage(record), over, over.size() - 1));
    ASSERT_FALSE(refused);
    EXPECT_EQ(std::get<LocalJournalFailure>(refused.error()), LocalJournalFailure::historyFull);
    // Still the one write from the first save: the refusal comes before storage is touched, so the
    // earlier history stays whole.
    EXPECT_EQ(record->writes, 1);
    EXPECT_EQ(record->bytes, fits);
}

} // namespace
} // namespace pelorin
