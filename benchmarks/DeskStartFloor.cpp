// The floor the desk's start-up is held to: a plain Qt Widgets program that opens one window of
// the desk's size with a line of text, and reports its first paint as the desk does
// (DeskFirstPaint) to the file PELORIN_TEST_START_REPORT names.

#include "desktop/testing/DeskFirstPaint.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Pelorin Desk"));
    window.resize(1260, 820);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Opening your workspace"), &window), 0, Qt::AlignCenter);
    const QString report = qEnvironmentVariable("PELORIN_TEST_START_REPORT");
    new pelorin::DeskFirstPaint(&window, [report](qint64 at) {
        QFile file(report);
        if (file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            file.write("painted " + QByteArray::number(at) + '\n');
    });
    window.show();
    return QApplication::exec();
}
