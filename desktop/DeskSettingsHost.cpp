#include "desktop/DeskSettingsHost.h"

#include "design/AccessibleEventAnnouncer.h"
#include "design/OncePerTurn.h"
#include "desktop/DeskScreens.h"
#include "desktop/automation/views/DriverHostControls.h"
#include "desktop/automation/views/DriverStatusView.h"
#include "desktop/coordinator/DesktopCoordinator.h"
#include "desktop/questions/views/QuestionAlertsStatusView.h"
#include "desktop/support/DesktopServices.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QStackedWidget>

namespace pelorin {

namespace {

using namespace Qt::StringLiterals;

constexpr int listWidth = 200;
constexpr int paneRole = Qt::UserRole + 1;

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
    : QWidget(parent), coordinator_(&coordinator), services_(std::make_unique<SystemDesktopServices>()),
      announcer_(std::make_unique<AccessibleEventAnnouncer>(this))
{
    setObjectName(u"settings.host"_s);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    list_ = new QListWidget(this);
    list_->setObjectName(u"settings.panes"_s);
    list_->setAccessibleName(u"Settings"_s);
    list_->setFixedWidth(listWidth);
    list_->setFrameShape(QFrame::NoFrame);
    row->addWidget(list_);
    panes_ = new QStackedWidget(this);
    row->addWidget(panes_, 1);

    connect(list_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (updating_ || !item || !coordinator_)
            return;
        coordinator_->setSettingsPane(static_cast<DeskSettingsPane>(item->data(paneRole).toInt()));
    });
    redraw_ = std::make_unique<OncePerTurn>(this, [this] { update(); });
    connect(&coordinator, &DesktopCoordinator::changed, this, [this] { redraw_->request(); });
    update();
}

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

void DeskSettingsHost::update()
{
    if (!coordinator_)
        return;
    const DeskSettingsPane shown = coordinator_->shownSettingsPane();
    const std::vector<DeskSettingsPane> visible = coordinator_->visibleSettingsPanes();

    updating_ = true;
    bool same = list_->count() == int(visible.size());
    for (int i = 0; same && i < list_->count(); ++i)
        same = list_->item(i)->data(paneRole).toInt() == int(visible[std::size_t(i)]);
    if (!same) {
        list_->clear();
        for (const DeskSettingsPane pane : visible) {
            auto* item = new QListWidgetItem(title(pane), list_);
            item->setData(paneRole, int(pane));
        }
    }
    for (int i = 0; i < list_->count(); ++i) {
        if (list_->item(i)->data(paneRole).toInt() == int(shown) && list_->currentRow() != i)
            list_->setCurrentRow(i);
    }
    updating_ = false;

    auto found = made_.find(shown);
    if (found == made_.end()) {
        QWidget* pane = makePane(shown);
        panes_->addWidget(pane);
        found = made_.emplace(shown, pane).first;
    }
    panes_->setCurrentWidget(found->second);
}

QWidget* DeskSettingsHost::makePane(DeskSettingsPane pane)
{
    switch (pane) {
    case DeskSettingsPane::automation: {
        auto makeControls = [this](DriverRuntimeStore& store, QWidget* parent) -> QWidget* {
            return new DriverHostControls(store, *services_, *announcer_, coordinator_->wall(), parent);
        };
        return new DriverStatusView(*coordinator_, makeControls, panes_);
    }
    case DeskSettingsPane::notifications: {
        auto* page = new QWidget(panes_);
        auto* column = new QVBoxLayout(page);
        column->setContentsMargins(32, 28, 32, 24);
        column->addWidget(new QuestionAlertsStatusView(title(pane), u"settings.notifications"_s, page));
        column->addStretch(1);
        return page;
    }
    default:
        return DesktopScreens::placeholder(u"settings."_s + rawValue(pane), title(pane), symbolOf(pane), panes_);
    }
}

} // namespace pelorin
