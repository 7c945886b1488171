#pragma once

#include <QProcess>
#include <QSize>
#include <QString>

#include <memory>

namespace pelorin::test {

// A virtual X display of the test's own: Xvfb on a display number it picks itself among the free
// ones, kept as it is when its last client goes, with no TCP listener, ended when this goes.
class XvfbDisplay {
public:
    static constexpr QSize defaultScreen{1400, 900};

    explicit XvfbDisplay(QSize screen = defaultScreen);
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    bool isRunning() const { return !display_.isEmpty(); }
    const QString& error() const { return error_; }
    // ":<number>"
    const QString& display() const { return display_; }

private:
    std::unique_ptr<QProcess> process_;
    QString display_;
    QString error_;
};

} // namespace pelorin::test
