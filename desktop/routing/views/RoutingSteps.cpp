/*
 * Turns a list of texts into numbered rows, one child widget for each step. setSteps keeps the
 * strings, the row widgets and the layout matched to one another, and row finds a widget by the
 * same index, counted from 0.
 */
#include "desktop/routing/views/RoutingSteps.h"

#include "design/DesignAccessibility.h"
#include "design/PelorinText.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace pelorin {

namespace {

constexpr int numberWidth = 22;

} // namespace

RoutingSteps::RoutingSteps(QWidget* parent) : QWidget(parent), column_(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("routing.steps"));
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(8);
}

QString RoutingSteps::number(int index)
{
    return QString::number(index + 1) + QLatin1Char('.');
}

QWidget* RoutingSteps::row(int index) const
{
    // The sign is tested before the cast, since -1 as a size_t would be a huge index.
    return index >= 0 && index < int(rows_.size()) ? rows_[std::size_t(index)] : nullptr;
}

void RoutingSteps::setSteps(const std::vector<QString>& steps)
{
    // The same list again leaves the widgets alone, so pointers got from row stay valid; a
    // different list deletes every old row.
    if (steps == steps_ && rows_.size() == steps.size())
        return;
    // Deleting a widget also takes it out of its layout, so the new rows are added to an empty
    // column.
    for (QWidget* row : rows_)
        delete row;
    rows_.clear();
    steps_ = steps;
    for (std::size_t i = 0; i < steps_.size(); ++i) {
        auto* row = new QWidget(this);
        row->setObjectName(QStringLiteral("routing.step.%1").arg(i));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        // The system font's digits share one width; with the fixed minimum the texts line up.
        auto* number = new PelorinText(RoutingSteps::number(int(i)), PelorinTextRole::body,
                                       PelorinColorRole::textSecondary, row);
        // This is a minimum and not a fixed width, so a long number such as "100." can widen its
        // own row instead of being cut.
        number->setMinimumWidth(numberWidth);
        number->setAlignment(Qt::AlignTrailing | Qt::AlignTop);
        auto* text = new PelorinText(steps_[i], PelorinTextRole::body, PelorinColorRole::textPrimary, row);
        text->setWrapping();
        text->setAlignment(Qt::AlignLeading | Qt::AlignTop);
        // Same font size and top alignment: the first lines share their baseline.
        layout->addWidget(number, 0, Qt::AlignTop);
        layout->addWidget(text, 1, Qt::AlignTop);
        setAccessibleTreatment(row, AccessibleTreatment::combined);
        column_->addWidget(row);
        rows_.push_back(row);
    }
}

} // namespace pelorin
