#pragma once

#include "client/models/DriverRuntimeRecords.h"

#include <QAbstractButton>
#include <QString>

#include <optional>

namespace pelorin {

class PelorinSymbol;
class PelorinText;

// What one run's row says.
struct DriverRunRowState {
    QString title;
    QString runLine;  // project, task name, attempt
    QString tooltip;  // the raw task id
    std::optional<QString> reason;
    QString phase;
    bool phaseNeedsAttention = false;
    bool selected = false;

    bool operator==(const DriverRunRowState&) const = default;

    static DriverRunRowState make(const DriverRuntimeRun& run, bool selected);
    // "waiting_on_lane" reads "Waiting On Lane".
    static QString phaseWords(const QString& phase);
};

// One run in the list of runs: a button whose press the list handles.
class DriverRunRow : public QAbstractButton {
    Q_OBJECT

public:
    DriverRunRow(const DriverRuntimeRun& run, bool selected, QWidget* parent = nullptr);

    void setRun(const DriverRuntimeRun& run, bool selected);
    const DriverRuntimeRun& run() const { return run_; }
    const DriverRunRowState& state() const { return state_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void apply();

    DriverRuntimeRun run_;
    DriverRunRowState state_;
    PelorinText* title_;
    PelorinText* runLine_;
    PelorinText* reason_;
    PelorinText* phase_;
    PelorinSymbol* chevron_ = nullptr;
    class QHBoxLayout* row_;
};

} // namespace pelorin
