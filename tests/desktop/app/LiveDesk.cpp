/*
 * Reads what the desk shows and sends it input, both from outside its process. The probe's
 * widgets.json is parsed afresh on each call, and the lookups work on that parsed copy, so a
 * result is a past moment and callers poll for change. Input goes the other way, through
 * short-lived xdotool and xprop processes that talk to the X server. A click joins the two:
 * geometry read from the probe becomes pointer coordinates in an X window found by xdotool.
 */
#include "tests/desktop/app/LiveDesk.h"

#include "tests/support/ProgramStart.h"

#include <QProcessEnvironment>

namespace pelorin::test::live {

// A file that is absent or does not parse to a JSON object gives an empty object, so a caller
// cannot tell "not written yet" from "unreadable" and simply looks again.
QJsonObject probedWindow(const QString& folder)
{
    QFile written(QDir(folder).filePath(QStringLiteral("widgets.json")));
    if (!written.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(written.readAll()).object();
}

// The first match wins, and object names can repeat: each place row has a count of the same name,
// which todayCount() tells apart by position instead.
QJsonObject describedWidget(const QJsonArray& widgets, const QString& name)
{
    for (const QJsonValue value : widgets) {
        if (value.toObject().value("name").toString() == name)
            return value.toObject();
    }
    return {};
}

// Unlike describedWidget, absence is nullopt here, so a sheet that is not shown differs from one
// that holds nothing.
std::optional<QJsonObject> sheetNamed(const QJsonObject& window, const QString& name)
{
    for (const QJsonValue value : window.value("sheets").toArray()) {
        if (value.toObject().value("name").toString() == name)
            return value.toObject();
    }
    return std::nullopt;
}

QString xdotool(const QString& display, const QStringList& arguments, bool mayFail)
{
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Only the child's DISPLAY changes; otherwise the tool would use the display the test process
    // itself was given.
    environment.insert(QStringLiteral("DISPLAY"), display);
    tool.setProcessEnvironment(environment);
    // Typed text is the last argument and may begin with "-" (a random token does one time in 64):
    // it is never read as an option.
    QStringList words = arguments;
    // For example type, --delay, 30, -ab becomes type, --delay, 30, --, -ab.
    if (words.size() >= 2 && words.first() == QStringLiteral("type") && !words.contains(QStringLiteral("--")))
        words.insert(words.size() - 1, QStringLiteral("--"));
    tool.start(QStringLiteral("xdotool"), words);
    // A search with --sync waits for the desk to map its window: the desk's loop is part of it.
    ProgramStart run(tool, QStringLiteral("xdotool ") + arguments.join(QLatin1Char(' ')), ProgramStart::bound,
                     deskLoop);
    // `mayFail` is not consulted here: it excuses a search without a result, not a tool that is
    // missing or hangs.
    if (!run.ended()) {
        ADD_FAILURE() << run.failure(tool.state() == QProcess::NotRunning
                                         ? QStringLiteral("xdotool did not start (scripts/setup installs it)")
                                         : QStringLiteral("xdotool never ended"))
                             .toStdString();
        return {};
    }
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        if (!mayFail)
            ADD_FAILURE() << "xdotool " << arguments.join(QLatin1Char(' ')).toStdString() << ": "
                          << tool.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

bool setProbeMark(const QString& display, const QString& id, quint64 value)
{
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    tool.setProcessEnvironment(environment);
    const QString property = QString::fromLatin1(DeskWidgetTreeProbe::markProperty);
    // The format 32c stores the mark as a 32-bit cardinal, so the count has to fit in that.
    tool.start(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("-f"), property, QStringLiteral("32c"),
                                         QStringLiteral("-set"), property, QString::number(value)});
    ProgramStart run(tool, QStringLiteral("xprop"), ProgramStart::bound, deskLoop);
    if (!run.ended()) {
        ADD_FAILURE() << run.failure(tool.state() == QProcess::NotRunning
                                         ? QStringLiteral("xprop did not start (scripts/setup installs it)")
                                         : QStringLiteral("xprop never ended"))
                             .toStdString();
        return false;
    }
    // A window that went meanwhile is refused; the caller marks another.
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0 && tool.readAllStandardError().isEmpty();
}

QString focusDeskWindow(const QString& display)
{
    // Only a window already mapped can take the focus: one that has just been named is not yet.
    const QString window =
        xdotool(display, {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                          QStringLiteral("--name"), QStringLiteral("^Pelorin Desk$")})
            .section(QLatin1Char('\n'), 0, 0);
    // Several matches come one id a line and the first is taken; with none, focusing is skipped
    // and the empty id goes back to the caller.
    if (!window.isEmpty())
        xdotool(display, {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    return window;
}

// The widget must carry its four geometry numbers (x, y, width, height), relative to `window`, so
// an empty object has to be ruled out first. A geometry of 10, 20, 101, 30 is clicked at 60, 35.
void clickDescribed(const QString& display, const QString& window, const QJsonObject& widget)
{
    const QJsonArray area = widget.value("geometry").toArray();
    xdotool(display, {QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                      QString::number(area[0].toInt() + area[2].toInt() / 2),
                      QString::number(area[1].toInt() + area[3].toInt() / 2), QStringLiteral("click"),
                      QStringLiteral("1")});
}

} // namespace pelorin::test::live
