/*
 * Builds a centred column in the constructor: a spinner or a symbol, then a heading, an
 * explanation and any actions. The parts are children of the placeholder, and the accessors hand
 * them out afterwards.
 */
#include "design/DesktopEmpty.h"

#include "design/DesignAccessibility.h"
#include "design/PelorinSpinner.h"
#include "design/PelorinSymbol.h"
#include "design/PelorinText.h"

#include <QVBoxLayout>

namespace pelorin {

DesktopEmpty::DesktopEmpty(const QString& title, const QString& message, const QString& icon, bool loading,
                           const std::optional<QString>& identifier, QWidget* actions, QWidget* parent)
    : QWidget(parent), actions_(actions)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(12);
    // Shares the spare height equally with the stretch at the end, which keeps the content in the
    // middle.
    column->addStretch(1);

    // The icon is not used while loading, and the pointer of the part not built stays null.
    if (loading) {
        spinner_ = new PelorinSpinner(PelorinSpinner::regularSize, this);
        column->addWidget(spinner_, 0, Qt::AlignHCenter);
    } else {
        symbol_ = new PelorinSymbol(icon, 28, PelorinColorRole::textSecondary, this);
        setAccessibleTreatment(symbol_, AccessibleTreatment::hidden);
        column->addWidget(symbol_, 0, Qt::AlignHCenter);
    }

    title_ = new PelorinText(title, PelorinTypography::font(17, QFont::DemiBold), PelorinColorRole::textPrimary, this);
    // Centres the lines within the text; the alignment given to the layout below centres the text
    // widget itself.
    title_->setAlignment(Qt::AlignHCenter);
    title_->setWordWrap(true);
    setAccessibleTreatment(title_, AccessibleTreatment::heading);
    column->addWidget(title_, 0, Qt::AlignHCenter);

    message_ = new PelorinText(message, PelorinTypography::font(13, QFont::Normal), PelorinColorRole::textSecondary,
                               this);
    message_->setAlignment(Qt::AlignHCenter);
    message_->setWordWrap(true);
    message_->setMaximumWidth(messageWidth);
    column->addWidget(message_, 0, Qt::AlignHCenter);

    // An identifier that is present but empty still names both, as ".title" and ".message".
    if (identifier) {
        title_->setObjectName(*identifier + QStringLiteral(".title"));
        message_->setObjectName(*identifier + QStringLiteral(".message"));
    }

    if (actions) {
        actions->setParent(this);
        // Comes on top of the column's spacing, to set the actions apart from the explanation.
        column->addSpacing(4);
        column->addWidget(actions, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
}

} // namespace pelorin
