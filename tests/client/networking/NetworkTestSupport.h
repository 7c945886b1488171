/*
 * Lets a test wait synchronously on a coroutine and gives GoogleTest readable text for networking
 * errors. A test passes a task to finish, which spins the event loop until the result is in and
 * then returns the value or rethrows the task's exception. The PrintTo overloads sit in pelorin
 * because GoogleTest finds them by argument-dependent lookup, and the wider error types print by
 * calling the narrower overloads.
 */
#pragma once

#include "client/networking/GatewayConnectionIssue.h"
#include "client/networking/RavlinAPIError.h"
#include "client/networking/TransportError.h"
#include "tests/client/core/async/AsyncTestSupport.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ostream>

namespace pelorin::test {

// Runs the real main loop until the task is done: these tests meet a real peer over TLS. A task
// that never ends fails the test instead of hanging the run.
template <class T>
T finish(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    const auto outcome = started(std::move(task));
    if (!spinUntil([&] { return outcome->done; }, limit)) {
        ADD_FAILURE() << "the task did not finish";
        // ADD_FAILURE only records the failure and carries on, and there is no T to return here,
        // so the whole test process ends.
        std::abort();
    }
    // Checked before the value is read, so an exception from the task surfaces in the calling
    // test.
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    return std::move(*outcome->value);
}

} // namespace pelorin::test

namespace pelorin {

// Readable failures for the error values these tests compare.
inline void PrintTo(const UrlError& error, std::ostream* out)
{
    *out << "UrlError(" << static_cast<int>(error.code) << ")";
}

inline void PrintTo(MacGatewayTransportFailure failure, std::ostream* out)
{
    // Indexed by the enumerator's number, so order and length must match the enum: 2 prints
    // "invalidated", and 4 would read past the end.
    constexpr const char* names[] = {"invalidPolicy", "invalidRequest", "invalidated", "invalidResponse"};
    *out << "MacGatewayTransportFailure::" << names[static_cast<int>(failure)];
}

inline void PrintTo(MacGatewayTransportHubFailure failure, std::ostream* out)
{
    *out << (failure == MacGatewayTransportHubFailure::localVerificationRequired ? "localVerificationRequired"
                                                                                 : "secureAddressRequired");
}

inline void PrintTo(const TransportError& error, std::ostream* out)
{
    std::visit(
        [out](const auto& value) {
            // TaskCancelled is printed here by name; the other alternatives go to their own
            // PrintTo overload, chosen at compile time.
            if constexpr (std::is_same_v<std::decay_t<decltype(value)>, TaskCancelled>)
                *out << "TaskCancelled";
            else
                PrintTo(value, out);
        },
        error);
}

inline void PrintTo(const RavlinAPIError& error, std::ostream* out)
{
    // Only the first 200 characters of the body are printed, which keeps a long response from
    // flooding the test log.
    if (const auto* http = std::get_if<RavlinAPIError::Http>(&error.reason))
        *out << "http(" << http->status << ", " << http->body.left(200).toStdString() << ")";
    else if (const auto* transport = std::get_if<RavlinAPIError::Transport>(&error.reason)) {
        *out << "transport(";
        PrintTo(transport->error, out);
        *out << ")";
    } else if (const auto* decode = std::get_if<RavlinAPIError::Decode>(&error.reason))
        *out << "decode(" << decode->error.message().toStdString() << ")";
    else if (const auto* encode = std::get_if<RavlinAPIError::Encode>(&error.reason))
        *out << "encode(" << encode->error.message().toStdString() << ")";
    else
        *out << "demoReadOnly";
}

// Absent technical details print as "-", the same as details that are literally "-".
inline void PrintTo(const GatewayConnectionIssue& issue, std::ostream* out)
{
    *out << "{" << static_cast<int>(issue.kind) << ", " << issue.title.toStdString() << ", "
         << issue.message.toStdString() << ", " << issue.technicalDetails.value_or(QStringLiteral("-")).toStdString()
         << ", " << static_cast<int>(issue.recoveryAction) << "}";
}

} // namespace pelorin
