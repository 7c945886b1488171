/*
 * Stacks a small title over a wrapping value, and lets one test decide whether a value earns a
 * widget at all, so the factory hands back either a finished fact or null.
 */
#include "desktop/work/views/WorkFact.h"

#include "design/PelorinText.h"

#include <QVBoxLayout>

namespace pelorin {

WorkFact::WorkFact(const QString& title, const QString& value, QWidget* parent)
    : QWidget(parent),
      title_(new PelorinText(title, PelorinTypography::font(11, QFont::DemiBold), PelorinColorRole::textSecondary,
                             this)),
      value_(new PelorinText(value, PelorinTypography::font(13, QFont::Normal), PelorinColorRole::textPrimary, this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    value_->setWrapping();
    value_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // An empty value still takes its line under the title.
    if (value.isEmpty())
        value_->setMinimumHeight(value_->fontMetrics().height());
    column->addWidget(title_);
    column->addWidget(value_);
    setAccessibleName(title + QStringLiteral(": ") + value);
}

bool WorkFact::shows(const std::optional<QString>& value)
{
    // An empty string passes both comparisons and so gets a fact with a blank line, while an
    // absent value stops at the first test before it is dereferenced. The match is exact: "not
    // reported" in lower case would be shown.
    return value && *value != QLatin1String("Not reported") && *value != QLatin1String("Not recorded");
}

WorkFact* WorkFact::make(const QString& title, const std::optional<QString>& value, QWidget* parent)
{
    return shows(value) ? new WorkFact(title, *value, parent) : nullptr;
}

} // namespace pelorin
