#pragma once

#include "client/core/async/TaskScope.h"
#include "desktop/coordinator/DeskKeyedTask.h"
#include "desktop/portfolio/DeskPortfolioRows.h"
#include "desktop/portfolio/views/DeskPortfolioDetailState.h"

#include <QDateTime>
#include <QPointer>
#include <QScrollArea>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QVBoxLayout;

namespace pelorin {

class DeskPortfolioInlineEditor;
class DeskPortfolioStore;
class DeskProjectMemoryStore;
class DeskProjectMemoryView;
class DesktopServices;

// One project of the cross-computer portfolio: its header with the project's owner control, the
// items waiting for the owner, the verified tasks, every task as a row that opens onto its details
// and its own owner control, and the project's memory. It writes nothing itself. Shown, it reads
// the project's control and then its memory, again whenever the store records a new work board of
// the computer or `now` enters a new 45-second period; an open task row reads its control the same
// way.
class DeskPortfolioDetail : public QScrollArea {
    Q_OBJECT

public:
    // What the Work place composed for the selected row.
    struct Inputs {
        DeskPortfolioProject project;
        std::vector<DeskPortfolioTask> tasks;
        std::vector<DeskOwnerItem> owners;
        QDateTime now;
    };

    DeskPortfolioDetail(Inputs inputs, DeskPortfolioStore& store, DeskProjectMemoryStore& memoryStore,
                        std::shared_ptr<DesktopServices> services, QWidget* parent = nullptr);
    ~DeskPortfolioDetail() override;

    // The same project composed again: the open rows stay open.
    void setInputs(Inputs inputs);
    const Inputs& inputs() const { return inputs_; }
    QString reloadKey() const;

    // Rows start closed and stay as the owner left them while the detail lives.
    void setTaskOpen(const QString& taskId, bool open);
    bool isTaskOpen(const QString& taskId) const { return open_.contains(taskId); }

    // What is on screen, for tests and the gallery; null when not shown.
    QWidget* ownerSection() const { return owner_; }
    QWidget* verifiedSection() const { return verified_; }
    QWidget* taskSection() const { return taskList_; }
    QWidget* emptyLine() const { return empty_; }
    DeskProjectMemoryView* memoryView() const { return memory_; }
    // The slot of the project (no task) or of an open task row.
    QWidget* controlSlot(const std::optional<QString>& taskId) const;
    DeskPortfolioInlineEditor* editor(const std::optional<QString>& taskId) const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Slot;
    struct TaskRow;

    void rebuild();
    void redrawSlots();
    void followKeys();
    QWidget* buildHeader(QWidget* parent);
    QWidget* buildOwners(QWidget* parent);
    QWidget* buildVerified(QWidget* parent);
    QWidget* buildTasks(QWidget* parent);
    QWidget* pullRequest(const DeskPortfolioTask& task, QWidget* parent);
    void fillTaskDetail(TaskRow& row, const DeskPortfolioTask& task);
    void redrawSlot(Slot& slot);
    void submit(std::optional<QString> taskId, QString value);

    QCoro::Task<> reload(QString key, CancellationToken token);
    QCoro::Task<> reloadTask(QString taskId, QString key, CancellationToken token);

    Inputs inputs_;
    QPointer<DeskPortfolioStore> store_;
    QPointer<DeskProjectMemoryStore> memoryStore_;
    std::shared_ptr<DesktopServices> services_;
    std::set<QString> open_;
    QWidget* column_ = nullptr;
    QVBoxLayout* columnLayout_ = nullptr;
    QWidget* content_ = nullptr;
    QWidget* owner_ = nullptr;
    QWidget* verified_ = nullptr;
    QWidget* taskList_ = nullptr;
    QWidget* empty_ = nullptr;
    DeskProjectMemoryView* memory_ = nullptr;
    std::unique_ptr<Slot> projectSlot_;
    std::map<QString, std::unique_ptr<TaskRow>> rows_;
    DeskKeyedTask<QString> projectReload_;
    std::map<QString, std::unique_ptr<DeskKeyedTask<QString>>> taskReloads_;
    TaskScope<DeskPortfolioDetail> scope_{this};
};

} // namespace pelorin
