#pragma once

#include "client/networking/DeskRoutingServing.h"
#include "design/gallery/Gallery.h"

#include <optional>
#include <vector>

namespace pelorin::gallery {

// A computer's routing that answers from memory, at once. A failure set for a call is answered
// in place of its value.
class RoutingSampleServing final : public DeskRoutingServing {
public:
    RoutingOverview current;
    std::vector<RoutingDecisionRow> recent;
    std::optional<RoutingFailure> overviewFailure;
    std::optional<RoutingFailure> saveFailure;

    RoutingResult<RoutingOverview> overview() override;
    RoutingResult<RoutingOverview> save(RoutingSaveRequest request) override;
    RoutingResult<RoutingOverview> reset() override;
    RoutingResult<RoutingPreview> preview(RoutingPreviewRequest request) override;
    RoutingResult<std::vector<RoutingDecisionRow>> decisions(int limit) override;
};

// A computer that routes by its own policy: four steps, an edited grid and three workers.
RoutingOverview routingSampleOverview();
std::vector<RoutingDecisionRow> routingSampleDecisions();

// Settings › Routing with a read policy, after a save the computer refused as a conflict, and on
// a computer without routing.
std::vector<GalleryEntry> routingGallery();

} // namespace pelorin::gallery
