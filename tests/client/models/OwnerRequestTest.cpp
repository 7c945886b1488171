/*
 * Pins down how owner requests and their receipts are checked and how they travel as JSON. The two
 * table tests share one pattern: build a valid value, apply one mutation, call `validate()`, and
 * compare the outcome with the expected verdict. `validate()` returns an optional error, so an
 * empty result means acceptance. A receipt is judged against a request, which is why
 * `goodReceipt()` has to agree with `fullRequest()` in id, project, text and number of
 * attachments. The remaining tests cover encoding and decoding, where requests use snake_case keys
 * and receipts camelCase ones, and the exact error sentences.
 */
#include "client/models/OwnerRequest.h"

#include "client/models/JsonTextSink.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>

namespace pelorin {

namespace {

// Kept in upper case so that `toLower()` in the limits table really changes it. The table expects
// both spellings to be accepted.
const QString requestId = QStringLiteral("6F1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");

// The smallest valid request: an empty attachment list and no project. Mutations in the limits
// table start from here, so this value must itself stay valid, or the failing cases would prove
// nothing.
OwnerSubmitRequest plainRequest()
{
    return OwnerSubmitRequest{requestId, QStringLiteral("Ship the release notes"), {}, std::nullopt};
}

// `times` counts repetitions, not bytes. The euro sign is one QString unit but three bytes in
// UTF-8, so 10,922 repetitions give a string of size 10,922 that takes 32,766 bytes once encoded.
QString repeated(const char* piece, int times)
{
    return QString::fromUtf8(piece).repeated(times);
}

// Unparsable text gives an empty object instead of an error, so broken output shows up as a
// mismatch in the comparison that follows. `QJsonObject::keys()` returns sorted names, which is
// why the key lists expected below are in alphabetical order and not in the order of the fields.
QJsonObject objectOf(const QByteArray& json)
{
    return QJsonDocument::fromJson(json).object();
}

TEST(OwnerSubmitRequestTest, LimitsTable)
{
    // `change` edits a fresh plain request in place, and `valid` says whether `validate()` should
    // then accept it. `name` appears in the failure message, since the rows share the same
    // assertions.
    struct Case {
        const char* name;
        std::function<void(OwnerSubmitRequest&)> change;
        bool valid;
    };
    // The ids are numbered (`upload-0`, `upload-1` and so on) because equal ids are refused on
    // their own account. With 21 distinct ids, the count is what gets the request refused.
    const auto ids = [](int count) {
        std::vector<QString> out;
        for (int i = 0; i < count; ++i)
            out.push_back(QStringLiteral("upload-%1").arg(i));
        return out;
    };
    // Limits are tested in pairs, the last accepted size next to the first refused one: 512 and
    // 513 bytes for an attachment id, 160 and 161 for a project, 20 and 21 attachments. Sizes are
    // in UTF-8 bytes. A set but empty project is refused, although leaving the project unset is
    // fine.
    const std::vector<Case> cases{
        {"plain", [](auto&) {}, true},
        // 10,922 three-byte characters and two bytes: exactly 32,768 bytes.
        {"32768 bytes", [](auto& r) { r.text = repeated("\u20ac", 10922) + "ab"; }, true},
        {"32769 bytes of 3-byte characters", [](auto& r) { r.text = repeated("\u20ac", 10923); }, false},
        {"blank without attachment", [](auto& r) { r.text = QStringLiteral("  \n\t \u2028"); }, false},
        {"blank with attachment",
         [](auto& r) {
             // Blank text is refused on its own but allowed once something is attached, so both
             // fields have to be changed together here.
             r.text = QStringLiteral("  \n ");
             r.attachmentUploadIds = {QStringLiteral("up-1")};
         },
         true},
        {"text kept untrimmed", [](auto& r) { r.text = QStringLiteral("  hi  "); }, true},
        {"20 attachments", [&](auto& r) { r.attachmentUploadIds = ids(20); }, true},
        {"21 attachments", [&](auto& r) { r.attachmentUploadIds = ids(21); }, false},
        {"empty attachment id", [](auto& r) { r.attachmentUploadIds = {QString()}; }, false},
        {"512-byte attachment id", [](auto& r) { r.attachmentUploadIds = {repeated("a", 512)}; }, true},
        {"513-byte attachment id", [](auto& r) { r.attachmentUploadIds = {repeated("a", 513)}; }, false},
        {"equal attachment ids", [](auto& r) { r.attachmentUploadIds = {"x", "x"}; }, false},
        {"canonically equal attachment ids",
         [](auto& r) { r.attachmentUploadIds = {QStringLiteral("\u00e9"), QStringLiteral("e\u0301")}; }, false},
        {"lower-case id", [](auto& r) { r.clientRequestId = r.clientRequestId.toLower(); }, true},
        {"id not a UUID", [](auto& r) { r.clientRequestId = QStringLiteral("request-1"); }, false},
        {"id in braces", [](auto& r) { r.clientRequestId = "{" + r.clientRequestId + "}"; }, false},
        {"id empty", [](auto& r) { r.clientRequestId.clear(); }, false},
        {"160-byte project", [](auto& r) { r.projectId = repeated("p", 160); }, true},
        {"161-byte project", [](auto& r) { r.projectId = repeated("p", 161); }, false},
        {"empty project", [](auto& r) { r.projectId = QString(); }, false},
        {"project with leading space", [](auto& r) { r.projectId = QStringLiteral(" pelorin"); }, false},
        {"project with trailing line break", [](auto& r) { r.projectId = QStringLiteral("pelorin\n"); }, false},
        {"project with inner space", [](auto& r) { r.projectId = QStringLiteral("pelorin desk"); }, true},
    };
    for (const Case& c : cases) {
        // Built anew on each pass, so a mutation cannot leak into the next row.
        OwnerSubmitRequest request = plainRequest();
        c.change(request);
        const auto refusal = request.validate();
        EXPECT_EQ(!refusal.has_value(), c.valid) << c.name;
        // An accepted request has no error to read, and dereferencing an empty optional is
        // undefined, hence the guard. Whatever the broken limit, the refusal carries the same
        // error value.
        if (refusal) {
            EXPECT_EQ(*refusal, OwnerOutboxError::invalidPayload) << c.name;
        }
    }
}

// Optional parts that are unset must be missing from the JSON altogether, not written as null or
// as an empty array.
TEST(OwnerSubmitRequestTest, OmittedKeysAndSnakeCase)
{
    const QJsonObject plain = objectOf(encodeJson(plainRequest()).value());
    EXPECT_EQ(plain.keys(), (QStringList{"client_request_id", "text"}));

    OwnerSubmitRequest full = plainRequest();
    full.attachmentUploadIds = {"u1"};
    full.projectId = QStringLiteral("pelorin");
    const QJsonObject written = objectOf(encodeJson(full).value());
    EXPECT_EQ(written.keys(), (QStringList{"attachment_upload_ids", "client_request_id", "project_id", "text"}));
    EXPECT_EQ(decodeJson<OwnerSubmitRequest>(encodeJson(full).value()).value(), full);

    // The field-table writer leaves the same keys out as the codec.
    EXPECT_EQ(objectOf(writeJsonText(plainRequest()).value()), plain);
    EXPECT_EQ(objectOf(writeJsonText(full).value()), written);

    // Decoding checks keys and types but not the limits: the id `x` is no UUID and still decodes,
    // while `validate()` would refuse it. An absent attachment list becomes an empty one.
    const auto bare = decodeJson<OwnerSubmitRequest>(QByteArray(R"({"client_request_id":"x","text":"t"})")).value();
    EXPECT_TRUE(bare.attachmentUploadIds.empty());
    EXPECT_FALSE(bare.projectId);
    // An explicit null for an optional key reads like an absent key.
    const auto nulls = decodeJson<OwnerSubmitRequest>(
        QByteArray(R"({"client_request_id":"x","text":"t","attachment_upload_ids":null,"project_id":null})"));
    ASSERT_TRUE(nulls);
    EXPECT_FALSE(nulls->projectId);
    // The request id is required, and a number in its place is refused instead of being turned
    // into text.
    EXPECT_FALSE(decodeJson<OwnerSubmitRequest>(QByteArray(R"({"text":"t"})")));
    EXPECT_FALSE(decodeJson<OwnerSubmitRequest>(QByteArray(R"({"client_request_id":1,"text":"t"})")));
}

// A request with a project and two attachments, and the receipt a gateway would give for it.
OwnerSubmitRequest fullRequest()
{
    return OwnerSubmitRequest{requestId, QStringLiteral("Fix the build"), {"up-1", "up-2"}, QStringLiteral("desk")};
}

// Mirrors `fullRequest()`: same client request id, project and text, and two attachment paths for
// its two upload ids. Changing one of the two functions without the other breaks the accepted rows
// of the mutation table. The receipt's own upload ids, task fields, reason and recovery stay
// unset, so rows can add them one at a time.
OwnerRequestReceipt goodReceipt()
{
    OwnerRequestReceipt r;
    r.id = QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
    r.clientRequestId = requestId;
    r.origin = QStringLiteral("capture");
    r.tracking = QStringLiteral("pending-classification");
    r.projectId = QStringLiteral("desk");
    r.updatedAt = 1700000000000.0;
    r.message.seq = 7;
    r.message.role = QStringLiteral("owner");
    r.message.text = QStringLiteral("Fix the build");
    r.message.attachmentPaths = std::vector<QString>{"/a/1", "/a/2"};
    r.message.createdAt = 1700000000000.0;
    return r;
}

// The rows show which fields go with which tracking value. A linked receipt needs a task id, a
// task title and a project, and no reason. A pending one may have neither task fields nor a
// reason. A failed one needs a non-empty reason and may have a task title.
TEST(OwnerRequestReceiptTest, OneMutationPerRule)
{
    struct Case {
        const char* name;
        std::function<void(OwnerRequestReceipt&)> change;
        bool valid;
    };
    // Turns the good receipt into a valid linked one. The project that a linked receipt also needs
    // is already set by `goodReceipt()`. Rows call this first and then spoil one field.
    const auto linked = [](OwnerRequestReceipt& r) {
        r.tracking = QStringLiteral("canonical-task-linked");
        r.taskId = QStringLiteral("T-1");
        r.taskTitle = QStringLiteral("Fix the build");
    };
    // The valid failed receipt. The reason is set together with the tracking value because failed
    // without a reason is refused.
    const auto failedWith = [](OwnerRequestReceipt& r) {
        r.tracking = QStringLiteral("failed");
        r.reason = QStringLiteral("main_turn_rejected");
    };
    // Zero is treated differently from one time to another: `updatedAt` and `createdAt` must not
    // be 0, while `deliveredToLeadAt` may be. Upload ids are optional in a receipt, but if echoed
    // they must keep the order of the request. The text is compared without trimming, so one
    // trailing space is enough for a refusal.
    const std::vector<Case> cases{
        {"good", [](auto&) {}, true},
        {"upper-case id", [](auto& r) { r.id = r.id.toUpper(); }, true},
        {"id not a UUID", [](auto& r) { r.id = QStringLiteral("req-1"); }, false},
        {"another client request id",
         [](auto& r) { r.clientRequestId = QStringLiteral("11111111-2222-4333-8444-555555555555"); }, false},
        {"origin not capture", [](auto& r) { r.origin = QStringLiteral("import"); }, false},
        {"unknown tracking", [](auto& r) { r.tracking = QStringLiteral("queued"); }, false},
        {"project dropped", [](auto& r) { r.projectId.reset(); }, false},
        {"another project", [](auto& r) { r.projectId = QStringLiteral("other"); }, false},
        {"linked", linked, true},
        {"linked without task id", [&](auto& r) { linked(r); r.taskId.reset(); }, false},
        {"linked without task title", [&](auto& r) { linked(r); r.taskTitle.reset(); }, false},
        {"linked without project", [&](auto& r) { linked(r); r.projectId.reset(); }, false},
        {"linked with reason", [&](auto& r) { linked(r); r.reason = QStringLiteral("x"); }, false},
        {"linked with 161-byte title", [&](auto& r) { linked(r); r.taskTitle = repeated("t", 161); }, false},
        {"pending with task id", [](auto& r) { r.taskId = QStringLiteral("T-1"); }, false},
        {"pending with task title", [](auto& r) { r.taskTitle = QStringLiteral("x"); }, false},
        {"pending with reason", [](auto& r) { r.reason = QStringLiteral("x"); }, false},
        {"unclassified with reason",
         [](auto& r) {
             // Unclassified is like pending here: a reason makes the receipt invalid.
             r.tracking = QStringLiteral("unclassified");
             r.reason = QStringLiteral("x");
         },
         false},
        {"failed with reason", failedWith, true},
        {"failed with task title", [&](auto& r) { failedWith(r); r.taskTitle = QStringLiteral("t"); }, true},
        {"failed without reason", [&](auto& r) { failedWith(r); r.reason.reset(); }, false},
        {"failed with empty reason", [&](auto& r) { failedWith(r); r.reason = QString(); }, false},
        {"failed with 161-byte reason", [&](auto& r) { failedWith(r); r.reason = repeated("r", 161); }, false},
        {"uncertain without reason", [](auto& r) { r.tracking = QStringLiteral("uncertain"); }, false},
        {"updatedAt 0", [](auto& r) { r.updatedAt = 0.0; }, false},
        {"updatedAt absent", [](auto& r) { r.updatedAt.reset(); }, true},
        {"role not owner", [](auto& r) { r.message.role = QStringLiteral("lead"); }, false},
        {"seq 0", [](auto& r) { r.message.seq = 0; }, false},
        {"attachments reordered", [](auto& r) { r.attachmentUploadIds = std::vector<QString>{"up-2", "up-1"}; },
         false},
        {"attachments echoed", [](auto& r) { r.attachmentUploadIds = std::vector<QString>{"up-1", "up-2"}; }, true},
        {"text trimmed", [](auto& r) { r.message.text = QStringLiteral("Fix the build "); }, false},
        {"cards carried", [](auto& r) { r.message.cards = std::vector<QString>{"card"}; }, false},
        {"cards empty", [](auto& r) { r.message.cards = std::vector<QString>{}; }, true},
        {"createdAt 0", [](auto& r) { r.message.createdAt = 0; }, false},
        {"deliveredToLeadAt 0", [](auto& r) { r.message.deliveredToLeadAt = 0.0; }, true},
        {"readByOwnerAt negative", [](auto& r) { r.message.readByOwnerAt = -1.0; }, false},
        {"one path for two attachments", [](auto& r) { r.message.attachmentPaths = std::vector<QString>{"/a"}; },
         false},
        {"empty path", [](auto& r) { r.message.attachmentPaths = std::vector<QString>{"/a", ""}; }, false},
        {"4097-byte path",
         [](auto& r) { r.message.attachmentPaths = std::vector<QString>{"/a", repeated("p", 4097)}; }, false},
        {"recovery not checked", [](auto& r) { r.recovery = OwnerRequestReceipt::Recovery{"anything"}; }, true},
    };
    for (const Case& c : cases) {
        // The receipt is the side that varies; the request it is checked against is the same valid
        // one for all rows. A refusal therefore has to be `wrongReceipt`, not `invalidPayload`.
        OwnerRequestReceipt receipt = goodReceipt();
        c.change(receipt);
        const auto refusal = receipt.validate(fullRequest());
        EXPECT_EQ(!refusal.has_value(), c.valid) << c.name;
        if (refusal) {
            EXPECT_EQ(*refusal, OwnerOutboxError::wrongReceipt) << c.name;
        }
    }
}

// `EXPECT_FALSE` on the result of `validate()` means that the receipt was accepted.
TEST(OwnerRequestReceiptTest, ProjectMayBeAddedAndTextComparesCanonically)
{
    OwnerSubmitRequest request = fullRequest();
    // With no project in the request, the receipt may name one, here `desk`. The opposite
    // direction, dropping or replacing a requested project, is refused in the table above.
    request.projectId.reset();
    EXPECT_FALSE(goodReceipt().validate(request));

    // The request holds é as one code point and the receipt holds e followed by U+0301. They
    // differ as strings but are canonically equal, so the texts must count as the same.
    request.text = QStringLiteral("Caf\u00e9");
    OwnerRequestReceipt receipt = goodReceipt();
    receipt.message.text = QStringLiteral("Cafe\u0301");
    EXPECT_FALSE(receipt.validate(request));
}

// Both sides carry the same malformed id, so they do match each other. The error must come from
// the request's own check, and `invalidPayload` tells that apart from a receipt that does not fit.
TEST(OwnerRequestReceiptTest, InvalidRequestIsInvalidPayload)
{
    OwnerSubmitRequest request = fullRequest();
    request.clientRequestId = QStringLiteral("nope");
    OwnerRequestReceipt receipt = goodReceipt();
    receipt.clientRequestId = QStringLiteral("nope");
    EXPECT_EQ(receipt.validate(request), OwnerOutboxError::invalidPayload);
}

TEST(OwnerRequestReceiptTest, CodingLeavesAbsentKeysOut)
{
    OwnerRequestReceipt receipt = goodReceipt();
    // These two optionals are set by `goodReceipt()`, so they have to be cleared before their keys
    // can be expected to be missing.
    receipt.updatedAt.reset();
    receipt.message.attachmentPaths.reset();
    const QJsonObject written = objectOf(encodeJson(receipt).value());
    EXPECT_EQ(written.keys(), (QStringList{"clientRequestId", "id", "message", "origin", "projectId", "tracking"}));
    EXPECT_EQ(written.value("message").toObject().keys(), (QStringList{"createdAt", "role", "seq", "text"}));
    EXPECT_EQ(decodeJson<OwnerRequestReceipt>(encodeJson(receipt).value()).value(), receipt);

    receipt.recovery = OwnerRequestReceipt::Recovery{"owner_setting"};
    const QByteArray withRecovery = encodeJson(receipt).value();
    // Compares raw bytes, so it also relies on the encoder writing compact JSON without spaces.
    EXPECT_TRUE(withRecovery.contains(R"("recovery":{"requires":"owner_setting"})"));
    EXPECT_EQ(decodeJson<OwnerRequestReceipt>(withRecovery).value(), receipt);

    // The response wraps the receipt under `request`. The encoded bytes from above are reused, so
    // the nested receipt must decode to the same value; a different wrapper key is an error.
    const auto response = decodeJson<OwnerRequestResponse>(QByteArray(R"({"request":)") + withRecovery + "}");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->request, receipt);
    EXPECT_FALSE(decodeJson<OwnerRequestResponse>(QByteArray(R"({"receipt":{}})")));
}

// A queue row needs fewer keys than a full receipt: this one decodes without a client request id,
// a role or a creation time. The unknown key `extra` is ignored.
TEST(OwnerRequestQueuePageTest, DecodesAndRefusesMissingRequiredKeys)
{
    const auto page = decodeJson<OwnerRequestQueuePage>(QByteArray(
        R"({"requests":[{"id":"a","origin":"capture","tracking":"failed","reason":"x","extra":1,)"
        R"("message":{"seq":3,"text":"hi"}}],"nextCursor":3,"hasMore":false})"));
    ASSERT_TRUE(page) << page.error().message().toStdString();
    // Has to stop the test on failure, because the lines below index the first row.
    ASSERT_EQ(page->requests.size(), 1u);
    EXPECT_EQ(page->requests[0].reason, QStringLiteral("x"));
    EXPECT_EQ(page->requests[0].message.seq, 3);
    EXPECT_EQ(page->nextCursor, 3);
    // `nextCursor` is required even when the page is empty.
    EXPECT_FALSE(decodeJson<OwnerRequestQueuePage>(QByteArray(R"({"requests":[],"hasMore":false})")));
}

// The sentences are compared character by character, including the typographic apostrophe U+2019,
// so a change of wording has to be made here too.
TEST(OwnerOutboxErrorTest, Sentences)
{
    EXPECT_EQ(ownerOutboxErrorDescription(OwnerOutboxError::wrongReceipt),
              QStringLiteral("The computer\u2019s answer did not match this request, so delivery isn\u2019t confirmed."));
    EXPECT_EQ(ownerOutboxErrorDescription(OwnerOutboxError::full),
              QStringLiteral("The outbox has 100 requests awaiting confirmation. Retry an existing request before "
                             "adding more."));
}

} // namespace

} // namespace pelorin
