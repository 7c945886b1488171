#pragma once

#include "desktop/conversation/WorkModelPresentation.h"

#include <QWidget>

namespace pelorin {

class PelorinText;

// The model line of a work row as shown: the presentation's words, cleaned as any text from a
// computer is, since the model names come from its metadata.
struct WorkModelLineState {
    QString text;

    static WorkModelLineState make(const WorkObservationRow::ModelPresentation& presentation);

    bool operator==(const WorkModelLineState&) const = default;
};

// One line of caption text ("work.modelLine"), plain and on one line.
class WorkModelLine : public QWidget {
    Q_OBJECT
public:
    explicit WorkModelLine(QWidget* parent = nullptr);
    void setState(const WorkModelLineState& state);
    const WorkModelLineState& state() const { return state_; }
    PelorinText* text() const { return text_; }

private:
    WorkModelLineState state_;
    PelorinText* text_;
};

} // namespace pelorin
