/*
 * Turns a text role, or a free size and weight, into a QFont from one fixed table. A free size is
 * first snapped to a role by role(), and that role's row then supplies the pixel size and face.
 * Faces are looked up in the font database through a second table of family names, and the system
 * font stands in for a face that is not installed. Nothing is cached, so every call asks the
 * database anew and needs a running QGuiApplication.
 */
#include "design/PelorinTypography.h"

#include <QFontDatabase>
#include <QStringList>


namespace pelorin {
namespace {

struct TypeRow {
    PelorinTextRole role;
    const char* face;  // empty: the system font
    int pixelSize;
    QFont::Weight weight;
};

// The one table of the desk's type, the same in both colour schemes.
constexpr std::array<TypeRow, 9> table{{
    {PelorinTextRole::title, "", 26, QFont::DemiBold},
    {PelorinTextRole::headline, "", 17, QFont::DemiBold},
    {PelorinTextRole::emphasis, "", 14, QFont::DemiBold},
    {PelorinTextRole::body, "", 13, QFont::Normal},
    {PelorinTextRole::callout, "", 12, QFont::Normal},
    {PelorinTextRole::caption, "", 11, QFont::Normal},
    {PelorinTextRole::captionStrong, "", 11, QFont::DemiBold},
    {PelorinTextRole::mono, "JetBrainsMono-Regular", 12, QFont::Normal},
    {PelorinTextRole::display, "SpaceGrotesk-Light", 34, QFont::DemiBold},
}};

// Fonts are named by their PostScript names; the font database knows families.
struct FaceFamily {
    const char* face;
    const char* family;
};
// A face must be listed here to be found at all. Unbounded belongs to no role in the table above;
// it is there for callers of installedFamily().
constexpr std::array<FaceFamily, 3> faceFamilies{{
    {"JetBrainsMono-Regular", "JetBrains Mono"},
    {"SpaceGrotesk-Light", "Space Grotesk"},
    {"Unbounded-Regular", "Unbounded"},
}};

const TypeRow& rowOf(PelorinTextRole role)
{
    for (const TypeRow& row : table) {
        if (row.role == role)
            return row;
    }
    // The body row, for a role the table lacks. The index depends on the order of the rows, so it
    // must follow if they are moved.
    return table[3];
}

} // namespace

PelorinTypeSpec PelorinTypography::spec(PelorinTextRole role)
{
    const TypeRow& row = rowOf(role);
    return {QString::fromLatin1(row.face), row.pixelSize, row.weight};
}

QFont PelorinTypography::font(PelorinTextRole role)
{
    const PelorinTypeSpec s = spec(role);
    QFont f(resolvedFamily(role));
    f.setPixelSize(s.pixelSize);
    f.setWeight(s.weight);
    // The hint guides Qt's choice of a substitute, so mono text stays fixed-width where possible
    // even without its own face.
    f.setStyleHint(role == PelorinTextRole::mono ? QFont::Monospace : QFont::SansSerif);
    return f;
}

// The thresholds run from large to small and the first match wins. Weight matters just from 14 up
// to below 16: 15 in bold is emphasis, 15 in normal weight is body, and 18 is headline in either.
PelorinTextRole PelorinTypography::role(double bodySize, QFont::Weight weight)
{
    // A size that is not a number fails every comparison and lands on caption.
    if (bodySize >= 22)
        return PelorinTextRole::title;
    if (bodySize >= 16)
        return PelorinTextRole::headline;
    if (bodySize >= 14)
        return isHeavy(weight) ? PelorinTextRole::emphasis : PelorinTextRole::body;
    if (bodySize >= 13)
        return PelorinTextRole::body;
    if (bodySize >= 12)
        return PelorinTextRole::callout;
    return PelorinTextRole::caption;
}

QFont PelorinTypography::font(double size, QFont::Weight weight)
{
    QFont f = font(role(size, weight));
    // Snapping may lose the weight: 12 in bold lands on callout, whose row is normal.
    f.setWeight(weight);
    return f;
}

bool PelorinTypography::isHeavy(QFont::Weight weight)
{
    // Matches these four values exactly, so Medium or a weight between two named ones is not
    // heavy.
    static const std::array heavyWeights{QFont::DemiBold, QFont::Bold, QFont::ExtraBold, QFont::Black};
    for (const QFont::Weight heavy : heavyWeights) {
        if (weight == heavy)
            return true;
    }
    return false;
}

QString PelorinTypography::resolvedFamily(PelorinTextRole role)
{
    const PelorinTypeSpec s = spec(role);
    if (s.face.isEmpty())
        return systemFamily();
    return installedFamily(s.face).value_or(systemFamily());
}

QString PelorinTypography::systemFamily()
{
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

std::optional<QString> PelorinTypography::installedFamily(const QString& face)
{
    for (const FaceFamily& known : faceFamilies) {
        if (face != QLatin1String(known.face))
            continue;
        const QString family = QString::fromLatin1(known.family);
        if (QFontDatabase::families().contains(family))
            return family;
        // The face is known but not installed. The caller chooses the fallback.
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace pelorin
