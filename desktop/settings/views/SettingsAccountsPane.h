#pragma once

#include "desktop/coordinator/DeskAccountsUsageSite.h"
#include "desktop/machines/views/DashboardMachineSections.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class QAbstractButton;
class QScrollArea;
class QVBoxLayout;

namespace pelorin {

// Settings › Accounts & usage: "Show" chooses between the computer's accounts and its usage (the
// machine sections over the coordinator's dashboard store, scrolling). The choice is "accounts"
// whenever the pane is shown anew.
class SettingsAccountsPane : public QWidget {
    Q_OBJECT

public:
    // The coordinator must outlive the pane. `computers` draws the computers section of the usage.
    SettingsAccountsPane(DeskAccountsUsageSite& coordinator, DashboardMachineSectionFactory computers = {},
                         QWidget* parent = nullptr);

    // "accounts" or "usage".
    const QString& showing() const { return showing_; }
    void setShowing(const QString& showing);

    QAbstractButton* accountsSegment() const { return accountsSegment_; }
    QAbstractButton* usageSegment() const { return usageSegment_; }
    // The usage view while it is shown.
    DashboardMachineSections* usage() const { return usage_; }
    QWidget* accounts() const { return accounts_; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void update();

    DeskAccountsUsageSite& coordinator_;
    DashboardMachineSectionFactory computers_;
    QString showing_ = QStringLiteral("accounts");
    QVBoxLayout* column_ = nullptr;
    QAbstractButton* accountsSegment_ = nullptr;
    QAbstractButton* usageSegment_ = nullptr;
    QPointer<QWidget> accounts_;
    QPointer<QScrollArea> usageScroll_;
    QPointer<DashboardMachineSections> usage_;
};

} // namespace pelorin
