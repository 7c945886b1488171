#include "helper/ActivationDiagnostic.h"

#include <array>
#include <utility>

namespace pelorin::ActivationDiagnostic {

std::string_view symbol(std::int32_t error)
{
    static constexpr std::array<std::pair<std::int32_t, std::string_view>, 16> names{{
        {0, "success"},
        {-25200, "failure"},
        {-25201, "illegalArgument"},
        {-25202, "invalidUIElement"},
        {-25203, "invalidUIElementObserver"},
        {-25204, "cannotComplete"},
        {-25205, "attributeUnsupported"},
        {-25206, "actionUnsupported"},
        {-25207, "notificationUnsupported"},
        {-25208, "notImplemented"},
        {-25209, "notificationAlreadyRegistered"},
        {-25210, "notificationNotRegistered"},
        {-25211, "apiDisabled"},
        {-25212, "noValue"},
        {-25213, "parameterizedAttributeUnsupported"},
        {-25214, "notEnoughPrecision"},
    }};
    for (const auto& [value, name] : names) {
        if (value == error)
            return name;
    }
    return "unknown";
}

std::string raiseFailure(std::int32_t code, std::optional<bool> supported, std::optional<std::int32_t> supportError)
{
    std::string support;
    if (supported)
        support = *supported ? "yes" : "no";
    else if (supportError)
        support = "unknown (action query AXError." + std::string(symbol(*supportError)) + " "
            + std::to_string(*supportError) + ")";
    else
        support = "unknown";

    std::string_view hint;
    switch (code) {
    case apiDisabled:
        hint = "Check Accessibility permission.";
        break;
    case actionUnsupported:
        hint = "Select an accessible window that supports Raise.";
        break;
    case cannotComplete:
        hint = "Check target responsiveness and capture a fresh frame.";
        break;
    case invalidUIElement:
        hint = "Capture a fresh window.";
        break;
    default:
        hint = "Capture a fresh window and inspect the AX error.";
        break;
    }
    return "AXRaise failed (AXError." + std::string(symbol(code)) + " " + std::to_string(code)
        + "; AXRaise supported: " + support + "). " + std::string(hint);
}

std::string_view status(bool focusedApplicationMatches, bool focusedWindowMatches)
{
    return focusedApplicationMatches && focusedWindowMatches ? "applied" : "requested";
}

} // namespace pelorin::ActivationDiagnostic
