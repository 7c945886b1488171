#pragma once

#include "base/FileError.h"
#include "client/core/CodecError.h"
#include "client/models/RuntimeClientError.h"
#include "client/networking/RavlinAPIError.h"

#include <QString>

#include <variant>

namespace pelorin {

// Why an owner operation was refused or did not finish. Every case means nothing was sent by the
// call that returned it; an outcome that is only unknown is not an error but an operation without
// a receipt.
struct RuntimeOperationError {
    // The store went away (or the process stopped) while the call waited; what was recorded stays
    // recorded and is read back by its id later.
    struct Interrupted {
        bool operator==(const Interrupted&) const = default;
    };

    std::variant<RuntimeClientError, RavlinAPIError, FileError, EncodeError, Interrupted> reason;

    RuntimeOperationError(RuntimeClientError error) : reason(std::move(error)) {}
    RuntimeOperationError(RavlinAPIError error) : reason(std::move(error)) {}
    RuntimeOperationError(FileError error) : reason(std::move(error)) {}
    RuntimeOperationError(Interrupted interrupted) : reason(interrupted) {}
    static RuntimeOperationError encoding(EncodeError error)
    {
        RuntimeOperationError e{Interrupted{}};
        e.reason = std::move(error);
        return e;
    }

    const RuntimeClientError* clientError() const { return std::get_if<RuntimeClientError>(&reason); }
    const RavlinAPIError* gatewayError() const { return std::get_if<RavlinAPIError>(&reason); }
    const FileError* fileError() const { return std::get_if<FileError>(&reason); }

    // The owner's sentence.
    QString description() const;

    bool operator==(const RuntimeOperationError&) const = default;
};

} // namespace pelorin
