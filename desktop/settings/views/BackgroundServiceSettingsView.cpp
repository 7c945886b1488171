/*
 * Builds the background-service section and keeps it in step with the service, the setup model and
 * the start-at-login item. Their change signals ask redraw_ for one render(), which gets a Look
 * from look() and applies it to the widgets. Turning off goes from the button through confirm() to
 * turnOff(), and both ask interrupts() again because a setup step can begin in between. With the
 * fixture flag set the section still draws, but it neither refreshes nor unregisters the service.
 */
#include "desktop/settings/views/BackgroundServiceSettingsView.h"

#include "design/AccessibleEventAnnouncer.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"
#include "desktop/connection/views/ConnectionBackgroundService.h"
#include "desktop/loginitem/DeskLoginItem.h"
#include "desktop/support/DeskLinkButton.h"
#include "desktop/support/DesktopServices.h"
#include "desktop/support/SupportAddressRow.h"
#include "desktop/support/SupportLinks.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace pelorin {

using namespace Qt::StringLiterals;
using State = LocalBackgroundService::State;

QString BackgroundServiceSettingsView::title()
{
    return u"Background service"_s;
}

QString BackgroundServiceSettingsView::turnOffTitle()
{
    return u"Turn Off Background Service\u2026"_s;
}

QString BackgroundServiceSettingsView::statusText(State state)
{
    switch (state) {
    case State::checking:
        return u"Checking whether the background service is running on this computer."_s;
    case State::notRegistered:
    case State::notFound:
    case State::unseen:
        return u"The background service isn\u2019t running on this computer. To turn it on, go to Settings \u203a "
               u"Computers & connection."_s;
    case State::enabled:
    case State::requiresApproval:
        return u"Pelorin Desk runs a background service so your sessions and your iPhone can reach this computer "
               u"while the window is closed."_s;
    case State::unsupportedBuild:
        return u"This app build cannot enable local setup."_s;
    case State::failed:
        return u"Your desktop session couldn\u2019t confirm Pelorin Desk\u2019s background service. Choose Check "
               u"again. If this keeps happening, contact support."_s;
    }
    // Reached only by a value outside the listed states; render() announces nothing for an empty
    // text.
    return {};
}

QString BackgroundServiceSettingsView::waitingText()
{
    return u"You can turn it off once the step in progress under Settings \u203a Computers & connection finishes."_s;
}

QString BackgroundServiceSettingsView::confirmationTitle()
{
    return u"Turn off the background service?"_s;
}

// The extra sentence matches turnOff(), which also switches off an enabled start-at-login item
// once the service is unregistered.
QString BackgroundServiceSettingsView::confirmationMessage(bool startsAtLogin)
{
    QString message = u"The service stops now, including screen sharing, and Desk can\u2019t start it again until you "
                      u"turn it back on. Your iPhone won\u2019t be able to reach this computer. Nothing is deleted. To "
                      u"turn it back on, go to Settings \u203a Computers & connection and choose Enable background "
                      u"service."_s;
    if (startsAtLogin)
        message += u" Starting the service when you log in is turned off too. You can turn it on again under "
                   u"Settings \u203a Computers & connection."_s;
    return message;
}

// An enabled service during a setup step gives a visible but disabled button plus the waiting
// line. A failed one with no step and no fixture gives an enabled button, Check again and the
// support rows.
BackgroundServiceSettingsView::Look BackgroundServiceSettingsView::look(State state, bool turnOffWouldInterrupt,
                                                                        bool fixture)
{
    Look look;
    look.status = statusText(state);
    look.turnOff = state == State::enabled || state == State::requiresApproval || state == State::failed;
    look.turnOffEnabled = look.turnOff && !fixture && !turnOffWouldInterrupt;
    // Follows the setup step alone: a button disabled just by the fixture flag gets no waiting
    // line, since no step would finish.
    look.waiting = look.turnOff && turnOffWouldInterrupt;
    look.checkAgain = state == State::failed;
    look.checkAgainEnabled = look.checkAgain && !fixture;
    look.support = state == State::failed;
    return look;
}

BackgroundServiceSettingsView::BackgroundServiceSettingsView(LocalBackgroundService& service, bool fixture,
                                                             Parts parts, QWidget* parent)
    : QWidget(parent), service_(&service), fixture_(fixture), parts_(std::move(parts)),
      redraw_(this, [this] { render(); })
{
    setObjectName(u"settings.backgroundService"_s);
    // The contact link and the address row dereference services without a check, so a fallback is
    // filled in before they are built.
    if (!parts_.services)
        parts_.services = std::make_shared<SystemDesktopServices>();
    // A passed-in announcer is only borrowed; ownAnnouncer_ is filled just when the view has to
    // make its own.
    announcer_ = parts_.announcer;
    if (!announcer_) {
        ownAnnouncer_ = std::make_unique<AccessibleEventAnnouncer>(this);
        announcer_ = ownAnnouncer_.get();
    }

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* row = new QWidget(this);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* label = new PelorinText(title(), PelorinTypography::font(14, QFont::DemiBold), PelorinColorRole::textPrimary, row);
    line->addWidget(label, 0, Qt::AlignVCenter);
    line->addStretch(1);
    turnOff_ = new QPushButton(turnOffTitle(), row);
    turnOff_->setObjectName(u"settings.backgroundService.turnOff"_s);
    pelorinSecondaryAction(turnOff_);
    connect(turnOff_, &QPushButton::clicked, this, [this] { confirm(); });
    line->addWidget(turnOff_, 0, Qt::AlignVCenter);
    column->addWidget(row);

    const QFont small = PelorinTypography::font(12, QFont::Normal);
    status_ = new PelorinText(QString(), small, PelorinColorRole::textSecondary, this);
    status_->setObjectName(u"settings.backgroundService.state"_s);
    status_->setWrapping();
    column->addWidget(status_);
    waiting_ = new PelorinText(waitingText(), small, PelorinColorRole::textSecondary, this);
    waiting_->setWrapping();
    column->addWidget(waiting_);

    checkAgain_ = new QPushButton(u"Check again"_s, this);
    checkAgain_->setObjectName(u"settings.backgroundService.checkAgain"_s);
    pelorinSecondaryAction(checkAgain_);
    connect(checkAgain_, &QPushButton::clicked, this, [this] {
        if (service_ && !fixture_)
            service_->refresh();
    });
    column->addWidget(checkAgain_, 0, Qt::AlignLeft);

    supportRows_ = new QWidget(this);
    auto* support = new QVBoxLayout(supportRows_);
    support->setContentsMargins(0, 0, 0, 0);
    support->setSpacing(8);
    contact_ = new DeskLinkButton(u"Contact support"_s, DeskLinkButton::linkFont(), supportRows_);
    contact_->setObjectName(u"settings.backgroundService.contactSupport"_s);
    connect(contact_, &QPushButton::clicked, this, [this] { parts_.services->openUrl(SupportLinks::support()); });
    support->addWidget(contact_, 0, Qt::AlignLeft);
    address_ = new SupportAddressRow(*parts_.services, *announcer_, supportRows_);
    support->addWidget(address_);
    column->addWidget(supportRows_);

    // Goes through redraw_ so that several changes in one turn lead to a single render().
    connect(&service, &LocalBackgroundService::changed, this, [this] { redraw_.request(); });
    if (parts_.loginItem)
        connect(parts_.loginItem, &DeskLoginItem::changed, this, [this] { redraw_.request(); });
    // Draws at once so that the widgets don't first appear with their default texts and
    // visibility. It also records the first status, which is therefore not spoken.
    render();
}

// Defined here because the header only declares Announcer, and the unique_ptr needs the complete
// type to delete it.
BackgroundServiceSettingsView::~BackgroundServiceSettingsView() = default;

BackgroundServiceSettingsView* BackgroundServiceSettingsView::make(ConnectionLocalService& service, bool fixture,
                                                                   DeskLoginItem* loginItem,
                                                                   std::shared_ptr<DesktopServices> services,
                                                                   QWidget* parent)
{
    // Only a ConnectionBackgroundService carries a registration to show; for another kind the
    // caller gets null and has to leave the section out.
    auto* background = qobject_cast<ConnectionBackgroundService*>(&service);
    if (!background)
        return nullptr;
    // The lambda below is stored in the view, so it holds a guarded pointer: once the service is
    // gone it reports no interruption instead of reading a dead object.
    const QPointer<ConnectionLocalService> watched(&service);
    Parts parts;
    parts.loginItem = loginItem;
    parts.services = std::move(services);
    // Asked afresh each time: the setup model may come later than the section.
    parts.turnOffWouldInterrupt = [watched] {
        const QPointer<LocalGatewaySetup> setup = watched ? watched->setup() : nullptr;
        return setup && (setup->busy() || setup->restarting() || setup->transferBlocksStart());
    };
    auto* view = new BackgroundServiceSettingsView(background->backgroundService(), fixture, std::move(parts), parent);
    // The view is the context object, so the connection ends with it and the captured pointer
    // isn't used afterwards.
    connect(&service, &ConnectionLocalService::changed, view, [view] { view->requestRender(); });
    // A model that says when it changes is followed; the turn-off reads it again in any case.
    if (const QPointer<LocalGatewaySetup> setup = service.setup();
        setup && setup->metaObject()->indexOfSignal("changed()") >= 0)
        connect(setup, SIGNAL(changed()), view, SLOT(requestRender()));
    return view;
}

// A missing callback counts as no interruption.
bool BackgroundServiceSettingsView::interrupts() const
{
    return parts_.turnOffWouldInterrupt && parts_.turnOffWouldInterrupt();
}

void BackgroundServiceSettingsView::render()
{
    // Once the service is destroyed the widgets keep what they last showed.
    if (!service_)
        return;
    const Look now = look(service_->state(), interrupts(), fixture_);
    status_->setText(now.status);
    turnOff_->setVisible(now.turnOff);
    turnOff_->setEnabled(now.turnOffEnabled);
    waiting_->setVisible(now.waiting);
    checkAgain_->setVisible(now.checkAgain);
    checkAgain_->setEnabled(now.checkAgainEnabled);
    supportRows_->setVisible(now.support);
    // Spoken when it changes while shown, not when the section first appears.
    if (shownStatus_ && *shownStatus_ != now.status && !now.status.isEmpty())
        announcer_->announce(now.status);
    // Updated on each draw, so the next one compares with what is on screen. Going from enabled to
    // requiresApproval is silent because both share one text; going on to failed is announced.
    shownStatus_ = now.status;
}

void BackgroundServiceSettingsView::confirm()
{
    // One confirmation at a time. The button may still look enabled when a step has just begun, so
    // the step is asked about here too and not left to the last render().
    if (confirmation_ || fixture_ || interrupts())
        return;
    // Read when the box opens; turnOff() reads the item again, as it may change while the question
    // shows.
    const bool startsAtLogin = parts_.loginItem && parts_.loginItem->enabled();
    // The window is the parent, so the box can outlive this view. The click handler has the view
    // as its context and is dropped with it.
    auto* box = new QMessageBox(QMessageBox::Warning, confirmationTitle(), confirmationTitle(), QMessageBox::NoButton,
                                window());
    box->setObjectName(u"settings.backgroundService.confirmation"_s);
    box->setInformativeText(confirmationMessage(startsAtLogin));
    makePlainText(box);
    QPushButton* turnOff = box->addButton(u"Turn Off"_s, QMessageBox::DestructiveRole);
    turnOff->setObjectName(u"settings.backgroundService.confirmTurnOff"_s);
    QPushButton* keep = box->addButton(u"Keep Running"_s, QMessageBox::AcceptRole);
    keep->setObjectName(u"settings.backgroundService.keepRunning"_s);
    QPushButton* cancel = box->addButton(u"Cancel"_s, QMessageBox::RejectRole);
    cancel->setObjectName(u"settings.backgroundService.cancelTurnOff"_s);
    // Return keeps the service running; only the explicit choice turns it off.
    box->setDefaultButton(keep);
    // Escape counts as a click on Cancel, which the handler below ignores like Keep Running.
    box->setEscapeButton(cancel);
    box->setWindowModality(Qt::WindowModal);
    // Deleting the box on close resets the guarded confirmation_, and that is what lets confirm()
    // open another one.
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The local turnOff is the button and hides the method of the same name, hence the explicit
    // this.
    connect(box, &QMessageBox::buttonClicked, this, [this, turnOff](QAbstractButton* clicked) {
        if (clicked == turnOff)
            this->turnOff();
    });
    confirmation_ = box;
    // open() returns at once, so the choice arrives through buttonClicked and not as a return
    // value.
    box->open();
}

void BackgroundServiceSettingsView::turnOff()
{
    // Checked here as well because this method is public and can be called without the
    // confirmation.
    if (fixture_ || !service_)
        return;
    // A setup step may have begun while the confirmation showed.
    if (interrupts())
        return;
    service_->unregister();
    LocalServiceNotices::shared().postTurnedOff(service_);
    // The login item is turned off only if the service now reads notRegistered; with any other
    // state it keeps its setting. The guarded pointer is tested again because the calls above may
    // have led to the service's destruction.
    if (service_ && service_->state() == State::notRegistered && parts_.loginItem && parts_.loginItem->enabled())
        parts_.loginItem->turnOff();
    // Shows the result right away instead of waiting for a change signal.
    render();
}

} // namespace pelorin
