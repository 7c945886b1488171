#include "helper/Source.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace pelorin {

Source::Source(std::string id_, std::string generation_, const Rect& rect)
    : id(std::move(id_))
    , generation(std::move(generation_))
    , x(std::fmin(rect.x, rect.x + rect.width))
    , y(std::fmin(rect.y, rect.y + rect.height))
    , width(std::fabs(rect.width))
    , height(std::fabs(rect.height))
{
}

bool Source::contains(double px, double py) const
{
    if (!std::isfinite(px) || !std::isfinite(py))
        return false;
    return x <= px && px < x + width && y <= py && py < y + height;
}

void to_json(nlohmann::json& out, const Source& source)
{
    out = nlohmann::json{{"id", source.id},
        {"generation", source.generation},
        {"x", source.x},
        {"y", source.y},
        {"width", source.width},
        {"height", source.height},
        {"coordinateSpace", source.coordinateSpace}};
}

} // namespace pelorin
