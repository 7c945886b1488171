#include "desktop/connection/views/ComputeInventoryView.h"

#include "client/core/async/TaskScope.h"
#include "client/networking/MacGatewayTransportHub.h"
#include "client/store/HostStore.h"
#include "design/DesignAccessibility.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinCard.h"
#include "design/PelorinChip.h"
#include "design/PelorinDisclosure.h"
#include "design/PelorinLayout.h"
#include "design/PelorinNotice.h"
#include "design/PelorinSpinner.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"
#include "desktop/connection/ComputeInventoryAPI.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <set>

namespace pelorin {

using namespace Qt::StringLiterals;
using ComputeState = ComputeInventoryViewState;

namespace {

constexpr auto computeRedrawInterval = std::chrono::seconds(60);

QCoro::Task<> computeInventoryLoad(QPointer<ComputeInventoryStore> store, ComputeInventoryStore::Admission admission,
                                   Host host, std::shared_ptr<ComputeInventoryServing> api,
                                   ComputeInventoryStore::IsCurrent isCurrent, CancellationToken cancel)
{
    if (!store)
        co_return;
    QCoro::Task<> load = store->load(admission, std::move(host), std::move(api), std::move(isCurrent), cancel);
    co_await std::move(load);
}

PelorinChip::Tone computeChipTone(ComputeHostText::Tone tone)
{
    return tone == ComputeHostText::Tone::success ? PelorinChip::Tone::success : PelorinChip::Tone::neutral;
}

// A card's state apart from its technical details, whose ages change every minute.
bool sameCardsButDetails(const std::vector<ComputeState::Card>& a, const std::vector<ComputeState::Card>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        ComputeState::Card left = a[i];
        ComputeState::Card right = b[i];
        if (left.details.size() != right.details.size())
            return false;
        left.details.clear();
        right.details.clear();
        if (!(left == right))
            return false;
    }
    return true;
}

} // namespace

QCoro::Task<> computeInventoryTick(QPointer<ComputeInventoryView> view,
                                   DeskSitePointer<DeskComputeInventorySite> coordinator, CancellationToken token)
{
    if (!coordinator)
        co_return;
    WallClock& wall = coordinator->wall();
    while (true) {
        const Slept slept = co_await wall.sleepFor(computeRedrawInterval, token);
        if (slept == Slept::cancelled || !view || !coordinator)
            co_return;
        // Only the ages move: the gateway is not asked again.
        view->render();
    }
}

ComputeInventoryView::ComputeInventoryView(DeskComputeInventorySite* coordinator, ComputeInventoryStore* store,
                                           MakeAPI makeAPI, QWidget* parent)
    : QWidget(parent), coordinator_(coordinator), makeAPI_(std::move(makeAPI)), redraw_(this, [this] { render(); })
{
    if (store) {
        store_ = store;
    } else {
        ownStore_ = std::make_unique<ComputeInventoryStore>();
        store_ = ownStore_.get();
    }
    setObjectName(u"compute.inventory"_s);
    auto* column = PelorinLayout::column(this, 12);

    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    auto* title = new PelorinText(ComputeState::title(), PelorinTypography::font(14, QFont::DemiBold),
                                  PelorinColorRole::textPrimary, header);
    setAccessibleTreatment(title, AccessibleTreatment::heading);
    headerRow->addWidget(title, 0, Qt::AlignBaseline);
    headerRow->addStretch(1);
    refreshButton_ = new QPushButton(ComputeState::refreshTitle(), header);
    refreshButton_->setObjectName(u"compute.inventory.refresh"_s);
    refreshButton_->setAccessibleName(ComputeState::refreshTitle());
    // The house buttons draw their title alone; the symbol is named for whoever reads the tree.
    refreshButton_->setProperty("symbolName", u"arrow.clockwise"_s);
    pelorinSecondaryAction(refreshButton_);
    headerRow->addWidget(refreshButton_, 0, Qt::AlignBaseline);
    connect(refreshButton_, &QPushButton::clicked, this, &ComputeInventoryView::refresh);
    column->addWidget(header);

    column->addWidget(PelorinText::wrapping(ComputeState::explanation(), 12, QFont::Normal, PelorinColorRole::textSecondary, this));

    checking_ = new QWidget(this);
    checking_->setObjectName(u"compute.inventory.checking"_s);
    auto* checkingRow = new QHBoxLayout(checking_);
    checkingRow->setContentsMargins(0, 0, 0, 0);
    checkingRow->setSpacing(8);
    checkingRow->addWidget(new PelorinSpinner(14, checking_), 0, Qt::AlignVCenter);
    checkingRow->addWidget(new PelorinText(ComputeState::checkingText(), PelorinTextRole::body, PelorinColorRole::textPrimary,
                                           checking_),
                           0, Qt::AlignVCenter);
    checkingRow->addStretch(1);
    setAccessibleTreatment(checking_, AccessibleTreatment::combined);
    column->addWidget(checking_);

    auto* noticeRow = new QWidget(this);
    noticeColumn_ = PelorinLayout::column(noticeRow, 0);
    column->addWidget(noticeRow);

    checked_ = PelorinText::wrapping({}, 11, QFont::Normal, PelorinColorRole::textSecondary, this);
    checked_->setObjectName(u"compute.inventory.checked"_s);
    column->addWidget(checked_);
    empty_ = PelorinText::wrapping(ComputeState::emptyText(), 13, QFont::Normal, PelorinColorRole::textSecondary, this);
    empty_->setObjectName(u"compute.inventory.empty"_s);
    column->addWidget(empty_);
    noRead_ = PelorinText::wrapping({}, 12, QFont::Normal, PelorinColorRole::textSecondary, this);
    noRead_->setObjectName(u"compute.inventory.unread"_s);
    column->addWidget(noRead_);
    list_ = new QWidget(this);
    listColumn_ = PelorinLayout::column(list_, 12);
    column->addWidget(list_);
    column->addStretch(1);

    if (coordinator_) {
        seenHost_ = coordinator_->hosts().selectedHostId();
        seenRevision_ = coordinator_->hosts().connectionRevision();
        coordinator_->followChanges(this, [this] { coordinatorChanged(); });
        connect(store_, &ComputeInventoryStore::changed, this, [this] { redraw_.request(); });
        render();
    } else {
        setState(ComputeState{});
    }
}

ComputeInventoryView::~ComputeInventoryView()
{
    if (readTask_)
        readTask_->cancel();
    if (ticking_)
        ticking_->cancel();
    if (store_)
        store_->invalidate();
}

// ---- what is shown --------------------------------------------------------------------------------

std::optional<QString> ComputeInventoryView::selectedToken() const
{
    if (!coordinator_)
        return std::nullopt;
    const HostStore& hosts = coordinator_->hosts();
    const Host selected = hosts.selectedHost();
    if (selected.baseURL == Host::demo().baseURL)
        return std::nullopt;
    const std::optional<QString> token = hosts.knownToken(selected.id);
    if (!token || token->isEmpty())
        return std::nullopt;
    return token;
}

ComputeInventoryInputs ComputeInventoryView::inputs() const
{
    ComputeInventoryInputs in;
    if (store_) {
        in.hosts = store_->hosts();
        in.loading = store_->loading();
        in.message = store_->message();
        in.checkedAt = store_->checkedAt();
    }
    if (coordinator_) {
        in.fixture = coordinator_->fixture();
        const Host selected = coordinator_->hosts().selectedHost();
        in.missingSelectedCredential = selected.baseURL != Host::demo().baseURL && !selectedToken();
    }
    return in;
}

QDateTime ComputeInventoryView::now() const
{
    const auto at = coordinator_ ? coordinator_->wall().now() : std::chrono::system_clock::now();
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count(), Qt::UTC);
}

void ComputeInventoryView::render()
{
    // Without a coordinator the view draws only what setState() gives it.
    if (!coordinator_)
        return;
    setState(ComputeState::make(inputs(), now()));
}

void ComputeInventoryView::setState(const ComputeInventoryViewState& state)
{
    const bool noticeChanged = state.notice != state_.notice || (state.notice.has_value() != (notice_ != nullptr));
    const bool cardsChanged = state.cards != state_.cards || cards_.size() != state.cards.size();
    const bool detailsOnly = cardsChanged && cards_.size() == state.cards.size() &&
                             sameCardsButDetails(state_.cards, state.cards);
    state_ = state;

    refreshButton_->setEnabled(state.refreshEnabled);
    checking_->setVisible(state.checking);
    if (noticeChanged) {
        delete notice_;
        notice_ = nullptr;
        if (state.notice) {
            notice_ = new PelorinNotice(*state.notice, PelorinNotice::Kind::info);
            notice_->setObjectName(u"compute.inventory.notice"_s);
            noticeColumn_->addWidget(notice_);
        }
    }
    noticeColumn_->parentWidget()->setVisible(state.notice.has_value());
    checked_->setText(state.checkedLine.value_or(QString()));
    checked_->setVisible(state.checkedLine.has_value());
    empty_->setVisible(state.checkedLine && state.empty);
    noRead_->setText(state.noRead.value_or(QString()));
    noRead_->setVisible(state.noRead.has_value());

    if (detailsOnly) {
        for (size_t i = 0; i < cards_.size(); ++i) {
            const auto lines = cards_[i]->findChildren<PelorinText*>(u"compute.inventory.detail"_s);
            for (qsizetype j = 0; j < lines.size() && j < state.cards[i].details.size(); ++j)
                lines[j]->setText(state.cards[i].details[j]);
        }
    } else if (cardsChanged) {
        // A new list keeps the details the owner opened, by host.
        std::set<QString> open;
        for (QWidget* card : cards_) {
            if (auto* disclosure = card->findChild<PelorinDisclosure*>(); disclosure && disclosure->isOpen())
                open.insert(card->property("hostId").toString());
        }
        for (QWidget* card : cards_)
            delete card;
        cards_.clear();
        for (const ComputeState::Card& card : state.cards) {
            QWidget* made = makeCard(card);
            if (open.contains(card.id)) {
                if (auto* disclosure = made->findChild<PelorinDisclosure*>())
                    disclosure->setOpen(true);
            }
            listColumn_->addWidget(made);
            cards_.push_back(made);
        }
    }
    list_->setVisible(state.checkedLine && !state.cards.empty());
}

QWidget* ComputeInventoryView::makeCard(const ComputeInventoryViewState::Card& card)
{
    auto* content = new QWidget;
    auto* column = PelorinLayout::column(content, 8);

    auto* top = new QWidget(content);
    auto* topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(0, 0, 0, 0);
    topRow->setSpacing(8);
    auto* label = PelorinText::wrapping(card.label, 14, QFont::DemiBold, PelorinColorRole::textPrimary, top);
    label->setMaximumHeight(2 * label->fontMetrics().lineSpacing());
    topRow->addWidget(label, 1, Qt::AlignBaseline);
    topRow->addSpacing(4);
    auto* chip = new PelorinChip(card.chip.text, computeChipTone(card.chip.tone), top);
    chip->setObjectName(u"compute.inventory.host."_s + card.id + u".disposition"_s);
    topRow->addWidget(chip, 0, Qt::AlignBaseline);
    column->addWidget(top);

    column->addWidget(PelorinText::wrapping(card.platformLine, 12, QFont::Normal, PelorinColorRole::textSecondary, content));
    if (card.reason)
        column->addWidget(PelorinText::wrapping(*card.reason, 12, QFont::Normal, PelorinColorRole::textPrimary, content));
    column->addWidget(PelorinText::wrapping(card.readiness, 12, card.ready ? QFont::Medium : QFont::DemiBold,
                                  PelorinColorRole::textPrimary, content));
    for (const QString& line : card.readinessLines)
        column->addWidget(PelorinText::wrapping(line, 11, QFont::Normal, PelorinColorRole::textSecondary, content));

    auto* details = new QWidget;
    auto* detailsColumn = PelorinLayout::column(details, 4);
    for (const QString& line : card.details) {
        auto* text = PelorinText::wrapping(line, 11, QFont::Normal, PelorinColorRole::textSecondary, details);
        text->setObjectName(u"compute.inventory.detail"_s);
        detailsColumn->addWidget(text);
    }
    auto* disclosure = new PelorinDisclosure(ComputeState::detailsTitle(), details, 4, content);
    disclosure->setTitleFont(PelorinTypography::font(12, QFont::Normal));
    disclosure->setObjectName(u"compute.inventory.host."_s + card.id + u".details"_s);
    column->addWidget(disclosure);

    PelorinCard* framed = pelorinCard(content, PelorinCardLevel::surface, 16);
    framed->setObjectName(u"compute.inventory.host."_s + card.id);
    framed->setProperty("hostId", card.id);
    return framed;
}

// ---- hooks ----------------------------------------------------------------------------------------

void ComputeInventoryView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (shown_ || !coordinator_)
        return;
    shown_ = true;
    seenHost_ = coordinator_->hosts().selectedHostId();
    seenRevision_ = coordinator_->hosts().connectionRevision();
    ticking_.emplace();
    spawn(&computeInventoryTick, QPointer<ComputeInventoryView>(this), coordinator_, ticking_->token());
    refresh();
}

void ComputeInventoryView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!shown_ || isVisible())
        return;
    shown_ = false;
    if (ticking_)
        ticking_->cancel();
    ticking_.reset();
    if (readTask_)
        readTask_->cancel();
    readTask_.reset();
    if (store_)
        store_->invalidate();
}

void ComputeInventoryView::coordinatorChanged()
{
    if (!coordinator_)
        return;
    const auto host = coordinator_->hosts().selectedHostId();
    const qint64 revision = coordinator_->hosts().connectionRevision();
    const bool changed = host != seenHost_ || revision != seenRevision_;
    seenHost_ = host;
    seenRevision_ = revision;
    if (shown_ && changed)
        refresh();
    redraw_.request();
}

// ---- the read -------------------------------------------------------------------------------------

void ComputeInventoryView::refresh()
{
    if (readTask_)
        readTask_->cancel();
    readTask_.reset();
    if (!store_)
        return;
    store_->invalidate();
    const ComputeInventoryStore::Admission admission = store_->currentAdmission();
    if (!coordinator_ || (coordinator_->fixture() && !makeAPI_))
        return;
    HostStore& hosts = coordinator_->hosts();
    const Host host = hosts.selectedHost();
    if (host.baseURL == Host::demo().baseURL)
        return;
    const std::optional<QString> token = selectedToken();
    if (!token)
        return;
    const qint64 revision = hosts.connectionRevision();

    std::shared_ptr<ComputeInventoryServing> api;
    if (makeAPI_)
        api = makeAPI_(host, *token);
    else
        api = std::make_shared<ComputeInventoryAPI>(host, *token, coordinator_->transports()->dataTransport(host));
    const DeskSitePointer<DeskComputeInventorySite> coordinator = coordinator_;
    ComputeInventoryStore::IsCurrent isCurrent = [coordinator, host, revision, token = *token] {
        if (!coordinator)
            return false;
        const HostStore& now = coordinator->hosts();
        const Host selected = now.selectedHost();
        return selected.id == host.id && selected.name == host.name && selected.baseURL == host.baseURL &&
               now.connectionRevision() == revision && now.knownToken(host.id) == token;
    };
    readTask_.emplace();
    spawn(&computeInventoryLoad, QPointer<ComputeInventoryStore>(store_), admission, host, std::move(api),
          std::move(isCurrent), readTask_->token());
}

} // namespace pelorin
