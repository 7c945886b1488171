#pragma once

#include "desktop/today/DashboardGetStarted.h"

#include <QUrl>
#include <QWidget>

#include <array>
#include <functional>

class QLabel;
class QPushButton;

namespace pelorin {

class PelorinCard;
class PelorinSymbol;
class PelorinText;

// The get-started checklist: a header with the count of done steps and "Hide", then one row per
// step with its control while the step is not done. It knows nothing of stores: whoever places it
// gives the progress and the controls, and hears the hide request.
class DashboardGetStartedCard : public QWidget {
    Q_OBJECT
public:
    // Makes one step's control as a child of `parent`; asked only while that step is not done.
    using ControlBuilder = std::function<QWidget*(QWidget* parent)>;
    struct Controls {
        ControlBuilder addFolder;
        ControlBuilder startSession;
        ControlBuilder connectPhone;
    };

    DashboardGetStartedCard(DashboardGetStarted::Progress progress, Controls controls, QWidget* parent = nullptr);

    // A step's control is kept while its status stays the same, so a control with state of its own
    // (a folder being chosen) is not lost to a render.
    void setProgress(const DashboardGetStarted::Progress& progress);
    const DashboardGetStarted::Progress& progress() const { return progress_; }
    // Another builder for one step; a control on screen is made again with it.
    void setControl(DashboardGetStarted::Step step, ControlBuilder builder);

    // "Get started · n of 3".
    static QString title(int doneCount);
    static QString stepTitle(DashboardGetStarted::Step step);
    static QString stepDetail(DashboardGetStarted::Step step);
    // The word in the step's accessibility identifiers.
    static QString stepWord(DashboardGetStarted::Step step);

    PelorinText* titleText() const { return title_; }
    QPushButton* hideButton() const { return hide_; }
    QWidget* row(DashboardGetStarted::Step step) const;
    // Null while the step is done.
    QWidget* control(DashboardGetStarted::Step step) const;
    // Null while the step is not done.
    PelorinText* doneText(DashboardGetStarted::Step step) const;
    // Null while the step is done.
    QLabel* detailText(DashboardGetStarted::Step step) const;

signals:
    void hideRequested();
    // The link in a step's detail (the install page) was followed.
    void linkActivated(const QUrl& url);

private:
    struct Row {
        QWidget* widget = nullptr;
        PelorinSymbol* icon = nullptr;
        QWidget* column = nullptr;
        PelorinText* title = nullptr;
        PelorinText* done = nullptr;
        QLabel* detail = nullptr;
        QWidget* control = nullptr;
        ControlBuilder builder;
        std::optional<bool> shownDone;
    };

    void renderRow(DashboardGetStarted::Step step, bool force);
    Row& rowOf(DashboardGetStarted::Step step);
    const Row& rowOf(DashboardGetStarted::Step step) const;

    DashboardGetStarted::Progress progress_;
    PelorinText* title_;
    QPushButton* hide_;
    std::array<Row, 3> rows_;
};

} // namespace pelorin
