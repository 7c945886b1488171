// Renders the desk window's screens, dark and light, to PNG files beside the design system's,
// and fails when a picture shows nothing. The pictures are for people to look at.

#include "client/core/async/VirtualClock.h"
#include "desktop/gallery/ShellGallery.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QTextStream>

#include <cstdio>

using namespace pelorin;
using namespace pelorin::gallery;

namespace {

// The offscreen platform says this of every fixed-size window; it is no news here.
void quietMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains(QLatin1String("does not support propagateSizeHints")))
        return;
    std::fputs(qPrintable(qFormatLogMessage(type, context, message) + QLatin1Char('\n')), stderr);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_SCALE_FACTOR", "1");
    qInstallMessageHandler(quietMessages);
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Renders the desk window's screens to PNG files."));
    parser.addHelpOption();
    const QCommandLineOption outOption(QStringLiteral("out"), QStringLiteral("Folder for the pictures."),
                                       QStringLiteral("folder"), QStringLiteral("build/gallery"));
    parser.addOption(outOption);
    parser.process(app);

    const QString out = parser.value(outOption);
    if (!QDir().mkpath(out)) {
        std::fprintf(stderr, "cannot make the folder %s\n", qPrintable(out));
        return 2;
    }

    VirtualClock clock;
    QTextStream log(stdout);
    int written = 0;
    int blank = 0;
    for (const GalleryEntry& entry : shellGallery(clock)) {
        for (const GalleryState& state : entry.states) {
            for (const ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
                const QImage image = render(state, scheme);
                const QString path = QDir(out).filePath(fileName(entry, state, scheme));
                if (!image.save(path, "PNG")) {
                    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                    return 2;
                }
                ++written;
                if (isBlank(image)) {
                    ++blank;
                    log << "blank: " << path << Qt::endl;
                }
            }
        }
    }
    log << written << " pictures in " << QDir(out).absolutePath() << Qt::endl;
    return blank == 0 ? 0 : 1;
}
