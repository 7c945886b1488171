/*
 * Builds the sample pictures of the conversation header from fixed facts. Each variant's function
 * fills a ConversationHeaderFacts, either from leadFacts for a resolved lead or from an empty one
 * for the computer choice, and hands it to headerPicture. That runs the facts through
 * ConversationHeaderState::make, so chips, notices and labels come from the header's own rules
 * rather than being written here.
 */
#include "desktop/conversation/views/ConversationHeaderGallery.h"

#include "client/core/Codec.h"
#include "desktop/conversation/views/ConversationHeader.h"

namespace pelorin::gallery {
namespace {

using namespace Qt::StringLiterals;

constexpr int headerWidth = 560;

const Host galleryStudio{QUuid::fromString(u"{6b1e6a52-1111-4c3e-9a55-0000000000a1}"_s), u"Studio"_s,
                         u"https://studio.example:7443"_s};
const Host galleryTower{QUuid::fromString(u"{6b1e6a52-2222-4c3e-9a55-0000000000a2}"_s), u"Tower"_s,
                        u"https://tower.example:7443"_s};

// Facts for a lead already resolved on galleryStudio. The metadata decides which chip the picture
// gets, and it must be valid JSON because the decoded result is dereferenced without a test.
ConversationHeaderFacts leadFacts(const char* metadata, bool stale = false)
{
    RuntimeSession session;
    session.identity = RuntimeIdentity{u"studio"_s, u"ravlin-lead"_s, u"lead-1"_s, u"g1"_s};
    session.metadata = *decodeJson<JSONValue>(QByteArray(metadata));
    ConversationHeaderFacts f;
    f.resolution.value = LeadTargetResolution::Resolved{LeadTarget{galleryStudio, session, stale, {}}};
    f.presentation.title = u"Lead"_s;
    f.presentation.identityLine = u"Studio · lead assistant · conversation 4f2a9c"_s;
    f.presentation.modelLine = u"model-large · high effort"_s;
    // A fixed UTC time, paired with the UTC clock and US English locale in headerPicture, keeps
    // the tooltip the same on every machine: 21:04 reads as 9:04 PM.
    f.lastHistoryAt = QDateTime(QDate(2026, 12, 16), QTime(21, 4), QTimeZone::utc());
    return f;
}

constexpr const char* readyMetadata = R"({"state":"running","sendEnabled":true,"actions":["lead.send"]})";

QWidget* headerPicture(const ConversationHeaderFacts& facts)
{
    // Made without a parent, so whoever calls the variant's function takes over the widget.
    auto* header = new ConversationHeader;
    header->setState(ConversationHeaderState::make(
        facts, ConversationRowClock{QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone::utc()}));
    return header;
}

} // namespace

std::vector<GalleryEntry> conversationHeaderGallery()
{
    std::vector<GalleryEntry> entries;
    entries.push_back(
        {u"ConversationHeader"_s,
         {{u"ready"_s,
           [] {
               ConversationHeaderFacts f = leadFacts(readyMetadata);
               f.presentation.activityLine = u"Reading the build log"_s;
               return headerPicture(f);
           },
           headerWidth},
          {u"questionsAndApproval"_s,
           [] {
               ConversationHeaderFacts f = leadFacts(readyMetadata);
               f.presentation.approvalLine = u"1 approval waiting"_s;
               f.confirmedDecisions = 3;
               f.loadingLatest = true;
               return headerPicture(f);
           },
           headerWidth},
          {u"starting"_s, [] { return headerPicture(leadFacts(R"({"state":"starting"})")); }, headerWidth},
          {u"readOnlyWithNotices"_s,
           [] {
               // Without "sendEnabled" the lead is running but takes no messages, so the chip says
               // "Read only on this computer". The connection and history problems below don't
               // turn it into "Stale report", since they are weighed just for a ready lead.
               ConversationHeaderFacts f = leadFacts(R"({"state":"running","actions":["lead.send"]})");
               f.connectionIssue = u"The computer did not answer the last read."_s;
               f.historyMessage = u"The conversation could not be read."_s;
               // Raises the history notice from a warning to an error.
               f.historyUnavailable = true;
               f.showsActivity = true;
               f.activityNotice = u"Activity is behind; it is read again shortly."_s;
               return headerPicture(f);
           },
           headerWidth},
          {u"chooseComputer"_s,
           [] {
               ConversationHeaderFacts f;
               f.resolution.value = LeadTargetResolution::Ambiguous{{galleryStudio, galleryTower}};
               f.presentation.title = u"Assistant"_s;
               f.presentation.identityLine = u"Two computers report an assistant"_s;
               f.hostChoice = LeadHostChoice{LeadHostChoice::Need::chooseAmongComputers,
                                             {galleryStudio, galleryTower}, std::nullopt};
               return headerPicture(f);
           },
           headerWidth},
          {u"chooseAgain"_s,
           [] {
               ConversationHeaderFacts f;
               // Changes the picker's hint, and the chip of an unresolved conversation, to the
               // wording for a choice made earlier.
               f.mainChoiceRecorded = true;
               f.presentation.title = u"Assistant"_s;
               f.presentation.identityLine = u"No computer reports the chosen assistant"_s;
               // The selection is Studio's id while Tower is the one computer offered, which
               // pictures a chosen computer that is gone from the list.
               f.hostChoice = LeadHostChoice{LeadHostChoice::Need::recoverMissingSelection, {galleryTower},
                                             galleryStudio.id};
               return headerPicture(f);
           },
           headerWidth}}});
    return entries;
}

} // namespace pelorin::gallery
