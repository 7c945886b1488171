// "Try it": the inputs bound to the store, the run button sending what was chosen, and the
// answer's picks, reasons and ruled-out workers.

#include "desktop/routing/views/RoutingTryIt.h"

#include "design/PelorinNotice.h"
#include "design/PelorinSpinner.h"
#include "design/PelorinText.h"
#include "tests/desktop/routing/views/RoutingSectionFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace pelorin::routing_test {
namespace {

// The first two tests call the static line builders on hand-made picks and candidates; the others
// drive the whole widget over a real store with a scripted computer. Those set the inputs, click
// run, call render and look texts up by object name. An answer, a failure or a hold must be set on
// the fake before the click, since the request goes out during it. No test loads a policy, so
// trying a task does not depend on one having been read.
RoutingPreview::Pick samplePick(QString lane)
{
    RoutingPreview::Pick pick;
    pick.lane = std::move(lane);
    pick.poolId = u"pool-1"_s;
    pick.score = 0.8;
    return pick;
}

// A worker counts as ruled out only when excludedBy has a value. The two fixed numbers appear in
// none of the expected lines.
RoutingPreview::ConsideredCandidate candidate(QString lane, std::optional<QString> seat,
                                              std::optional<QString> excludedBy)
{
    return {std::move(lane), std::move(seat), 2.0, 0.1, std::move(excludedBy)};
}

// A missing text comes back as a marker, so the comparison fails readably instead of reading
// through a null pointer.
QString textOf(const QWidget* parent, const QString& id)
{
    const auto* text = parent->findChild<PelorinText*>(id);
    return text ? text->text() : u"<missing>"_s;
}

TEST(RoutingTryItTest, PickLinesLeaveOutWhatIsAbsent)
{
    RoutingPreview::Pick full = samplePick(u"zorevu"_s);
    full.model = u"opus-5.5"_s;
    full.effort = u"xhigh"_s;
    full.seat = u"work@example.com"_s;
    full.metered = true;
    // Neither the model nor the effort is one the line has a display name for, so both must come
    // through as written: "local-7b" and "turbo effort".
    RoutingPreview::Pick odd = samplePick(u"night_shift-2"_s);
    odd.model = u"local-7b"_s;
    odd.effort = u"turbo"_s;
    struct Case {
        int index;
        RoutingPreview::Pick pick;
        const char* line;
    };
    // The index counts from 0 and the line from 1. Lane ids lose their separators and gain
    // capitals, so "night_shift-2" reads "Night Shift 2". Every pick here has a pool and a score,
    // and neither is shown.
    for (const Case& c : {
             Case{0, full,
                  "1. Zorevu \u00B7 Opus 5.5 \u00B7 Extra high effort \u00B7 account \u201Cwork@example.com\u201D "
                  "\u00B7 pay as you go"},
             Case{1, samplePick(u"night_shift-2"_s), "2. Night Shift 2"},
             Case{2, odd, "3. Night Shift 2 \u00B7 local-7b \u00B7 turbo effort"},
         })
        EXPECT_EQ(RoutingTryIt::pickLine(c.index, c.pick), QString::fromUtf8(c.line));
}

TEST(RoutingTryItTest, ReasonsFallBackToWhyAndDropEmptyTexts)
{
    struct Case {
        std::vector<QString> reasons;
        const char* why;
        const char* line;
    };
    // The fallback to why depends on the list being empty, not on the resulting line: a list with
    // one empty text has an entry, so it gives an empty line and not "cheapest".
    for (const Case& c : {Case{{u"rated 3"_s, u""_s, u"idle"_s}, "cheapest", "rated 3 \u00B7 idle"},
                          Case{{}, "cheapest", "cheapest"}, Case{{}, "", ""}, Case{{u""_s}, "cheapest", ""}}) {
        RoutingPreview::Pick pick = samplePick(u"zorevu"_s);
        pick.reasons = c.reasons;
        pick.why = QString::fromUtf8(c.why);
        EXPECT_EQ(RoutingTryIt::reasonsLine(pick), QString::fromUtf8(c.line));
    }
    EXPECT_EQ(RoutingTryIt::excludedLine(candidate(u"zorevu"_s, u"a@b"_s, u"weekly allowance"_s)),
              u"Zorevu \u00B7 account \u201Ca@b\u201D: weekly allowance"_s);
    // Without a seat the account part goes, along with its separator. The lane "haiku" is shown
    // with the family name in front.
    EXPECT_EQ(RoutingTryIt::excludedLine(candidate(u"haiku"_s, std::nullopt, u"switched off"_s)),
              u"Zorevu Haiku: switched off"_s);
}

TEST(RoutingTryItTest, TheInputsShowAndSetTheStoresValuesWithoutRunningAPreview)
{
    RoutingSectionFixture f;
    RoutingTryIt tryIt(f.store);
    EXPECT_EQ(tryIt.classPicker()->count(), 8);
    EXPECT_EQ(tryIt.riskPicker()->count(), 3);
    EXPECT_EQ(tryIt.classPicker()->currentText(), u"Implementation"_s);
    EXPECT_EQ(tryIt.riskPicker()->currentText(), u"Medium"_s);
    EXPECT_FALSE(tryIt.urgent()->isChecked());
    EXPECT_EQ(tryIt.classPicker()->objectName(), u"routing.preview.class"_s);
    EXPECT_EQ(tryIt.riskPicker()->objectName(), u"routing.preview.risk"_s);
    EXPECT_EQ(tryIt.urgent()->objectName(), u"routing.preview.urgent"_s);
    EXPECT_EQ(tryIt.run()->objectName(), u"routing.preview.run"_s);
    EXPECT_TRUE(tryIt.run()->isEnabled());
    EXPECT_TRUE(tryIt.spinner()->isHidden());
    EXPECT_FALSE(tryIt.message());
    EXPECT_FALSE(tryIt.results());

    // QComboBox emits activated for a user's choice and not for setCurrentIndex, so the test emits
    // it. Emitting does not move the picker, so the "Long context" check below proves that render
    // sets it from the store. Indexes count from 0: 4 is long context and 2 is high risk.
    emit tryIt.classPicker()->activated(4);
    emit tryIt.riskPicker()->activated(2);
    tryIt.urgent()->click();
    tryIt.render();
    EXPECT_EQ(f.store.previewClass(), JobClass::longContext);
    EXPECT_EQ(f.store.previewRisk(), Risk::high);
    EXPECT_TRUE(f.store.previewUrgent());
    EXPECT_EQ(tryIt.classPicker()->currentText(), u"Long context"_s);
    // Three changed inputs and a render have sent nothing; only the run button asks the computer.
    EXPECT_EQ(f.api->previews.calls(), 0);
}

TEST(RoutingTryItTest, PreviewSendsTheChosenTaskAndIsOffWhileItRuns)
{
    RoutingSectionFixture f;
    RoutingTryIt tryIt(f.store);
    emit tryIt.classPicker()->activated(3);
    emit tryIt.riskPicker()->activated(0);
    tryIt.urgent()->click();

    // Holds the answer back. Otherwise the fake would reply within the click and the running state
    // could not be seen.
    const auto held = f.api->previews.hold();
    tryIt.run()->click();
    tryIt.render();
    // An assertion that stops the test, because the next line reads sent[0].
    ASSERT_EQ(f.api->previews.calls(), 1);
    EXPECT_EQ(f.api->previews.sent[0], (RoutingPreviewRequest{JobClass::review, Risk::low, true}));
    EXPECT_FALSE(tryIt.run()->isEnabled());
    EXPECT_FALSE(tryIt.spinner()->isHidden());
    EXPECT_EQ(tryIt.spinner()->accessibleName(), u"Working out the picks"_s);
    // click does nothing on a disabled button, so the count stays at 1 and no second request
    // overlaps the first.
    tryIt.run()->click();
    EXPECT_EQ(f.api->previews.calls(), 1);
    // The inputs stay usable while it runs.
    EXPECT_TRUE(tryIt.classPicker()->isEnabled());

    RoutingPreview answer;
    answer.picks = {samplePick(u"zorevu"_s)};
    held->release(answer);
    tryIt.render();
    EXPECT_TRUE(tryIt.run()->isEnabled());
    EXPECT_TRUE(tryIt.spinner()->isHidden());
    ASSERT_TRUE(tryIt.results());
}

TEST(RoutingTryItTest, TheAnswerListsPicksThenTheWorkersRuledOut)
{
    RoutingSectionFixture f;
    RoutingTryIt tryIt(f.store);
    RoutingPreview::Pick first = samplePick(u"zorevu"_s);
    first.reasons = {u"rated 3"_s, u"idle"_s};
    RoutingPreview::Pick second = samplePick(u"haiku"_s);
    second.why = u"only one free"_s;
    // The first candidate has no excludedBy and must not be listed. Numbering counts only the
    // ruled-out ones, so the second candidate becomes excluded.0 and the third excluded.1.
    RoutingPreview answer{{first, second},
                          {candidate(u"zorevu"_s, std::nullopt, std::nullopt),
                           candidate(u"night_shift-2"_s, u"n@x"_s, u"five-hour allowance"_s),
                           candidate(u"haiku"_s, std::nullopt, u"switched off"_s)}};
    f.api->previews.answer(answer);
    tryIt.run()->click();
    tryIt.render();

    QWidget* results = tryIt.results();
    ASSERT_TRUE(results);
    EXPECT_EQ(textOf(results, u"routing.preview.pick.0"_s), u"1. Zorevu"_s);
    EXPECT_EQ(textOf(results, u"routing.preview.pick.1"_s), u"2. Zorevu Haiku"_s);
    EXPECT_FALSE(results->findChild<PelorinText*>(u"routing.preview.none"_s));
    EXPECT_EQ(textOf(results, u"routing.preview.excluded.0"_s),
              u"Night Shift 2 \u00B7 account \u201Cn@x\u201D: five-hour allowance"_s);
    EXPECT_EQ(textOf(results, u"routing.preview.excluded.1"_s), u"Zorevu Haiku: switched off"_s);
    EXPECT_FALSE(results->findChild<PelorinText*>(u"routing.preview.excluded.2"_s));

    QStringList shown;
    for (const PelorinText* text : results->findChildren<PelorinText*>())
        shown << text->text();
    // findChildren follows the order in which children were added, so this checks the sequence as
    // well as the wording, and that no other text is present. Each pick is followed by its
    // reasons; the second pick has none and shows its why.
    EXPECT_EQ(shown, (QStringList{u"Picks"_s, u"1. Zorevu"_s, u"rated 3 \u00B7 idle"_s, u"2. Zorevu Haiku"_s,
                                  u"only one free"_s, u"Not picked"_s,
                                  u"Night Shift 2 \u00B7 account \u201Cn@x\u201D: five-hour allowance"_s,
                                  u"Zorevu Haiku: switched off"_s}));
}

TEST(RoutingTryItTest, AnAnswerWithoutPicksSaysSoAndShowsNotPickedOnlyForRuledOutWorkers)
{
    struct Case {
        std::vector<RoutingPreview::ConsideredCandidate> candidates;
        bool notPicked;
    };
    // Neither answer has picks. Only the second has a candidate with a reason against it, so only
    // there does the "Not picked" heading belong.
    for (const Case& c : {Case{{candidate(u"zorevu"_s, std::nullopt, std::nullopt)}, false},
                          Case{{candidate(u"zorevu"_s, std::nullopt, u"busy"_s)}, true}}) {
        RoutingSectionFixture f;
        RoutingTryIt tryIt(f.store);
        f.api->previews.answer(RoutingPreview{{}, c.candidates});
        tryIt.run()->click();
        tryIt.render();
        ASSERT_TRUE(tryIt.results());
        EXPECT_EQ(textOf(tryIt.results(), u"routing.preview.none"_s), u"No worker can take this task right now."_s);
        bool heading = false;
        for (const PelorinText* text : tryIt.results()->findChildren<PelorinText*>())
            heading = heading || text->text() == u"Not picked"_s;
        EXPECT_EQ(heading, c.notPicked);
    }
}

TEST(RoutingTryItTest, AFailedPreviewShowsAWarningInPlaceOfTheAnswer)
{
    RoutingSectionFixture f;
    RoutingTryIt tryIt(f.store);
    // A good answer comes first, so the failure has results on screen to remove.
    f.api->previews.answer(RoutingPreview{{samplePick(u"zorevu"_s)}, {}});
    tryIt.run()->click();
    tryIt.render();
    ASSERT_TRUE(tryIt.results());

    f.api->previews.fail(RoutingFailure(RoutingAPIError::unavailable()));
    tryIt.run()->click();
    tryIt.render();
    ASSERT_TRUE(tryIt.message());
    EXPECT_EQ(tryIt.message()->objectName(), u"routing.preview.message"_s);
    EXPECT_EQ(tryIt.message()->kind(), PelorinNotice::Kind::warning);
    // Compared with the store's own message, so a change of wording there does not break this
    // test.
    EXPECT_EQ(tryIt.message()->message(), *f.store.previewMessage());
    EXPECT_FALSE(tryIt.results());

    // An answer with no picks is still an answer: it clears the warning and brings the results
    // back.
    f.api->previews.answer(RoutingPreview{{}, {}});
    tryIt.run()->click();
    tryIt.render();
    EXPECT_FALSE(tryIt.message());
    EXPECT_TRUE(tryIt.results());
}

} // namespace
} // namespace pelorin::routing_test
