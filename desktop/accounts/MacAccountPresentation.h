#pragma once

#include "client/models/ProviderCatalog.h"

#include <QDateTime>
#include <QString>

namespace pelorin {

// The status lines of one provider account of a computer's catalogue. They never claim more than
// the computer reported within the last five minutes; every doubt reads "Not verified".
namespace MacAccountPresentation {

QString login(const ProviderAccount& account, const QDateTime& now, bool connectionStale);
QString session(const ProviderAccount& account, const QDateTime& now, bool connectionStale);
// How a provider's accounts are set up; matched exactly, any other id gets the general text.
QString setup(const QString& provider);

} // namespace MacAccountPresentation
} // namespace pelorin
