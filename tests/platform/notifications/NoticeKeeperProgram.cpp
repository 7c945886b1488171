// A program that leaves notices as the desk does: started as their keeper it keeps one; started
// again by a click it writes its arguments, one line, to the file PELORIN_TEST_RELAUNCHED names.

#include "platform/notifications/RelaunchNotice.h"

#include <QCoreApplication>
#include <QFile>

int main(int argc, char** argv)
{
    if (argc > 1 && QLatin1StringView(argv[1]) == pelorin::RelaunchNotice::keepArgument) {
        QCoreApplication keeper(argc, argv);
        return pelorin::RelaunchNotice::keep(QCoreApplication::arguments());
    }
    QFile started(qEnvironmentVariable("PELORIN_TEST_RELAUNCHED"));
    if (!started.open(QIODevice::WriteOnly | QIODevice::Append))
        return 1;
    QByteArray line;
    for (int i = 1; i < argc; ++i)
        line += QByteArray(i > 1 ? " " : "") + argv[i];
    started.write(line + '\n');
    return 0;
}
