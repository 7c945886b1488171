#pragma once

#include "desktop/questions/QuestionKeyboardNavigation.h"
#include "desktop/questions/views/QuestionQueueContent.h"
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

class Announcer;
class DesktopServices;
class DesktopEmpty;
class PelorinText;
class ProjectQuestionsEntry;
class QuestionSourceSummaryView;
class QuestionWorkspace;

// The questions sheet over the workspace: redrawn once per turn of its changes. A press or an
// arrow key opens a question through the workspace, "Show all questions" lifts the project
// filter, and "Refresh" re-reads each stale computer in turn; none of these is waited for here.
class QuestionQueueView : public QWidget {
    Q_OBJECT
public:
    struct Environment {
        std::shared_ptr<DesktopServices> services;  // the desktop's own when none
        std::shared_ptr<Announcer> announcer;       // spoken through this window when none
        std::function<QWidget*(QWidget* parent)> alertsStatus;  // the live notification row when none
    };

    // The workspace must outlive the view.
    QuestionQueueView(QuestionWorkspace& workspace, std::optional<QUrl> webDeckURL, QWidget* parent = nullptr,
                      Environment environment = {});

    void setWebDeckURL(std::optional<QUrl> url);
    const std::optional<QUrl>& webDeckURL() const { return webDeckURL_; }
    // Reads the address again each time the sheet is shown.
    void followWebDeckURL(std::function<std::optional<QUrl>()> source);

    QuestionQueueContent* content() const { return content_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void update();
    void keyboardToOpenQuestion();
    // The workspace's change drawn now when the queue is shown; else when it is next shown.
    void updateWhenShown();
    QuestionQueueState freshState() const;

    QPointer<QuestionWorkspace> workspace_;
    std::optional<QUrl> webDeckURL_;
    std::function<std::optional<QUrl>()> webDeckSource_;
    std::shared_ptr<Announcer> announcer_;
    QuestionQueueContent* content_;
    bool behind_ = false;  // a change came while the queue was hidden
    quint64 changes_ = 0;       // the workspace's changes so far
    quint64 drawnChanges_ = 0;  // those the queue last drew
};

} // namespace pelorin
