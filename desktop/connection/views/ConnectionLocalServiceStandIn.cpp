/*
 * Gives the connection pane fixed answers in place of a background service: a restart that never
 * connects, a card with a title alone and no login switch. Nothing here emits changed(), so the
 * pane is not redrawn on its account.
 */
#include "desktop/connection/views/ConnectionLocalServiceStandIn.h"

#include "design/PelorinCard.h"
#include "design/PelorinText.h"

#include <QVBoxLayout>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

class StandInSetupCard : public ConnectionLocalService::SetupCard {
public:
    explicit StandInSetupCard(QWidget* parent) : SetupCard(parent)
    {
        setObjectName(u"localSetup.placeholder"_s);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        auto* title = new PelorinText(ConnectionLocalServiceStandIn::cardTitle(), PelorinTextRole::emphasis,
                                      PelorinColorRole::textPrimary);
        title->setWrapping();
        column->addWidget(pelorinCard(title, PelorinCardLevel::surface, 16));
    }
    // The card reads the same in every state, so the facts are dropped.
    void setFacts(const Facts&) override {}
};

} // namespace

// Still a coroutine, so a caller awaits it like a real verify step and gets false.
QCoro::Task<bool> ConnectionLocalServiceStandIn::connectAfterRestart()
{
    co_return false;
}

ConnectionLocalService::SetupCard* ConnectionLocalServiceStandIn::makeSetupCard(CardActions, QWidget* parent)
{
    return new StandInSetupCard(parent);
}

QWidget* ConnectionLocalServiceStandIn::makeLoginServiceView(bool, QWidget*)
{
    // The pane tests for null and leaves the switch out of its layout.
    return nullptr;
}

QString ConnectionLocalServiceStandIn::cardTitle()
{
    return u"This computer\u2019s background service"_s;
}

} // namespace pelorin
