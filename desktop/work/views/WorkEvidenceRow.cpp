/*
 * Builds the evidence card once, in the constructor, from its own copy of the task; there is no
 * update path, so changed data needs a new row. Optional parts are left out rather than shown
 * blank, and the pull request area holds a link, a warning or nothing.
 */
#include "desktop/work/views/WorkEvidenceRow.h"

#include "design/PelorinText.h"
#include "desktop/support/DeskLinkButton.h"
#include "desktop/support/DesktopServices.h"
#include "desktop/work/WorkDetailCopy.h"
#include "desktop/work/views/WorkFact.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace pelorin {

// Every motion other than verified gets the neutral tone, including any added later.
PelorinChip::Tone WorkEvidenceRow::chipTone(DeskTaskMotion motion)
{
    return motion == DeskTaskMotion::verified ? PelorinChip::Tone::success : PelorinChip::Tone::neutral;
}

QString WorkEvidenceRow::insecurePullRequestText()
{
    return QStringLiteral("A pull request link was reported but it is not an https link.");
}

// The task is moved into task_ first, so the body must read task_ and not the parameter.
WorkEvidenceRow::WorkEvidenceRow(DeskPortfolioTask task, std::shared_ptr<DesktopServices> services, QWidget* parent)
    : PelorinCard(PelorinCardLevel::surface, 16, parent), task_(std::move(task))
{
    setObjectName(QStringLiteral("workplace.evidence.") + task_.taskId);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    auto* title = new PelorinText(task_.title, PelorinTypography::font(14, QFont::DemiBold),
                                  PelorinColorRole::textPrimary, content);
    title->setWrapping();
    chip_ = new PelorinChip(WorkDetailCopy::motionLabel(task_.motion), chipTone(task_.motion), content);
    // The title takes the spare width and wraps, while the chip gets no stretch.
    top->addWidget(title, 1, Qt::AlignVCenter);
    top->addWidget(chip_, 0, Qt::AlignVCenter);
    column->addLayout(top);

    // A null from make() means there is no fact to show, so no row is added.
    if (WorkFact* verified = WorkFact::make(QStringLiteral("Verified"), task_.verifiedLabel, content))
        column->addWidget(verified);
    if (WorkFact* activity = WorkFact::make(QStringLiteral("Activity"), task_.activity, content))
        column->addWidget(activity);

    // A usable address wins over the insecure flag; with neither, pullRequest_ stays null.
    if (task_.prURL) {
        auto* link = new DeskLinkButton(QStringLiteral("Pull request"), QStringLiteral("arrow.triangle.pull"),
                                        PelorinTypography::font(13, QFont::Normal), content);
        link->setToolTip(plainToolTip(task_.prURL->toString()));
        const QUrl url = *task_.prURL;
        // Held weakly so that a card does not keep the services alive; once they are gone, a click
        // does nothing. The handler copies the address and does not touch the row.
        std::weak_ptr<DesktopServices> desktop = services;
        // Only https addresses with a host are ever links (DeskPortfolioLink).
        connect(link, &QPushButton::clicked, link, [desktop, url] {
            if (const auto open = desktop.lock())
                open->openUrl(url);
        });
        pullRequest_ = link;
        column->addWidget(link, 0, Qt::AlignLeft);
    } else if (task_.insecurePullRequest) {
        auto* warning = new PelorinText(insecurePullRequestText(), PelorinTypography::font(12, QFont::Normal),
                                        PelorinColorRole::attention, content);
        warning->setWrapping();
        pullRequest_ = warning;
        column->addWidget(warning);
    }
    setContent(content);
}

} // namespace pelorin
