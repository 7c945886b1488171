#include "desktop/sessions/ManagedQuestionDraft.h"

namespace pelorin {

// Stand-ins until the rules land.
void ManagedQuestionDraft::choose(const QString&, const ManagedQuestion&) {}

std::map<QString, QString> ManagedQuestionDraft::answers(const std::vector<ManagedQuestion>&) const
{
    return {};
}

} // namespace pelorin
