#include "InstallationWorld.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace installation_records {

using test::Init;

Init::SavedFile sampleSaved()
{
    Init::SavedFile saved;
    saved.identity = {2049, 18446744073709551615ull, 501, 33152};
    saved.size = 64;
    saved.modifiedSeconds = 1766000000;
    saved.modifiedNanos = 5;
    saved.changedSeconds = -1;
    saved.changedNanos = 999999999;
    saved.sha256 = std::string(64, 'a');
    return saved;
}

Init::Receipt sampleReceipt()
{
    Init::Receipt receipt;
    receipt.operationID = *Uuid::parse("6F9619FF-8B86-4011-B42D-00C04FC964FF");
    receipt.intentDigest = std::string(64, 'b');
    receipt.layout.intentDigest = receipt.intentDigest;
    receipt.layout.root = {1, 2, 501, 16832};
    receipt.layout.runtime = {1, 3, 501, 16832};
    receipt.layout.tls = {1, 4, 501, 16832};
    receipt.token = sampleSaved();
    receipt.host = sampleSaved();
    return receipt;
}

const std::string savedText = R"({"changedNanos":999999999,"changedSeconds":-1,"identity":{"device":2049,"inode":18446744073709551615,"mode":33152,"owner":501},"modifiedNanos":5,"modifiedSeconds":1766000000,"schema":1,"sha256":")"
    + std::string(64, 'a') + R"(","size":64})";

const std::string receiptText = R"({"host":)" + savedText + R"(,"intentDigest":")" + std::string(64, 'b')
    + R"(","layout":{"intentDigest":")" + std::string(64, 'b')
    + R"(","root":{"device":1,"inode":2,"mode":16832,"owner":501},"runtime":{"device":1,"inode":3,"mode":16832,"owner":501},"schema":1,"tls":{"device":1,"inode":4,"mode":16832,"owner":501}},"operationID":"6F9619FF-8B86-4011-B42D-00C04FC964FF","schema":1,"token":)"
    + savedText + "}";

TEST(InstallationRecords, EncodeToTheirOneCanonicalForm)
{
    EXPECT_EQ(*Init::encode(sampleReceipt(), Init::recordLimit), receiptText);

    Init::Intent intent;
    intent.operationID = *Uuid::parse("6f9619ff-8b86-4011-b42d-00c04fc964ff");
    intent.home = "/home/ada/ünï";
    intent.parents = {{1, 2, 0, 16877}};
    EXPECT_EQ(*Init::encode(intent, Init::recordLimit),
              R"({"home":"/home/ada/ünï","lock":{"device":0,"inode":0,"mode":0,"owner":0},"operationID":"6F9619FF-8B86-4011-B42D-00C04FC964FF","parents":[{"device":1,"inode":2,"mode":16877,"owner":0}],"reservation":{"device":0,"inode":0,"mode":0,"owner":0},"schema":1})");

    auto adopted = sampleReceipt();
    adopted.adoptedCredentialSHA256 = std::string(64, 'c');
    const auto adoptedText = *Init::encode(adopted, Init::recordLimit);
    EXPECT_NE(adoptedText.find(R"("adoptedCredentialSHA256":")" + std::string(64, 'c') + R"(","host":)"), std::string::npos);
    EXPECT_EQ(*Init::decode<Init::Receipt>(adoptedText, Init::recordLimit), adopted);
    EXPECT_EQ(*Init::decode<Init::Receipt>(receiptText, Init::recordLimit), sampleReceipt());
}

TEST(InstallationRecords, TheLimitCountsEveryByte)
{
    const auto size = static_cast<std::int64_t>(receiptText.size());
    EXPECT_TRUE(Init::encode(sampleReceipt(), size));
    EXPECT_EQ(Init::encode(sampleReceipt(), size - 1).error(), CompanionFailure::responseUnconfirmed);
    EXPECT_TRUE(Init::decode<Init::Receipt>(receiptText, size));
    EXPECT_EQ(Init::decode<Init::Receipt>(receiptText, size - 1).error(), CompanionFailure::responseUnconfirmed);
}

TEST(InstallationRecords, OnlyTheCanonicalBytesAreRead)
{
    const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"a space after a colon", replaced(receiptText, R"("schema":1)", R"("schema": 1)")},
        {"keys reordered", replaced(receiptText, R"("operationID":"6F9619FF-8B86-4011-B42D-00C04FC964FF","schema":1)",
                                    R"("schema":1,"operationID":"6F9619FF-8B86-4011-B42D-00C04FC964FF")")},
        {"an extra key", replaced(receiptText, R"("schema":1,"token")", R"("schema":1,"spare":1,"token")")},
        {"an explicit null", replaced(receiptText, R"({"host")", R"({"adoptedCredentialSHA256":null,"host")")},
        {"a lower-case UUID", replaced(receiptText, "6F9619FF-8B86-4011-B42D-00C04FC964FF", "6f9619ff-8b86-4011-b42d-00c04fc964ff")},
        {"a trailing line feed", receiptText + "\n"},
        {"a number with a fraction", replaced(receiptText, R"("size":64)", R"("size":64.0)")},
        {"a duplicated key", replaced(receiptText, R"("schema":1,"token")", R"("schema":1,"schema":1,"token")")},
        {"a missing key", replaced(receiptText, R"("operationID":"6F9619FF-8B86-4011-B42D-00C04FC964FF",)", "")},
        {"a mode beyond 16 bits", replaced(receiptText, "16832", "65536")},
        {"not JSON", "{"},
        {"empty", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(test::initOutcome(Init::decode<Init::Receipt>(c.bytes, Init::recordLimit)), "responseUnconfirmed") << c.what;

    Init::Intent intent;
    intent.home = "/home/ada";
    const auto text = *Init::encode(intent, Init::recordLimit);
    EXPECT_EQ(text.find('\\'), std::string::npos);
    EXPECT_FALSE(Init::decode<Init::Intent>(replaced(text, "/home/ada", R"(\/home\/ada)"), Init::recordLimit));
}

TEST(InstallationRecords, EqualityComparesEveryField)
{
    auto a = sampleSaved();
    auto b = a;
    b.changedNanos += 1;
    EXPECT_NE(a, b);
    auto chain = Init::RotationChain{};
    chain.links.resize(Init::RotationChain::linkLimit);
    for (std::size_t i = 0; i < chain.links.size(); ++i)
        chain.links[i].sequence = static_cast<std::int64_t>(i + 1);
    const auto bytes = Init::encode(chain, Init::chainLimit);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*Init::decode<Init::RotationChain>(*bytes, Init::chainLimit), chain);
    EXPECT_EQ(Init::externalNames().size(), 7u);
    EXPECT_EQ(Init::adoptionEntries(), (std::set<std::string>{"admission.lock", "intent.json", "layout.json", "receipt.json"}));
}

} // namespace installation
} // namespace pelorin
