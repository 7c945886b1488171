#pragma once

#include "client/core/async/Cancellation.h"
#include "client/core/async/Clock.h"
#include "client/models/Host.h"
#include "desktop/coordinator/DeskKeyedTask.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <vector>

namespace pelorin {

class DeskPortfolioStore;

// What the Work place's portfolio tasks follow. The polling starts again only when its text
// changes (the desk makes it from the state of the place and each computer's id and address, so a
// rename alone keeps it); the recovery runs again whenever the paired computers change in any field.
struct DeskPortfolioPollingKey {
    QString text;
    // False while a terminal is in front or no desk window is visible: nothing is read.
    bool polls = false;
    std::vector<Host> hosts;
};

// The Work place's two portfolio tasks. The polling: while shown with a key that polls, it
// refreshes the paired computers, then sleeps on the continuous clock 60 s while every board is
// fresh and 15 s otherwise, until it is hidden or its key changes. The recovery: a saved command
// that was never confirmed is checked each time the place comes on screen and whenever the
// paired computers change. UI thread only.
class DeskPortfolioPolling : public QObject {
    Q_OBJECT
public:
    // The clock outlives the polling; `pairedHosts` answers the computers paired now.
    DeskPortfolioPolling(DeskPortfolioStore& store, ContinuousClock& clock, std::function<std::vector<Host>()> pairedHosts,
                         QObject* parent = nullptr);
    ~DeskPortfolioPolling() override;

    // The Work place is on screen with this key: an equal key goes on, another starts the polling
    // again, and other paired computers (or coming on screen) check a saved command again.
    void show(DeskPortfolioPollingKey key);
    void hide();

    bool isShown() const { return polling_.isShown(); }
    bool isRunning() const { return polling_.isRunning(); }

    static constexpr std::chrono::seconds freshInterval{60};
    static constexpr std::chrono::seconds staleInterval{15};
    // The pause after a refresh: longer while every board is fresh.
    static std::chrono::seconds interval(bool boardsAreFresh);

private:
    struct PollKey {
        QString text;
        bool polls = false;
        bool operator==(const PollKey&) const = default;
    };

    QCoro::Task<> poll(PollKey key, CancellationToken token);
    QCoro::Task<> recover(std::vector<Host> hosts, CancellationToken token);

    QPointer<DeskPortfolioStore> store_;
    ContinuousClock& clock_;
    std::function<std::vector<Host>()> pairedHosts_;
    DeskKeyedTask<PollKey> polling_;
    DeskKeyedTask<std::vector<Host>> recovery_;
};

} // namespace pelorin
