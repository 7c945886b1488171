/*
 * Checks how a project's memory document decodes from JSON and which keys a memory write puts into
 * JSON. The decoding tests mostly start from one complete document, change a member or two, and
 * send it as text through the decoder. Optional members may be missing or null, while a missing
 * required member refuses the whole envelope. The write tests go the other way: they start from a
 * small write, set further members and compare the resulting keys.
 */
#include "client/models/DeskProjectMemoryRecords.h"

#include "EncodedKeys.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace pelorin {
namespace {

// evidence stays in place even though it is empty, because an entry without it is refused; taskId
// can be left out, since it is optional.
QJsonObject memoryEntry(qint64 revision)
{
    return QJsonObject{{"revision", revision}, {"requestId", "r"}, {"kind", "history"}, {"text", "t"},
                       {"source", "owner:mac-desk"}, {"evidence", QJsonArray{}}, {"at", "2026-08-16T09:00:00Z"}};
}

// Decodes as it stands, so a refusal in the edge table comes from the one change applied to it.
// The cursors repeat the revision of the last element in their lists, 4 for goals and 8 for
// entries.
QJsonObject memoryDocument()
{
    return QJsonObject{{"projectId", "p1"},
                       {"revision", 9},
                       {"digest", "dd"},
                       {"enforce", true},
                       {"original", memoryEntry(1)},
                       {"guardrails", QJsonArray{memoryEntry(2)}},
                       {"entries", QJsonArray{memoryEntry(9), memoryEntry(8)}},
                       {"goals", QJsonArray{QJsonObject{{"id", "g1"}, {"text", "Ship"}, {"status", "parked"},
                                                        {"revision", 4}}}},
                       {"goalsHasMore", false},
                       {"nextGoalBefore", 4},
                       {"hasMore", true},
                       {"nextBefore", 8}};
}

// Goes through text instead of handing the object to the decoder, so numbers and nulls are read
// from bytes, as in a received reply.
Expected<DeskProjectMemoryEnvelope, DecodeError> memoryEnvelopeOf(const QJsonObject& memory)
{
    return decodeJson<DeskProjectMemoryEnvelope>(QJsonDocument(QJsonObject{{"memory", memory}}).toJson());
}

TEST(DeskProjectMemoryRecordsTest, MemoryReadsEveryMember)
{
    const auto envelope = memoryEnvelopeOf(memoryDocument());
    ASSERT_TRUE(envelope) << envelope.error().message().toStdString();
    ASSERT_TRUE(envelope->memory);
    const DeskProjectMemory& memory = *envelope->memory;
    EXPECT_EQ(memory.projectId, "p1");
    EXPECT_EQ(memory.revision, 9);
    EXPECT_EQ(memory.digest, "dd");
    EXPECT_TRUE(memory.enforce);
    EXPECT_EQ(memory.original.revision, 1);
    ASSERT_EQ(memory.guardrails.size(), 1u);
    ASSERT_EQ(memory.entries.size(), 2u);
    EXPECT_EQ(memory.entries[0].revision, 9);
    EXPECT_EQ(memory.entries[0].at, "2026-08-16T09:00:00Z");  // carried as received
    ASSERT_EQ(memory.goals.size(), 1u);
    EXPECT_EQ(memory.goals[0].status, "parked");  // no vocabulary check
    EXPECT_EQ(memory.nextGoalBefore, 4);
    EXPECT_TRUE(memory.hasMore);
    EXPECT_EQ(memory.nextBefore, 8);
}

TEST(DeskProjectMemoryRecordsTest, EnvelopeWithoutMemory)
{
    // A missing and a null memory both mean an envelope without one, not an error. An array in
    // that place, or null as the whole text, is refused.
    for (const char* text : {"{}", R"({"memory": null})", R"({"memory": null, "other": 1})"}) {
        const auto envelope = decodeJson<DeskProjectMemoryEnvelope>(QByteArray(text));
        ASSERT_TRUE(envelope) << text;
        EXPECT_FALSE(envelope->memory) << text;
    }
    EXPECT_FALSE(decodeJson<DeskProjectMemoryEnvelope>(QByteArray(R"({"memory": []})")));
    EXPECT_FALSE(decodeJson<DeskProjectMemoryEnvelope>(QByteArray("null")));
}

TEST(DeskProjectMemoryRecordsTest, DecodingEdgesTable)
{
    struct Case {
        const char* name;
        std::function<void(QJsonObject&)> change;
        bool decodes;
    };
    // Returns an edit of the first entry only. Undefined removes the key and Null keeps it with a
    // null value, which separates the missing case from the null case in the table.
    const auto inEntry = [](const char* key, QJsonValue value) {
        return [key, value](QJsonObject& memory) {
            QJsonArray entries = memory["entries"].toArray();
            QJsonObject entry = entries[0].toObject();
            if (value.isUndefined())
                entry.remove(QLatin1StringView(key));
            else
                entry[QLatin1StringView(key)] = value;
            // toArray and toObject return copies, so the entry has to go back into the array and
            // the array back into the document, or the edit would be lost.
            entries[0] = entry;
            memory["entries"] = entries;
        };
    };
    const auto set = [](const char* key, QJsonValue value) {
        return [key, value](QJsonObject& memory) {
            if (value.isUndefined())
                memory.remove(QLatin1StringView(key));
            else
                memory[QLatin1StringView(key)] = value;
        };
    };
    // Null and missing are equal for the cursors, but neither will do for evidence. Revisions must
    // be whole numbers, so 9.5 is refused, yet a negative one is not: -3 decodes.
    const Case cases[] = {
        {"entry without evidence", inEntry("evidence", QJsonValue::Undefined), false},
        {"entry with null evidence", inEntry("evidence", QJsonValue::Null), false},
        {"entry with links", inEntry("evidence", QJsonArray{"https://a", "https://b"}), true},
        {"entry with a link that is no text", inEntry("evidence", QJsonArray{1}), false},
        {"entry with null task", inEntry("taskId", QJsonValue::Null), true},
        {"entry with a numeric task", inEntry("taskId", 3), false},
        {"entry without time", inEntry("at", QJsonValue::Undefined), false},
        {"entry with fractional revision", inEntry("revision", 9.5), false},
        {"no goal cursor", set("nextGoalBefore", QJsonValue::Undefined), true},
        {"null goal cursor", set("nextGoalBefore", QJsonValue::Null), true},
        {"no history cursor", set("nextBefore", QJsonValue::Undefined), true},
        {"null history cursor", set("nextBefore", QJsonValue::Null), true},
        {"no goalsHasMore", set("goalsHasMore", QJsonValue::Undefined), false},
        {"no hasMore", set("hasMore", QJsonValue::Undefined), false},
        {"no digest", set("digest", QJsonValue::Undefined), false},
        {"no original", set("original", QJsonValue::Undefined), false},
        {"null guardrails", set("guardrails", QJsonValue::Null), false},
        {"negative revision", set("revision", -3), true},
        {"goal without revision", set("goals", QJsonArray{QJsonObject{{"id", "g"}, {"text", "t"}, {"status", "s"}}}),
         false},
    };
    for (const Case& c : cases) {
        QJsonObject memory = memoryDocument();
        c.change(memory);
        const auto envelope = memoryEnvelopeOf(memory);
        EXPECT_EQ(bool(envelope), c.decodes) << c.name;
    }

    // The table tells only whether decoding succeeds; these readings also show that null and
    // missing members arrive as empty optionals. One cursor is set to null and the other removed,
    // so both ways are covered.
    QJsonObject withoutTask = memoryDocument();
    inEntry("taskId", QJsonValue::Null)(withoutTask);
    EXPECT_FALSE(memoryEnvelopeOf(withoutTask)->memory->entries[0].taskId);
    QJsonObject noCursors = memoryDocument();
    noCursors["nextBefore"] = QJsonValue::Null;
    noCursors.remove("nextGoalBefore");
    const auto read = memoryEnvelopeOf(noCursors);
    EXPECT_FALSE(read->memory->nextBefore);
    EXPECT_FALSE(read->memory->nextGoalBefore);
}

// Holds the five members that are written even when nothing else is set. The expected revision 0
// is a real value and must appear as a key.
DeskProjectMemoryWrite memoryWriteBase()
{
    DeskProjectMemoryWrite write;
    write.requestId = QStringLiteral("0f4c1d2e-3a5b-4c6d-8e7f-9a0b1c2d3e4f");
    write.expectedRevision = 0;
    write.kind = QStringLiteral("goal_status");
    write.text = QStringLiteral("Done");
    write.source = QStringLiteral("owner:mac-desk");
    return write;
}

TEST(DeskProjectMemoryRecordsTest, WritesCarryOnlyTheirKeys)
{
    DeskProjectMemoryWrite status = memoryWriteBase();
    status.goalId = QStringLiteral("g1");
    status.status = QStringLiteral("complete");
    EXPECT_EQ(test::encodedKeys(status),
              (QStringList{"expectedRevision", "goalId", "kind", "requestId", "source", "status", "text"}));

    DeskProjectMemoryWrite addition = memoryWriteBase();
    addition.kind = QStringLiteral("history");
    addition.taskId = QStringLiteral("t1");
    addition.commitSha = QStringLiteral("abc123");
    addition.evidence = std::vector<QString>{QStringLiteral("https://a"), QStringLiteral("https://b")};
    EXPECT_EQ(test::encodedKeys(addition), (QStringList{"commitSha", "evidence", "expectedRevision", "kind",
                                                         "requestId", "source", "taskId", "text"}));
    // The key list can't show the shape of evidence, so the array is read back to check its links
    // and their order.
    const QJsonObject written = QJsonDocument::fromJson(encodeJson(addition).value()).object();
    EXPECT_EQ(written.value("evidence").toArray(), (QJsonArray{"https://a", "https://b"}));

    DeskProjectMemoryWrite brief = memoryWriteBase();
    brief.kind = QStringLiteral("original");
    // An unset enforce leaves no key, whereas false must be written. Treating false as nothing to
    // say would lose the difference.
    brief.enforce = false;
    const QByteArray text = encodeJson(brief).value();
    const QJsonObject object = QJsonDocument::fromJson(text).object();
    ASSERT_TRUE(object.contains("enforce"));
    // QJsonValue compares type as well as value, so a null or 0 here would fail.
    EXPECT_EQ(object.value("enforce"), QJsonValue(false));
    EXPECT_FALSE(text.contains("null"));

    EXPECT_EQ(test::encodedKeys(memoryWriteBase()), (QStringList{"expectedRevision", "kind", "requestId", "source", "text"}));
}

} // namespace
} // namespace pelorin
