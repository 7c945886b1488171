#pragma once

#include "client/models/Host.h"
#include "desktop/work/WorkNotices.h"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

class QPushButton;
class QAbstractButton;
class QVBoxLayout;

namespace pelorin {

class DeskPortfolioStore;
class PelorinText;

// The band above the Work place's list: the unread sources behind a disclosure, the doubtful
// project-board readings, and the line about the last priority or urgency change with its check.
// It takes no room when it has nothing to say. It redraws when the portfolio store changes.
class WorkNoticeBand : public QWidget {
    Q_OBJECT
public:
    // Without a portfolio store there is no command line.
    WorkNoticeBand(DeskPortfolioStore* portfolio, QWidget* parent = nullptr);
    ~WorkNoticeBand() override;

    void setNotices(std::vector<WorkNotice> notices, std::vector<Host> hosts);

    static QString sourcesTitle(std::size_t count);

    // The disclosure of the unread sources, hidden while there are none; the list it opens.
    QAbstractButton* sourcesToggle() const { return toggle_; }
    QWidget* sourcesList() const { return sources_; }
    bool sourcesOpen() const { return open_; }
    // The command line and its button, each hidden while not shown.
    QWidget* commandRow() const { return commandRow_; }
    PelorinText* commandText() const { return command_; }
    QPushButton* checkButton() const { return check_; }

private:
    void render();
    // "Check previous change": the check runs on its own; the store's changes show its outcome.
    void checkPrevious();

    QPointer<DeskPortfolioStore> portfolio_;
    std::vector<WorkNotice> notices_;
    std::vector<Host> hosts_;
    std::optional<std::vector<WorkNotice>> shownNotices_;
    bool open_ = false;
    QVBoxLayout* column_;
    QAbstractButton* toggle_;
    QWidget* sources_;
    QWidget* portfolioLines_;
    QWidget* commandRow_;
    PelorinText* command_;
    QPushButton* check_;
};

} // namespace pelorin
