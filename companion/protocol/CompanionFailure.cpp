#include "companion/protocol/CompanionFailure.h"

#include <ostream>

namespace pelorin {

std::ostream& operator<<(std::ostream& out, CompanionFailure failure) { return out << wireName(failure); }

} // namespace pelorin
