#pragma once

// What a desk part's gallery test checks of every picture: drawn in dark and light, none blank.

#include "design/gallery/Gallery.h"

#include <QByteArray>
#include <QDir>
#include <QStringList>

#include <gmock/gmock.h>

#include <vector>

namespace pelorin::test {

// Draws every state of the entries in both schemes, expects none blank, and gives the pictures'
// file names. The environment variable `outVariable`, when set, names a folder to keep them in.
inline QStringList drawGalleryPictures(const std::vector<gallery::GalleryEntry>& entries, const char* outVariable)
{
    const QString out = qEnvironmentVariable(outVariable);
    if (!out.isEmpty())
        QDir().mkpath(out);
    QStringList names;
    for (const gallery::GalleryEntry& entry : entries) {
        for (const gallery::GalleryState& state : entry.states) {
            for (const ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
                const QImage image = gallery::render(state, scheme);
                const QString name = gallery::fileName(entry, state, scheme);
                EXPECT_FALSE(gallery::isBlank(image)) << name.toStdString();
                if (!out.isEmpty())
                    image.save(QDir(out).filePath(name));
                names << name;
            }
        }
    }
    return names;
}

} // namespace pelorin::test
