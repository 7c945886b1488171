/*
 * Sorts a requested and an observed model into four cases and words each case as one line of text.
 */
#include "desktop/conversation/WorkModelPresentation.h"

#include "client/models/MainModelLabel.h"
#include "client/models/NonBlank.h"

namespace pelorin::WorkObservationRow {

namespace {

QString label(const QString& model)
{
    return MainModelLabel::product(model).value_or(model);
}

} // namespace

ModelPresentation ModelPresentation::present(const std::optional<QString>& requested,
                                             const std::optional<QString>& observed)
{
    const auto r = nonBlank(requested);
    const auto o = nonBlank(observed);
    if (!o)
        return r ? unknownRequested(*r) : unknown();
    // The trimmed identifiers are compared, not their labels, so " m1 " requested and "m1"
    // observed give just the observed model.
    if (!r || *r == *o)
        return observedOnly(*o);
    return both(*o, *r);
}

QString ModelPresentation::text() const
{
    switch (case_) {
    case Case::unknownRequested:
        return QStringLiteral("Model unknown · requested ") + label(requested_);
    case Case::observed:
        return label(observed_);
    case Case::both:
        return label(observed_) + QStringLiteral(" · requested ") + label(requested_);
    case Case::unknown:
        // Goes on to the return below, so every path gives a text.
        break;
    }
    return QStringLiteral("Model unknown");
}

} // namespace pelorin::WorkObservationRow
