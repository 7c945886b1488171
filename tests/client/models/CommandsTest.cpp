/*
 * Checks how command descriptors are read from JSON, what is refused, and what comes back when
 * they are written out again. A helper wraps varying argument members in an otherwise complete
 * descriptor, and the tests look at the decoded value or at the path in the error.
 */
#include "client/models/Commands.h"

#include <gtest/gtest.h>

#include <QJsonObject>

namespace pelorin {
namespace {

// The members are pasted in after a trailing comma, so the text must hold at least one member and
// no outer braces of its own.
QByteArray descriptorWithArg(const QByteArray& argMembers)
{
    return R"({"id":"deploy","title":"Deploy","confirm":true,"args":[{"name":"env","label":"Environment",)" +
           argMembers + "}]}";
}

TEST(CommandsTest, ArgumentTypesNeverFailButMustBePresent)
{
    using T = CommandArgType;
    struct Case {
        QByteArray members;
        std::optional<T> type;  // no value: the descriptor fails
    };
    // A type that is present decodes even when it is not a known name: "Enum", null and 2 all
    // become unknown. A missing type, a missing or null required, or a number among the options
    // fails the descriptor.
    const Case cases[] = {
        {R"("type":"enum","required":true)", T::enumeration},
        {R"("type":"bool","required":true)", T::boolean},
        {R"("type":"number","required":true)", T::number},
        {R"("type":"Enum","required":true)", T::unknown},
        {R"("type":null,"required":true)", T::unknown},
        {R"("type":2,"required":true)", T::unknown},
        {R"("required":true)", std::nullopt},
        {R"("type":"string")", std::nullopt},
        {R"("type":"string","required":null)", std::nullopt},
        {R"("type":"enum","required":true,"options":["a",1])", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members.toStdString());
        const auto descriptor = decodeJson<CommandDescriptor>(descriptorWithArg(c.members));
        // Both sides must agree on success before *c.type is read, since a failing case holds no
        // type.
        ASSERT_EQ(descriptor.has_value(), c.type.has_value());
        if (descriptor) {
            EXPECT_EQ(descriptor->args.at(0).type, *c.type);
        }
    }
}

TEST(CommandsTest, DescriptorsRoundTrip)
{
    const auto descriptor = decodeJson<CommandDescriptor>(
        descriptorWithArg(R"("type":"enum","required":true,"options":["staging","production"])"));
    ASSERT_TRUE(descriptor);
    const QJsonObject written = encode(*descriptor).value().toObject();
    EXPECT_EQ(written["args"][0]["type"], QJsonValue("enum"));
    EXPECT_FALSE(written.contains("description"));
    EXPECT_EQ(decode<CommandDescriptor>(written).value(), *descriptor);

    // "Enum" is not kept as sent: it reads as unknown and is written as "unknown". Options given
    // as null read as absent and are left out on writing.
    const auto noOptions = decodeJson<CommandDescriptor>(descriptorWithArg(R"("type":"Enum","required":false,"options":null)"));
    ASSERT_TRUE(noOptions);
    EXPECT_EQ(noOptions->args.at(0).options, std::nullopt);
    const QJsonObject arg = encode(*noOptions).value()["args"][0].toObject();
    EXPECT_FALSE(arg.contains("options"));
    EXPECT_EQ(arg.value("type"), QJsonValue("unknown"));
}

TEST(CommandsTest, DescriptorPresence)
{
    EXPECT_TRUE(decodeJson<CommandDescriptor>(R"({"id":"a","title":"A","confirm":false,"args":[]})").value().args.empty());
    EXPECT_EQ(decodeJson<CommandDescriptor>(R"({"id":"a","title":"A","confirm":false})").error().path, "args");
    EXPECT_EQ(decodeJson<CommandDescriptor>(R"({"id":"a","title":null,"confirm":false,"args":[]})").error().path,
              "title");
    EXPECT_EQ(decodeJson<CommandDescriptor>(R"({"id":"a","title":"A","description":1,"confirm":false,"args":[]})")
                  .error()
                  .path,
              "description");
    // The lookup goes by the name used in JSON, "enum", not by the C++ enumerator's name.
    EXPECT_EQ(enumFromRaw<CommandArgType>(u"enum"), CommandArgType::enumeration);
    EXPECT_EQ(enumFromRaw<CommandArgType>(u"enumeration"), std::nullopt);
}

} // namespace
} // namespace pelorin
