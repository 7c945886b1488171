/*
 * Shows the settings as a column of buttons beside a stack of panes, both driven by the
 * coordinator. A click only tells the coordinator which pane is wanted; its change signal then
 * leads back to update, which brings the buttons and the stack in line. Panes are built on first
 * showing by makePane and stay in the stack until the host is destroyed. They use the host's
 * services and announcer, so they must be deleted before those.
 */
#include "desktop/DeskSettingsHost.h"

#include "design/AccessibleEventAnnouncer.h"
#include "design/OncePerTurn.h"
#include "desktop/DeskScreens.h"
#include "desktop/SettingsAccountsPane.h"
#include "desktop/automation/views/DriverHostControls.h"
#include "desktop/automation/views/DriverStatusView.h"
#include "desktop/coordinator/DesktopCoordinator.h"
#include "desktop/connection/views/AboutSettingsView.h"
#include "desktop/connection/views/ConnectionView.h"
#include "desktop/machines/views/DashboardComputersSection.h"
#include "desktop/questions/views/QuestionAlertsStatusView.h"
#include "desktop/routing/views/RoutingView.h"
#include "desktop/support/DesktopServices.h"
#include "desktop/support/SupportDiagnostics.h"

#include <QHBoxLayout>
#include <QButtonGroup>
#include <QToolButton>
#include <QVBoxLayout>
#include <QScrollArea>
#include <QStackedWidget>

namespace pelorin {

namespace {

using namespace Qt::StringLiterals;

constexpr int listWidth = 200;

// The connection pane embedded at the settings pane's width less 64, within 280…880, in a scroll
// view of the settings' own.
class EmbeddedConnectionPage : public QScrollArea {
public:
    explicit EmbeddedConnectionPage(QWidget* parent) : QScrollArea(parent)
    {
        setObjectName(u"settings.connection"_s);
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
    }

    // The layout makes the page the view's parent, and setWidget hands the page to the scroll
    // area, which deletes both. The side margins of 32 each make up the 64 taken off the pane's
    // width, and the stretch below keeps the view at the top.
    void setView(ConnectionView* view)
    {
        view_ = view;
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        column->setContentsMargins(32, 28, 32, 24);
        column->addWidget(view, 0, Qt::AlignLeft | Qt::AlignTop);
        column->addStretch(1);
        setWidget(page);
    }

protected:
    // The width shown beside the scroll bar, when there is one, or the page would scroll sideways.
    bool viewportEvent(QEvent* event) override
    {
        // view_ is null until setView has run, and resize events can arrive before that. The event
        // still goes on to QScrollArea, which needs it to lay out the page.
        if (event->type() == QEvent::Resize && view_)
            view_->setEmbeddedWidth(ConnectionView::embeddedWidth(viewport()->width()));
        return QScrollArea::viewportEvent(event);
    }

private:
    QPointer<ConnectionView> view_;
};

// Only makePane's default case asks for a symbol, for the placeholder it builds. The return after
// the switch covers a value outside the listed panes.
QString symbolOf(DeskSettingsPane pane)
{
    switch (pane) {
    case DeskSettingsPane::connection:
        return u"network"_s;
    case DeskSettingsPane::accounts:
        return u"person.2"_s;
    case DeskSettingsPane::routing:
        return u"arrow.triangle.branch"_s;
    case DeskSettingsPane::automation:
        return u"gearshape.2"_s;
    case DeskSettingsPane::notifications:
        return u"bell"_s;
    case DeskSettingsPane::about:
        return u"info.circle"_s;
    }
    return u"gearshape"_s;
}

} // namespace

DeskSettingsHost::DeskSettingsHost(DesktopCoordinator& coordinator, QWidget* parent)
    : DeskSettingsHost(coordinator, Surroundings{}, parent)
{
}

// The shorter constructor comes here with empty surroundings. Services and announcer are made in
// the initialiser list because the update at the end already builds the first pane, which may take
// them.
DeskSettingsHost::DeskSettingsHost(DesktopCoordinator& coordinator, Surroundings surroundings, QWidget* parent)
    : QWidget(parent), coordinator_(&coordinator), surroundings_(std::move(surroundings)),
      services_(std::make_shared<SystemDesktopServices>()),
      announcer_(std::make_unique<AccessibleEventAnnouncer>(this))
{
    setObjectName(u"settings.host"_s);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    list_ = new QWidget(this);
    list_->setObjectName(u"settings.panes"_s);
    list_->setAccessibleName(u"Settings"_s);
    list_->setFixedWidth(listWidth);
    choices_ = new QVBoxLayout(list_);
    choices_->setContentsMargins(12, 28, 12, 12);
    choices_->setSpacing(2);
    // The stretch goes in before there are any buttons; update inserts them ahead of it, so they
    // stay packed at the top.
    choices_->addStretch(1);
    group_ = new QButtonGroup(this);
    group_->setExclusive(true);
    row->addWidget(list_);
    panes_ = new QStackedWidget(this);
    row->addWidget(panes_, 1);

    // idClicked comes from clicks and not from setChecked, so the checking done in update does not
    // write back to the coordinator. The id is the pane's enum value, as given to addButton.
    connect(group_, &QButtonGroup::idClicked, this, [this](int pane) {
        if (coordinator_)
            coordinator_->setSettingsPane(static_cast<DeskSettingsPane>(pane));
    });
    redraw_ = std::make_unique<OncePerTurn>(this, [this] { update(); });
    connect(&coordinator, &DesktopCoordinator::changed, this, [this] { redraw_->request(); });
    // Called directly, so that the list and the first pane are in place when the constructor
    // returns.
    update();
}

// C++ destroys the members before the QWidget base deletes its children. Left to the base, the
// panes would go after services_ and announcer_, which some of them were given by reference.
DeskSettingsHost::~DeskSettingsHost()
{
    // The panes go first: the automation pane leaves the coordinator's screens as it goes.
    delete panes_;
}

QString DeskSettingsHost::title(DeskSettingsPane pane)
{
    switch (pane) {
    case DeskSettingsPane::connection:
        return u"Connection"_s;
    case DeskSettingsPane::accounts:
        return u"Accounts"_s;
    case DeskSettingsPane::routing:
        return u"Routing"_s;
    case DeskSettingsPane::automation:
        return u"Automation"_s;
    case DeskSettingsPane::notifications:
        return u"Notifications"_s;
    case DeskSettingsPane::about:
        return u"About"_s;
    }
    return {};
}

QWidget* DeskSettingsHost::currentPane() const
{
    return panes_->currentWidget();
}

// Can be called at any time and repeated: it reads the coordinator's present state and changes
// only what differs. Once the coordinator is gone it leaves everything as it stands.
void DeskSettingsHost::update()
{
    if (!coordinator_)
        return;
    const DeskSettingsPane shown = coordinator_->shownSettingsPane();
    const std::vector<DeskSettingsPane> visible = coordinator_->visibleSettingsPanes();

    // The comparison covers order as well as content. When only the chosen pane changed, the
    // buttons are left alone and keep their keyboard focus.
    if (visible != listed_) {
        // buttons() returns a list of its own, so taking buttons out of the group does not disturb
        // the loop.
        for (QAbstractButton* button : group_->buttons()) {
            group_->removeButton(button);
            delete button;
        }
        int index = 0;
        for (const DeskSettingsPane pane : visible) {
            auto* button = new QToolButton(list_);
            button->setObjectName(u"settings.pane."_s + rawValue(pane));
            button->setText(title(pane));
            button->setAccessibleName(title(pane));
            button->setCheckable(true);
            button->setAutoRaise(true);
            button->setToolButtonStyle(Qt::ToolButtonTextOnly);
            button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            group_->addButton(button, int(pane));
            // With three visible panes the buttons take positions 0, 1 and 2, and the stretch ends
            // up at 3.
            choices_->insertWidget(index++, button);
        }
        listed_ = visible;
    }
    // The group has no button for a shown pane that is not among the visible ones; the pane is
    // still shown below. Checking a button unchecks the previous one, as the group is exclusive.
    if (QAbstractButton* button = group_->button(int(shown)))
        button->setChecked(true);

    // made_ holds plain pointers, while the stack owns the widgets. A pane that drops out of the
    // visible list keeps its entry, so it comes back with the same view.
    auto found = made_.find(shown);
    if (found == made_.end()) {
        QWidget* pane = makePane(shown);
        panes_->addWidget(pane);
        found = made_.emplace(shown, pane).first;
    }
    panes_->setCurrentWidget(found->second);
}

// Builds a new view on each call; update calls it once per pane and has already checked that the
// coordinator exists. The stack must exist too, as it is the parent of what is made here.
QWidget* DeskSettingsHost::makePane(DeskSettingsPane pane)
{
    switch (pane) {
    case DeskSettingsPane::automation: {
        // The lambda keeps the host's pointer and may run after this function returns. That holds
        // because the destructor deletes the panes while the host's members are still alive.
        auto makeControls = [this](DriverRuntimeStore& store, QWidget* parent) -> QWidget* {
            return new DriverHostControls(store, *services_, *announcer_, coordinator_->wall(), parent);
        };
        return new DriverStatusView(*coordinator_, makeControls, panes_);
    }
    case DeskSettingsPane::connection: {
        ConnectionView::Parts parts;
        parts.localHostID = surroundings_.localHostID;
        parts.loginItem = surroundings_.loginItem;
        // The connection view gets a share in the services, while other panes only borrow them by
        // reference.
        parts.services = services_;
        auto* page = new EmbeddedConnectionPage(panes_);
        // This first width comes from the whole stack; the page's viewportEvent replaces it with
        // one from the viewport, which is narrower when a scroll bar takes up room.
        page->setView(new ConnectionView(*coordinator_, nullptr, ConnectionView::embeddedWidth(panes_->width()),
                                         std::move(parts)));
        return page;
    }
    case DeskSettingsPane::about: {
        auto* page = new QWidget(panes_);
        auto* column = new QVBoxLayout(page);
        column->setContentsMargins(32, 28, 32, 24);
        column->addWidget(new AboutSettingsView(SupportDiagnostics::Release::current(), *services_, *announcer_, page));
        column->addStretch(1);
        return page;
    }
    case DeskSettingsPane::routing:
        return new RoutingView(*coordinator_, panes_);
    case DeskSettingsPane::accounts:
        return new SettingsAccountsPane(*coordinator_, DashboardComputersSection::factory(), panes_);
    case DeskSettingsPane::notifications: {
        auto* page = new QWidget(panes_);
        auto* column = new QVBoxLayout(page);
        column->setContentsMargins(32, 28, 32, 24);
        column->addWidget(new QuestionAlertsStatusView(title(pane), u"settings.notifications"_s, page));
        column->addStretch(1);
        return page;
    }
    // A pane without a case of its own gets a placeholder, so choosing it still shows a titled
    // page.
    default:
        return DesktopScreens::placeholder(u"settings."_s + rawValue(pane), title(pane), symbolOf(pane), panes_);
    }
}

} // namespace pelorin
