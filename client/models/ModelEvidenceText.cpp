/*
 * Trims both model names, then names one when the other is missing or equal, and both when they
 * differ.
 */
#include "client/models/ModelEvidenceText.h"

#include "client/models/NonBlank.h"

namespace pelorin::ModelEvidenceText {

std::optional<QString> text(const std::optional<QString>& requested, const std::optional<QString>& observed)
{
    const auto asked = nonBlank(requested);
    const auto ran = nonBlank(observed);
    // With both missing this returns none.
    if (!asked)
        return ran;
    if (!ran || *asked == *ran)
        return asked;
    return QStringLiteral("asked for ") + *asked + QStringLiteral(", ran ") + *ran;
}

} // namespace pelorin::ModelEvidenceText
