#pragma once

#include "design/gallery/Gallery.h"
#include "desktop/coordinator/DeskWorkSite.h"

#include <QString>

#include <memory>
#include <vector>

class QObject;

namespace pelorin {
class DeskPortfolioWork;
class VirtualClock;
struct WorkPlaceModel;
}

namespace pelorin::gallery {

// The Work detail pane: its empty and missing states and each tab of each kind of item, over a
// drawn model and the given coordinator (the pictures' questions, computers and dashboard); a
// project's progress shows the portfolio's sample ledger read on `clock`.
// The portfolio host over the portfolio's sample ledger, read once on `clock`; owned by `owner`.
DeskPortfolioWork* workDetailSampleWork(VirtualClock& clock, QObject* owner);
// The pictures' model: the portfolio's project "web" as `work` read it (none without), a project
// "Atlas" with tasks, two sessions, a terminal and waiting questions.
std::shared_ptr<const WorkPlaceModel> workDetailSampleModel(const DeskPortfolioWork* work);
// The key of the project "web".
QString workDetailSampleProjectKey();

std::vector<GalleryEntry> workDetailGallery(DeskWorkSite& coordinator, VirtualClock& clock);

} // namespace pelorin::gallery
