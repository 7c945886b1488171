/*
 * Answers the connection pane from two sources: registration state and actions go to a
 * LocalBackgroundService, while the rest goes to the functions in Parts, with a fixed answer where
 * one is absent. The service's changed signal is passed on as this object's own. withoutAgent()
 * builds the same object over a service it owns, whose operations are constant answers.
 */
#include "desktop/connection/views/ConnectionBackgroundService.h"

#include "design/PelorinCard.h"
#include "design/PelorinText.h"

#include <QVBoxLayout>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

// Used when Parts has no makeSetupCard. It shows the title and offers none of the card actions.
class TitledSetupCard : public ConnectionLocalService::SetupCard {
public:
    explicit TitledSetupCard(QWidget* parent) : SetupCard(parent)
    {
        setObjectName(u"localSetup.placeholder"_s);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        auto* title = new PelorinText(ConnectionBackgroundService::cardTitle(), PelorinTextRole::emphasis,
                                      PelorinColorRole::textPrimary);
        title->setWrapping();
        column->addWidget(pelorinCard(title, PelorinCardLevel::surface, 16));
    }
    // The title does not depend on the facts, so a redraw of the pane leaves this card as it is.
    void setFacts(const Facts&) override {}
};

// A finished answer for connectAfterRestart(), so its callers can await a task whether or not the
// desk gave a verify step.
QCoro::Task<bool> neverConnected()
{
    co_return false;
}

} // namespace

ConnectionBackgroundService::ConnectionBackgroundService(LocalBackgroundService& service, Parts parts, QObject* parent)
    : ConnectionLocalService(parent), service_(&service), parts_(std::move(parts))
{
    connect(service_, &LocalBackgroundService::changed, this, &ConnectionLocalService::changed);
}

ConnectionBackgroundService::~ConnectionBackgroundService() = default;

std::unique_ptr<ConnectionBackgroundService> ConnectionBackgroundService::withoutAgent()
{
    LocalBackgroundService::Operations nothing{
        [] { return std::optional(LocalBackgroundService::SystemStatus::notRegistered); },
        [] { return false; },
        [] { return false; },
        [] { return false; },
        [] { return false; },
        [] { return false; },
    };
    // The new object keeps a plain pointer to this service, so ownership has to move into it as
    // well. Moving the unique_ptr leaves the service at the same address, and service_ stays
    // valid.
    auto own = std::make_unique<LocalBackgroundService>(std::move(nothing));
    auto made = std::make_unique<ConnectionBackgroundService>(*own, Parts{});
    made->own_ = std::move(own);
    return made;
}

// The two enums are matched name by name, not by a cast, so their order may differ.
ConnectionLocalService::State ConnectionBackgroundService::stateOf(LocalBackgroundService::State state)
{
    using From = LocalBackgroundService::State;
    switch (state) {
    case From::checking: return State::checking;
    case From::notRegistered: return State::notRegistered;
    case From::enabled: return State::enabled;
    case From::requiresApproval: return State::requiresApproval;
    case From::notFound: return State::notFound;
    case From::unseen: return State::unseen;
    case From::unsupportedBuild: return State::unsupportedBuild;
    case From::failed: return State::failed;
    }
    // Reached just for a value outside the enumerators; it reads as a failure. With no default in
    // the switch, a compiler can point out a newly added state.
    return State::failed;
}

ConnectionLocalService::State ConnectionBackgroundService::state() const
{
    return stateOf(service_->state());
}

void ConnectionBackgroundService::refresh()
{
    service_->refresh();
}

void ConnectionBackgroundService::registerService()
{
    service_->registerService();
}

void ConnectionBackgroundService::openSettings()
{
    service_->openSettings();
}

QPointer<LocalGatewaySetup> ConnectionBackgroundService::setup() const
{
    // An empty std::function throws when called, so each part is tested before its call.
    return parts_.setup ? parts_.setup() : nullptr;
}

bool ConnectionBackgroundService::startsAtLogin() const
{
    return parts_.startsAtLogin && parts_.startsAtLogin();
}

QCoro::Task<bool> ConnectionBackgroundService::connectAfterRestart()
{
    return parts_.connectAfterRestart ? parts_.connectAfterRestart() : neverConnected();
}

ConnectionLocalService::SetupCard* ConnectionBackgroundService::makeSetupCard(CardActions actions, QWidget* parent)
{
    if (parts_.makeSetupCard)
        return parts_.makeSetupCard(std::move(actions), parent);
    return new TitledSetupCard(parent);
}

QWidget* ConnectionBackgroundService::makeLoginServiceView(bool fixture, QWidget* parent)
{
    // Null tells the pane to place no switch.
    return parts_.makeLoginServiceView ? parts_.makeLoginServiceView(fixture, parent) : nullptr;
}

QString ConnectionBackgroundService::cardTitle()
{
    return u"This computer\u2019s background service"_s;
}

} // namespace pelorin
