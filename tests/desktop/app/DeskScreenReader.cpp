/*
 * Drives a Python helper process that answers one line of JSON for each command line written to
 * its input. The constructor waits for the helper's opening line, and tree(), heard() and act()
 * then each go through ask(), which writes, waits and parses. The first failure stays in error_,
 * and from then on ask() returns at once without writing.
 */
#include "tests/desktop/app/DeskScreenReader.h"

#include "tests/desktop/app/EndChild.h"
#include "tests/support/ProgramStart.h"

#include <QFileInfo>
#include <QJsonDocument>

namespace pelorin::test {
namespace {

const QString python = QStringLiteral("/usr/bin/python3");

} // namespace

std::optional<QString> DeskScreenReader::missing()
{
    if (auto bus = DeskAccessibilityBus::missing())
        return bus;
    if (!QFileInfo(python).isExecutable())
        return QStringLiteral("the system's python3 is not installed (scripts/setup installs it)");
    QProcess probe;
    probe.start(python, {QStringLiteral("-c"), QStringLiteral("import pyatspi")});
    // waitForFinished() is false both when python never started and when the import outlasts the
    // bound; a failed import shows as a non-zero exit code.
    if (!probe.waitForFinished(int(std::chrono::milliseconds(ProgramStart::bound).count())) ||
        probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        return QStringLiteral("pyatspi is not installed (scripts/setup installs python3-pyatspi)");
    return std::nullopt;
}

DeskScreenReader::DeskScreenReader(const DeskAccessibilityBus& bus, qint64 pid) : reader_(std::make_unique<QProcess>())
{
    reader_->setProcessEnvironment(bus.environment());
    reader_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    bus.user().apply(*reader_);
    reader_->start(python, {QStringLiteral(PELORIN_SCREEN_READER_SCRIPT), QString::number(pid)});
    // An empty command writes nothing, so this only reads the line the helper prints by itself. A
    // reason already set by ask() is kept over the general one.
    if (const auto ready = ask({}); !ready || !ready->value("listening").toBool())
        error_ = error_.isEmpty() ? QStringLiteral("the screen reader never listened") : error_;
}

DeskScreenReader::~DeskScreenReader()
{
    reader_->closeWriteChannel();
    endChild(*reader_);
}

std::optional<QJsonObject> DeskScreenReader::ask(const QString& command)
{
    if (!error_.isEmpty())
        return std::nullopt;
    if (!command.isEmpty())
        reader_->write(command.toUtf8() + '\n');
    ProgramStart answered(*reader_, QStringLiteral("the screen reader"));
    const std::optional<QByteArray> line = answered.firstLine();
    if (!line) {
        error_ = answered.failure(QStringLiteral("no answer to \"%1\"").arg(command.isEmpty() ? QStringLiteral("start") : command));
        return std::nullopt;
    }
    // A line that is not a JSON object parses to an empty one. It sets no error here, so tree()
    // and heard() come back empty and act() false.
    const QJsonObject answer = QJsonDocument::fromJson(*line).object();
    if (answer.contains("error")) {
        error_ = QStringLiteral("the screen reader failed \"%1\": %2").arg(command, answer.value("error").toString());
        return std::nullopt;
    }
    return answer;
}

QJsonObject DeskScreenReader::tree()
{
    const auto answer = ask(QStringLiteral("tree"));
    return answer ? answer->value("tree").toObject() : QJsonObject();
}

QJsonArray DeskScreenReader::heard()
{
    const auto answer = ask(QStringLiteral("heard"));
    return answer ? answer->value("heard").toArray() : QJsonArray();
}

bool DeskScreenReader::act(const QString& path, const QString& action)
{
    // The path goes first, then one space and the action: act("/a/3", "press") writes "do /a/3
    // press".
    const auto answer = ask(QStringLiteral("do ") + path + u' ' + action);
    return answer && answer->value("done").toBool();
}

std::vector<QJsonObject> objectsOf(const QJsonObject& tree, const std::function<bool(const QJsonObject&)>& met)
{
    std::vector<QJsonObject> found;
    // A std::function, because the lambda has to call itself by name for the children.
    const std::function<void(const QJsonObject&)> walk = [&](const QJsonObject& object) {
        if (met(object))
            found.push_back(object);
        for (const QJsonValue child : object.value("children").toArray())
            walk(child.toObject());
    };
    // Without this check, `met` would be asked about an empty object that stands for no tree at
    // all.
    if (!tree.isEmpty())
        walk(tree);
    return found;
}

bool hasState(const QJsonObject& object, const QString& state)
{
    return object.value("states").toArray().contains(state);
}

} // namespace pelorin::test
