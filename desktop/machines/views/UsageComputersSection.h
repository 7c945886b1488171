#pragma once

#include "desktop/machines/UsageComputersSectionRuns.h"
#include "desktop/machines/UsageComputersSectionState.h"
#include "desktop/machines/views/DashboardMachineSections.h"

#include <QHash>
#include <QPointer>

#include <optional>
#include <vector>

class QPushButton;
class QVBoxLayout;

namespace pelorin {

class PelorinDisclosure;

// The computers section: this computer's own machine and, under "Advanced: other computers",
// the remote build computers registered on its gateway with the owner's actions. Drawn afresh for
// every new state; each "Details" group keeps its open state, and the advanced group's is the
// frame's.
class UsageComputersSection : public DashboardMachineSection {
    Q_OBJECT
public:
    // The frame outlives the section.
    explicit UsageComputersSection(DashboardMachineSections& frame, QWidget* parent = nullptr);

    // What the frame makes for its computers part.
    static DashboardMachineSectionFactory factory();
    // The runs' view of `frame`, which they may outlive.
    static UsageComputerRunSections runSections(DashboardMachineSections& frame);

    void setReading(const DashboardStore::Snapshot& snapshot, const QDateTime& now) override;
    void setState(const UsageComputersSectionState& state, const std::vector<ComputeHost>& hosts);
    const std::optional<UsageComputersSectionState>& state() const { return state_; }

    PelorinDisclosure* advanced() const { return advanced_; }
    // The row's button of `kind` ("edit", "verify", "measure") for a computer id; none when not offered.
    QPushButton* rowButton(const QString& kind, const QString& id) const;

private:
    QWidget* makeConnected(const std::optional<UsageConnectedComputerState>& connected);
    QWidget* makeOthers(const UsageComputersSectionState& state);
    QWidget* makeRow(const UsageComputerRowState& row, QWidget* parent);
    QPushButton* makeAction(const QString& title, const QString& name, bool enabled, QWidget* parent);
    const ComputeHost* hostOf(const QString& id) const;

    QPointer<DashboardMachineSections> frame_;
    QWidget* body_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    PelorinDisclosure* advanced_ = nullptr;
    std::optional<UsageComputersSectionState> state_;
    std::vector<ComputeHost> hosts_;
    bool connectedDetailsOpen_ = false;
    QHash<QString, bool> rowDetailsOpen_;
};

} // namespace pelorin
