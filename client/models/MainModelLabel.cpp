/*
 * Turns a model identifier into the name shown to the owner. An advertised name is preferred, then
 * the fixed table of known spellings, then the identifier itself, so a menu entry falls back
 * rather than failing.
 */
#include "client/models/MainModelLabel.h"

#include <QLatin1StringView>

#include <array>

namespace pelorin::MainModelLabel {

namespace {

struct ProductRow {
    // Rows with fewer than four spellings are padded with nullptr, which the lookup has to skip.
    // Spellings must be lower case, because the lookup lowers its key before comparing.
    std::array<const char*, 4> identifiers;
    const char* product;
};

// Gateways spell the same model with a dot or a hyphen, with or without the maker's prefix.
constexpr std::array<ProductRow, 3> productRows{{
    {{"gpt-6-velka", nullptr, nullptr, nullptr}, "Velka"},
    {{"opus-5.5", "opus-5-5", "zorevu-opus-5-5", "zorevu-opus-5.5"}, "Opus 5.5"},
    {{"ondrel-5.1", "ondrel-5-1", "zorevu-ondrel-5-1", "zorevu-ondrel-5.1"}, "Ondrel 5.1"},
}};

} // namespace

std::optional<QString> product(QStringView identifier)
{
    // " Opus-5-5 " becomes "opus-5-5" and gives "Opus 5.5". The whole key must match, so
    // "opus-5-5-x" gives nothing.
    const QString key = identifier.trimmed().toString().toLower();
    for (const ProductRow& row : productRows)
        for (const char* known : row.identifiers)
            if (known && key == QLatin1StringView(known))
                return QString::fromLatin1(row.product);
    return std::nullopt;
}

QString menu(const QString& identifier, const std::optional<QString>& advertisedName)
{
    if (advertisedName) {
        const QString advertised = advertisedName->trimmed();
        // A blank name, or one that merely repeats the identifier, falls through to the table,
        // which may still know a better one.
        if (!advertised.isEmpty() && advertised != identifier)
            return advertised;
    }
    return product(identifier).value_or(identifier);
}

} // namespace pelorin::MainModelLabel
