#include "helper/KeyCombo.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace pelorin {

namespace {

struct NamedValue {
    std::string_view name;
    std::uint32_t value;
};

constexpr NamedValue comboModifiers[] = {
    {"cmd", key_modifier::command},
    {"command", key_modifier::command},
    {"ctrl", key_modifier::control},
    {"control", key_modifier::control},
    {"alt", key_modifier::option},
    {"option", key_modifier::option},
    {"shift", key_modifier::shift},
};

// Named keys by their keysyms; single characters are their own Latin-1 keysyms.
constexpr NamedValue comboKeys[] = {
    {"enter", 0xff0d},
    {"return", 0xff0d},
    {"tab", 0xff09},
    {"space", 0x0020},
    {"backspace", 0xff08},
    {"escape", 0xff1b},
    {"esc", 0xff1b},
    {"delete", 0xffff},
    {"home", 0xff50},
    {"end", 0xff57},
    {"pageup", 0xff55},
    {"pagedown", 0xff56},
    {"left", 0xff51},
    {"right", 0xff53},
    {"down", 0xff54},
    {"up", 0xff52},
    {"f1", 0xffbe},
    {"f2", 0xffbf},
    {"f3", 0xffc0},
    {"f4", 0xffc1},
    {"f5", 0xffc2},
    {"f6", 0xffc3},
    {"f7", 0xffc4},
    {"f8", 0xffc5},
    {"f9", 0xffc6},
    {"f10", 0xffc7},
    {"f11", 0xffc8},
    {"f12", 0xffc9},
};

constexpr std::string_view comboCharacters = "abcdefghijklmnopqrstuvwxyz0123456789=-[]';,/.\\`";

std::optional<std::uint32_t> lookUp(std::string_view name, const auto& table)
{
    for (const NamedValue& entry : table) {
        if (entry.name == name)
            return entry.value;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> keyNamed(std::string_view name)
{
    if (name.size() == 1 && comboCharacters.find(name[0]) != std::string_view::npos)
        return static_cast<unsigned char>(name[0]);
    return lookUp(name, comboKeys);
}

std::string_view trimmed(std::string_view piece)
{
    constexpr std::string_view blanks = " \t\n\r\v\f";
    const auto first = piece.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    return piece.substr(first, piece.find_last_not_of(blanks) - first + 1);
}

} // namespace

HandsResult<KeyCombo> parseCombo(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
        [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        const auto plus = lower.find('+', start);
        pieces.emplace_back(trimmed(std::string_view(lower).substr(start, plus - start)));
        if (plus == std::string::npos)
            break;
        start = plus + 1;
    }
    std::vector<std::string> sorted = pieces;
    std::sort(sorted.begin(), sorted.end());
    if (pieces.size() > 5 || std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
        return failed("invalid_key", "Invalid key combination");

    KeyCombo combo;
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
        const auto flag = lookUp(pieces[i], comboModifiers);
        if (!flag || (combo.modifiers & *flag) != 0)
            return failed("invalid_key", "Unsupported or duplicate key modifier");
        combo.modifiers |= *flag;
    }
    const auto key = keyNamed(pieces.back());
    if (!key)
        return failed("invalid_key", "Unsupported key; use a named key or type text");
    combo.keysym = *key;
    return combo;
}

} // namespace pelorin
