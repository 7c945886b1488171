#pragma once

#include "design/ColorScheme.h"

#include <QImage>
#include <QString>

#include <functional>
#include <vector>

class QWidget;

namespace pelorin::gallery {

// One named state of a component or screen. `make` builds the content; `prepare`, when given,
// runs once the content is on screen (to move a clock, press a button) before the picture.
struct GalleryState {
    QString name;
    std::function<QWidget*()> make;
    int width = 440;
    std::function<void(QWidget*)> prepare = {};
};

struct GalleryEntry {
    QString name;
    std::vector<GalleryState> states;
};

// Pictures are drawn at twice the logical size, so they stay sharp when looked at closely.
inline constexpr qreal scale = 2.0;

// The content on a desk screen of the given width, in the scheme, as an image.
QImage render(const GalleryState& state, ColorScheme scheme);

// A picture of one colour only shows nothing.
bool isBlank(const QImage& image);

QString fileName(const GalleryEntry& entry, const GalleryState& state, ColorScheme scheme);

} // namespace pelorin::gallery
