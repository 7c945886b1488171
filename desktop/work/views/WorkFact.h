#pragma once

#include <QString>
#include <QWidget>

#include <optional>

namespace pelorin {

class PelorinText;

// A labelled value of the Work detail pane: the title small above the value, which wraps and can
// be selected for copying. A value that is absent or only says nothing was reported makes no
// widget at all: callers ask `make` and skip a null.
class WorkFact : public QWidget {
    Q_OBJECT

public:
    WorkFact(const QString& title, const QString& value, QWidget* parent = nullptr);

    // The fact, or null when `value` is absent, "Not reported" or "Not recorded".
    static WorkFact* make(const QString& title, const std::optional<QString>& value, QWidget* parent = nullptr);
    // Whether a value is worth a line.
    static bool shows(const std::optional<QString>& value);

    PelorinText* titleText() const { return title_; }
    PelorinText* valueText() const { return value_; }

private:
    PelorinText* title_;
    PelorinText* value_;
};

} // namespace pelorin
