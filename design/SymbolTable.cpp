/*
 * Draws a named symbol as a pixmap in one colour. `source` looks the name up in two tables;
 * `pixmap` then renders the SVG or fetches the theme icon, recolours the result and keeps it in
 * Qt's pixmap cache. Theme icons first need the icon theme set up, which happens once, on the
 * first theme lookup or through `readTheme`. Pixmaps need a running QGuiApplication, so `pixmap`
 * and `readTheme` must wait for one.
 */
#include "design/SymbolTable.h"

#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QStandardPaths>
#include <QSvgRenderer>

#include <array>

namespace pelorin {
namespace {

// Symbols drawn by our own SVGs, one file each under symbols/.
constexpr std::array<const char*, 50> ownSymbols{
    "1.circle",
    "2.circle",
    "3.circle",
    "arrow.clockwise",
    "arrow.down",
    "arrow.triangle.branch",
    "arrow.up",
    "bell",
    "bell.badge",
    "bell.slash",
    "bubble.left.and.bubble.right",
    "checkmark.circle",
    "checkmark.circle.fill",
    "chevron.backward",
    "chevron.down",
    "chevron.right",
    "chevron.up",
    "circle",
    "clock",
    "desktopcomputer",
    "doc.on.doc",
    "exclamationmark.bubble",
    "exclamationmark.circle",
    "exclamationmark.triangle",
    "exclamationmark.triangle.fill",
    "eye",
    "hammer",
    "hand.raised",
    "info.circle",
    "key",
    "lock.fill",
    "minus.circle",
    "pause.circle",
    "plus",
    "qrcode",
    "questionmark.bubble",
    "questionmark.circle",
    "questionmark.folder",
    "rectangle.split.2x1",
    "sparkle",
    "square",
    "star.fill",
    "stop.circle",
    "terminal",
    "text.bubble",
    "text.justify.left",
    "tray",
    "tray.and.arrow.up",
    "xmark",
    "xmark.circle",
};

// Two symbols may share an icon, as `checkmark.seal` and `checkmark.shield` do, so an icon name
// does not lead back to one symbol.
struct ThemeSymbol {
    const char* symbol;
    const char* icon;
};

// Symbols taken from the desktop's icon theme, by the freedesktop icon naming.
constexpr std::array<ThemeSymbol, 17> themeSymbols{{
    {"arrow.down.circle.fill", "go-down-symbolic"},
    {"arrow.triangle.pull", "mail-send-receive-symbolic"},
    {"arrow.up.right.square", "go-jump-symbolic"},
    {"checkmark.seal", "security-high-symbolic"},
    {"checkmark.shield", "security-high-symbolic"},
    {"checkmark.square.fill", "object-select-symbolic"},
    {"circle.dotted", "content-loading-symbolic"},
    {"clock.arrow.circlepath", "document-open-recent-symbolic"},
    {"externaldrive.badge.exclamationmark", "drive-harddisk-symbolic"},
    {"gearshape", "preferences-system-symbolic"},
    {"largecircle.fill.circle", "media-record-symbolic"},
    {"network", "network-wired-symbolic"},
    {"person.crop.circle", "avatar-default-symbolic"},
    {"person.crop.rectangle.stack", "system-users-symbolic"},
    {"point.3.connected.trianglepath.dotted", "network-workgroup-symbolic"},
    {"square.stack.3d.up", "view-paged-symbolic"},
    {"sun.max", "weather-clear-symbolic"},
}};

// Adwaita is consulted only for icons the desktop's own theme lacks, or when no desktop names a
// theme or says where themes live (as without a desktop session), so the desk's symbols are
// found everywhere.
void useAdwaitaWhereTheDesktopHasNoIcon()
{
    // A local static is initialised once, so later calls do nothing and the theme name is not
    // looked at again.
    static const bool done = [] {
        QStringList paths = QIcon::themeSearchPaths();
        const QStringList installed =
            QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                      QStandardPaths::LocateDirectory);
        for (const QString& path : installed) {
            // Added after the paths Qt already has, so those are searched first, and a folder both
            // name is listed once.
            if (!paths.contains(path))
                paths.append(path);
        }
        QIcon::setThemeSearchPaths(paths);
        // Without a theme of its own nothing would be looked up at all, not even the fallback.
        if (QIcon::themeName().isEmpty())
            QIcon::setThemeName(QStringLiteral("Adwaita"));
        else
            QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
        return true;
    }();
    Q_UNUSED(done);
}

QImage tinted(QImage image, const QColor& color)
{
    // The pictures are drawn in one colour; only their coverage is kept.
    QPainter painter(&image);
    // SourceIn keeps the alpha already in the image and takes the colour from the fill: a
    // half-covered edge pixel becomes the tint at half strength, and an empty one stays empty.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    return image;
}

} // namespace

std::optional<SymbolSource> SymbolTable::source(const QString& symbol)
{
    // Our own drawings are tried first. Each result fills just one of the two fields, and `pixmap`
    // picks its way of drawing by whether `resource` is empty.
    for (const char* own : ownSymbols) {
        if (symbol == QLatin1String(own))
            return SymbolSource{QStringLiteral(":/pelorin/symbols/%1.svg").arg(symbol), {}};
    }
    for (const ThemeSymbol& themed : themeSymbols) {
        if (symbol == QLatin1String(themed.symbol))
            return SymbolSource{{}, QString::fromLatin1(themed.icon)};
    }
    return std::nullopt;
}

QStringList SymbolTable::names()
{
    QStringList all;
    for (const char* own : ownSymbols)
        all.append(QString::fromLatin1(own));
    for (const ThemeSymbol& themed : themeSymbols)
        all.append(QString::fromLatin1(themed.symbol));
    return all;
}

void SymbolTable::readTheme()
{
    // The search paths and theme name have to be settled before the first lookup. The pixmap is
    // thrown away; the loading it causes is what counts.
    useAdwaitaWhereTheDesktopHasNoIcon();
    (void)QIcon::fromTheme(QString::fromLatin1(themeSymbols.front().icon)).pixmap(QSize(16, 16));
}

QPixmap SymbolTable::pixmap(const QString& symbol, QSize size, const QColor& color, qreal devicePixelRatio)
{
    const auto found = source(symbol);
    if (!found || size.isEmpty())
        return {};
    // The picture is drawn in device pixels: 18 logical pixels at a ratio of 1.5 make 27.
    const QSize pixels(qRound(size.width() * devicePixelRatio), qRound(size.height() * devicePixelRatio));
    const QString key = QStringLiteral("pelorin.symbol/%1/%2x%3/%4")
                            .arg(symbol)
                            .arg(pixels.width())
                            .arg(pixels.height())
                            .arg(color.rgba(), 8, 16, QLatin1Char('0'));
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;

    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined bits, and stray alpha would come out coloured by `tinted`.
    image.fill(Qt::transparent);
    if (!found->resource.isEmpty()) {
        QSvgRenderer renderer(found->resource);
        // Failures return before the cache is filled, so the next call tries again.
        if (!renderer.isValid())
            return {};
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // The SVG is stretched to the whole rectangle, whereas a theme icon below keeps its
        // proportions.
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
    } else {
        useAdwaitaWhereTheDesktopHasNoIcon();
        const QIcon icon = QIcon::fromTheme(found->themeIcon);
        if (icon.isNull())
            return {};
        const QPixmap picture = icon.pixmap(pixels);
        QPainter painter(&image);
        // The theme may give a picture of another size, so it is scaled to fit and centred: 16 by
        // 16 into 24 by 32 becomes 24 by 24 at (0, 4).
        const QSize fitted = picture.size().scaled(pixels, Qt::KeepAspectRatio);
        const QRect target(QPoint((pixels.width() - fitted.width()) / 2, (pixels.height() - fitted.height()) / 2),
                           fitted);
        painter.drawPixmap(target, picture);
    }
    QPixmap result = QPixmap::fromImage(tinted(std::move(image), color));
    // Tells Qt that 27 pixels at a ratio of 1.5 cover 18 logical ones; without it the symbol would
    // draw too large.
    result.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, result);
    return result;
}

} // namespace pelorin
