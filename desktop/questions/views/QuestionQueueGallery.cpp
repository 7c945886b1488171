/*
 * Builds sample facts for the questions sheet and turns them into named gallery pictures. Each
 * builder runs facts through QuestionQueueState::make(), the same step that decides sections,
 * notices and the detail case, so a picture is changed by changing its facts and not the widget.
 * Rows and issues come from small helpers that fill in the fields a picture doesn't vary. The
 * entries hold functions, so no widget exists until one of them is called.
 */
#include "desktop/questions/views/QuestionQueueGallery.h"

#include "desktop/questions/views/QuestionAlertsStatusView.h"
#include "desktop/questions/views/QuestionQueueView.h"
#include "desktop/questions/views/QuestionSourceSummaryView.h"

#include <QAbstractButton>

namespace pelorin::gallery {
namespace {

using namespace Qt::StringLiterals;

constexpr int sheetWidth = 820;

// The two hosts need different ids, because make() tells stale computers apart by id and not by
// name.
const Host galleryStudio{QUuid::fromString(u"{6b1e6a52-1111-4c3e-9a55-0000000000a1}"_s), u"Studio"_s,
                         u"https://studio.example:7443"_s};
const Host galleryLaptop{QUuid::fromString(u"{6b1e6a52-1111-4c3e-9a55-0000000000a2}"_s), u"Pelorin Desk Laptop"_s,
                         u"https://laptop.example:7443"_s};

// The caller picks the host, id, summary, project and staleness, and the other fields are the same
// for every row. Passing std::nullopt as project leaves the second line of the row with the
// computer's name alone.
HostedAttention galleryRow(const Host& host, const char* id, const char* summary, std::optional<QString> project,
                           bool stale = false)
{
    AttentionRow item;
    item.id = QString::fromUtf8(id);
    item.revision = u"r1"_s;
    item.hostId = u"gw"_s;
    item.source = u"managed"_s;
    item.requestId = item.id;
    item.kind = u"question"_s;
    item.status = u"waiting"_s;
    item.title = u"A question"_s;
    item.summary = QString::fromUtf8(summary);
    item.project = std::move(project);
    item.replyKind = u"managed"_s;
    return HostedAttention{host, item, 0, stale};
}

DecisionInboxIssue galleryIssue(std::optional<QString> source, const char* message)
{
    return DecisionInboxIssue{galleryStudio, std::move(source), QString::fromUtf8(message), std::nullopt, std::nullopt};
}

// The widget is returned without a parent, so the caller takes ownership of it. parts.services is
// not set here and stays null.
QWidget* sheetPicture(const QuestionQueueFacts& facts, std::optional<QUrl> webDeckURL = std::nullopt)
{
    QuestionQueueContent::Parts parts;
    // The detail pane is a blank widget, so a picture with a chosen row shows no question text
    // beside the queue.
    parts.detail = [](QWidget* place) { return new QWidget(place); };
    parts.alertsStatus = [](QWidget* place) -> QWidget* {
        return new QuestionAlertsStatusView(std::nullopt, u"questions.notifications"_s, place);
    };
    auto* content = new QuestionQueueContent(std::move(parts));
    content->setState(QuestionQueueState::make(facts, webDeckURL));
    content->setMinimumHeight(860);
    return content;
}

// Fills all five lists so that every section is drawn. Only q5 is stale, so the stale notice
// covers the laptop alone, although q3 and q6 are on that computer too.
QuestionQueueFacts everySection()
{
    QuestionQueueFacts facts;
    facts.confirmed = {galleryRow(galleryStudio, "q1", "Which database should the migration target?", u"mobile-app"_s),
                       galleryRow(galleryStudio, "q2", "Keep the old endpoint until the release is out?",
                                  u"web_site"_s)};
    facts.anyConfirmed = true;
    facts.selectedID = std::nullopt;
    facts.checking = {galleryRow(galleryLaptop, "q3", "Run the full test suite before merging?", std::nullopt)};
    facts.projectRequests = {galleryRow(galleryStudio, "q4", "Publish the beta on Friday?", u"mobile-app"_s)};
    facts.needsChecking = {galleryRow(galleryLaptop, "q5", "Rename the settings file?", u"desk-tools"_s, true)};
    facts.lapsed = {galleryRow(galleryLaptop, "q6", "Allow the build to reach the network?", std::nullopt)};
    return facts;
}

// One confirmed row keeps a section below the source notice. The last issue has no source, which
// covers an issue about the computer as a whole.
QuestionQueueFacts withSources()
{
    QuestionQueueFacts facts;
    facts.confirmed = {galleryRow(galleryStudio, "q1", "Which database should the migration target?", u"mobile-app"_s)};
    facts.anyConfirmed = true;
    facts.issues = {galleryIssue(u"codex"_s, "The session list could not be read."),
                    galleryIssue(u"tower"_s, "Terminal sessions did not answer in time."),
                    galleryIssue(std::nullopt, "Could not check this computer.")};
    return facts;
}

// Does nothing when the sheet holds no summary view, since findChild() then returns null.
void openSources(QWidget* sheet)
{
    if (auto* summary = sheet->findChild<QuestionSourceSummaryView*>())
        summary->headerButton()->click();
}

} // namespace

// sourcesCollapsed and sourcesExpanded use the same facts; the second differs only by openSources,
// handed over as the entry's last value.
std::vector<GalleryEntry> questionQueueGallery()
{
    std::vector<GalleryEntry> entries;
    entries.push_back(
        {u"QuestionQueue"_s,
         {{u"sections"_s, [] { return sheetPicture(everySection()); }, sheetWidth},
          {u"chosen"_s,
           [] {
               QuestionQueueFacts facts = everySection();
               // Takes the id from the row itself, as make() marks a row selected only when
               // selectedID equals its id(). Index 1 is q2.
               facts.selectedID = facts.confirmed[1].id();
               return sheetPicture(facts);
           },
           sheetWidth},
          {u"projectFilter"_s,
           [] {
               QuestionQueueFacts facts;
               facts.confirmed = {galleryRow(galleryStudio, "q1", "Which database should the migration target?",
                                             u"mobile-app"_s)};
               facts.anyConfirmed = true;
               // With a destination and no selected row, make() gives the project message in the
               // detail pane, whatever anyConfirmed says.
               facts.destination = ProjectQuestionsDestination{galleryStudio, u"mobile-app"_s};
               return sheetPicture(facts, QUrl(u"https://deck.studio.example/questions"_s));
           },
           sheetWidth},
          {u"sourcesCollapsed"_s, [] { return sheetPicture(withSources()); }, sheetWidth},
          {u"sourcesExpanded"_s, [] { return sheetPicture(withSources()); }, sheetWidth, openSources},
          {u"oneSource"_s,
           [] {
               QuestionQueueFacts facts;
               facts.issues = {galleryIssue(std::nullopt, "Could not check this computer. Last-known requests "
                                                          "remain visible.")};
               return sheetPicture(facts);
           },
           sheetWidth},
          {u"empty"_s, [] { return sheetPicture(QuestionQueueFacts{}); }, sheetWidth}}});
    return entries;
}

} // namespace pelorin::gallery
