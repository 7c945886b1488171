/*
 * Shows one work row's model text as a small selectable caption. Cleaning happens in make, so
 * setState shows its text exactly as given, and states should be built through make.
 */
#include "desktop/conversation/views/WorkModelLine.h"

#include "client/models/LeadText.h"
#include "design/PelorinText.h"

#include <QVBoxLayout>

namespace pelorin {

WorkModelLineState WorkModelLineState::make(const WorkObservationRow::ModelPresentation& presentation)
{
    return WorkModelLineState{LeadText::display(presentation.text())};
}

WorkModelLine::WorkModelLine(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("work.modelLine"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    text_ = new PelorinText(QString(), PelorinTextRole::caption, PelorinColorRole::textSecondary, this);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(text_);
    // Starts with the wording for an unknown model, so the line is not blank before its first
    // state.
    setState(WorkModelLineState::make(WorkObservationRow::ModelPresentation::unknown()));
}

void WorkModelLine::setState(const WorkModelLineState& state)
{
    state_ = state;
    text_->setText(state.text);
}

} // namespace pelorin
