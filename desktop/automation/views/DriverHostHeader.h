#pragma once

#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QHBoxLayout;
class QPushButton;

namespace pelorin {

class DriverRuntimeStore;
class PelorinNotice;
class PelorinText;

// What the top of a computer's automation screen says.
struct DriverHostHeaderState {
    QString displayName;
    QString hostName;  // the saved name, as the title's tooltip
    QString modeLabel;
    bool unverified = false;
    std::optional<QString> error;
    std::vector<QString> watchdog;  // empty: no watchdog record

    bool operator==(const DriverHostHeaderState&) const = default;

    static DriverHostHeaderState make(const DriverRuntimeStore& store);
};

// The computer's name, the driver's mode, "Check automation", and the live status under them.
class DriverHostHeader : public QWidget {
    Q_OBJECT

public:
    explicit DriverHostHeader(QWidget* parent = nullptr);

    void setState(const DriverHostHeaderState& state);
    const DriverHostHeaderState& state() const { return state_; }

    PelorinText* title() const { return title_; }
    PelorinText* mode() const { return mode_; }
    QPushButton* refreshButton() const { return refresh_; }
    PelorinNotice* warning() const { return warning_; }
    PelorinText* errorText() const { return error_; }
    QWidget* watchdogLine() const { return watchdog_; }

signals:
    void checkRequested();

protected:
    bool event(QEvent* event) override;

private:
    void recolour();

    DriverHostHeaderState state_;
    PelorinText* title_ = nullptr;
    PelorinText* mode_;
    QPushButton* refresh_ = nullptr;
    PelorinNotice* warning_;
    PelorinText* error_;
    QWidget* watchdog_;
    QHBoxLayout* watchdogRow_;
};

} // namespace pelorin
