// The work model line: which case the requested and observed models make, and the words shown,
// product names in every case and text from the computer cleaned.

#include "desktop/conversation/views/WorkModelLine.h"

#include "design/PelorinText.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using Model = WorkObservationRow::ModelPresentation;

// One row of the table: the two optional model texts as received, then the case and the exact
// words they must lead to.
struct ModelLineCase {
    const char* name;
    std::optional<QString> requested;
    std::optional<QString> observed;
    Model::Case kind;
    const char* text;
};

class WorkModelLineCases : public testing::TestWithParam<ModelLineCase> {};

// The case and the words are checked apart, because a wrong case could still happen to read well.
// The line names the observed model first, and a model that was only asked for appears only after
// "requested".
TEST_P(WorkModelLineCases, NeverClaimsAModelThatWasOnlyRequested)
{
    const ModelLineCase& c = GetParam();
    const Model presentation = Model::present(c.requested, c.observed);
    EXPECT_EQ(presentation.kind(), c.kind);
    // The expected text holds a middle dot, which is not ASCII, so it is read as UTF-8.
    EXPECT_EQ(WorkModelLineState::make(presentation).text, QString::fromUtf8(c.text));
}

// White space is trimmed before the case is chosen, and a blank text counts as absent. So " m-7\n"
// and "m-7 " are one observed model, and a blank observed model beside "ondrel-5-1" leaves only
// the request. What is left is compared exactly: "M-7" against "m-7" makes both. Product names are
// applied to the words alone, so "opus-5.5" and "opus-5-5" stay different although they read the
// same. The row's name becomes the test's name, so it must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, WorkModelLineCases,
    testing::Values(
        ModelLineCase{"neither", std::nullopt, std::nullopt, Model::Case::unknown, "Model unknown"},
        ModelLineCase{"requestedOnlySpaces", QStringLiteral("   "), std::nullopt, Model::Case::unknown, "Model unknown"},
        ModelLineCase{"blankObservedAndRequested", QStringLiteral("\n"), QStringLiteral(" \t "), Model::Case::unknown,
                 "Model unknown"},
        ModelLineCase{"requestedOnly", QStringLiteral(" m-7 "), std::nullopt, Model::Case::unknownRequested,
                 "Model unknown · requested m-7"},
        ModelLineCase{"requestedOnlyProduct", QStringLiteral("ondrel-5-1"), QStringLiteral(" "),
                 Model::Case::unknownRequested, "Model unknown · requested Ondrel 5.1"},
        ModelLineCase{"observedOnly", std::nullopt, QStringLiteral("m-7"), Model::Case::observed, "m-7"},
        ModelLineCase{"observedOnlyProduct", std::nullopt, QStringLiteral("opus-5-5"), Model::Case::observed, "Opus 5.5"},
        ModelLineCase{"sameBarWhiteSpace", QStringLiteral(" m-7\n"), QStringLiteral("m-7 "), Model::Case::observed, "m-7"},
        // Two spellings of one product are still two identifiers: both are named, by the same name.
        ModelLineCase{"twoSpellingsOfAProduct", QStringLiteral("opus-5.5"), QStringLiteral("opus-5-5"), Model::Case::both,
                 "Opus 5.5 · requested Opus 5.5"},
        ModelLineCase{"letterCaseDiffers", QStringLiteral("M-7"), QStringLiteral("m-7"), Model::Case::both,
                 "m-7 · requested M-7"},
        ModelLineCase{"observedFirst", QStringLiteral("b"), QStringLiteral("a"), Model::Case::both, "a · requested b"},
        ModelLineCase{"bothProducts", QStringLiteral("opus-5.5"), QStringLiteral("gpt-6-velka"), Model::Case::both,
                 "Velka · requested Opus 5.5"},
        // A computer's text cannot turn the line around or break it with controls.
        ModelLineCase{"controlsDropped", std::nullopt, QStringLiteral("m\u202E-7\u0007"), Model::Case::observed, "m-7"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(WorkModelLine, ShowsItsStateAsPlainText)
{
    WorkModelLine line;
    EXPECT_EQ(line.objectName(), QStringLiteral("work.modelLine"));
    // A line that was given no state yet reads the same as one with neither model.
    EXPECT_EQ(line.text()->text(), QStringLiteral("Model unknown"));

    // A model name that looks like markup must reach the screen letter for letter, tags included.
    line.setState(WorkModelLineState::make(Model::present(std::nullopt, QStringLiteral("<b>m-7</b>"))));
    EXPECT_EQ(line.text()->text(), QStringLiteral("<b>m-7</b>"));
    // The stored string alone does not show how it is drawn, so the format is checked too: an
    // automatic format could take the tags for rich text.
    EXPECT_EQ(line.text()->textFormat(), Qt::PlainText);
}

} // namespace
} // namespace pelorin
