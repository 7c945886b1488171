#pragma once

#include <QString>

namespace pelorin {

// The owner's sentences for connecting this computer's own service and rotating its owner key,
// in one place.
namespace LocalOwnerMessages {

QString connected();
QString keyReplaced();
QString interrupted();
QString serviceUnavailable();
QString serviceUnverified();
QString setupMissing();
QString setupUnverified();
QString notConfirmed();
QString savedKeyDiffers();
QString savedSetupUnreadable();

QString rotationUnsaved();
QString rotationNeedsConnection();
QString rotationLimit();
QString rotationUnsupported();
QString rotationNotStarted();
QString rotationNotUpdated();
QString rotationNotConfirmed();
QString rotationKeyNotSaved();

} // namespace LocalOwnerMessages

} // namespace pelorin
