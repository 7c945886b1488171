#pragma once

#include "client/models/LeadWorkObservation.h"

#include <QLocale>
#include <QWidget>

#include <functional>
#include <vector>

class QGridLayout;
class QPushButton;

namespace pelorin {

class PelorinText;

// What the provenance sheet lists for one observed piece of work: its title and every piece of
// evidence the work row is based on, in order, each cleaned as any text from a computer is.
struct WorkProvenanceSheetState {
    QString title;
    std::vector<LeadEvidence> evidence;

    static WorkProvenanceSheetState make(const LeadWorkObservation& observation,
                                         const QLocale& locale = QLocale::system());

    bool operator==(const WorkProvenanceSheetState&) const = default;
};

// The sheet's content: the title, "What this row is based on", one labelled row per piece of
// evidence (the value selectable), and Done, which is also Return. It shows a copy of the
// observation it was given; the presenter closes it through `dismiss`.
class WorkProvenanceSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumSheetWidth = 420;

    WorkProvenanceSheet(const LeadWorkObservation& observation, std::function<void()> dismiss,
                        QWidget* parent = nullptr);
    void setState(const WorkProvenanceSheetState& state);
    const WorkProvenanceSheetState& state() const { return state_; }

    PelorinText* title() const { return title_; }
    // The value shown beside a label, if there is a row of that label.
    PelorinText* value(const QString& label) const;
    QPushButton* done() const { return done_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    WorkProvenanceSheetState state_;
    std::function<void()> dismiss_;
    PelorinText* title_;
    QWidget* rows_;
    QGridLayout* grid_;
    QPushButton* done_;
};

} // namespace pelorin
