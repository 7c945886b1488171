#include "design/gallery/Gallery.h"

#include "design/PelorinScreen.h"

#include <QApplication>
#include <QLayout>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace pelorin::gallery {
namespace {

constexpr int margin = 16;

void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

} // namespace

QImage render(const GalleryState& state, ColorScheme scheme)
{
    auto screen = std::make_unique<QWidget>();
    screen->setAttribute(Qt::WA_DontShowOnScreen);
    pelorinScreen(screen.get());
    auto* layout = new QVBoxLayout(screen.get());
    layout->setContentsMargins(margin, margin, margin, margin);
    // The height follows from the fixed width; a wrapping text's minimum height is for a
    // narrower width and would leave a gap.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    QWidget* content = state.make();
    layout->addWidget(content);
    // Set once the content is in place: parts a view built before it was placed hear the scheme too.
    setColorScheme(screen.get(), scheme);
    screen->setFixedWidth(state.width + 2 * margin);
    screen->show();
    settle();
    if (state.prepare)
        state.prepare(content);
    settle();
    layout->activate();
    const int height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(screen->width())
                                                   : layout->totalSizeHint().height();
    screen->setFixedHeight(height);
    settle();

    QImage image(screen->size() * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    screen->render(&image);
    return image;
}

bool isBlank(const QImage& image)
{
    if (image.isNull())
        return true;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (line[x] != first)
                return false;
        }
    }
    return true;
}

QString fileName(const GalleryEntry& entry, const GalleryState& state, ColorScheme scheme)
{
    return QStringLiteral("%1.%2.%3.png")
        .arg(entry.name, state.name, scheme == ColorScheme::light ? QStringLiteral("light") : QStringLiteral("dark"));
}

} // namespace pelorin::gallery
