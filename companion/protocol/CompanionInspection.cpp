/*
 * Turns an inspection document into a usable host and revision or a single failure. decode()
 * narrows in steps (size, JSON, exact key set, field types, values) and ends with available(), so
 * a caller gets an inspection only when that holds.
 */
#include "companion/protocol/CompanionInspection.h"

#include "companion/protocol/CompanionWire.h"

namespace pelorin {

bool CompanionInspection::available() const
{
    return schema == 2 && !error && CompanionWire::validHost(hostID) && CompanionWire::validRevision(revision);
}

Expected<CompanionInspection, CompanionFailure> CompanionInspection::decode(std::string_view document)
{
    const auto refused = Unexpected{CompanionFailure::responseUnconfirmed};
    if (document.size() > CompanionWire::plainLimit)
        return refused;
    const auto parsed = wire::parse(document);
    // The two key sets keep success and failure apart: a document with both a revision and an
    // error, or with an unknown key, matches neither.
    if (!parsed
        || !(wire::hasExactKeys(*parsed, {"schema", "hostID", "revision"})
             || wire::hasExactKeys(*parsed, {"schema", "error"})))
        return refused;
    CompanionInspection inspection;
    try {
        inspection = wire::decodeRecord<CompanionInspection>(*parsed);
    } catch (const wire::Failure&) {
        return refused;
    }
    // Tested before the error is passed on, so a failure under another schema is not taken at its
    // word.
    if (inspection.schema != 2)
        return refused;
    if (inspection.error)
        return Unexpected{*inspection.error};
    if (!inspection.available())
        return refused;
    return inspection;
}

} // namespace pelorin
