#pragma once

#include "client/core/Codec.h"
#include "desktop/persistence/DesktopDocument.h"

#include <QFile>

namespace pelorin {

// One JSON document of the state folder, read and written whole as a `Value` through the record
// codec (compact JSON, the value's own field table). The file rules are DesktopDocument's.
//
// A value type: it holds the path and nothing else, so copies are interchangeable, and it takes
// no lock; whoever writes a document makes sure there is one writer at a time.
template <class Value, class C = codec::Coder<Value>>
class DesktopFile {
public:
    explicit DesktopFile(QString path, FileSystem* fs = nullptr) : document_(std::move(path), fs) {}

    const QString& path() const { return document_.path(); }
    const DesktopDocument& document() const { return document_; }

    // The stored value, or `defaultValue` when no document exists. A document that does not
    // decode (an empty file included) is an error, never the default.
    Expected<Value, FileError> load(Value defaultValue) const
    {
        auto bytes = document_.read();
        if (!bytes)
            return Unexpected{bytes.error()};
        if (!*bytes)
            return defaultValue;
        auto decoded = decodeJson<Value>(**bytes, coder_);
        if (!decoded)
            return Unexpected{refusal(FileError::Code::undecodable, FileError::Action::reading, decoded.error())};
        return std::move(decoded).value();
    }

    [[nodiscard]] std::optional<FileError> save(const Value& value) const
    {
        const auto encoded = encodeJson(value, coder_);
        if (!encoded)
            return refusal(FileError::Code::unencodable, FileError::Action::writing, encoded.error());
        return document_.write(*encoded);
    }

private:
    FileError refusal(FileError::Code code, FileError::Action action, const CodecError& error) const
    {
        return FileError::refused(code, action, QFile::encodeName(path()).toStdString(), error.message().toStdString());
    }

    DesktopDocument document_;
    [[no_unique_address]] C coder_{};
};

} // namespace pelorin
