/*
 * Runs the gallery program as a separate process, then judges it only by its exit and by the PNG
 * files it leaves in a temporary folder. The file names carry the rest: the part before the scheme
 * must occur for dark and light alike, and its first section must cover a fixed list of
 * components.
 */
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <gmock/gmock.h>

namespace pelorin {
namespace {

// Compares with the first pixel and stops at the first that differs. The image must not be null,
// which the caller checks first.
bool oneColour(const QImage& image)
{
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != first)
                return false;
    return true;
}

// The gallery's one automatic check, run as the program itself into a folder of its own.
TEST(GalleryTest, RendersEveryComponentInBothAppearancesAndNoPictureIsBlank)
{
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    QProcess gallery;
    gallery.setProcessChannelMode(QProcess::MergedChannels);
    gallery.start(QStringLiteral(PELORIN_GALLERY_PATH), {QStringLiteral("--out"), out.path()});
    ASSERT_TRUE(gallery.waitForFinished(60000));
    const QByteArray log = gallery.readAll();
    // An exit code means something only after a normal exit, so a crash is ruled out first.
    ASSERT_EQ(gallery.exitStatus(), QProcess::NormalExit) << log.toStdString();
    EXPECT_EQ(gallery.exitCode(), 0) << log.toStdString();

    const QStringList pictures = QDir(out.path()).entryList({QStringLiteral("*.png")}, QDir::Files);
    // With no pictures, the loop would check nothing and the two empty sets would be equal.
    ASSERT_FALSE(pictures.isEmpty());
    QSet<QString> dark;
    QSet<QString> light;
    for (const QString& name : pictures) {
        const QImage image(QDir(out.path()).filePath(name));
        ASSERT_FALSE(image.isNull()) << name.toStdString();
        EXPECT_FALSE(oneColour(image)) << name.toStdString();
        // Drops the last two sections: "cards.plain.dark.png" becomes "cards.plain", the same stem
        // as its light twin.
        const QString stem = name.section(QLatin1Char('.'), 0, -3);
        (name.endsWith(QStringLiteral(".dark.png")) ? dark : light).insert(stem);
    }
    EXPECT_EQ(dark, light);
    for (const char* component : {"colors", "typography", "screen-header", "actions", "facts", "disclosures", "cards", "notices",
                                  "loading", "chips", "brand", "symbols", "desktop-empty", "desktop-notice",
                                  "appearance-picker"}) {
        // The dot keeps a longer component name with the same beginning from counting.
        const bool present = std::any_of(dark.begin(), dark.end(), [component](const QString& stem) {
            return stem.startsWith(QLatin1String(component) + QLatin1Char('.'));
        });
        EXPECT_TRUE(present) << component;
    }
}

} // namespace
} // namespace pelorin
