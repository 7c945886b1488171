#pragma once

#include "client/core/async/TaskScope.h"
#include "desktop/coordinator/DeskKeyedTask.h"
#include "desktop/portfolio/views/DeskPortfolioBoardState.h"

#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>

class QAbstractButton;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace pelorin {

class DeskPortfolioDetail;
class DeskPortfolioWork;
class DesktopEmpty;
class DesktopServices;

// Work › Portfolio until the Work place has its lists: the notices about readings and owner-control
// commands, a plain list of the composed rows, and the selected row's project detail.
class DeskPortfolioPane : public QWidget {
    Q_OBJECT

public:
    DeskPortfolioPane(DeskPortfolioWork& work, std::shared_ptr<DesktopServices> services, QWidget* parent = nullptr);
    ~DeskPortfolioPane() override;

    const DeskPortfolioBoardState& state() const { return state_; }
    const std::optional<QString>& selected() const { return selected_; }
    void select(const QString& rowId);
    // Opens the first row of a project with this id; a project not on the board is kept and
    // opened when it appears.
    void openProject(const QString& projectId);

    DeskPortfolioDetail* detail() const { return detail_; }
    QAbstractButton* row(const QString& rowId) const;
    DesktopEmpty* emptyState() const { return empty_; }
    QPushButton* checkButton() const { return check_; }
    // The notices shown, top to bottom, by their object names.
    QStringList noticeNames() const;
    QStringList noticeTexts() const;

    // Draws the store's current values now (otherwise once per turn after a change).
    void redraw();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void scheduleRedraw();
    void drawNotices();
    void drawList();
    void drawDetail();
    QCoro::Task<> tick(int key, CancellationToken token);

    QPointer<DeskPortfolioWork> work_;
    std::shared_ptr<DesktopServices> services_;
    DeskPortfolioBoardState state_;
    std::optional<QString> selected_;
    std::optional<QString> requestedProject_;
    bool redrawQueued_ = false;
    bool shown_ = false;
    QWidget* noticeBand_;
    QVBoxLayout* notices_;
    QPushButton* check_ = nullptr;
    QScrollArea* listScroll_;
    QWidget* list_;
    QVBoxLayout* listLayout_;
    std::map<QString, QAbstractButton*> rows_;
    QStackedWidget* detailArea_;
    DesktopEmpty* empty_;
    QWidget* noSelection_;
    DeskPortfolioDetail* detail_ = nullptr;
    DeskKeyedTask<int> ticking_;
    TaskScope<DeskPortfolioPane> scope_{this};
};

} // namespace pelorin
