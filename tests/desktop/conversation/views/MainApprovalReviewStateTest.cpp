// The review sheet as a table: the request's text and its bound, the hidden-character warning,
// the acknowledgement and when Allow may be pressed.

#include "desktop/conversation/views/MainApprovalReviewState.h"

#include "tests/desktop/conversation/ConversationFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;
using Area = MainApprovalReviewState::Area;

// Passing no input leaves the approval without any copy of the request, which differs from an
// empty object "{}". The truncated flag is set separately, so a case can combine a missing copy
// with a cut one.
MainApproval reviewedApproval(const char* tool, std::optional<const char*> input, bool truncated)
{
    MainApproval a;
    a.id = u"ap-1"_s;
    a.turnID = u"turn-1"_s;
    a.toolName = QString::fromUtf8(tool);
    a.target = RuntimeIdentity{u"gw"_s, u"ondrel-lead"_s, u"n1"_s, u"1"_s};
    if (input)
        a.input = jsonOf(*input);
    a.inputTruncated = truncated;
    return a;
}

// The marker opens with a line feed, so it stands on a line of its own below the cut text.
const QString cutMarker = u"\n… [cut: the rest is not shown here]"_s;

TEST(MainApprovalReviewStateTest, DetailsAreIndentedSortedAndKeepSlashes)
{
    // The keys go in as b, a, c, d and must come out sorted, while the array keeps its order.
    // Empty containers stay on one line, and the quote and backslash are escaped but the slash is
    // not.
    EXPECT_EQ(MainApprovalReviewState::detailsText(jsonOf(R"({"b":[1,2.5,true,null],"a":"/tmp/x\"y\\","c":{},"d":[]})")),
              u"{\n  \"a\": \"/tmp/x\\\"y\\\\\",\n  \"b\": [\n    1,\n    2.5,\n    true,\n    null\n  ],\n"
              u"  \"c\": {},\n  \"d\": []\n}"_s);
    // Controls stay escaped in the text, so none reaches the label raw.
    EXPECT_EQ(MainApprovalReviewState::detailsText(jsonOf(R"({"k":"a\tb\nc\u0001"})")),
              u"{\n  \"k\": \"a\\tb\\nc\\u0001\"\n}"_s);
}

TEST(MainApprovalReviewStateTest, ARequestThatCannotBeWrittenSaysSo)
{
    // Neither value has a valid JSON form: a lone high surrogate cannot be encoded as UTF-8, and
    // JSON has no infinity. Each must give this sentence in place of partial or altered text.
    const QString failed = u"Request details could not be displayed."_s;
    EXPECT_EQ(MainApprovalReviewState::detailsText(JSONValue(QString(QChar(0xD800)))), failed);
    EXPECT_EQ(MainApprovalReviewState::detailsText(
                  JSONValue::objectOf({{u"n"_s, JSONValue(std::numeric_limits<double>::infinity())}})),
              failed);
    // A complete surrogate pair is ordinary text, so the refusal above must not extend to every
    // character outside the basic plane.
    EXPECT_EQ(MainApprovalReviewState::detailsText(JSONValue(u"\U0001F600"_s)), u"\"\U0001F600\""_s);
}

TEST(MainApprovalReviewStateTest, DetailsAreCutAfter120000UserPerceivedCharacters)
{
    // The two quotes count towards the limit. With limit - 2 characters inside, the text is
    // exactly 120,000 long and stays whole; with limit - 1 it is 120,001 and loses its last
    // character.
    constexpr qsizetype limit = MainApprovalReviewState::detailsLimit;
    // A string value is shown between its two quotes.
    const auto textOf = [](qsizetype inner, const QString& unit) {
        QString s;
        s.reserve(inner * unit.size());
        for (qsizetype i = 0; i < inner; ++i)
            s += unit;
        return JSONValue(s);
    };
    // The units take 1, 4 and 2 UTF-16 units each, so a limit counted in code units would pass for
    // the letter and fail for the other two. The whole flag text, for example, is 119,998 * 4 + 2
    // = 479,994 units long.
    const struct {
        const char* name;
        QString unit;  // one user-perceived character
    } units[] = {{"letter", u"x"_s}, {"flag", u"\U0001F1E9\U0001F1EA"_s}, {"accented", u"e\u0301"_s}};
    for (const auto& u : units) {
        const QString exact = MainApprovalReviewState::detailsText(textOf(limit - 2, u.unit));
        EXPECT_FALSE(exact.endsWith(cutMarker)) << u.name;
        EXPECT_EQ(exact.size(), (limit - 2) * u.unit.size() + 2) << u.name;

        const QString over = MainApprovalReviewState::detailsText(textOf(limit - 1, u.unit));
        // An assertion, because the next check chops off the marker's length and would compare the
        // wrong text if the marker were not there.
        ASSERT_TRUE(over.endsWith(cutMarker)) << u.name;
        // The opening quote and 119,999 characters; the closing quote is the one cut.
        EXPECT_EQ(over.chopped(cutMarker.size()), u"\""_s + *textOf(limit - 1, u.unit).string()) << u.name;
    }
    // The line feed takes 1 byte, the ellipsis 3 and the rest 34.
    EXPECT_EQ(cutMarker.toUtf8().size(), 38);
}

// One row of the table: the approval as it was listed, what the later read brought, whether the
// box is ticked, and what the sheet must then show. No read means that it has not ended yet, which
// differs from a read that ended as unavailable.
struct ReviewCase {
    // This becomes part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    MainApproval approval;
    std::optional<MainApprovalReviewRead> read;
    bool acknowledged;
    Area area;
    std::optional<QString> notice;
    std::optional<QString> acknowledgement;
    bool canAllow;
};

const QString partsSentence = u"I understand parts of this request are not shown, and I still want to allow it."_s;
const QString nothingSentence = u"I understand nothing of this request is shown, and I still want to allow it."_s;
const QString removedNotice = u"Parts of this request are not shown here: anything that looked like a password or key "
                              u"was removed, and anything too large was cut where it is marked."_s;
const QString notSentNotice = u"Nothing of this request could be shown: the computer could not send it."_s;

class MainApprovalReviewContentTest : public ::testing::TestWithParam<ReviewCase> {};

// The rule for Allow can be reached through make() and through canAllowWith(), and both must agree
// for the same arguments. The tick is handed back unchanged even where no acknowledgement is asked
// for.
TEST_P(MainApprovalReviewContentTest, AreaAcknowledgementAndAllowFollowTheRead)
{
    const ReviewCase& c = GetParam();
    const auto state = MainApprovalReviewState::make(c.approval, c.read, c.acknowledged);
    EXPECT_EQ(state.area, c.area);
    EXPECT_EQ(state.notice, c.notice);
    EXPECT_EQ(state.acknowledgement, c.acknowledgement);
    EXPECT_EQ(state.canAllow, c.canAllow);
    EXPECT_EQ(MainApprovalReviewState::canAllowWith(c.approval, c.read, c.acknowledged), c.canAllow);
    EXPECT_EQ(state.acknowledged, c.acknowledged);
}

// Both approvals are marked as cut, but only this one carries some input. With the other, an
// unavailable read leaves nothing to show, which leads to Area::nothing.
const MainApproval cutBash = reviewedApproval("Bash", R"({"command":"make"})", true);
const MainApproval bareBash = reviewedApproval("Bash", std::nullopt, true);

// A finished read overrides the approval's own flag: in "Whole" the approval is cut, yet the read
// brought everything, so Allow needs no tick. A tick cannot stand in for a read, as "Reading"
// shows, nor can it open Allow for a question. In the last row the read is unavailable and the
// approval's own input is shown instead.
INSTANTIATE_TEST_SUITE_P(
    Reads, MainApprovalReviewContentTest,
    ::testing::Values(
        ReviewCase{"Reading", cutBash, std::nullopt, true, Area::reading, std::nullopt, std::nullopt, false},
        ReviewCase{"Whole", cutBash, MainApprovalReviewRead::copy(jsonOf(R"({"command":"make all"})"), false), false,
                   Area::details, std::nullopt, std::nullopt, true},
        ReviewCase{"PartsRemovedNotAcknowledged", cutBash,
                   MainApprovalReviewRead::copy(jsonOf(R"({"command":"make"})"), true), false, Area::details,
                   removedNotice, partsSentence, false},
        ReviewCase{"PartsRemovedAcknowledged", cutBash,
                   MainApprovalReviewRead::copy(jsonOf(R"({"command":"make"})"), true), true, Area::details,
                   removedNotice, partsSentence, true},
        ReviewCase{"UnavailableNoCopy", bareBash, MainApprovalReviewRead::unavailable(), false, Area::nothing,
                   notSentNotice, nothingSentence, false},
        ReviewCase{"UnavailableNoCopyAcknowledged", bareBash, MainApprovalReviewRead::unavailable(), true,
                   Area::nothing, notSentNotice, nothingSentence, true},
        ReviewCase{"QuestionNeverAllowed", reviewedApproval("AskUserQuestion", R"({"q":1})", false),
                   MainApprovalReviewRead::unavailable(), true, Area::details, std::nullopt, std::nullopt, false}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(MainApprovalReviewStateTest, AQuestionHasItsOwnTitleAndNoAllow)
{
    const auto question = MainApprovalReviewState::make(reviewedApproval("AskUserQuestion", R"({})", false),
                                                        std::nullopt, false);
    EXPECT_EQ(question.title, u"The assistant has a question for you"_s);
    EXPECT_FALSE(question.allowShown);
    EXPECT_EQ(question.toolLine, u"Tool: AskUserQuestion"_s);
    // The contrast to the question: this request has no read yet and so cannot be allowed, but its
    // Allow is still shown.
    const auto request = MainApprovalReviewState::make(cutBash, std::nullopt, false);
    EXPECT_EQ(request.title, u"Bash requests approval"_s);
    EXPECT_TRUE(request.allowShown);
}

TEST(MainApprovalReviewStateTest, TheWarningReadsTheValueNotItsTextAndLeavesAllowAlone)
{
    // The inputs hold JSON escapes that become real characters once parsed. Since the details text
    // escapes controls again, a search of that text would miss the carriage return. Tabs and line
    // feeds are accepted in a string value, but a line feed in a key warns.
    const struct {
        const char* name;
        const char* input;
        bool unsafe;
    } cases[] = {
        {"tabs and line feeds", R"({"s":"a\tb\nc"})", false},
        {"carriage return", R"({"s":"a\rb"})", true},
        {"zero-width", "{\"s\":\"a\\u200bb\"}", true},
        {"line feed in a key", R"({"a\nb":"x"})", true},
    };
    for (const auto& c : cases) {
        const MainApproval approval = reviewedApproval("Bash", c.input, false);
        // The approval is not cut, so although the read is unavailable its own copy counts as the
        // whole request and no tick is needed.
        const auto state = MainApprovalReviewState::make(approval, MainApprovalReviewRead::unavailable(), false);
        EXPECT_EQ(state.unsafe, c.unsafe) << c.name;
        EXPECT_TRUE(state.canAllow) << c.name;  // a whole copy, whatever it holds
    }
    // A character past the cut still warns.
    QString big(200'000, u'x');
    // The zero-width space is character 200,001 of the string, far beyond the 120,000 shown, so
    // the warning can only come from the value.
    big += QChar(0x200B);
    const auto cut = MainApprovalReviewState::make(
        reviewedApproval("Bash", std::nullopt, true),
        MainApprovalReviewRead::copy(JSONValue::objectOf({{u"s"_s, JSONValue(big)}}), false), false);
    EXPECT_TRUE(cut.details.endsWith(cutMarker));
    EXPECT_TRUE(cut.unsafe);
}

} // namespace
} // namespace pelorin::test
