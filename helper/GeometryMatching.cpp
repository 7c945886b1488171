#include "helper/GeometryMatching.h"

#include <array>
#include <cmath>

namespace pelorin::GeometryMatching {

namespace {

constexpr std::array<std::string_view, 41> sheetContentRoles{"AXButton", "AXCheckBox", "AXRadioButton",
    "AXRadioGroup", "AXTabGroup", "AXPopUpButton", "AXMenuButton", "AXComboBox", "AXSlider", "AXIncrementor",
    "AXBusyIndicator", "AXProgressIndicator", "AXRelevanceIndicator", "AXValueIndicator", "AXSplitGroup",
    "AXSplitter", "AXScrollBar", "AXScrollArea", "AXToolbar", "AXGroup", "AXRow", "AXColumn", "AXTable",
    "AXOutline", "AXBrowser", "AXList", "AXGrid", "AXCell", "AXTextField", "AXTextArea", "AXStaticText", "AXImage",
    "AXDisclosureTriangle", "AXLayoutArea", "AXLayoutItem", "AXLink", "AXContentList", "AXLevelIndicator",
    "AXColorWell", "AXDateField", "AXTimeField"};

} // namespace

bool isValid(const Rect& rect)
{
    return std::isfinite(rect.x) && std::isfinite(rect.y) && std::isfinite(rect.width) && std::isfinite(rect.height)
        && std::isfinite(rect.maxX()) && std::isfinite(rect.maxY()) && rect.width > 0 && rect.height > 0;
}

bool matches(const Rect& a, const Rect& b, double within)
{
    if (!isValid(a) || !isValid(b))
        return false;
    if (!std::isfinite(within) || !(within > 0))
        return false;
    return std::fabs(a.x - b.x) < within && std::fabs(a.y - b.y) < within && std::fabs(a.width - b.width) < within
        && std::fabs(a.height - b.height) < within;
}

bool independentCaptureMatches(const Rect& source, const Rect& window, const Rect& content)
{
    if (!isValid(source) || !isValid(window))
        return false;
    if (!(std::fabs(source.x - window.x) < captureTolerance && std::fabs(source.y - window.y) < captureTolerance
            && std::fabs(source.width - window.width) < captureTolerance
            && std::fabs(source.height - window.height) < captureTolerance))
        return false;
    if (!isValid(content))
        return false;
    return std::fabs(source.width - content.width) < captureTolerance
        && std::fabs(source.height - content.height) < captureTolerance;
}

bool isSheetContentRole(std::string_view role)
{
    for (const auto allowed : sheetContentRoles) {
        if (allowed == role)
            return true;
    }
    return false;
}

} // namespace pelorin::GeometryMatching
