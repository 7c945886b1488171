#pragma once

#include "client/core/async/Cancellation.h"
#include "client/models/Host.h"
#include "client/core/async/OncePerTurn.h"
#include "desktop/connection/ComputeInventoryServing.h"
#include "desktop/connection/ComputeInventoryStore.h"
#include "desktop/connection/views/ComputeInventoryViewState.h"
#include "desktop/coordinator/DeskComputeInventorySite.h"

#include <QDateTime>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPushButton;
class QVBoxLayout;

namespace pelorin {

class PelorinNotice;
class PelorinText;

// "Remote build machines": the compute hosts the selected computer's gateway reports, one card
// each. It only reports; nothing here starts work on them. Reads start when the view is shown,
// when the selected computer or the connection revision changes, and on Refresh; hiding the view
// drops the read in flight and empties the list. Ages on the cards are redrawn every minute
// without a read. In fixture mode it reads only when it was given a client factory.
class ComputeInventoryView : public QWidget {
    Q_OBJECT

public:
    using MakeAPI = std::function<std::shared_ptr<ComputeInventoryServing>(const Host&, const QString& token)>;

    // Without a coordinator the view only draws what setState() gives it. The coordinator must
    // outlive the view; `store` (else a new one on the system clock) is kept for life, and
    // `makeAPI` replaces the gateway client.
    explicit ComputeInventoryView(DeskComputeInventorySite* coordinator, ComputeInventoryStore* store = nullptr,
                                  MakeAPI makeAPI = {}, QWidget* parent = nullptr);
    ~ComputeInventoryView() override;

    void setState(const ComputeInventoryViewState& state);
    const ComputeInventoryViewState& state() const { return state_; }
    // Draws the coordinator and the store as they stand now (otherwise done once per turn).
    void render();
    void refresh();

    ComputeInventoryStore& store() const { return *store_; }
    QPushButton* refreshButton() const { return refreshButton_; }
    QWidget* checkingLine() const { return checking_; }
    PelorinNotice* notice() const { return notice_; }
    PelorinText* checkedLine() const { return checked_; }
    PelorinText* emptyText() const { return empty_; }
    // The host cards, in the store's order.
    const std::vector<QWidget*>& hostCards() const { return cards_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    ComputeInventoryInputs inputs() const;
    // The selected real computer's saved token, when it is a usable one.
    std::optional<QString> selectedToken() const;
    QDateTime now() const;
    void coordinatorChanged();
    QWidget* makeCard(const ComputeInventoryViewState::Card& card);
    friend QCoro::Task<> computeInventoryTick(QPointer<ComputeInventoryView>, DeskSitePointer<DeskComputeInventorySite>,
                                              CancellationToken);

    DeskSitePointer<DeskComputeInventorySite> coordinator_;
    std::unique_ptr<ComputeInventoryStore> ownStore_;
    QPointer<ComputeInventoryStore> store_;
    MakeAPI makeAPI_;

    std::optional<CancellationSource> readTask_;
    std::optional<CancellationSource> ticking_;
    std::optional<QUuid> seenHost_;
    qint64 seenRevision_ = 0;
    bool shown_ = false;

    ComputeInventoryViewState state_;
    OncePerTurn redraw_;

    QPushButton* refreshButton_ = nullptr;
    QWidget* checking_ = nullptr;
    PelorinNotice* notice_ = nullptr;
    QVBoxLayout* noticeColumn_ = nullptr;
    PelorinText* checked_ = nullptr;
    PelorinText* empty_ = nullptr;
    PelorinText* noRead_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* listColumn_ = nullptr;
    std::vector<QWidget*> cards_;
};

} // namespace pelorin
