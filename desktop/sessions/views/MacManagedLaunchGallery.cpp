/*
 * Builds pictures of the launch view from made-up facts, without a sheet, a store or a computer.
 * Each state starts from galleryFacts(), a studio ready to start, and changes only what sets it
 * apart; launchState() wraps that change in a builder that passes the facts through LS::make(), as
 * the binder does, and lays the form out at full height. Facts that a store would derive from one
 * another are set by hand here, so a change to one often needs its companions changed too.
 */
#include "desktop/sessions/views/MacManagedLaunchGallery.h"

#include "desktop/sessions/ManagedLaunchWording.h"
#include "desktop/sessions/views/MacManagedLaunchView.h"

#include <QDateTime>
#include <QLayout>
#include <QScrollArea>

#include <functional>

namespace pelorin::gallery {
namespace {

using namespace Qt::StringLiterals;
namespace LS = MacManagedLaunchViewState;

constexpr int launchGalleryWidth = 520;

const Host galleryStudio{QUuid::fromString(u"3b5a7c9e-0000-4000-8000-0000000000c1"_s), u"Studio (Pelorin Desk)"_s,
                         u"https://studio.example:8443"_s};
const Host galleryLaptop{QUuid::fromString(u"3b5a7c9e-0000-4000-8000-0000000000c2"_s), u"travel-laptop"_s,
                         u"https://laptop.example"_s};

ManagedLaunchOptions galleryOptions()
{
    ManagedLaunchOptions options;
    // The default account has no model list of its own and galleryFacts() gives it both models;
    // the team account lists one, which the unavailable state offers alone.
    options.accounts = {{u"default"_s, std::nullopt}, {u"team"_s, std::vector<QString>{u"zorevu-swift"_s}}};
    options.projects = {{u"pelorin-desk"_s, u"Pelorin Desk"_s}, {u"site"_s, u"Web site"_s}};
    options.models = {u"zorevu-large"_s, u"zorevu-swift"_s};
    options.modelSelection = u"account"_s;
    return options;
}

// The studio chosen, its options loaded, its one launcher offering a start.
LS::Facts galleryFacts()
{
    LS::Facts facts;
    facts.pairedHosts = {galleryStudio, galleryLaptop};
    facts.hostID = galleryStudio.id;
    // Another computer: the project-folder control appears only when it lists no project.
    facts.localHostID = galleryLaptop.id;
    facts.hasHost = true;
    facts.hasLauncher = true;
    facts.options = galleryOptions();
    facts.account = u"default"_s;
    facts.project = u"pelorin-desk"_s;
    facts.availableModels = galleryOptions().models;
    facts.model = u"zorevu-large"_s;
    facts.prompt = u"Fix the failing sidebar tests and explain what broke."_s;
    return facts;
}

GalleryState launchState(const QString& name, const std::function<void(LS::Facts&)>& change)
{
    return {name,
            [change] {
                // The facts are made inside the builder, so each call starts afresh, and change is
                // captured by copy because the builder runs after launchState() has returned.
                LS::Facts facts = galleryFacts();
                change(facts);
                auto* view = new MacManagedLaunchView;
                view->setState(LS::make(facts));
                view->setPrompt(facts.prompt);
                // The picture shows the whole form, not the part a scroll area would show; the empty
                // area stays, hidden, since the view keeps it.
                auto* area = view->findChild<QScrollArea*>();
                // takeWidget() hands the form over, so the scroll area no longer owns it.
                // replaceWidget() gives back the area's old layout item, which the caller must
                // delete; that frees the item and not the area.
                QWidget* form = area->takeWidget();
                delete view->layout()->replaceWidget(area, form);
                area->hide();
                // Lifts the view's own floor of 440, so a state with few sections is pictured at
                // the height of its sections and footer and isn't padded.
                view->setMinimumHeight(0);
                return static_cast<QWidget*>(view);
            },
            launchGalleryWidth};
}

} // namespace

std::vector<GalleryEntry> managedLaunchGallery()
{
    // A fixed moment, so the accounts notice doesn't change with the day the gallery runs.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1781000000000, QTimeZone::utc());
    std::vector<GalleryState> states{
        launchState(u"contacting"_s,
                    [](LS::Facts& f) {
                        // Nothing has been read yet, so the options go together with the account
                        // and project chosen from them.
                        f.loading = true;
                        f.options.reset();
                        f.account.reset();
                        f.project.reset();
                        f.hasLauncher = false;
                        f.prompt.clear();
                    }),
        launchState(u"loaded"_s, [](LS::Facts&) {}),
        launchState(u"refused"_s,
                    [](LS::Facts& f) {
                        f.pending = true;
                        f.refusal = QString(ManagedLaunchWording::verifyFirst);
                        f.hasDriver = true;
                        f.refusedLoginRefreshable = true;
                        f.canRefreshAccount = true;
                    }),
        launchState(u"stillConfirming"_s,
                    [](LS::Facts& f) {
                        f.blocking = true;
                        f.pending = true;
                        f.launcherUnresolved = true;
                    }),
        launchState(u"created"_s,
                    [](LS::Facts& f) {
                        f.created = true;
                        f.requestedModel = u"zorevu-large"_s;
                        f.prompt.clear();
                    }),
        launchState(u"noUsableAccount"_s,
                    [now](LS::Facts& f) {
                        // The options are changed before text() words the notice from them. The
                        // account and the models go too, since a choice from an empty list can't
                        // stand.
                        f.options->accounts.clear();
                        f.options->zorevuSetup = u"verification_required"_s;
                        f.accountsNotice = ManagedLaunchAccountsNotice::text(*f.options, now);
                        f.account.reset();
                        f.model.reset();
                        f.availableModels.clear();
                        f.prompt.clear();
                        f.hasDriver = true;
                        f.defaultLoginRefreshable = true;
                        f.canRefreshAccount = true;
                    }),
        launchState(u"loginChecked"_s,
                    [](LS::Facts& f) {
                        f.pending = true;
                        f.refusal = QString(ManagedLaunchWording::verifyFirst);
                        f.hasDriver = true;
                        f.refusedLoginRefreshable = true;
                        f.verifying = true;
                        // result() can give no text, and the fallback then keeps the state from
                        // being pictured without a result.
                        f.verification = ManagedLaunchVerification::result(std::nullopt, f.options)
                                             .value_or(u"Desk couldn't send the login check just now."_s);
                    }),
        launchState(u"unavailable"_s,
                    [](LS::Facts& f) {
                        f.hasLauncher = false;
                        // The laptop is also localHostID, so in this state alone the chosen
                        // computer is this one.
                        f.hostID = galleryLaptop.id;
                        f.account = u"team"_s;
                        f.availableModels = {u"zorevu-swift"_s};
                        f.model.reset();
                    }),
        launchState(u"noComputer"_s,
                    [](LS::Facts& f) {
                        f.pairedHosts.clear();
                        f.hostID.reset();
                        f.hasHost = false;
                    }),
    };
    return {{u"managedLaunch"_s, std::move(states)}};
}

} // namespace pelorin::gallery
