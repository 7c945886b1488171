/*
 * Keeps the runtime state as JSON at one path of an in-memory file system, so a later load sees
 * whatever that file system still holds.
 */
#pragma once

#include "base/AtomicFile.h"
#include "base/InMemoryFileSystem.h"
#include "client/store/RuntimeStore.h"

namespace pelorin::test {

// The saved runtime state as a real file, written crash-safely, on a file system that keeps only
// what was flushed when the power goes.
class FileRuntimePersistence final : public RuntimePersisting {
public:
    explicit FileRuntimePersistence(InMemoryFileSystem& fs) : fs_(fs) {}

    Expected<RuntimeSavedState, FileError> load() override
    {
        // A file that is absent loads as a default state, while text that does not decode is an
        // error, so damage is not taken for a first start.
        const auto text = fs_.contents(path);
        if (!text)
            return RuntimeSavedState{};
        auto state = decodeJson<RuntimeSavedState>(QByteArray::fromStdString(*text));
        if (!state)
            return Unexpected{FileError::refused(FileError::Code::undecodable, FileError::Action::reading, path)};
        return std::move(state).value();
    }
    std::optional<FileError> save(const RuntimeSavedState& state) override
    {
        auto folder = AtomicFile::preparePrivateFolder(fs_, "/state");
        if (!folder)
            return folder.error();
        const auto bytes = encodeJson(state);
        if (!bytes)
            return FileError::refused(FileError::Code::unencodable, FileError::Action::writing, path);
        // The folder and this name must together spell `path`, or load would read a different file
        // from the one saved.
        return AtomicFile::write(fs_, *folder, "runtime.json", bytes->toStdString(), AtomicFile::Publish::replace);
    }

    static constexpr auto path = "/state/runtime.json";

private:
    InMemoryFileSystem& fs_;
};

} // namespace pelorin::test
