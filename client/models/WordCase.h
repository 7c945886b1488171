#pragma once

#include <QString>
#include <QStringView>

namespace pelorin {

// Each word (a run between white space) with its first letter in upper case and the rest in lower
// case, the white space kept as it is. The same in every locale: "ZAI" gives "Zai" everywhere.
QString capitalisedWords(QStringView text);

} // namespace pelorin
