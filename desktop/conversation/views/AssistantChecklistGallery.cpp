/*
 * Builds the gallery's one entry of checklist pictures. Each picture is a function that makes a
 * readiness value, turns it into a panel state and returns a new panel showing it, so no panel
 * exists until its function is called. No store or binder takes part; a copied command and a
 * running read are passed in as plain arguments.
 */
#include "desktop/conversation/views/AssistantChecklistGallery.h"

#include "desktop/conversation/views/AssistantChecklistPanel.h"
#include "desktop/conversation/views/AssistantInstallPlan.h"

namespace pelorin::gallery {
namespace {

using namespace Qt::StringLiterals;

constexpr int checklistWidth = 620;

const QUuid galleryTowerID = QUuid::fromString(u"{6b1e6a52-2222-4c3e-9a55-0000000000a2}"_s);

// Six rows in requirement order: "+" met, "-" missing, "?" unknown.
AssistantReadiness galleryReadiness(const char* checks, std::optional<bool> homebrew,
                                    std::optional<QString> refusal = std::nullopt,
                                    std::optional<QString> detail = std::nullopt)
{
    AssistantReadiness r;
    r.reported = true;
    r.settled = true;
    r.hostName = u"Tower"_s;
    r.hostID = galleryTowerID;
    r.reportingHostIDs = {galleryTowerID};
    r.homebrew = homebrew;
    // checks is read at each index of AssistantRequirements::all, so it needs at least that many
    // characters. "+--?-+" gives met, missing, missing, unknown, missing, met.
    for (std::size_t i = 0; i < AssistantRequirements::all.size(); ++i) {
        const AssistantCheck check = checks[i] == '+'   ? AssistantCheck::met
                                     : checks[i] == '-' ? AssistantCheck::missing
                                                        : AssistantCheck::unknown;
        // The same refusal, detail and homebrew value go into every row, met ones included.
        r.rows.push_back({AssistantRequirements::all[i], check, refusal, detail, homebrew});
    }
    return r;
}

QWidget* checklistPicture(const AssistantReadiness& readiness, const std::optional<QString>& copied = std::nullopt,
                          bool refreshing = false)
{
    auto* panel = new AssistantChecklistPanel;
    // The second argument is the local computer, left empty here.
    panel->setState(AssistantChecklistState::make(readiness, std::nullopt, refreshing, copied));
    return panel;
}

} // namespace

std::vector<GalleryEntry> assistantChecklistGallery()
{
    std::vector<GalleryEntry> entries;
    entries.push_back(
        {u"AssistantChecklist"_s,
         {{u"homebrewMissing"_s, [] { return checklistPicture(galleryReadiness("+--?-+", false)); }, checklistWidth},
          {u"homebrewPresent"_s, [] { return checklistPicture(galleryReadiness("+++-++", true)); }, checklistWidth},
          {u"copied"_s,
           [] {
               // Shows a copied command and a running read in one picture; the command comes from
               // the install plan, so the two texts cannot drift apart.
               const auto readiness = galleryReadiness("+-++-+", true);
               return checklistPicture(readiness, AssistantInstallPlan::signInCommand(), true);
           },
           checklistWidth},
          {u"codexSettings"_s,
           [] {
               return checklistPicture(galleryReadiness("+++++-", true, u"lead_codex_config_unsupported"_s,
                                                        u"MCP servers are turned on in your Codex settings."_s));
           },
           checklistWidth},
          {u"nothingReported"_s,
           [] {
               // rows stays empty and no host name or identifier is set; only reportingHostIDs
               // tells of a computer.
               AssistantReadiness r;
               r.reported = true;
               r.settled = true;
               r.reportingHostIDs = {galleryTowerID};
               return checklistPicture(r);
           },
           checklistWidth}}});
    return entries;
}

} // namespace pelorin::gallery
