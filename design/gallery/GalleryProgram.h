#pragma once

#include "design/gallery/Gallery.h"

#include <QApplication>
#include <QString>

#include <vector>

namespace pelorin::gallery {

// What every gallery program shares: an offscreen application at a fixed scale, the --out
// option, and a picture of each state, dark and light. A program builds its entries once the
// application exists, then hands them to `render`.
class GalleryProgram {
public:
    GalleryProgram(int& argc, char** argv, const QString& description);

    // 0 when every picture shows something, 1 when one is blank, 2 when one cannot be written.
    int render(const std::vector<GalleryEntry>& entries);

private:
    bool prepared_;
    QApplication app_;
    QString out_;
};

} // namespace pelorin::gallery
