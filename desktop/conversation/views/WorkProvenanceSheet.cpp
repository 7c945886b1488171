/*
 * Turns an observation into a title and labelled values, and shows them as a two-column grid above
 * a Done button. The constructor builds the frame and then calls setState, which remakes the rows
 * only when the labels change and otherwise just refills the values. Rows are found again by an
 * object name made from their label, which value() shares with setState. Closing is left to the
 * dismiss callback, reached by a click on Done or by Return.
 */
#include "desktop/conversation/views/WorkProvenanceSheet.h"

#include "client/models/LeadText.h"
#include "design/DesignAccessibility.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace pelorin {

WorkProvenanceSheetState WorkProvenanceSheetState::make(const LeadWorkObservation& observation,
                                                        const QLocale& locale)
{
    WorkProvenanceSheetState s;
    s.title = LeadText::display(observation.title);
    // The order of the evidence is kept, since it becomes the order of the rows. Values are
    // cleaned for display; labels are taken as they are.
    for (const LeadEvidence& evidence : observation.evidence(locale))
        s.evidence.push_back({evidence.label, LeadText::display(evidence.value)});
    return s;
}

WorkProvenanceSheet::WorkProvenanceSheet(const LeadWorkObservation& observation, std::function<void()> dismiss,
                                         QWidget* parent)
    : QWidget(parent)
    , dismiss_(std::move(dismiss))
{
    setObjectName(QStringLiteral("work.provenance"));
    setMinimumWidth(minimumSheetWidth);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(16);

    title_ = new PelorinText(QString(), PelorinTypography::font(17, QFont::DemiBold), PelorinColorRole::textPrimary,
                             this);
    title_->setObjectName(QStringLiteral("work.provenance.title"));
    title_->setWrapping();
    setAccessibleTreatment(title_, AccessibleTreatment::heading);
    stack->addWidget(title_);

    auto* basis = new PelorinText(QStringLiteral("What this row is based on"), PelorinTypography::font(12, QFont::Normal),
                                  PelorinColorRole::textSecondary, this);
    stack->addWidget(basis);

    rows_ = new QWidget(this);
    grid_ = new QGridLayout(rows_);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setHorizontalSpacing(16);
    grid_->setVerticalSpacing(8);
    // The value column takes the spare width, so long values have room before they wrap and labels
    // keep their natural width.
    grid_->setColumnStretch(1, 1);
    stack->addWidget(rows_);

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    done_ = new QPushButton(QStringLiteral("Done"), this);
    done_->setObjectName(QStringLiteral("work.provenance.done"));
    done_->setDefault(true);
    pelorinPrimaryAction(done_);
    connect(done_, &QPushButton::clicked, this, [this] {
        // An empty callback is allowed; Done then does nothing.
        if (dismiss_)
            dismiss_();
    });
    actions->addWidget(done_);
    stack->addLayout(actions);

    setState(WorkProvenanceSheetState::make(observation));
}

void WorkProvenanceSheet::setState(const WorkProvenanceSheetState& state)
{
    // Has to run before state_ is overwritten, as it compares the new labels with those on screen.
    // A different count, a different label or a different order all count as a change.
    const bool sameLabels = std::equal(state.evidence.begin(), state.evidence.end(), state_.evidence.begin(),
                                       state_.evidence.end(), [](const LeadEvidence& a, const LeadEvidence& b) {
                                           return a.label == b.label;
                                       });
    state_ = state;
    title_->setText(state.title);
    if (!sameLabels || grid_->count() == 0) {
        // Taking an item out leaves its widget alive, so both are deleted.
        while (QLayoutItem* item = grid_->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        int row = 0;
        for (const LeadEvidence& evidence : state.evidence) {
            auto* label = new PelorinText(evidence.label, PelorinTextRole::body, PelorinColorRole::textSecondary, rows_);
            auto* value = new PelorinText(QString(), PelorinTextRole::body, PelorinColorRole::textPrimary, rows_);
            // This name is the key that value() looks up, so each row needs a label of its own.
            value->setObjectName(QStringLiteral("work.provenance.value.") + evidence.label);
            value->setWrapping();
            value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            value->setAccessibleName(evidence.label);
            grid_->addWidget(label, row, 0, Qt::AlignTop | Qt::AlignLeft);
            grid_->addWidget(value, row, 1, Qt::AlignTop);
            ++row;
        }
    }
    // Fills new and kept rows alike; new value widgets were made empty above.
    for (const LeadEvidence& evidence : state.evidence) {
        if (PelorinText* shown = value(evidence.label))
            shown->setText(evidence.value);
    }
}

// Null when no row has this label. The search stops at direct children of rows_, which is where
// the values are made.
PelorinText* WorkProvenanceSheet::value(const QString& label) const
{
    return rows_->findChild<PelorinText*>(QStringLiteral("work.provenance.value.") + label,
                                          Qt::FindDirectChildrenOnly);
}

void WorkProvenanceSheet::keyPressEvent(QKeyEvent* event)
{
    // Done is the default action; outside a dialog Return reaches it only through here.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Goes through the button's own click, so Return and the mouse share one path. Returning
        // here leaves the event accepted, so the parent does not get the same key; other keys go
        // to the base class.
        done_->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace pelorin
