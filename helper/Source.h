#pragma once

#include "helper/Rect.h"

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace pelorin {

// A captured source as clients see it: they receive it with a frame and hand it back with input.
struct Source {
    std::string id;
    std::string generation;
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    std::string coordinateSpace = "points";

    Source() = default;
    // Takes the rectangle's minimum corner and its size made non-negative.
    Source(std::string id, std::string generation, const Rect& rect);

    Rect rect() const { return Rect{x, y, width, height}; }
    // Left and top edges are inside, right and bottom edges outside.
    bool contains(double px, double py) const;

    bool operator==(const Source&) const = default;
};

void to_json(nlohmann::json& out, const Source& source);

} // namespace pelorin
