/*
 * Builds an option's spoken words from its fields alone: the label "Keep" with the explanation "No
 * change" reads "Keep. No change".
 */
#include "desktop/questions/views/QuestionOptionState.h"

namespace pelorin {

QString QuestionOptionState::accessibleLabel() const
{
    QString text = label;
    if (recommended)
        text += QStringLiteral(". Recommended.");
    if (explanation)
        text += QStringLiteral(". ") + *explanation;
    return text;
}

QString QuestionOptionState::accessibleValue() const
{
    return selected ? QStringLiteral("Selected") : QStringLiteral("Not selected");
}

} // namespace pelorin
