#include "desktop/settings/views/SettingsAccountsPane.h"

#include "design/AccessiblePageTab.h"
#include "design/PelorinActionStyle.h"
#include "desktop/accounts/views/MacAccountsView.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace pelorin {

using namespace Qt::StringLiterals;

SettingsAccountsPane::SettingsAccountsPane(DeskAccountsUsageSite& coordinator, DashboardMachineSectionFactory computers,
                                           QWidget* parent)
    : QWidget(parent), coordinator_(coordinator), computers_(std::move(computers))
{
    setObjectName(u"settings.accounts"_s);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);

    auto* bar = new QWidget(this);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(32, 28, 32, 0);
    auto* show = new QWidget(bar);
    show->setObjectName(u"settings.accounts.show"_s);
    show->setAccessibleName(u"Show"_s);
    auto* segments = new QHBoxLayout(show);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    auto* group = new QButtonGroup(show);
    group->setExclusive(true);
    accountsSegment_ = new QPushButton(u"Accounts"_s, show);
    usageSegment_ = new QPushButton(u"Usage"_s, show);
    accountsSegment_->setObjectName(u"settings.accounts.show.accounts"_s);
    usageSegment_->setObjectName(u"settings.accounts.show.usage"_s);
    for (QAbstractButton* segment : {accountsSegment_, usageSegment_}) {
        segment->setCheckable(true);
        setAccessiblePageTab(segment, show);
        group->addButton(segment);
        segments->addWidget(segment);
    }
    show->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(accountsSegment_, &QAbstractButton::clicked, this, [this] { setShowing(u"accounts"_s); });
    connect(usageSegment_, &QAbstractButton::clicked, this, [this] { setShowing(u"usage"_s); });
    barRow->addWidget(show);
    barRow->addStretch(1);
    column_->addWidget(bar);
    update();
}

void SettingsAccountsPane::setShowing(const QString& showing)
{
    if (showing == showing_)
        return;
    showing_ = showing;
    update();
}

void SettingsAccountsPane::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Another pane took its place: the next showing starts from the accounts.
    if (!event->spontaneous())
        setShowing(u"accounts"_s);
}

void SettingsAccountsPane::update()
{
    const bool usage = showing_ == u"usage"_s;
    accountsSegment_->setChecked(!usage);
    usageSegment_->setChecked(usage);
    // The chosen segment wears the primary face, so it reads as chosen in either scheme.
    usage ? pelorinPrimaryAction(usageSegment_) : pelorinSecondaryAction(usageSegment_);
    usage ? pelorinSecondaryAction(accountsSegment_) : pelorinPrimaryAction(accountsSegment_);
    if (usage) {
        if (accounts_)
            accounts_->hide();
        if (!usageScroll_) {
            // A new view each time, as a new reader of the store with its own sheet and runs.
            auto* scroll = new QScrollArea(this);
            scroll->setObjectName(u"settings.accounts.usage"_s);
            // The controls it holds take the keyboard; the page itself is no stop of its own.
            scroll->setFocusPolicy(Qt::NoFocus);
            scroll->setWidgetResizable(true);
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            auto* page = new QWidget;
            auto* pageColumn = new QVBoxLayout(page);
            pageColumn->setContentsMargins(32, 24, 32, 24);
            DashboardMachineSections::Options options;
            options.computers = computers_;
            usage_ = new DashboardMachineSections(
                coordinator_,
                {DashboardMachineSections::Part::accounts, DashboardMachineSections::Part::spend,
                 DashboardMachineSections::Part::computers},
                coordinator_.dashboard(), std::move(options), page);
            pageColumn->addWidget(usage_);
            pageColumn->addStretch(1);
            scroll->setWidget(page);
            usageScroll_ = scroll;
            column_->addWidget(scroll, 1);
        }
        usageScroll_->show();
        return;
    }
    if (usageScroll_) {
        usageScroll_->hide();
        usageScroll_->deleteLater();
        usageScroll_.clear();
        usage_.clear();
    }
    if (!accounts_) {
        accounts_ = new MacAccountsView(coordinator_, {}, this);
        column_->addWidget(accounts_, 1);
    }
    accounts_->show();
}

} // namespace pelorin
