#pragma once

#include <QString>

namespace pelorin::test {

// A computer id and a pairing code of the exact form a computer hands out.
inline const QString sampleHostId = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
inline const QString samplePairingCode = QStringLiteral("vt_pair_") + QString(43, u'A');

}  // namespace pelorin::test
