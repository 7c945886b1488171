/*
 * Checks how a project slug is turned into a readable name, one slug and its expected text per
 * case.
 */
#include "desktop/questions/QuestionProjectName.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

// UTF-16 literals, which must end in a null because they are converted without a length.
struct NameCase {
    const char16_t* slug;
    const char16_t* shown;
};

class QuestionProjectNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(QuestionProjectNameTest, ReadsAsTheOwnerExpects)
{
    EXPECT_EQ(QuestionProjectName::display(QString::fromUtf16(GetParam().slug)), QString::fromUtf16(GetParam().shown));
}

// Hyphens and underscores part the pieces, and runs of them or trailing spaces leave no gaps.
// Letters after the first are kept, so "API" stays, and "iOS" keeps its small first letter. A slug
// of separators alone has no pieces and comes back unchanged. Upper-casing can lengthen the text:
// a sharp s becomes "SS".
INSTANTIATE_TEST_SUITE_P(Slugs, QuestionProjectNameTest,
                         testing::Values(NameCase{u"mobile-app", u"Mobile App"},
                                         NameCase{u"my_API-client", u"My API Client"},
                                         NameCase{u"iOS__app ", u"iOS App"},
                                         NameCase{u"api.beta", u"Api.beta"},
                                         NameCase{u"", u""},
                                         NameCase{u"---", u"---"},
                                         NameCase{u"\u00dfeta", u"SSeta"},
                                         NameCase{u"\u00fcber-ops", u"\u00dcber Ops"},
                                         NameCase{u"2fa-setup", u"2fa Setup"},
                                         // Tabs, dots and slashes stay inside their piece.
                                         NameCase{u"a\tb/c.d", u"A\tb/c.d"},
                                         // A combining mark stays with the letter it decorates.
                                         NameCase{u"e\u0301clair", u"E\u0301clair"}));

} // namespace
} // namespace pelorin
