#pragma once

#include <QFont>
#include <QString>

#include <array>
#include <optional>

namespace pelorin {

// The desk's type scale. Sizes are logical pixels.
enum class PelorinTextRole { title, headline, emphasis, body, callout, caption, captionStrong, mono, display };

inline constexpr std::array allTextRoles{
    PelorinTextRole::title,   PelorinTextRole::headline,      PelorinTextRole::emphasis,
    PelorinTextRole::body,    PelorinTextRole::callout,       PelorinTextRole::caption,
    PelorinTextRole::captionStrong, PelorinTextRole::mono,    PelorinTextRole::display,
};

// One row of the type table: the face (empty for the system font), size and weight.
struct PelorinTypeSpec {
    QString face;
    int pixelSize = 13;
    QFont::Weight weight = QFont::Normal;

    bool operator==(const PelorinTypeSpec&) const = default;
};

class PelorinTypography {
public:
    PelorinTypography() = delete;

    static PelorinTypeSpec spec(PelorinTextRole role);
    static QFont font(PelorinTextRole role);

    // The role for a requested size and weight: text snaps to the scale instead of taking free
    // sizes. Never gives captionStrong, mono or display; those are asked for by name.
    static PelorinTextRole role(double bodySize, QFont::Weight weight);
    // The role's font with the caller's weight.
    static QFont font(double size, QFont::Weight weight);

    static bool isHeavy(QFont::Weight weight);

    // The face in which text of a role is drawn here: the role's own face where it is
    // installed, otherwise the system font.
    static QString resolvedFamily(PelorinTextRole role);
    static QString systemFamily();
    // A face by the name it is shipped under, or none when this computer lacks it.
    static std::optional<QString> installedFamily(const QString& face);
};

} // namespace pelorin
