#pragma once

#include "tests/desktop/app/DeskAccessibilityBus.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pelorin::test {

// A screen reader's view of one running program, through its accessibility bus and nothing of Qt's
// own: the program's tree of accessible objects as the bus gives it, the events it sent, and the
// actions a screen reader's activate takes. It listens from its start; start it once the program
// runs. Its failures say what it waited for and how busy the computer was.
class DeskScreenReader {
public:
    DeskScreenReader(const DeskAccessibilityBus& bus, qint64 pid);
    ~DeskScreenReader();
    DeskScreenReader(const DeskScreenReader&) = delete;
    DeskScreenReader& operator=(const DeskScreenReader&) = delete;

    bool isRunning() const { return error_.isEmpty(); }
    const QString& error() const { return error_; }

    // The program's tree: each object's role, name, description, states, actions, relations
    // (type, targets' paths), path and children, those that do not show left out; empty while the
    // program is not on the bus, or when the reader failed (error() says why).
    QJsonObject tree();
    // What the program sent since the last call, each event a type, detail1 and detail2, and the
    // source's role, name and path (and "child", the object an event names, or "value", the new
    // name a change of name carries); all it sent before the call is among them.
    QJsonArray heard();
    // The named action of the object at `path`; false when it has none of that name.
    bool act(const QString& path, const QString& action);

    // Why this computer has no screen reader for the tests; none when it has one.
    static std::optional<QString> missing();

private:
    std::optional<QJsonObject> ask(const QString& command);

    std::unique_ptr<QProcess> reader_;
    QString error_;
};

// The objects of a tree, depth first, that `met` picks.
std::vector<QJsonObject> objectsOf(const QJsonObject& tree, const std::function<bool(const QJsonObject&)>& met);
// Whether the object holds `state` ("selected", "focusable").
bool hasState(const QJsonObject& object, const QString& state);

} // namespace pelorin::test
