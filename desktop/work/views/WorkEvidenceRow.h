#pragma once

#include "design/PelorinCard.h"
#include "design/PelorinChip.h"
#include "desktop/portfolio/DeskPortfolioRows.h"

#include <memory>

namespace pelorin {

class DesktopServices;

// One task as evidence of what a project did: its title with its motion as a chip, what verified
// it, its last activity and its pull request, on a card.
class WorkEvidenceRow : public PelorinCard {
    Q_OBJECT

public:
    // `services` opens the pull request; none: the link does nothing.
    WorkEvidenceRow(DeskPortfolioTask task, std::shared_ptr<DesktopServices> services, QWidget* parent = nullptr);

    const DeskPortfolioTask& task() const { return task_; }
    PelorinChip* chip() const { return chip_; }
    // The pull-request link or the warning that stands in for it; null when there is neither.
    QWidget* pullRequest() const { return pullRequest_; }

    static PelorinChip::Tone chipTone(DeskTaskMotion motion);
    static QString insecurePullRequestText();

private:
    DeskPortfolioTask task_;
    PelorinChip* chip_ = nullptr;
    QWidget* pullRequest_ = nullptr;
};

} // namespace pelorin
