/*
 * Sets up an offscreen Qt application and writes one PNG for each state in each colour scheme. The
 * constructor fixes the environment, creates the application and then reads the output folder;
 * render draws into that folder. Its result is meant as the exit code: main returns it unchanged.
 */
#include "design/gallery/GalleryProgram.h"

#include "design/PelorinAppStyle.h"

#include <QCommandLineParser>
#include <QDir>
#include <QTextStream>

#include <cstdio>

namespace pelorin::gallery {
namespace {

// The offscreen platform says this of every fixed-size window; it is no news here.
void quietMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains(QLatin1String("does not support propagateSizeHints")))
        return;
    std::fputs(qPrintable(qFormatLogMessage(type, context, message) + QLatin1Char('\n')), stderr);
}

// Runs before the application is made: pictures do not depend on the screen the program
// happens to find.
bool prepareEnvironment()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_SCALE_FACTOR", "1");
    qInstallMessageHandler(quietMessages);
    return true;
}

} // namespace

// The initialisers run in the order the members are declared, so prepared_ must stay ahead of app_
// in the class. Qt picks its platform and scale while QApplication is constructed; variables set
// later would have no effect.
GalleryProgram::GalleryProgram(int& argc, char** argv, const QString& description)
    : prepared_(prepareEnvironment())
    , app_(argc, argv)
{
    PelorinAppStyle::install();

    QCommandLineParser parser;
    parser.setApplicationDescription(description);
    parser.addHelpOption();
    const QCommandLineOption outOption(QStringLiteral("out"), QStringLiteral("Folder for the pictures."),
                                       QStringLiteral("folder"), QStringLiteral("build/gallery"));
    parser.addOption(outOption);
    // Ends the process by itself on --help or an unknown option, so out_ is only read from
    // accepted arguments.
    parser.process(app_);
    out_ = parser.value(outOption);
}

int GalleryProgram::render(const std::vector<GalleryEntry>& entries)
{
    if (!QDir().mkpath(out_)) {
        std::fprintf(stderr, "cannot make the folder %s\n", qPrintable(out_));
        return 2;
    }

    QTextStream log(stdout);
    int written = 0;
    int blank = 0;
    for (const GalleryEntry& entry : entries) {
        for (const GalleryState& state : entry.states) {
            // A state gives two files, so an entry with three states gives six.
            for (const ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
                const QImage image = gallery::render(state, scheme);
                const QString path = QDir(out_).filePath(fileName(entry, state, scheme));
                // A failed write stops the run at once, whereas a blank picture is only counted,
                // so one run lists every blank one.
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
    log << written << " pictures in " << QDir(out_).absolutePath() << Qt::endl;
    return blank == 0 ? 0 : 1;
}

} // namespace pelorin::gallery
