/*
 * Shows a note about what a restart does to the phone's connection and, when there is a login
 * item, a start-at-login setting under it. The setting comes from a factory passed to the
 * constructor, such as the one serviceSetting() makes, or else from standInSetting(). The built-in
 * setting keeps no state of its own: it reads the login item at the start, on its changed signal
 * and after a click, so the controls follow the item rather than the click.
 */
#include "desktop/connection/views/PhoneRestartReminder.h"

#include "design/PelorinActionStyle.h"
#include "design/PelorinCard.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"
#include "desktop/connection/views/ConnectionLocalService.h"
#include "desktop/loginitem/DeskLoginItem.h"

#include <QCheckBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace pelorin {

using namespace Qt::StringLiterals;

// Without a login item there is nothing to switch, so only the note is built.
PhoneRestartReminder::PhoneRestartReminder(DeskLoginItem* loginItem, bool fixture, MakeSetting makeSetting,
                                           QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* note = new PelorinText(text(), PelorinTypography::font(12, QFont::Normal), PelorinColorRole::textSecondary,
                                 this);
    note->setWrapping();
    note->setObjectName(u"phone.invitation.restartReminder"_s);
    column->addWidget(note);
    if (!loginItem)
        return;
    // An empty factory selects the built-in setting. A factory that returns null is different: no
    // setting is added and the built-in one does not step in.
    const MakeSetting make = makeSetting ? makeSetting : MakeSetting(&PhoneRestartReminder::standInSetting);
    if (QWidget* setting = make(*loginItem, fixture, this))
        column->addWidget(setting);
}

// A null service gives an empty factory, which makes the constructor fall back to
// standInSetting(). The factory may outlive the service, so it holds a QPointer; if the service is
// gone by the time it runs, it returns null and the note stands alone.
PhoneRestartReminder::MakeSetting PhoneRestartReminder::serviceSetting(ConnectionLocalService* service)
{
    if (!service)
        return {};
    return [service = QPointer<ConnectionLocalService>(service)](DeskLoginItem&, bool fixture,
                                                                  QWidget* parent) -> QWidget* {
        return service ? service->makeLoginServiceView(fixture, parent) : nullptr;
    };
}

QString PhoneRestartReminder::text()
{
    return u"If you restart this computer, your iPhone can’t connect until Pelorin Desk starts its service again. "
           u"Open Pelorin Desk to reconnect, or turn this on so Desk does it after every restart:"_s;
}

QString PhoneRestartReminder::switchTitle()
{
    return u"Start Pelorin Desk’s service when you log in"_s;
}

QString PhoneRestartReminder::explanation()
{
    return u"Pelorin Desk opens when you log in, usually in the background. Whenever it opens after this computer "
           u"restarted, it starts its service again so your sessions and iPhone can reach it. If it can’t, or the "
           u"service stopped for any other reason, Desk leaves the service for you and shows why under Settings › "
           u"Computers & connection."_s;
}

QString PhoneRestartReminder::approvalText()
{
    return u"Your desktop needs your approval before Pelorin Desk can open at login. Open Login Items and turn on "
           u"Pelorin Desk, then come back here."_s;
}

// Builds the content without a parent, wraps it in a card and gives the card the parent. The
// approval and problem rows are created up front and shown or hidden later.
QWidget* PhoneRestartReminder::standInSetting(DeskLoginItem& loginItem, bool fixture, QWidget* parent)
{
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* toggle = new QCheckBox(switchTitle(), content);
    toggle->setObjectName(u"connection.startAtLogin"_s);
    toggle->setEnabled(!fixture);
    column->addWidget(toggle);
    auto* explained = new PelorinText(explanation(), PelorinTypography::font(12, QFont::Normal),
                                      PelorinColorRole::textSecondary, content);
    explained->setWrapping();
    column->addWidget(explained);
    auto* approval = new PelorinText(approvalText(), PelorinTypography::font(12, QFont::Normal),
                                     PelorinColorRole::attention, content);
    approval->setWrapping();
    column->addWidget(approval);
    auto* openItems = new QPushButton(u"Open Login Items"_s, content);
    openItems->setObjectName(u"connection.startAtLogin.openSettings"_s);
    pelorinSecondaryAction(openItems);
    column->addWidget(openItems, 0, Qt::AlignLeft);
    auto* problem = new PelorinText(QString(), PelorinTypography::font(12, QFont::Normal), PelorinColorRole::attention,
                                    content);
    problem->setWrapping();
    problem->setObjectName(u"connection.startAtLogin.problem"_s);
    column->addWidget(problem);

    // The item is not owned here and may be destroyed before the widgets, so the handlers check
    // this pointer before using it.
    const QPointer<DeskLoginItem> item(&loginItem);
    const auto show = [=] {
        if (!item)
            return;
        // setChecked() emits toggled when the value changes. Unblocked, a refresh that finds the
        // item enabled while the box is clear would run the handler below and call turnOn() again.
        const QSignalBlocker quiet(toggle);
        toggle->setChecked(item->enabled());
        approval->setVisible(item->needsApproval());
        openItems->setVisible(item->needsApproval());
        problem->setText(item->problem().value_or(QString()));
        problem->setVisible(item->problem().has_value());
    };
    // Fills the controls before the signals are connected, so they start out showing the item's
    // present state.
    show();
    // content is the context object of the connections: when it is destroyed they end, so show
    // never touches deleted child widgets.
    QObject::connect(&loginItem, &DeskLoginItem::changed, content, show);
    QObject::connect(toggle, &QCheckBox::toggled, content, [item, fixture, show](bool on) {
        // In a fixture the item is left unchanged, and show() puts the box back to the item's
        // value.
        if (!item || fixture) {
            show();
            return;
        }
        if (on)
            item->turnOn();
        else
            item->turnOff();
        // Reads the item back, since the request may not have taken effect: if the owner ticks the
        // box and enabled() is still false, the box is cleared again and any problem text appears.
        show();
    });
    QObject::connect(openItems, &QPushButton::clicked, content, [item] {
        // openSettings is an optional operation; where it is not set, the click does nothing.
        if (item && item->operations().openSettings)
            item->operations().openSettings();
    });
    auto* card = pelorinCard(content, PelorinCardLevel::surface, 12);
    card->setParent(parent);
    return card;
}

} // namespace pelorin
