#include "client/models/NaturalOrder.h"

namespace pelorin {

namespace {

// Qt's collator for the C locale compares code units and has no numeric mode; English collates
// by the root rules, which every locale starts from.
QLocale collationLocale(const QLocale& locale)
{
    return locale.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : locale;
}

} // namespace

NaturalOrder::NaturalOrder(const QLocale& locale) : collator_(collationLocale(locale))
{
    collator_.setNumericMode(true);
    collator_.setCaseSensitivity(Qt::CaseInsensitive);
}

int NaturalOrder::compare(QStringView a, QStringView b) const
{
    return collator_.compare(a, b);
}

} // namespace pelorin
