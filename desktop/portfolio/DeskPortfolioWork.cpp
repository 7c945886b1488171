/*
 * Joins the two stores to the desk and decides when the portfolio is polled. Pane and desk changes
 * all lead to followKey(), which hides the polling or hands it a new key. Until follow() has
 * supplied the desk, the polling stays hidden. Changes of either store are passed on as this
 * object's own changed().
 */
#include "desktop/portfolio/DeskPortfolioWork.h"

#include "client/core/async/TaskScope.h"
#include "desktop/portfolio/DeskPortfolioPolling.h"
#include "desktop/portfolio/DeskPortfolioStore.h"
#include "desktop/portfolio/DeskProjectMemoryStore.h"

#include <QStringList>

namespace pelorin {

namespace {

// A free coroutine that owns its arguments; the store may be gone by the time it runs, and then
// nothing happens.
QCoro::Task<> recoverOn(QPointer<DeskPortfolioStore> store, std::vector<Host> hosts)
{
    if (store)
        co_await store->recoverPending(std::move(hosts));
}

} // namespace

DeskPortfolioWork::DeskPortfolioWork(std::unique_ptr<DeskPortfolioStore> store,
                                     std::unique_ptr<DeskProjectMemoryStore> memory, WallClock& wall,
                                     ContinuousClock& continuous, QObject* parent)
    : DeskStore(parent), store_(std::move(store)), memory_(std::move(memory)), wall_(wall), continuous_(continuous)
{
    // The polling's callback holds a QPointer, so once this object is gone it gets an empty list.
    const QPointer<DeskPortfolioWork> self(this);
    polling_ = std::make_unique<DeskPortfolioPolling>(*store_, continuous_, [self] {
        return self ? self->pairedHosts() : std::vector<Host>{};
    });
    connect(store_.get(), &DeskPortfolioStore::changed, this, &DeskStore::changed);
    connect(memory_.get(), &DeskProjectMemoryStore::changed, this, &DeskStore::changed);
}

DeskPortfolioWork::~DeskPortfolioWork()
{
    // The loop goes before the stores it reads.
    polling_.reset();
}

QDateTime DeskPortfolioWork::now() const
{
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(wall_.now().time_since_epoch());
    return QDateTime::fromMSecsSinceEpoch(since.count(), QTimeZone::utc());
}

void DeskPortfolioWork::follow(Desk desk)
{
    if (desk_)
        return;
    desk_ = std::move(desk);
    deskChanged();
}

std::vector<Host> DeskPortfolioWork::pairedHosts() const
{
    return desk_ && desk_->pairedHosts ? desk_->pairedHosts() : std::vector<Host>{};
}

void DeskPortfolioWork::deskChanged()
{
    followKey();
}

void DeskPortfolioWork::paneShown()
{
    ++shownPanes_;
    followKey();
}

void DeskPortfolioWork::paneHidden()
{
    // The guard keeps an extra call from taking the count below zero. With two panes shown, hiding
    // one leaves 1 and the polling goes on.
    if (shownPanes_ > 0)
        --shownPanes_;
    followKey();
}

void DeskPortfolioWork::checkPrevious()
{
    spawn(&recoverOn, QPointer<DeskPortfolioStore>(store_.get()), pairedHosts());
}

// The polling also checks a saved command when it comes on screen and when the paired computers
// change.
void DeskPortfolioWork::followKey()
{
    if (!shown() || !desk_) {
        polling_->hide();
        return;
    }
    // A function that was not supplied counts as false, so without windowVisible the polling is
    // told not to run.
    const bool terminal = desk_->terminalInFront && desk_->terminalInFront();
    const bool visible = desk_->windowVisible && desk_->windowVisible();
    std::vector<Host> hosts = pairedHosts();
    QString text;
    if (desk_->pollingKey) {
        text = desk_->pollingKey(hosts, terminal, visible);
    } else {
        // With the terminal behind and a window visible the text starts "0", "1", then id, name
        // and address of each computer, one per line; a renamed computer thus changes the key.
        QStringList parts{QString::number(terminal), QString::number(visible)};
        for (const Host& host : hosts)
            parts << host.id.toString() << host.name << host.baseURL;
        text = parts.join(QChar(u'\n'));
    }
    polling_->show(DeskPortfolioPollingKey{std::move(text), !terminal && visible, std::move(hosts)});
}

} // namespace pelorin
