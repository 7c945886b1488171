#pragma once

#include "design/KeyboardHold.h"
#include "desktop/today/ActiveWorkBoardState.h"

#include <QWidget>

#include <utility>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace pelorin {

class DeskLinkButton;
class PelorinChip;
class PelorinSpinner;
class PelorinText;
class TodayPressable;

// A title block of the board: the title as a header and its detail line.
class ActiveWorkTitleBlock : public QWidget {
    Q_OBJECT
public:
    ActiveWorkTitleBlock(const QString& title, const QString& detail, const QString& identifier,
                         QWidget* parent = nullptr);

    PelorinText* title() const { return title_; }
    PelorinText* detail() const { return detail_; }

private:
    PelorinText* title_;
    PelorinText* detail_;
};

// A text line of a card or section: 12-pixel text that wraps, in a tone.
PelorinText* activeWorkLine(const QString& text, ActiveWorkTone tone, QWidget* parent = nullptr);

// The progress strip of a running row: the bar and its whole percent.
class ActiveWorkProgressStrip : public QWidget {
    Q_OBJECT
public:
    explicit ActiveWorkProgressStrip(QWidget* parent = nullptr);

    void setProgress(const ActiveWorkProgress& progress);
    QProgressBar* bar() const { return bar_; }
    QLabel* label() const { return label_; }

private:
    QProgressBar* bar_;
    QLabel* label_;
};

// One row of the board as a card. It takes each new state in place and touches only the parts
// whose values changed; an equal state changes nothing.
class ActiveWorkRowCard : public QWidget {
    Q_OBJECT
public:
    explicit ActiveWorkRowCard(const ActiveWorkCardState& state, QWidget* parent = nullptr);

    // False when the state was the one shown already.
    bool setState(const ActiveWorkCardState& state);
    const ActiveWorkCardState& state() const { return state_; }

    TodayPressable* openButton() const { return open_; }
    PelorinText* titleText() const { return title_; }
    PelorinChip* chip() const { return chip_; }
    PelorinText* subtitle() const { return subtitle_; }
    std::vector<PelorinText*> lines() const { return lines_; }
    // Null without a progress value.
    ActiveWorkProgressStrip* progress() const { return progress_; }
    // Null without an https pull request.
    DeskLinkButton* pullRequestLink() const { return link_; }
    // Null without entries.
    QToolButton* disclosure() const { return disclosure_; }
    QWidget* disclosureEntries() const { return entries_; }
    std::vector<QPushButton*> buttons() const { return buttons_; }
    // Hidden unless this row's change is being sent; null without buttons.
    PelorinSpinner* sending() const { return spinner_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

signals:
    void openRequested(const QString& rowId);
    void actionRequested(pelorin::WorkOwnerAction action, const QString& rowId);

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void forgetHeights();
    void showHeader();
    void showLines();
    void showProgress();
    void showLink();
    void showDisclosure();
    void showButtons();

    ActiveWorkCardState state_;
    // The card face fills the card, which keeps no layout of its own: a scroll area asks a long
    // board its height at many widths, one pixel apart, and every card remembers its answers
    // until something in it changes rather than measuring all its parts again.
    QWidget* face_;
    mutable std::vector<std::pair<int, int>> heights_;
    QVBoxLayout* column_;
    TodayPressable* open_;
    PelorinText* title_;
    QWidget* chipPlace_;
    PelorinChip* chip_ = nullptr;
    PelorinText* subtitle_;
    QWidget* linesPlace_;
    std::vector<PelorinText*> lines_;
    QWidget* extrasPlace_;
    ActiveWorkProgressStrip* progress_ = nullptr;
    DeskLinkButton* link_ = nullptr;
    QWidget* disclosurePlace_ = nullptr;
    QToolButton* disclosure_ = nullptr;
    QWidget* entries_ = nullptr;
    QWidget* strip_ = nullptr;
    std::vector<QPushButton*> buttons_;
    PelorinSpinner* spinner_ = nullptr;
    KeyboardHold keyboard_;
};

} // namespace pelorin
