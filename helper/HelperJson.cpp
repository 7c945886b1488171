#include "helper/HelperJson.h"

#include "base/Sha256.h"

#include <cmath>

namespace pelorin {

std::string digest(std::string_view text)
{
    return Sha256::hexOf(text);
}

bool encodable(const nlohmann::json& value)
{
    if (value.is_number_float())
        return std::isfinite(value.get<double>());
    if (value.is_structured()) {
        for (const auto& member : value) {
            if (!encodable(member))
                return false;
        }
    }
    return true;
}

} // namespace pelorin
