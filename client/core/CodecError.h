#pragma once

#include <QAnyStringView>
#include <QLatin1StringView>
#include <QString>

#include <vector>

namespace pelorin {

// Why a document did not decode (or a value did not encode), and where: `path` is the key
// path from the document's root, such as `sessions[2].engine.id`; empty for the root itself.
struct CodecError {
    QString path;
    QString reason;

    QString message() const;
    bool operator==(const CodecError&) const = default;
};

using DecodeError = CodecError;
using EncodeError = CodecError;

namespace codec {

// Thrown while a value is being read or written and caught once at the top, so that the
// first failure ends the whole document. Each level that unwinds adds its own key.
class Failure {
public:
    explicit Failure(QString reason) : reason_(std::move(reason)) {}

    Failure& underKey(QAnyStringView key);
    Failure& atIndex(qsizetype index);
    CodecError error() const;

private:
    QString reason_;
    std::vector<QString> reversedPath_;
};

[[noreturn]] void fail(QString reason);
[[noreturn]] void failUnder(QLatin1StringView key, const char* reason);

} // namespace codec
} // namespace pelorin
