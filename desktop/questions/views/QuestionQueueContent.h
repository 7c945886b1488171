#pragma once

#include "desktop/questions/QuestionKeyboardNavigation.h"
#include "desktop/questions/views/QuestionQueueState.h"

#include <QPointer>
#include <QScrollArea>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QAbstractButton;
class QVBoxLayout;

namespace pelorin {

class DesktopServices;
class PelorinText;
class ProjectQuestionsEntry;
class QuestionSourceSummaryView;

// The queue list: it takes keyboard focus and turns the up and down arrows into steps.
class QuestionQueueList : public QScrollArea {
    Q_OBJECT
public:
    explicit QuestionQueueList(QWidget* parent = nullptr);

signals:
    void stepRequested(pelorin::QuestionKeyboardNavigation::Step step);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// The questions sheet as it is drawn: the queue column (header, introduction, source notice,
// stale notice and the five sections) beside the detail pane. Shows only its state and asks
// through its signals; the open question's pane and the notification row come from its maker.
class QuestionQueueContent : public QWidget {
    Q_OBJECT
public:
    struct Parts {
        std::function<QWidget*(QWidget* parent)> detail;         // the open question's pane
        std::function<QWidget*(QWidget* parent)> alertsStatus;  // the notification row
        std::shared_ptr<DesktopServices> services;               // opens the questions website
    };

    explicit QuestionQueueContent(Parts parts, QWidget* parent = nullptr);

    void setState(const QuestionQueueState& state);
    const QuestionQueueState& state() const { return state_; }

    QuestionQueueList* list() const { return list_; }
    // The row of a composite id, or null.
    QAbstractButton* row(const QString& id) const;
    QAbstractButton* refreshButton() const { return refresh_; }
    QAbstractButton* showAllButton() const { return showAll_; }
    ProjectQuestionsEntry* projectEntry() const { return entry_; }
    QuestionSourceSummaryView* sourceSummary() const { return summary_; }
    QWidget* staleNotice() const { return stale_; }
    // What the detail pane shows now: the open question's pane or an empty state.
    QWidget* detailPane() const { return detailShown_; }
    // The section headers shown, in order.
    QStringList sectionHeaders() const;

signals:
    void rowPressed(const QString& id);
    void stepRequested(pelorin::QuestionKeyboardNavigation::Step step);
    void refreshRequested();
    void showAllRequested();

protected:
    bool event(QEvent* event) override;

private:
    QWidget* buildIntro(QWidget* parent);
    void showProject(const std::optional<QuestionQueueProject>& project);
    void showEntry(const std::optional<QUrl>& url);
    void showSummary(const std::optional<QuestionSourceSummary>& summary);
    void showSections(const std::vector<QuestionQueueSection>& sections, bool enabled);
    void showDetail(const QuestionQueueDetail& detail);

    Parts parts_;
    QuestionQueueState state_;
    bool drawn_ = false;
    QuestionQueueList* list_;
    QVBoxLayout* listColumn_;
    QWidget* project_ = nullptr;
    PelorinText* projectTitle_ = nullptr;
    PelorinText* projectComputer_ = nullptr;
    QAbstractButton* showAll_ = nullptr;
    QVBoxLayout* introColumn_ = nullptr;
    QWidget* entrySpace_ = nullptr;
    ProjectQuestionsEntry* entry_ = nullptr;
    QWidget* summaryPlace_ = nullptr;
    QuestionSourceSummaryView* summary_ = nullptr;
    QWidget* stale_ = nullptr;
    QAbstractButton* refresh_ = nullptr;
    QWidget* sections_ = nullptr;
    std::map<QString, QAbstractButton*> rows_;  // the rows drawn, by composite id
    std::map<int, PelorinText*> headers_;       // the section headers drawn, by kind
    QVBoxLayout* detailColumn_ = nullptr;
    QWidget* detailShown_ = nullptr;
};

} // namespace pelorin
