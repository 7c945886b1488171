#pragma once

// Readable failure messages for the Qt values the tests compare.

#include <QString>
#include <QUuid>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QUuid& uuid, std::ostream* out)
{
    *out << uuid.toString(QUuid::WithoutBraces).toStdString();
}
