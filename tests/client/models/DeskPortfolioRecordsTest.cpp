/*
 * Checks how JSON replies about portfolio control become typed records, how commands are written
 * back as JSON, and how a reading is reduced to an identity that can be compared and hashed.
 * Replies go through decodeJson, which yields a record or an error, so the tests look at the
 * outcome before they read from it. Two texts at the top feed most tests: a whole control reply,
 * and receipt members that receiptWith completes. The identity tests decode the same control reply
 * inside a read record, so a change to its numbers affects several tests.
 */
#include "client/models/DeskPortfolioRecords.h"

#include "EncodedKeys.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <unordered_set>

namespace pelorin {
namespace {

// The capabilities differ (true and false) and so do the two revisions (4 and 2), which lets the
// identity tests tell whether the priority or the weight member was used. The reply has to decode
// in spite of the member extra, which matches no field checked here.
const char* const controlReply = R"({"control": {"projectId": "p1", "enabled": true, "status": "active",
    "weight": 3, "weightRevision": 4, "taskId": "t1", "priority": "P1", "priorityRevision": 2,
    "taskStatus": "ready", "extra": 1}, "capabilities": {"priority": true, "weight": false}})";

// Members only, without braces or a value member, so this is not valid JSON by itself. The
// upper-case letters in eventId matter to the test of identifiers.
const char* const receiptMembers = R"("digest": "ab12", "operation": "priority", "projectId": "p1",
    "eventId": "0F4C1D2E-3A5B-4C6D-8E7F-9A0B1C2D3E4F", "revision": 5)";

// The argument is pasted in as raw JSON, so a text value must bring its own quotes: 3 gives a
// number, while "3" in quotes gives text.
QByteArray receiptWith(const char* value)
{
    return QByteArray("{") + receiptMembers + ", \"value\": " + value + "}";
}

TEST(DeskPortfolioRecordsTest, ControlReplyReadsEveryMember)
{
    const auto envelope = decodeJson<DeskPortfolioControlEnvelope>(QByteArray(controlReply));
    ASSERT_TRUE(envelope) << envelope.error().message().toStdString();
    const DeskPortfolioControl& control = envelope->control;
    EXPECT_EQ(control.projectId, "p1");
    EXPECT_TRUE(control.enabled);
    EXPECT_EQ(control.status, "active");
    EXPECT_EQ(control.weight, 3);
    EXPECT_EQ(control.weightRevision, 4);
    EXPECT_EQ(control.taskId, "t1");
    EXPECT_EQ(control.priority, "P1");
    EXPECT_EQ(control.priorityRevision, 2);
    EXPECT_EQ(control.taskStatus, "ready");
    EXPECT_EQ(envelope->capabilities, (DeskPortfolioCapabilities{true, false}));
}

TEST(DeskPortfolioRecordsTest, ControlReplyDecodingTable)
{
    struct Case {
        const char* name;
        const char* json;
        bool decodes;
    };
    // Each refused row departs from a decodable reply in one place, so a failure points at one
    // rule. Whole numbers are judged by value and not by spelling: 2.0 decodes as a weight and 2.5
    // does not. Null is accepted for the four task members but refused for status.
    const Case cases[] = {
        {"no capabilities",
         R"({"control": {"projectId": "p", "enabled": true, "status": "s", "weight": 3, "weightRevision": 0}})", false},
        {"fractional weight",
         R"({"control": {"projectId": "p", "enabled": true, "status": "s", "weight": 2.5, "weightRevision": 0},
            "capabilities": {"priority": true, "weight": true}})", false},
        {"whole weight written with a point",
         R"({"control": {"projectId": "p", "enabled": true, "status": "s", "weight": 2.0, "weightRevision": 0},
            "capabilities": {"priority": true, "weight": true}})", true},
        {"null task members",
         R"({"control": {"projectId": "p", "enabled": true, "status": "s", "weight": 3, "weightRevision": 0,
            "priority": null, "priorityRevision": null, "taskStatus": null, "taskId": null},
            "capabilities": {"priority": true, "weight": true}})", true},
        {"capability as text",
         R"({"control": {"projectId": "p", "enabled": true, "status": "s", "weight": 3, "weightRevision": 0},
            "capabilities": {"priority": "yes", "weight": true}})", false},
        {"null status",
         R"({"control": {"projectId": "p", "enabled": true, "status": null, "weight": 3, "weightRevision": 0},
            "capabilities": {"priority": true, "weight": true}})", false},
        {"revision as text",
         R"({"control": {"projectId": "p", "enabled": true, "status": "s", "weight": 3, "weightRevision": 0,
            "priorityRevision": "1"}, "capabilities": {"priority": true, "weight": true}})", false},
        {"control not an object", R"({"control": [], "capabilities": {"priority": true, "weight": true}})", false},
    };
    for (const Case& c : cases) {
        const auto envelope = decodeJson<DeskPortfolioControlEnvelope>(QByteArray(c.json));
        EXPECT_EQ(bool(envelope), c.decodes) << c.name;
        // Decoding alone would not show what a null turns into, so this row also checks that it
        // leaves an empty optional. The name is wrapped in std::string because comparing two char
        // pointers would compare addresses.
        if (envelope && std::string(c.name) == "null task members") {
            EXPECT_FALSE(envelope->control.priority);
            EXPECT_FALSE(envelope->control.priorityRevision);
            EXPECT_FALSE(envelope->control.taskStatus);
            EXPECT_FALSE(envelope->control.taskId);
        }
    }
}

// The JSON type picks the kind of value, not its content: 3 becomes a weight, while the same digit
// in quotes becomes a priority.
TEST(DeskPortfolioRecordsTest, ReceiptValueIsTextOrWholeNumber)
{
    struct Case {
        const char* value;
        std::optional<DeskPortfolioReceiptValue> expected;
    };
    const Case cases[] = {
        {R"("P1")", DeskPortfolioReceiptValue::priority("P1")},
        {"3", DeskPortfolioReceiptValue::weight(3)},
        {"3.0", DeskPortfolioReceiptValue::weight(3)},
        {R"("3")", DeskPortfolioReceiptValue::priority("3")},
        {"true", std::nullopt},
        {"3.5", std::nullopt},
        {"null", std::nullopt},
        {"[]", std::nullopt},
        {"{}", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto receipt = decodeJson<DeskPortfolioReceipt>(receiptWith(c.value));
        // Once both sides agree, a decoded receipt implies that expected holds a value, so the
        // dereference below is valid.
        ASSERT_EQ(bool(receipt), bool(c.expected)) << c.value;
        if (receipt) {
            EXPECT_EQ(receipt->value, *c.expected) << c.value;
        }
    }
    const auto failed = decodeJson<DeskPortfolioReceipt>(receiptWith("true"));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().path, "value");
}

TEST(DeskPortfolioRecordsTest, ReceiptReadsIdentifiersInEitherCase)
{
    const auto receipt = decodeJson<DeskPortfolioReceipt>(receiptWith("2"));
    ASSERT_TRUE(receipt);
    // eventId arrives in upper case and is compared with a QUuid parsed from lower case. QUuid
    // holds the 128-bit value, so letter case is gone after parsing.
    EXPECT_EQ(receipt->eventId, QUuid::fromString(QStringLiteral("0f4c1d2e-3a5b-4c6d-8e7f-9a0b1c2d3e4f")));
    EXPECT_FALSE(receipt->taskId);

    // The members are otherwise the ones a receipt needs, so only the braces can cause the
    // refusal. QUuid::fromString itself accepts braces, so the decoder has to be stricter than
    // Qt's parser.
    const QByteArray braced = QByteArray(R"({"digest": "d", "operation": "weight", "projectId": "p",
        "eventId": "{0f4c1d2e-3a5b-4c6d-8e7f-9a0b1c2d3e4f}", "revision": 1, "value": 2})");
    EXPECT_FALSE(decodeJson<DeskPortfolioReceipt>(braced));
}

TEST(DeskPortfolioRecordsTest, EnvelopesOfExecuteAndReceipt)
{
    const QByteArray receipt = receiptWith("\"P1\"");
    const QByteArray operation = "\"operationId\": \"0f4c1d2e-3a5b-4c6d-8e7f-9a0b1c2d3e4f\"";
    struct Case {
        const char* name;
        QByteArray json;
        bool execute;  // else receipt
        bool decodes;
    };
    // An execute result needs its receipt and replayed flag, whereas a receipt result can do with
    // operationId and present. With present false, digest and receipt may be missing or null.
    const Case cases[] = {
        {"execute", "{\"result\": {" + operation + ", \"digest\": \"d\", \"receipt\": " + receipt +
                        ", \"replayed\": false}}", true, true},
        {"execute without replayed", "{\"result\": {" + operation + ", \"digest\": \"d\", \"receipt\": " + receipt + "}}",
         true, false},
        {"execute without receipt", "{\"result\": {" + operation + ", \"digest\": \"d\", \"replayed\": true}}", true,
         false},
        {"execute with an operation that is no UUID",
         "{\"result\": {\"operationId\": \"op-1\", \"digest\": \"d\", \"receipt\": " + receipt +
             ", \"replayed\": false}}", true, false},
        {"receipt absent", "{\"result\": {" + operation + ", \"present\": false}}", false, true},
        {"receipt absent with nulls", "{\"result\": {" + operation + ", \"present\": false, \"digest\": null, "
                                      "\"receipt\": null}}", false, true},
        {"receipt present", "{\"result\": {" + operation + ", \"present\": true, \"digest\": \"d\", \"receipt\": " +
                                receipt + "}}", false, true},
        {"receipt without present", "{\"result\": {" + operation + "}}", false, false},
        {"no result", "{}", false, false},
    };
    for (const Case& c : cases) {
        const bool decodes = c.execute ? bool(decodeJson<DeskPortfolioExecuteEnvelope>(c.json))
                                       : bool(decodeJson<DeskPortfolioReceiptEnvelope>(c.json));
        EXPECT_EQ(decodes, c.decodes) << c.name;
    }
    // Index 6 is the row "receipt present"; a row inserted before it would shift the index and
    // make these checks read another reply.
    const auto present = decodeJson<DeskPortfolioReceiptEnvelope>(cases[6].json);
    ASSERT_TRUE(present);
    EXPECT_TRUE(present->result.present);
    EXPECT_EQ(present->result.digest, "d");
    ASSERT_TRUE(present->result.receipt);
    EXPECT_EQ(present->result.receipt->value, DeskPortfolioReceiptValue::priority("P1"));
}

TEST(DeskPortfolioRecordsTest, CommandBodiesCarryExactlyTheirKeys)
{
    const QUuid id = QUuid::fromString(QStringLiteral("0F4C1D2E-3A5B-4C6D-8E7F-9A0B1C2D3E4F"));
    // The initialisers are positional. In the weight body 2 is expectedWeight, 7 is
    // expectedRevision and 4 is weight, as the checks on the written object confirm; the empty
    // optionals stand for keys that only the priority body carries.
    DeskPortfolioCommandBody weight{QStringLiteral("weight"), id, QStringLiteral("p1"), std::nullopt, std::nullopt,
                                    2, 7, std::nullopt, 4};
    DeskPortfolioCommandBody priority{QStringLiteral("priority"), id, QStringLiteral("p1"), QStringLiteral("t1"),
                                      QStringLiteral("P2"), std::nullopt, 3, QStringLiteral("P0"), std::nullopt};
    EXPECT_EQ(test::encodedKeys(weight), (QStringList{"expectedRevision", "expectedWeight", "operation", "operationId",
                                                      "projectId", "weight"}));
    EXPECT_EQ(test::encodedKeys(priority), (QStringList{"expectedPriority", "expectedRevision", "operation",
                                                        "operationId", "priority", "projectId", "taskId"}));

    const auto text = encodeJson(weight);
    ASSERT_TRUE(text);
    EXPECT_FALSE(text->contains("null"));
    const QJsonObject object = QJsonDocument::fromJson(*text).object();
    // The id was parsed from upper-case text, yet it has to be written in lower case and without
    // braces.
    EXPECT_EQ(object.value("operationId").toString(), "0f4c1d2e-3a5b-4c6d-8e7f-9a0b1c2d3e4f");
    EXPECT_EQ(object.value("operation").toString(), "weight");
    EXPECT_EQ(object.value("expectedWeight").toInteger(), 2);
    EXPECT_EQ(object.value("expectedRevision").toInteger(), 7);
    EXPECT_EQ(object.value("weight").toInteger(), 4);
    // Compact: the bytes sent to execute and receipt are the writer's, with no white space.
    EXPECT_FALSE(text->contains(' '));
    EXPECT_FALSE(text->contains('\n'));
}

// taskId records what was asked for and is independent of the envelope, which names t1 in every
// reading built here.
DeskPortfolioControlRead portfolioControlRead(QString baseURL, std::optional<QString> taskId)
{
    DeskPortfolioControlRead read;
    read.host = Host{QUuid::fromString(QStringLiteral("0f4c1d2e-3a5b-4c6d-8e7f-9a0b1c2d3e4f")), QStringLiteral("Studio"),
                     std::move(baseURL)};
    read.projectId = QStringLiteral("p1");
    read.taskId = std::move(taskId);
    read.envelope = decodeJson<DeskPortfolioControlEnvelope>(QByteArray(controlReply)).value();
    return read;
}

TEST(DeskPortfolioRecordsTest, EditorIdentityOfTaskAndProjectReadings)
{
    // White space has to go before the slash: this base URL ends in slash, space, line break, so
    // looking for a trailing slash first would find none.
    DeskPortfolioControlRead task = portfolioControlRead(QStringLiteral("https://studio.example:8443/ \n"), QStringLiteral("t9"));
    // Without these two, the identity has to fall back to an empty value and revision -1.
    task.envelope.control.priority.reset();
    task.envelope.control.priorityRevision.reset();
    const DeskPortfolioEditorIdentity taskID = task.editorID();
    EXPECT_EQ(taskID.endpoint, "https://studio.example:8443");
    EXPECT_EQ(taskID.projectID, "p1");
    EXPECT_EQ(taskID.taskID, "t9");  // what was asked, not what the envelope says
    EXPECT_EQ(taskID.revision, -1);
    EXPECT_EQ(taskID.value, "");
    EXPECT_TRUE(taskID.enabled);  // the priority capability
    EXPECT_EQ(taskID.status, "active");
    EXPECT_EQ(taskID.taskStatus, "ready");

    // With no task asked for, value, revision and enabled come from the weight side: weight 3 as
    // text, weightRevision 4 and the weight capability, which is false. A mix-up with the priority
    // side would show P1, 2 and true.
    const DeskPortfolioEditorIdentity projectID = portfolioControlRead(QStringLiteral("https://studio.example:8443"),
                                                              std::nullopt).editorID();
    EXPECT_EQ(projectID.value, "3");
    EXPECT_EQ(projectID.revision, 4);
    EXPECT_FALSE(projectID.enabled);  // the weight capability
    EXPECT_FALSE(projectID.taskID);
}

TEST(DeskPortfolioRecordsTest, EditorIdentityComparesAndHashesEveryField)
{
    const DeskPortfolioEditorIdentity base = portfolioControlRead(QStringLiteral("https://studio.example"), std::nullopt).editorID();
    EXPECT_EQ(portfolioControlRead(QStringLiteral("  https://studio.example/ "), std::nullopt).editorID(), base);
    EXPECT_EQ(qHash(portfolioControlRead(QStringLiteral("https://studio.example//"), std::nullopt).editorID()), qHash(base));

    // One change for each field, applied to its own copy of base. Setting taskID to QString()
    // counts as a change because an optional holding an empty string differs from an empty
    // optional, and the hash has to tell them apart as well.
    const std::vector<std::function<void(DeskPortfolioEditorIdentity&)>> changes{
        [](auto& i) { i.hostID = QUuid::createUuid(); },
        [](auto& i) { i.endpoint += "x"; },
        [](auto& i) { i.projectID += "x"; },
        [](auto& i) { i.taskID = QString(); },
        [](auto& i) { i.revision += 1; },
        [](auto& i) { i.value += "x"; },
        [](auto& i) { i.enabled = !i.enabled; },
        [](auto& i) { i.status += "x"; },
        [](auto& i) { i.taskStatus = std::nullopt; },
    };
    std::unordered_set<DeskPortfolioEditorIdentity> seen{base};
    for (size_t i = 0; i < changes.size(); ++i) {
        DeskPortfolioEditorIdentity changed = base;
        changes[i](changed);
        EXPECT_NE(changed, base) << i;
        EXPECT_NE(qHash(changed), qHash(base)) << i;
        seen.insert(changed);
    }
    // Nine changes and the base make ten elements, so the changed identities must also differ from
    // one another.
    EXPECT_EQ(seen.size(), changes.size() + 1);
}

} // namespace
} // namespace pelorin
