/*
 * Turns a failure raised deep inside a document into one line of text saying where it happened and
 * why.
 */
#include "client/core/CodecError.h"

namespace pelorin {

QString CodecError::message() const
{
    return path.isEmpty() ? reason : path + QStringLiteral(": ") + reason;
}

namespace codec {

Failure& Failure::underKey(QAnyStringView key)
{
    reversedPath_.push_back(key.toString());
    return *this;
}

Failure& Failure::atIndex(qsizetype index)
{
    reversedPath_.push_back(QLatin1Char('[') + QString::number(index) + QLatin1Char(']'));
    return *this;
}

CodecError Failure::error() const
{
    QString path;
    // Keys were added innermost first, so they are joined backwards: id, engine, [2], sessions
    // becomes sessions[2].engine.id. Neither the first part nor an index gets a dot before it.
    for (auto it = reversedPath_.rbegin(); it != reversedPath_.rend(); ++it) {
        if (!path.isEmpty() && !it->startsWith(QLatin1Char('[')))
            path += QLatin1Char('.');
        path += *it;
    }
    return {path, reason_};
}

void fail(QString reason)
{
    throw Failure(std::move(reason));
}

void failUnder(QLatin1StringView key, const char* reason)
{
    throw Failure(QString::fromLatin1(reason)).underKey(key);
}

} // namespace codec
} // namespace pelorin
