/*
 * Gives each suite a name with a fresh random UUID when it is constructed.
 */
#include "desktop/coordinator/FixturePreferencesSuite.h"

#include "client/models/UuidText.h"

#include <QUuid>

namespace pelorin {

FixturePreferencesSuite::FixturePreferencesSuite()
    : name_(QStringLiteral("desktop-fixture-") + upperUuidText(QUuid::createUuid()))
{
}

} // namespace pelorin
