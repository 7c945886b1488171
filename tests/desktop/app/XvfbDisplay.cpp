#include "tests/desktop/app/XvfbDisplay.h"

#include "tests/desktop/app/EndChild.h"
#include "tests/support/ProgramStart.h"

#include <QStandardPaths>

namespace pelorin::test {

XvfbDisplay::XvfbDisplay(QSize screen) : process_(std::make_unique<QProcess>())
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (program.isEmpty()) {
        error_ = QStringLiteral("Xvfb is not installed (scripts/setup installs it)");
        return;
    }
    // -displayfd: Xvfb takes the first free display number and writes it on standard output.
    // -noreset: by default the server starts over when its last client goes, and a client that
    // connects meanwhile (the desk started again right after a kill) is dropped or never answered.
    process_->setProgram(program);
    process_->setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"),
                            QStringLiteral("-screen"), QStringLiteral("0"),
                            QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()),
                            QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    process_->setProcessChannelMode(QProcess::SeparateChannels);
    process_->start();
    ProgramStart start(*process_, QStringLiteral("Xvfb"));
    const std::optional<QByteArray> line = start.firstLine();
    if (!line) {
        error_ = start.failure(QStringLiteral("Xvfb named no display")) + QStringLiteral("; it said: ") +
                 QString::fromLocal8Bit(process_->readAllStandardError());
        return;
    }
    bool ok = false;
    const int number = line->trimmed().toInt(&ok);
    if (!ok) {
        error_ = QStringLiteral("Xvfb named no display: ") + QString::fromLatin1(*line);
        return;
    }
    display_ = QStringLiteral(":%1").arg(number);
}

XvfbDisplay::~XvfbDisplay()
{
    endChild(*process_);
}

} // namespace pelorin::test
