#include "client/models/ModelEvidenceText.h"

namespace pelorin::ModelEvidenceText {

namespace {

std::optional<QString> present(const std::optional<QString>& value)
{
    if (!value)
        return std::nullopt;
    QString trimmed = value->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

} // namespace

std::optional<QString> text(const std::optional<QString>& requested, const std::optional<QString>& observed)
{
    const auto asked = present(requested);
    const auto ran = present(observed);
    if (!asked)
        return ran;
    if (!ran || *asked == *ran)
        return asked;
    return QStringLiteral("asked for ") + *asked + QStringLiteral(", ran ") + *ran;
}

} // namespace pelorin::ModelEvidenceText
