#pragma once

#include "client/core/async/Cancellation.h"
#include "client/core/async/TaskScope.h"
#include "client/models/ComputeHost.h"
#include "client/models/Host.h"
#include "client/networking/GatewayDataTransport.h"
#include "client/store/DashboardStore.h"
#include "client/core/async/OncePerTurn.h"
#include "desktop/coordinator/DeskKeyedTask.h"
#include "desktop/coordinator/DeskMachinesSite.h"
#include "desktop/coordinator/DeskPlaceKey.h"
#include "desktop/machines/DashboardMachineFrameState.h"
#include "desktop/machines/DashboardMachineSectionsState.h"
#include "desktop/machines/UsageAccountEntries.h"
#include "desktop/today/TodayReaders.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace pelorin {

class AddComputerView;
class DashboardMachineSections;

// One section of the frame. The frame hands it every reading it shows and the time of the
// drawing (at least every 30 s); the section keeps its own widgets between drawings.
class DashboardMachineSection : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual void setReading(const DashboardStore::Snapshot& snapshot, const QDateTime& now) = 0;
};

// Makes a section for the frame; the frame outlives what it makes.
using DashboardMachineSectionFactory =
    std::function<DashboardMachineSection*(DashboardMachineSections& frame, QWidget* parent)>;

// What a registry change from the sections needs of the selected computer: the computer, its
// owner token (in memory only), the hub's transport for it, and the test that the computer, its
// connection and its token are still those.
struct DashboardMachineAccess {
    Host host;
    QString token;
    GatewayDataTransport transport;
    qint64 revision = 0;
    std::function<bool()> isCurrent;
};

// The machine sections of the selected computer: accounts, API spend and computers, over the
// shared dashboard store. It reads the computer at once when shown and checks every minute while
// the desk's places read (reading when the last read of the same binding is 50 s old), shows the
// store's progress and failures above the sections, redraws them every 30 s, and presents the
// add/edit computer sheet. UI thread.
class DashboardMachineSections : public QWidget {
    Q_OBJECT

public:
    enum class Part { accounts, spend, computers };
    static constexpr std::array allParts{Part::accounts, Part::spend, Part::computers};

    struct Options {
        // Replaces the gateway's dashboard client (tests, pictures); a fixture desk reads through it.
        MakeDashboardAPI makeAPI;
        // Replaces the hub's transport for registry changes (tests).
        std::function<GatewayDataTransport(const Host&)> transport;
        // The computers section; none leaves that part out.
        DashboardMachineSectionFactory computers;
    };

    // The desk and the store must outlive the view.
    DashboardMachineSections(DeskMachinesSite& coordinator, std::vector<Part> parts, DashboardStore& store,
                             Options options = {}, QWidget* parent = nullptr);
    ~DashboardMachineSections() override;

    DeskMachinesSite& coordinator() const { return coordinator_; }
    DashboardStore& store() const { return store_; }
    const std::vector<Part>& parts() const { return parts_; }
    const QUuid& readerID() const { return readerID_; }

    // The selected computer's id as upper-case UUID text ("none" without one), ":", the
    // connection revision.
    QString bindingID() const;
    static QString bindingID(const std::optional<QUuid>& selectedHostId, qint64 connectionRevision);

    // The sections' shared state. After changing it, call stateChanged(): the sections are drawn
    // again and the sheet follows `addingComputer`.
    DashboardMachineSectionsState& state() { return state_; }
    const DashboardMachineSectionsState& state() const { return state_; }
    void stateChanged();

    // Opens the sheet to register a computer, or to edit `existing`.
    void presentSheet(std::optional<ComputeHost> existing);
    // The open sheet's form view; none while closed or empty.
    AddComputerView* sheet() const;
    QDialog* sheetDialog() const { return sheetDialog_; }

    // The selected computer with a usable token; none for the sample computer or without one.
    std::optional<DashboardMachineAccess> selectedAccess() const;

    // One read of the selected computer through the store; empties the store when there is none
    // to read. Never fails: the store publishes the outcome.
    QCoro::Task<> refresh(CancellationToken cancel = {});
    // A new task running refresh(), which nothing cancels but the view's end.
    void startRefresh();

    // The time the sections are drawn for now.
    QDateTime now() const;

    // The heading of a section: the title (17 pt semibold, primary, a heading) over its detail
    // (12 pt, secondary), 4 pt apart.
    static QWidget* sectionTitle(const QString& title, const QString& detail, QWidget* parent = nullptr);
    static std::vector<UsageAccountEntry> entries(const DashboardStore::Snapshot& snapshot)
    {
        return UsageAccountEntries::entries(snapshot);
    }

    // Its reading task runs: shown, and the desk's places may read.
    bool keepsFresh() const { return task_.isRunning(); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QCoro::Task<> run(DeskPlaceKey<QString> key, CancellationToken token);
    QCoro::Task<> redrawEvery(CancellationToken token);
    QCoro::Task<> refreshTask();
    void deskChanged();
    void makeSections();
    void redraw();
    void syncSheet();
    void closeSheet();
    void leave();
    GatewayDataTransport transportFor(const Host& host) const;

    DeskMachinesSite& coordinator_;
    std::vector<Part> parts_;
    DashboardStore& store_;
    QPointer<DashboardStore> storeAlive_{&store_};
    Options options_;
    QUuid readerID_ = QUuid::createUuid();
    bool registered_ = false;
    DashboardMachineSectionsState state_;
    QString lastBinding_;
    QVBoxLayout* column_ = nullptr;
    QWidget* placeholder_ = nullptr;
    QWidget* status_ = nullptr;
    std::optional<DashboardMachineFrameState> shownFrame_;
    QWidget* sections_ = nullptr;
    std::vector<std::pair<Part, DashboardMachineSection*>> made_;
    QPointer<QDialog> sheetDialog_;
    DeskKeyedTask<DeskPlaceKey<QString>> task_;
    DeskBackgroundRead redraws_;
    OncePerTurn drawSoon_{this, [this] { redraw(); }};
    TaskScope<DashboardMachineSections> scope_{this};
};

} // namespace pelorin
