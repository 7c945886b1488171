#pragma once

#include "desktop/questions/QuestionSourceSummary.h"

#include <QAbstractButton>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace pelorin {

class PelorinSymbol;
class PelorinText;

// How the notice shows a summary, collapsed or expanded.
struct QuestionSourceSummaryLook {
    QString headline;
    bool headlineStrong = false;  // several notes: semibold, never cut to a line
    bool oneLine = false;         // one note, collapsed
    std::optional<QString> cueText;    // one note: "More" or "Less"
    std::optional<QString> cueSymbol;  // several notes: the chevron
    QString accessibleValue;           // "Collapsed" or "Expanded"
    std::vector<QuestionSourceSummary::Note> listed;  // only several notes, only expanded

    bool operator==(const QuestionSourceSummaryLook&) const = default;

    static QuestionSourceSummaryLook of(const QuestionSourceSummary& summary, bool expanded);
};

// The queue's notice of sources the inbox could not check: the headline, and on a press the
// sentence in full or the list of every note. Whether it is open belongs to this notice alone.
class QuestionSourceSummaryView : public QWidget {
    Q_OBJECT
public:
    explicit QuestionSourceSummaryView(QuestionSourceSummary summary, QWidget* parent = nullptr);

    // A new summary keeps the notice open or closed as it is.
    void setSummary(QuestionSourceSummary summary);
    const QuestionSourceSummary& summary() const { return summary_; }
    bool expanded() const { return expanded_; }
    void setExpanded(bool expanded);
    const QuestionSourceSummaryLook& look() const { return look_; }
    QAbstractButton* headerButton() const { return header_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void render();

    QuestionSourceSummary summary_;
    bool expanded_ = false;
    QuestionSourceSummaryLook look_;
    bool drawn_ = false;
    QAbstractButton* header_;
    PelorinText* headline_;
    PelorinText* cueText_;
    PelorinSymbol* cueSymbol_ = nullptr;
    QWidget* list_;
    QVBoxLayout* listLayout_;
};

} // namespace pelorin
