#pragma once

#include "client/models/JSONValue.h"
#include "desktop/conversation/MainOffer.h"

#include <QString>

#include <array>
#include <map>
#include <optional>
#include <vector>

namespace pelorin {

// Which reasoning efforts a main assistant offers, per account and model, and how they read.
namespace MainEffort {

// Every effort table lists its levels in this order and holds no other.
inline constexpr std::array<const char*, 5> levels{"low", "medium", "high", "xhigh", "max"};

// A model's advertised table: account id to its known levels; unknown levels, bad keys and empty
// lists are left out.
std::map<QString, std::vector<QString>> read(const JSONValue* value);
// Empty for the Velka assistant, whose efforts are its configured choices.
std::vector<QString> advertised(const MainOffer* offer, const std::optional<QString>& accountID,
                                const std::optional<QString>& modelID);
bool showsPicker(const MainOffer* offer, const MainChoice* choice);
QString label(const QString& effort);
// Why the computer refused to change the effort.
QString refusal(const std::optional<QString>& code);

} // namespace MainEffort
} // namespace pelorin
