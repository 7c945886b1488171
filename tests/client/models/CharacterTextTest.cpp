#include "client/models/CharacterText.h"

#include <gtest/gtest.h>

#include <vector>

namespace pelorin {
namespace {

TEST(CharacterText, CanonicallyEquivalentTextsAreTheSame)
{
    struct Case {
        QString a;
        QString b;
        bool same;
    };
    const std::vector<Case> cases{
        {"host-1", "host-1", true},
        {QStringLiteral("caf\u00e9"), QStringLiteral("cafe\u0301"), true},
        // Singletons: the Ångström and Kelvin signs are their letters written another way.
        {QStringLiteral("\u212b"), QStringLiteral("\u00c5"), true},
        {QStringLiteral("\u212a"), "K", true},
        // Combining marks in another order that still compose alike.
        {QStringLiteral("q\u0307\u0323"), QStringLiteral("q\u0323\u0307"), true},
        {"Host-1", "host-1", false},
        // Compatibility forms are other texts: a ligature is not its letters.
        {QStringLiteral("\ufb01le"), "file", false},
        {QStringLiteral("\u00bd"), "1/2", false},
        {"", "", true},
        {"", " ", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sameCanonicalText(c.a, c.b), c.same) << c.a.toStdString() << " / " << c.b.toStdString();
        EXPECT_EQ(sameCanonicalText(c.b, c.a), c.same) << c.b.toStdString() << " / " << c.a.toStdString();
        EXPECT_EQ(canonicalText(c.a) == canonicalText(c.b), c.same) << c.a.toStdString();
    }
    EXPECT_EQ(canonicalText(QStringLiteral("cafe\u0301")), QStringLiteral("caf\u00e9"));
}

} // namespace
} // namespace pelorin
