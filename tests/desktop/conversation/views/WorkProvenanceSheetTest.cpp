// The provenance sheet: all ten pieces of evidence in order whatever the computer left out, text
// from the computer cleaned, values kept by label and selectable, and Done or Return dismissing
// once.

#include "desktop/conversation/views/WorkProvenanceSheet.h"

#include "client/models/UnifiedSession.h"
#include "design/PelorinText.h"

#include <QPushButton>
#include <QTimeZone>
#include <QTest>

#include <gtest/gtest.h>

namespace pelorin {
namespace {

// A fixed moment in UTC keeps the evidence time free of the machine's clock and time zone.
const QDateTime workSeenAt(QDate(2025, 1, 6), QTime(9, 0), QTimeZone::utc());
// The state formats the time with the locale it is given, so the tests that make a state
// themselves name one and do not depend on the system's.
const QLocale englishLocale(QLocale::English, QLocale::UnitedStates);

// A piece of work that reports nothing beyond what every observation has.
LeadWorkObservation bareWork()
{
    UnifiedSession row;
    row.host = Host{QUuid(QStringLiteral("{00000000-0000-4000-8000-000000000001}")), QStringLiteral("Studio"),
                    QStringLiteral("https://studio.example:8443")};
    // The work is built from a session row and then overwritten field by field, so the tests do
    // not depend on what the constructor derives from the row.
    LeadWorkObservation work(row, workSeenAt);
    work.title = QStringLiteral("Nightly export");
    work.hostName = QStringLiteral("Studio");
    work.reported = QStringLiteral("Running");
    work.observation = QStringLiteral("Active 2 minutes ago");
    work.sources = QStringLiteral("Runtime");
    // These six optionals are the pieces a computer may leave out. Clearing them here lets each
    // test set only the ones it is about.
    work.project.reset();
    work.route.reset();
    work.requestedModel.reset();
    work.observedModel.reset();
    work.account.reset();
    work.observedAt.reset();
    return work;
}

// Takes the labels in the order of the evidence, so a single comparison checks the count, the
// names and the order.
std::vector<QString> labelsOf(const WorkProvenanceSheetState& state)
{
    std::vector<QString> labels;
    for (const LeadEvidence& evidence : state.evidence)
        labels.push_back(evidence.label);
    return labels;
}

// The tests index into the evidence by this order: 0 is the reported state, 3 the route, 5 the
// observed model, 8 the computer and 9 the evidence time.
const std::vector<QString> tenLabels{
    QStringLiteral("Reported state"), QStringLiteral("Observation"),    QStringLiteral("Sources"),
    QStringLiteral("Route"),          QStringLiteral("Requested model"), QStringLiteral("Observed model"),
    QStringLiteral("Account"),        QStringLiteral("Project"),        QStringLiteral("Computer"),
    QStringLiteral("Evidence time")};

TEST(WorkProvenanceSheetState, ListsAllTenPiecesWhenTheComputerReportedLittle)
{
    const WorkProvenanceSheetState state = WorkProvenanceSheetState::make(bareWork(), englishLocale);
    EXPECT_EQ(state.title, QStringLiteral("Nightly export"));
    EXPECT_EQ(labelsOf(state), tenLabels);
    // These are the labels of the six cleared fields. Each must keep its row and say so in words,
    // not vanish or stay blank.
    for (const char* absent : {"Route", "Requested model", "Observed model", "Account", "Project", "Evidence time"}) {
        const auto found = std::find_if(state.evidence.begin(), state.evidence.end(),
                                        [&](const LeadEvidence& e) { return e.label == QLatin1String(absent); });
        // The iterator is read on the next line, so a missing label has to stop the test here.
        ASSERT_NE(found, state.evidence.end()) << absent;
        EXPECT_EQ(found->value, QStringLiteral("Not reported")) << absent;
    }
    EXPECT_EQ(state.evidence[0].value, QStringLiteral("Running"));
    EXPECT_EQ(state.evidence[8].value, QStringLiteral("Studio"));
}

TEST(WorkProvenanceSheetState, ReportedValuesAreShownCleanedOfControls)
{
    LeadWorkObservation work = bareWork();
    // The right-to-left override is removed without leaving a gap, so the title keeps its single
    // space.
    work.title = QStringLiteral("Export\u202E check");
    // The literal's length counts the trailing NUL, so the string really holds four characters
    // before it is cleaned.
    work.observedModel = QStringLiteral("m-7\u0000");
    // A line break is kept, but the pair of carriage return and line feed becomes one line feed.
    work.route = QStringLiteral("lead\r\nworker");
    work.observedAt = workSeenAt.addSecs(-120);
    const WorkProvenanceSheetState state = WorkProvenanceSheetState::make(work, englishLocale);
    EXPECT_EQ(labelsOf(state), tenLabels);
    EXPECT_EQ(state.title, QStringLiteral("Export check"));
    EXPECT_EQ(state.evidence[3].value, QStringLiteral("lead\nworker"));
    EXPECT_EQ(state.evidence[5].value, QStringLiteral("m-7"));
    // Two minutes before the sighting is 08:58 UTC. The test asks only that some time is shown and
    // does not fix its format.
    EXPECT_NE(state.evidence[9].value, QStringLiteral("Not reported"));
}

TEST(WorkProvenanceSheet, ShowsEachPieceBesideItsLabelSelectable)
{
    WorkProvenanceSheet sheet(bareWork(), [] {});
    EXPECT_GE(sheet.minimumWidth(), WorkProvenanceSheet::minimumSheetWidth);
    EXPECT_EQ(sheet.title()->text(), QStringLiteral("Nightly export"));
    // The expected rows come from the sheet's own state, so every piece it holds must have a value
    // widget that can be found by its label.
    for (const LeadEvidence& evidence : sheet.state().evidence) {
        PelorinText* value = sheet.value(evidence.label);
        ASSERT_NE(value, nullptr) << evidence.label.toStdString();
        EXPECT_EQ(value->text(), evidence.value);
        EXPECT_EQ(value->textFormat(), Qt::PlainText);
        // Plain text keeps reported values from being read as markup, and the mouse flag lets a
        // person select and copy them.
        EXPECT_TRUE(value->textInteractionFlags() & Qt::TextSelectableByMouse);
    }
}

TEST(WorkProvenanceSheet, ANewStateKeepsTheRowsOfTheSameLabels)
{
    WorkProvenanceSheet sheet(bareWork(), [] {});
    // The pointer is taken before the state changes, so it can show afterwards whether the row was
    // kept or rebuilt.
    PelorinText* project = sheet.value(QStringLiteral("Project"));
    LeadWorkObservation work = bareWork();
    work.project = QStringLiteral("studio-site");
    sheet.setState(WorkProvenanceSheetState::make(work, englishLocale));
    // The same widget must hold the new value: the text changes in place from "Not reported" to
    // "studio-site". Rebuilding the rows would leave the earlier pointer dangling.
    EXPECT_EQ(sheet.value(QStringLiteral("Project")), project);
    EXPECT_EQ(project->text(), QStringLiteral("studio-site"));
}

TEST(WorkProvenanceSheet, DoneAndReturnEachDismissOnce)
{
    int dismissed = 0;
    // The callback only counts and does not close the sheet, so one sheet can take every input in
    // turn, and the count shows whether an input fired twice.
    WorkProvenanceSheet sheet(bareWork(), [&] { ++dismissed; });
    EXPECT_EQ(sheet.done()->text(), QStringLiteral("Done"));
    EXPECT_TRUE(sheet.done()->isDefault());
    sheet.show();
    // The clicks and keys below are sent to a window that is really on screen, so the test stops
    // if it never gets there.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));

    QTest::mouseClick(sheet.done(), Qt::LeftButton);
    EXPECT_EQ(dismissed, 1);

    // Return works while a value has the keyboard for selecting, as anywhere in the sheet.
    PelorinText* value = sheet.value(QStringLiteral("Computer"));
    value->setFocus();
    // The key goes to the value and not to the button, so the sheet has to act on it from a child
    // that can take keys for its own selection.
    QTest::keyClick(value, Qt::Key_Return);
    EXPECT_EQ(dismissed, 2);
    // Qt has a separate code for the keypad's Enter, so it is tried apart from Return.
    QTest::keyClick(&sheet, Qt::Key_Enter);
    EXPECT_EQ(dismissed, 3);
    // Escape must not run the dismiss callback, so the count stays at 3.
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_EQ(dismissed, 3);
}

} // namespace
} // namespace pelorin
