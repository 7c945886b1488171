/*
 * Shows the routing page for the selected computer and reads its data while the page is on screen.
 * Changes in the site, the hosts or the watched store ask redraw_ for an update, which works out a
 * fresh RoutingPageState and brings the picker, the Refresh button and the body into line with it.
 * The body is one of three things: the content, a loading box or a notice. Showing the page or
 * changing the computer or connection starts a read, and hiding it cancels that read.
 */
#include "desktop/routing/views/RoutingView.h"

#include "client/core/async/TaskScope.h"
#include "client/store/HostStore.h"
#include "design/ColorScheme.h"
#include "design/DeskScreenHeader.h"
#include "client/core/async/OncePerTurn.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinColors.h"
#include "design/PelorinLoadingState.h"
#include "design/PelorinNotice.h"
#include "design/SymbolTable.h"
#include "desktop/coordinator/DeskNavigation.h"
#include "desktop/routing/RoutingStore.h"
#include "desktop/routing/views/RoutingContent.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace pelorin {

namespace {

using namespace Qt::StringLiterals;

constexpr int pageWidth = 880;
constexpr int readingHeight = 160;

// The Refresh button's symbol follows the scheme it is drawn in.
class RefreshButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    bool event(QEvent* event) override
    {
        // The icon is a pixmap with its colour already painted in, so it has to be made again when
        // the style changes. Polish supplies the first one before the button is shown.
        if (isRestyleEvent(event) || event->type() == QEvent::Polish)
            setIcon(QIcon(SymbolTable::pixmap(u"arrow.clockwise"_s, {14, 14},
                                              PelorinColors::of(this, PelorinColorRole::textPrimary),
                                              devicePixelRatioF())));
        return QPushButton::event(event);
    }
};

// Gives the entry of the paired list that matches the selection, or nothing. The demo computer is
// recognised by its address and does not count as paired, even if the list holds it.
std::optional<Host> pairedSelection(const Host& selected, const std::vector<Host>& paired)
{
    if (selected.baseURL == Host::demo().baseURL)
        return std::nullopt;
    for (const Host& host : paired) {
        if (RoutingPageState::sameComputer(host, selected))
            return host;
    }
    return std::nullopt;
}

std::optional<Host> selectedOf(const DeskRoutingSite& coordinator)
{
    return pairedSelection(coordinator.hosts().selectedHost(), coordinator.pairedHosts());
}

} // namespace

RoutingPage makeRoutingPage(QWidget* parent)
{
    RoutingPage made;
    // The column keeps to the leading edge and stops growing at the page width.
    made.widget = new QWidget(parent);
    auto* row = new QHBoxLayout(made.widget);
    row->setContentsMargins(32, 28, 32, 32);
    made.screen = new QWidget(made.widget);
    made.screen->setObjectName(u"routing.screen"_s);
    made.screen->setMaximumWidth(pageWidth);
    // The screen takes the width until it reaches its maximum. In a page 1200 wide the margins
    // leave 1136: the screen gets 880 and the trailing stretch the other 256.
    row->addWidget(made.screen, 1);
    row->addStretch(0);
    made.column = new QVBoxLayout(made.screen);
    made.column->setContentsMargins(0, 0, 0, 0);
    made.column->setSpacing(24);

    auto* trailing = new QWidget;
    auto* controls = new QHBoxLayout(trailing);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(8);
    made.picker = new QComboBox(trailing);
    made.picker->setObjectName(u"routing.computer"_s);
    made.picker->setAccessibleName(u"Computer"_s);
    made.picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    made.refresh = new RefreshButton(u"Refresh"_s, trailing);
    made.refresh->setObjectName(u"routing.refresh"_s);
    made.refresh->setToolTip(u"Refresh routing"_s);
    pelorinSecondaryAction(made.refresh);
    controls->addWidget(made.picker, 0, Qt::AlignVCenter);
    controls->addWidget(made.refresh, 0, Qt::AlignVCenter);
    made.column->addWidget(new DeskScreenHeader(
        u"Routing"_s, u"How this computer chooses a worker, a model and an effort level for each task."_s, trailing,
        made.screen));
    // Holds a short page at the top. updateBody inserts between the header at index 0 and this
    // stretch, so the stretch has to stay last.
    made.column->addStretch(1);
    return made;
}

// The id alone is not enough: a computer that keeps its id but gets a new name or address counts
// as a different one, which drops its old store and starts a new read.
bool RoutingPageState::sameComputer(const Host& a, const Host& b)
{
    return a.id == b.id && a.name == b.name && a.baseURL == b.baseURL;
}

// Decides the whole page from its arguments, without touching a widget. A usable store gives the
// content; otherwise a saved token gives the loading box, and anything else the notice.
RoutingPageState RoutingPageState::make(bool fixture, const Host& selected, const std::vector<Host>& paired,
                                        const std::map<QUuid, DeskRoutingHandout>& stores,
                                        const std::function<std::optional<QString>(const QUuid&)>& token)
{
    RoutingPageState state;
    state.host = pairedSelection(selected, paired);
    if (state.host) {
        const auto found = stores.find(state.host->id);
        // A store is used only if it was made for the computer as it is now. After a change of
        // address the entry under the same id is passed over.
        if (found != stores.end() && found->second && sameComputer(found->second->host(), *state.host))
            state.store = found->second.as<RoutingStore>();
        // A fixture does not look for a token, so without a store it ends at the notice and not at
        // a loading box that would wait for no read.
        if (!fixture && token) {
            const std::optional<QString> saved = token(state.host->id);
            // An empty token counts as none.
            state.willRead = saved && !saved->isEmpty();
        }
    }
    if (fixture)
        state.unavailableText = u"Offline fixture: no routing reads are made."_s;
    else if (!state.host)
        state.unavailableText = u"Choose a connected computer to see how it routes work."_s;
    else
        state.unavailableText = u"Routing can\u2019t be read without a saved connection to "_s +
                                state.host->displayName() +
                                u". Check Settings \u203a Computers & connection, then refresh."_s;
    // The store comes first, so data already held stays on the page even when no token is saved.
    state.body = state.store ? Body::content : state.willRead ? Body::reading : Body::unavailable;
    return state;
}

bool RoutingView::ReadKey::operator==(const ReadKey& other) const
{
    // Once both sides are known to have a host or both to have none, testing one of them is enough
    // before reading the two values below.
    if (revision != other.revision || host.has_value() != other.host.has_value())
        return false;
    return !host || RoutingPageState::sameComputer(*host, *other.host);
}

RoutingView::RoutingView(DeskRoutingSite& coordinator, QWidget* parent)
    : QWidget(parent), coordinator_(coordinator)
{
    setObjectName(u"settings.routing"_s);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    // The controls it holds take the keyboard; the page itself is no stop of its own.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);

    const RoutingPage page = makeRoutingPage();
    picker_ = page.picker;
    refresh_ = page.refresh;
    column_ = page.column;
    // The page was made without a parent; the scroll area takes ownership of it here.
    scroll->setWidget(page.widget);

    connect(picker_, &QComboBox::activated, this, [this](int index) {
        // pickerIds_ runs parallel to the picker's items, so the index must lie within it.
        if (!coordinator_ || index < 0 || index >= int(pickerIds_.size()))
            return;
        const QUuid id = pickerIds_[std::size_t(index)];
        // The computer is looked up again by its id, so the current entry is selected, and one
        // that is no longer paired selects nothing.
        for (const Host& host : coordinator_->pairedHosts()) {
            if (host.id == id) {
                coordinator_->hosts().select(host);
                return;
            }
        }
    });
    connect(refresh_, &QPushButton::clicked, this, [this] {
        if (coordinator_)
            spawn(&RoutingView::reload, coordinator_, CancellationToken());
    });

    // Made before the connections below, whose handlers use it. The first update comes last, once
    // the picker, button and column are set.
    redraw_ = std::make_unique<OncePerTurn>(this, [this] { update(); });
    coordinator.followChanges(this, [this] { redraw_->request(); });
    connect(&coordinator.hosts(), &HostStore::changed, this, [this] { redraw_->request(); });
    update();
}

RoutingView::~RoutingView()
{
    stopReading();
}

void RoutingView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Set before the call, because readIfKeyChanged returns at once while the page is off screen.
    onScreen_ = true;
    readIfKeyChanged();
}

void RoutingView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    onScreen_ = false;
    stopReading();
}

// Cancels the running read and forgets its key. Without the key the next showEvent reads again,
// even if the computer and connection are the same as before.
void RoutingView::stopReading()
{
    if (read_)
        read_->cancel();
    read_.reset();
    readKey_.reset();
}

// Called on each update and on showing, so the key is what stops a redraw from starting another
// read. The same computer at revision 4 is left alone; at revision 5 the old read is cancelled and
// a new one begins.
void RoutingView::readIfKeyChanged()
{
    if (!onScreen_ || !coordinator_)
        return;
    const ReadKey key{state_.host, coordinator_->hosts().connectionRevision()};
    if (readKey_ && *readKey_ == key)
        return;
    stopReading();
    // Stored after stopReading, which clears the key.
    readKey_ = key;
    read_.emplace();
    spawn(&RoutingView::reload, coordinator_, read_->token());
}

// Static, and given guarded pointers, because the view, the site and the store may each go away
// while a step is awaited. It finds the store for the selected computer, loads it, then loads the
// decisions.
QCoro::Task<> RoutingView::reload(DeskSitePointer<DeskRoutingSite> coordinator, CancellationToken cancel)
{
    if (!coordinator)
        co_return;
    const std::optional<Host> host = selectedOf(*coordinator);
    if (!host)
        co_return;
    QCoro::Task<QPointer<DeskRoutingProbe>> lookup = coordinator->routingStore(*host);
    const QPointer<DeskRoutingProbe> probe = co_await std::move(lookup);
    // The site is tested again because the lookup was awaited in between.
    const QPointer<RoutingStore> store = probe && coordinator ? coordinator->routingWork(probe->host().id) : nullptr;
    if (!store)
        co_return;
    QCoro::Task<> load = store->load(false);
    co_await std::move(load);
    // The token is looked at after the load, so cancelling does not cut the load short here but
    // does keep the decisions from being read.
    if (!store || cancel.isCancelled())
        co_return;
    if (store->support() == RoutingStore::Support::available) {
        QCoro::Task<> decisions = store->loadDecisions();
        co_await std::move(decisions);
    }
}

// Works out state_ first, since each step after it reads from it. This hides QWidget::update, so a
// call inside the class redoes the page and does not just schedule a paint.
void RoutingView::update()
{
    if (!coordinator_)
        return;
    DeskRoutingSite& desk = *coordinator_;
    const HostStore& hosts = desk.hosts();
    state_ = RoutingPageState::make(desk.fixture(), hosts.selectedHost(), desk.pairedHosts(), desk.routing(),
                                    [&hosts](const QUuid& id) { return hosts.knownToken(id); });
    // Follows one store at a time. Without the disconnect, a store no longer shown would go on
    // asking for redraws.
    if (watched_ != state_.store) {
        if (watched_)
            disconnect(watched_, nullptr, this, nullptr);
        watched_ = state_.store;
        if (watched_)
            connect(watched_, &RoutingStore::changed, this, [this] { redraw_->request(); });
    }
    updatePicker();
    refresh_->setEnabled(!(state_.store && state_.store->loading()));
    updateBody();
    readIfKeyChanged();
}

void RoutingView::updatePicker()
{
    std::vector<QUuid> ids;
    std::vector<QString> names;
    for (const Host& host : coordinator_->pairedHosts()) {
        ids.push_back(host.id);
        names.push_back(host.displayName());
    }
    // Names are compared as well as ids, so a renamed computer is relabelled. An unchanged list
    // keeps its items.
    if (ids != pickerIds_ || names != pickerNames_) {
        const QSignalBlocker quiet(picker_);
        picker_->clear();
        for (const QString& name : names)
            picker_->addItem(name);
        pickerIds_ = std::move(ids);
        pickerNames_ = std::move(names);
    }
    const std::optional<QUuid>& selected = coordinator_->hosts().selectedHostId();
    // Stays -1 when nothing is selected or the selected computer is not paired, which leaves the
    // picker blank. With ids A, B, C and B selected it becomes 1.
    int index = -1;
    for (std::size_t i = 0; selected && i < pickerIds_.size(); ++i) {
        if (pickerIds_[i] == *selected) {
            index = int(i);
            break;
        }
    }
    const QSignalBlocker quiet(picker_);
    picker_->setCurrentIndex(index);
}

void RoutingView::updateBody()
{
    using Body = RoutingPageState::Body;
    // The body sits between the header and the closing stretch.
    const int at = 1;

    // The content was built on one particular store, so it goes when that store is replaced as
    // well as when the body changes.
    if (state_.body != Body::content || contentStore_ != state_.store) {
        delete content_;
        content_ = nullptr;
        contentStore_ = nullptr;
    }
    if (state_.body == Body::content && !content_) {
        // The callback may be called after the view is gone, so it holds a guarded pointer and not
        // `this`.
        const QPointer<RoutingView> self(this);
        // The store is not null here: make chooses the content body only when it has one.
        content_ = new RoutingContent(*state_.store, [self] {
            if (self)
                self->openProfiles();
        }, &coordinator_->continuous(), column_->parentWidget());
        contentStore_ = state_.store;
        column_->insertWidget(at, content_);
    }

    if (state_.body != Body::reading) {
        delete readingBox_;
        readingBox_ = nullptr;
        // The loading state is a child of the box and was deleted with it, so its pointer is
        // cleared too.
        reading_ = nullptr;
    } else if (!readingBox_) {
        readingBox_ = new QWidget(column_->parentWidget());
        readingBox_->setMinimumHeight(readingHeight);
        auto* centre = new QVBoxLayout(readingBox_);
        centre->setContentsMargins(0, 0, 0, 0);
        reading_ = new PelorinLoadingState(u"Reading routing\u2026"_s, &coordinator_->continuous(),
                                           PelorinLoadingState::defaultSlowAfter, {}, readingBox_);
        reading_->setObjectName(u"routing.reading"_s);
        centre->addWidget(reading_, 0, Qt::AlignCenter);
        column_->insertWidget(at, readingBox_);
    }

    const bool explain = state_.body == Body::unavailable;
    // A notice with the right text is kept; one with another text, for example naming another
    // computer, is made anew.
    if (unavailable_ && (!explain || unavailable_->message() != state_.unavailableText)) {
        delete unavailable_;
        unavailable_ = nullptr;
    }
    if (explain && !unavailable_) {
        unavailable_ = new PelorinNotice(state_.unavailableText, PelorinNotice::Kind::info, column_->parentWidget());
        unavailable_->setObjectName(u"routing.unavailable"_s);
        column_->insertWidget(at, unavailable_);
    }
}

void RoutingView::openProfiles()
{
    if (!coordinator_)
        return;
    // The location may be empty, given where the site is now, and then the page stays as it is.
    if (const auto location = DeskLegacyRoute::location(u"Driver"_s, coordinator_->place()))
        coordinator_->go(*location);
}

} // namespace pelorin
