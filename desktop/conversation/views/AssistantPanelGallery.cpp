#include "desktop/conversation/views/AssistantPanelGallery.h"

#include "client/core/Codec.h"
#include "design/DesktopEmpty.h"
#include "design/PelorinText.h"
#include "desktop/conversation/views/AssistantPanel.h"
#include "desktop/conversation/views/AssistantPanelToolbarButton.h"
#include "desktop/conversation/views/ConversationComposer.h"
#include "desktop/conversation/views/ConversationHeader.h"
#include "desktop/conversation/views/ConversationRowViews.h"

#include <QHBoxLayout>
#include <QToolBar>
#include <QVBoxLayout>

namespace pelorin::gallery {
namespace {

using namespace Qt::StringLiterals;

constexpr int columnStageWidth = 1220;
constexpr int stageHeight = 640;

constexpr const char* panelReadyMetadata = R"({"state":"running","sendEnabled":true,"actions":["lead.send"]})";
constexpr const char* panelWorkingMetadata =
    R"({"state":"running","turnState":"inProgress","sendEnabled":true,"actions":["lead.send"]})";

ConversationRowClock panelClock()
{
    return ConversationRowClock{QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone::utc()};
}

// The conversation pane as it reads once a lead answers: its header, two messages and the composer.
QWidget* conversationPicture(const char* state)
{
    auto* pane = new QWidget;
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    const Host studio{QUuid::fromString(u"{6b1e6a52-1111-4c3e-9a55-0000000000a1}"_s), u"Studio"_s,
                      u"https://studio.example:7443"_s};
    RuntimeSession session;
    session.identity = RuntimeIdentity{u"studio"_s, u"ravlin-lead"_s, u"lead-1"_s, u"g1"_s};
    session.metadata = *decodeJson<JSONValue>(QByteArray(state));
    ConversationHeaderFacts facts;
    facts.resolution.value = LeadTargetResolution::Resolved{LeadTarget{studio, session, false, {}}};
    facts.presentation.title = u"Lead"_s;
    facts.presentation.identityLine = u"Studio · lead assistant · conversation 4f2a9c"_s;
    facts.lastHistoryAt = QDateTime(QDate(2026, 12, 16), QTime(21, 4), QTimeZone::utc());
    auto* header = new ConversationHeader(pane);
    header->setState(ConversationHeaderState::make(facts, panelClock()));
    column->addWidget(header);

    auto* rows = new QVBoxLayout;
    rows->setContentsMargins(12, 8, 12, 8);
    rows->setSpacing(4);
    const std::vector<LeadHistoryMessage> messages{
        {u"m1"_s, 11, LeadMessageRole::user, u"What failed in last night's build?"_s, u"2026-12-16T21:03:00Z"_s, false},
        {u"m2"_s, 12, LeadMessageRole::assistant,
         u"Two tests failed in the sync suite: a timeout while reading the second page, and a missing fixture."_s,
         u"2026-12-16T21:04:00Z"_s, false}};
    for (const LeadHistoryMessage& message : messages) {
        auto* row = new ConversationMessageRow(pane);
        row->setState(ConversationMessageRowState::make(message, u"Lead"_s, message.role == LeadMessageRole::user,
                                                        panelClock()));
        rows->addWidget(row);
    }
    rows->addStretch(1);
    column->addLayout(rows, 1);

    ConversationComposerFacts composerFacts;
    composerFacts.draft = u"And the fixture?"_s;
    composerFacts.canType = true;
    composerFacts.canSend = true;
    composerFacts.composerLabel = u"Message to the lead"_s;
    composerFacts.sendHelp = u"Send to the lead"_s;
    auto* composer = new ConversationComposer(pane);
    composer->setState(ConversationComposerState::make(composerFacts));
    column->addWidget(composer);
    return pane;
}

AssistantPanel* panelPicture(AssistantPanelStatus status, const char* state)
{
    auto* panel = new AssistantPanel(conversationPicture(state));
    panel->setStatus(status);
    return panel;
}

// A place with the panel's column at its right, as a window 1220 pixels wide shows it.
QWidget* columnPicture()
{
    auto* stage = new QWidget;
    stage->setFixedHeight(stageHeight);
    auto* row = new QHBoxLayout(stage);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* place = new DesktopEmpty(u"Today"_s, QString(), u"sun.max"_s, false, u"gallery.place"_s, nullptr, stage);
    place->messageText()->hide();
    row->addWidget(place, 1);
    row->addWidget(new AssistantPanelRule(Qt::Vertical, stage));
    auto* panel = panelPicture(AssistantPanelStatus::ready, panelReadyMetadata);
    panel->setParent(stage);
    panel->setFixedWidth(459);
    row->addWidget(panel);
    return stage;
}

// The sheet's content at its ideal size.
QWidget* sheetPicture()
{
    auto* panel = panelPicture(AssistantPanelStatus::working, panelWorkingMetadata);
    panel->setFixedHeight(540);
    return panel;
}

QWidget* buttonPicture(AssistantPanelStatus status)
{
    auto* toolbar = new QToolBar;
    auto* button = new AssistantPanelToolbarButton(toolbar);
    button->setStatus(status);
    toolbar->addWidget(button);
    return toolbar;
}

} // namespace

std::vector<GalleryEntry> assistantPanelGallery()
{
    std::vector<GalleryEntry> entries;
    entries.push_back({u"AssistantPanel"_s,
                       {{u"column"_s, [] { return columnPicture(); }, columnStageWidth},
                        {u"sheet"_s, [] { return sheetPicture(); }, 720}}});
    std::vector<GalleryState> buttons;
    const std::vector<std::pair<QString, AssistantPanelStatus>> statuses{{u"working"_s, AssistantPanelStatus::working},
                                                                        {u"ready"_s, AssistantPanelStatus::ready},
                                                                        {u"notSetUp"_s, AssistantPanelStatus::notSetUp},
                                                                        {u"checking"_s, AssistantPanelStatus::checking}};
    for (const auto& named : statuses) {
        const AssistantPanelStatus status = named.second;
        buttons.push_back({named.first, [status] { return buttonPicture(status); }, 220});
    }
    entries.push_back({u"AssistantPanelToolbarButton"_s, std::move(buttons)});
    return entries;
}

} // namespace pelorin::gallery
