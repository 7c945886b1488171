#include "client/models/Host.h"
#include "client/models/UuidText.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

Host named(const QString& name)
{
    return Host{QUuid::createUuid(), name, QStringLiteral("https://studio.example:8443")};
}

TEST(HostTest, DisplayName)
{
    struct Case {
        QString name;
        QString shown;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("Studio"), QStringLiteral("Studio")},
        {QStringLiteral("Pelorin Desk (Studio)"), QStringLiteral("Studio")},
        {QStringLiteral("Pelorin Desk (Studio) (2)"), QStringLiteral("Studio (2)")},
        {QStringLiteral("Pelorin+Desk+(Studio)"), QStringLiteral("Studio")},
        {QStringLiteral("(Mac) mini"), QStringLiteral("(Mac) mini")},
        {QStringLiteral("(Mac) (x)"), QStringLiteral("(Mac) (x)")},
        {QStringLiteral("(Mac) (2x)"), QStringLiteral("(Mac) (2x)")},
        {QStringLiteral("(Mac) ()"), QStringLiteral("(Mac) ()")},
        {QStringLiteral("(Mac)(2)"), QStringLiteral("(Mac)(2)")},
        {QStringLiteral("(a(b)c)"), QStringLiteral("a(b)c")},
        {QStringLiteral("(a(b)c"), QStringLiteral("(a(b)c")},
        {QStringLiteral("( \tpadded\t )"), QStringLiteral("padded")},
        {QStringLiteral("My+Mac"), QStringLiteral("My Mac")},
        {QStringLiteral("C++ box"), QStringLiteral("C++ box")},
        {QStringLiteral("+"), QStringLiteral("+")},
        {QStringLiteral("  two   words "), QStringLiteral("two words")},
        {QStringLiteral("tab\tand\nnew\u2028line\u00A0nbsp"), QStringLiteral("tab and new line nbsp")},
        {QStringLiteral("Pelorin Desk"), QStringLiteral("Pelorin Desk")},
        {QStringLiteral("Pelorin Desk   "), QStringLiteral("Pelorin Desk")},
        {QStringLiteral("Pelorin Desk Studio"), QStringLiteral("Studio")},
        {QStringLiteral("pelorin desk Studio"), QStringLiteral("pelorin desk Studio")},
        {QStringLiteral(" \t\n "), QStringLiteral(" \t\n ")},
        {QString(), QString()},
        {QStringLiteral("()"), QStringLiteral("()")},
        {QStringLiteral("( )"), QStringLiteral("( )")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(named(c.name).displayName(), c.shown) << '"' << c.name.toStdString() << '"';
}

TEST(HostTest, WritesTheIdInUpperCaseAndReadsEitherCase)
{
    const Host host{QUuid::fromString(QLatin1StringView("2f1c0b6e-9a3d-4c55-8e21-7d0a5b9c1e42")),
                    QStringLiteral("Studio"), QStringLiteral("https://studio.example:8443")};
    const auto encoded = encode(host);
    ASSERT_TRUE(encoded);
    EXPECT_EQ(encoded->toObject(), QJsonObject({{"id", "2F1C0B6E-9A3D-4C55-8E21-7D0A5B9C1E42"},
                                                {"name", "Studio"},
                                                {"baseURL", "https://studio.example:8443"}}));

    for (const char* id : {"2f1c0b6e-9a3d-4c55-8e21-7d0a5b9c1e42", "2F1C0B6E-9A3D-4C55-8E21-7D0A5B9C1E42",
                           "2f1C0B6E-9a3d-4C55-8e21-7D0A5B9C1E42"}) {
        const QByteArray text = QByteArray(R"({"id":")") + id +
                                R"(","name":"Studio","baseURL":"https://studio.example:8443","extra":1})";
        const auto decoded = decodeJson<Host>(text);
        ASSERT_TRUE(decoded) << id;
        EXPECT_EQ(*decoded, host);
    }
}

TEST(HostTest, RefusesARecordWithoutAllThreeFieldsOrWithABadId)
{
    const std::vector<std::pair<QByteArray, QString>> cases = {
        {R"({"name":"S","baseURL":"https://s"})", QStringLiteral("id")},
        {R"({"id":"2F1C0B6E-9A3D-4C55-8E21-7D0A5B9C1E42","baseURL":"https://s"})", QStringLiteral("name")},
        {R"({"id":"2F1C0B6E-9A3D-4C55-8E21-7D0A5B9C1E42","name":"S"})", QStringLiteral("baseURL")},
        {R"({"id":"{2F1C0B6E-9A3D-4C55-8E21-7D0A5B9C1E42}","name":"S","baseURL":"https://s"})", QStringLiteral("id")},
        {R"({"id":"2F1C0B6E9A3D4C558E217D0A5B9C1E42","name":"S","baseURL":"https://s"})", QStringLiteral("id")},
        {R"({"id":7,"name":"S","baseURL":"https://s"})", QStringLiteral("id")},
        {R"({"id":"2F1C0B6E-9A3D-4C55-8E21-7D0A5B9C1E42","name":null,"baseURL":"https://s"})", QStringLiteral("name")},
    };
    for (const auto& [text, path] : cases) {
        const auto decoded = decodeJson<Host>(text);
        ASSERT_FALSE(decoded) << text.toStdString();
        EXPECT_EQ(decoded.error().path, path) << text.toStdString();
    }
}

TEST(HostTest, TheSampleComputer)
{
    const Host demo = Host::demo();
    EXPECT_EQ(upperUuidText(demo.id), QStringLiteral("00000000-0000-0000-0000-000000000001"));
    EXPECT_EQ(demo.name, QStringLiteral("Sample computer"));
    EXPECT_EQ(demo.baseURL, QStringLiteral("demo://ravlin"));
}

TEST(UuidTextTest, OnlyTheCanonicalFormReads)
{
    EXPECT_TRUE(uuidFromText(u"00000000-0000-0000-0000-000000000001"));
    EXPECT_TRUE(uuidFromText(u"abcdefAB-CDEF-0123-4567-89abcdefABCD"));
    for (const char16_t* text : {u"", u"00000000-0000-0000-0000-00000000000", u"00000000-0000-0000-0000-0000000000012",
                                 u"{00000000-0000-0000-0000-000000000001}", u"00000000000000000000000000000001",
                                 u"0000000g-0000-0000-0000-000000000001", u"00000000_0000-0000-0000-000000000001",
                                 u" 0000000-0000-0000-0000-000000000001"})
        EXPECT_FALSE(uuidFromText(text)) << QString::fromUtf16(text).toStdString();
}

TEST(UuidTextTest, UpperTextRaisesEveryLetterDigit)
{
    EXPECT_EQ(upperUuidText(QUuid(QStringLiteral("{abcdef01-2345-6789-abcd-ef0123456789}"))),
              QStringLiteral("ABCDEF01-2345-6789-ABCD-EF0123456789"));
    EXPECT_EQ(upperUuidText(QUuid()), QStringLiteral("00000000-0000-0000-0000-000000000000"));
    const QUuid any = QUuid::createUuid();
    EXPECT_EQ(upperUuidText(any), any.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(uuidFromText(upperUuidText(any)), any);
}

} // namespace
} // namespace pelorin
