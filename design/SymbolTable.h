#pragma once

#include <QColor>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

namespace pelorin {

// Where the picture of a named symbol comes from: a small SVG of our own, drawn in one colour,
// or else an icon of the desktop's icon theme by its freedesktop name.
struct SymbolSource {
    QString resource;   // ":/pelorin/symbols/<name>.svg", or empty
    QString themeIcon;  // a freedesktop icon name, or empty

    bool operator==(const SymbolSource&) const = default;
};

// The one table from the symbol names the screens use to their pictures.
class SymbolTable {
public:
    SymbolTable() = delete;

    static std::optional<SymbolSource> source(const QString& symbol);
    static QStringList names();

    // The symbol in one colour at the given logical size; a null pixmap for an unknown name or a
    // theme icon this desktop lacks.
    static QPixmap pixmap(const QString& symbol, QSize size, const QColor& color, qreal devicePixelRatio);

    // Reads what the first symbol drawn from the icon theme would: the theme's index and what
    // draws its icons, some milliseconds, so that it need not happen within a paint.
    static void readTheme();
};

} // namespace pelorin
