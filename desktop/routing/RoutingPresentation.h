#pragma once

#include "client/models/RoutingPolicy.h"

#include <QString>

#include <array>

namespace pelorin {

// The fixed lists and small texts every routing screen shares.
namespace RoutingPresentation {

// The grid's job classes, risks and the levels the owner may pick, in the order shown; `unknown` is
// never listed.
inline constexpr std::array<JobClass, 8> classes{JobClass::hard,    JobClass::implementation, JobClass::mechanical,
                                                 JobClass::review,  JobClass::longContext,    JobClass::ios,
                                                 JobClass::ui,      JobClass::research};
inline constexpr std::array<Risk, 3> risks{Risk::low, Risk::medium, Risk::high};
inline constexpr std::array<EffortCell, 6> levels{EffortCell::low, EffortCell::medium, EffortCell::high,
                                                  EffortCell::xhigh, EffortCell::max,  EffortCell::ultra};

QString classTitle(JobClass klass);
QString riskTitle(Risk risk);
// The automation's name of a lane when it has one, else the id in words: team_alpha-two → Team Alpha Two.
QString laneTitle(const QString& id);
// The owner's name of a lane's billing mode.
QString billingTitle(const QString& billing);
// A whole number below 10^15 in plain digits (-0 → 0); anything else in the shortest text that
// reads back to the same value (1e+15, 12.5).
QString number(double value);

} // namespace RoutingPresentation

} // namespace pelorin
