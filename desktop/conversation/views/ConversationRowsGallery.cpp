#include "desktop/conversation/views/ConversationRowsGallery.h"

#include "client/models/LeadTranscript.h"
#include "design/DesktopNotice.h"
#include "desktop/conversation/views/ConversationRowViews.h"
#include "desktop/conversation/views/ConversationDeliveryRow.h"
#include "desktop/conversation/views/ReadingRecovery.h"

namespace pelorin::gallery {
namespace {

constexpr int rowsWidth = 560;

// Pictures read the same everywhere: one locale, UTC.
ConversationRowClock galleryClock()
{
    return ConversationRowClock{QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone::utc()};
}

QWidget* messagePicture(LeadMessageRole role, bool verified, const char* text, bool truncated = false,
                        std::optional<QString> at = QStringLiteral("2026-12-16T21:04:00Z"))
{
    auto* row = new ConversationMessageRow;
    row->setState(ConversationMessageRowState::make(
        LeadHistoryMessage{QStringLiteral("m1"), 12, role, QString::fromUtf8(text), std::move(at), truncated},
        QStringLiteral("Lead"), verified, galleryClock()));
    return row;
}

LeadActivityEvent toolStep(const char* tool, std::optional<QString> phase, std::optional<LeadActivityPreview> preview)
{
    LeadActivityEvent event;
    event.kind = QStringLiteral("tool");
    event.id = QStringLiteral("act-1");
    event.tool = QString::fromUtf8(tool);
    event.phase = std::move(phase);
    event.preview = std::move(preview);
    event.at = QStringLiteral("2026-12-16T21:05:30Z");
    return event;
}

QWidget* toolPicture(LeadActivityEvent event)
{
    auto* row = new LeadToolActivityRow;
    row->setState(LeadToolActivityRowState::make(event, galleryClock()));
    return row;
}

RuntimeReplayItem replayed(const char* kind, const char* payload)
{
    RuntimeEvent event;
    event.hostId = QStringLiteral("studio");
    event.seq = 41;
    event.session = RuntimeIdentity{QStringLiteral("studio"), QStringLiteral("ondrel-lead"), QStringLiteral("s1"),
                                    QStringLiteral("g1")};
    event.kind = QString::fromUtf8(kind);
    event.at = 1'797'455'400'000;
    event.payload = *decodeJson<JSONValue>(QByteArray(payload));
    return RuntimeReplayItem{event};
}

QWidget* replayPicture(RuntimeReplayItem item)
{
    auto* row = new ConversationActivityRow;
    row->setState(ConversationActivityRowState::make(item, galleryClock()));
    return row;
}

QWidget* recoveryPicture(bool budget, bool partial, bool cursor, int messages)
{
    LeadTranscript transcript;
    if (budget)
        transcript.gaps.push_back({LeadHistoryGapKind::windowExhausted, 1});
    transcript.partial = partial;
    if (cursor)
        transcript.olderCursor = QStringLiteral("older");
    transcript.messages.resize(messages);
    const ConversationReadingRecovery recovery(transcript);
    auto* notice = new DesktopNotice(recovery.message.value_or(QString()), PelorinNotice::Kind::info);
    notice->setObjectName(QStringLiteral("conversation.readingRecovery"));
    return notice;
}

QWidget* deliveryPicture(LeadDeliveryState state, bool sending = false,
                         const char* text = "Please check the nightly build on the studio computer and tell me "
                                            "which tests failed since Monday.")
{
    SavedRuntimeOperation operation;
    operation.request.id = QStringLiteral("6f1c2a9e-4b7d-4c1a-9a51-3d0e8b2f7c10");
    LeadDelivery delivery(operation);
    delivery.state = std::move(state);
    delivery.text = QString::fromUtf8(text);
    auto* row = new ConversationDeliveryRow;
    row->setState(ConversationDeliveryRowState::make(delivery, sending));
    return row;
}

} // namespace

std::vector<GalleryEntry> conversationRowsGallery()
{
    using R = LeadMessageRole;
    using S = LeadDeliveryState;
    std::vector<GalleryEntry> entries;
    entries.push_back(
        {QStringLiteral("ConversationMessageRow"),
         {{QStringLiteral("owner"), [] { return messagePicture(R::user, true, "What failed in last night's build?"); },
           rowsWidth},
          {QStringLiteral("unverifiedUser"), [] { return messagePicture(R::user, false, "Restart the runner."); },
           rowsWidth},
          {QStringLiteral("assistant"),
           [] {
               return messagePicture(R::assistant, false,
                                     "Two tests failed in the sync suite: a timeout while reading the second page, "
                                     "and a missing fixture.\nBoth began after Monday's change to the reader.");
           },
           rowsWidth},
          {QStringLiteral("shortened"),
           [] { return messagePicture(R::assistant, false, "The log begins with a long preamble…", true); },
           rowsWidth},
          {QStringLiteral("unattributedNoTime"),
           [] { return messagePicture(R::unknown, false, "A note with no speaker.", false, std::nullopt); },
           rowsWidth}}});

    entries.push_back(
        {QStringLiteral("LeadToolActivityRow"),
         {{QStringLiteral("running"), [] { return toolPicture(toolStep("git", std::nullopt, std::nullopt)); },
           rowsWidth},
          {QStringLiteral("previewShut"),
           [] {
               return toolPicture(toolStep("git", QStringLiteral("completed"),
                                           LeadActivityPreview{QStringLiteral("git log --oneline -3"), false, false}));
           },
           rowsWidth},
          {QStringLiteral("previewOpen"),
           [] {
               return toolPicture(toolStep(
                   "tool", QStringLiteral("completed"),
                   LeadActivityPreview{QStringLiteral("diff --git a/sync/reader.cpp b/sync/reader.cpp\n"
                                                      "-    timeout = 5s;\n+    timeout = 30s;"),
                                       true, true}));
           },
           rowsWidth,
           [](QWidget* row) { static_cast<LeadToolActivityRow*>(row)->setExpanded(true); }}}});

    entries.push_back(
        {QStringLiteral("ConversationActivityRow"),
         {{QStringLiteral("tool"),
           [] {
               return replayPicture(replayed(
                   "ondrel.tool.finished",
                   R"({"turnId":"t1","toolUseId":"u1","toolName":"grep",)"
                   R"("text":"reader.cpp:41: timeout","success":true})"));
           },
           rowsWidth},
          {QStringLiteral("output"),
           [] { return replayPicture(replayed("ondrel.output", R"({"text":"Build 812 passed after the fix."})")); },
           rowsWidth},
          {QStringLiteral("reportedGap"),
           [] {
               return replayPicture(
                   replayed("ondrel.activity.gap", R"({"reason":"malformed_activity","fromSeq":5,"toSeq":7})"));
           },
           rowsWidth},
          {QStringLiteral("gapMarker"),
           [] {
               GapMarker marker;
               marker.hostId = QStringLiteral("studio");
               marker.gap.fromSeq = 11;
               marker.gap.toSeq = 14;
               return replayPicture(RuntimeReplayItem{marker});
           },
           rowsWidth}}});

    entries.push_back(
        {QStringLiteral("ReadingRecovery"),
         {{QStringLiteral("budgetLoadEarlier"), [] { return recoveryPicture(true, false, true, 40); }, rowsWidth},
          {QStringLiteral("incompleteAtLimit"), [] { return recoveryPicture(false, true, true, 2000); }, rowsWidth},
          {QStringLiteral("incompleteNoEarlier"), [] { return recoveryPicture(false, true, false, 3); }, rowsWidth}}});

    entries.push_back(
        {QStringLiteral("ConversationDeliveryRow"),
         {{QStringLiteral("uncertain"),
           [] { return deliveryPicture({S::Uncertain{QStringLiteral("lead_target_changed")}}); },
           rowsWidth},
          {QStringLiteral("rejected"),
           [] { return deliveryPicture({S::Rejected{QStringLiteral("lead_not_running")}}); },
           rowsWidth},
          {QStringLiteral("unconfirmed"), [] { return deliveryPicture({S::Unconfirmed{}}); }, rowsWidth},
          {QStringLiteral("unconfirmedWhileSending"), [] { return deliveryPicture({S::Unconfirmed{}}, true); },
           rowsWidth},
          {QStringLiteral("accepted"), [] { return deliveryPicture({S::Accepted{}}); }, rowsWidth},
          {QStringLiteral("queued"), [] { return deliveryPicture({S::Queued{}}); }, rowsWidth},
          {QStringLiteral("queuedReferenceOpen"), [] { return deliveryPicture({S::Queued{}}); }, rowsWidth,
           [](QWidget* row) { static_cast<ConversationDeliveryRow*>(row)->setReferenceShown(true); }},
          {QStringLiteral("delivered"), [] { return deliveryPicture({S::Acknowledged{}}); }, rowsWidth},
          {QStringLiteral("deliveredEmpty"), [] { return deliveryPicture({S::Acknowledged{}}, false, ""); },
           rowsWidth}}});
    return entries;
}

} // namespace pelorin::gallery
