/*
 * Turns typed catalogue calls into gateway requests, with the caller's template argument choosing
 * what the reply is read as. Where a method refuses the sample computer, it does so first; then it
 * settles the path and query, and only then calls get, getWrapped, post or request. An endpoint
 * that comes back empty ends in one shared transport error instead of a request.
 * submitOwnerRequest is itself a coroutine, because it must inspect the receipt after the reply;
 * the other methods do their checks as plain functions and return a task.
 */
#pragma once

// The generic members of RavlinAPI's endpoint catalogue. RavlinAPI.h includes this at its end, so
// including either header gives the whole client.
#include "client/networking/RavlinAPI.h"
#include "client/networking/RavlinEndpoints.h"

#include <map>
#include <type_traits>
#include <utility>

namespace pelorin::endpoint_detail {

// Nothing is awaited here and QCoro tasks start eagerly, so the returned task is already finished
// and holds the given value or error.
template <class T, class E>
QCoro::Task<Expected<T, E>> settled(Expected<T, E> outcome)
{
    co_return outcome;
}

// The reply's part that the caller wants. `pick` is a plain function, copied into the frame.
template <class A, class F>
auto picked(QCoro::Task<Expected<A, RavlinAPIError>> reply, F pick)
    -> QCoro::Task<Expected<std::decay_t<std::invoke_result_t<F, A&&>>, RavlinAPIError>>
{
    // The inner task is a by-value parameter, so it lives in this frame for the whole wait.
    auto answer = co_await std::move(reply);
    // An error passes through unchanged and pick is not called, so pick may rely on having a
    // value.
    if (!answer)
        co_return Unexpected{answer.error()};
    co_return pick(std::move(answer).value());
}

// Each refused identifier gives this same error, so a caller cannot tell from it which of several
// arguments was at fault.
inline RavlinAPIError unusableIdentifier()
{
    return RavlinAPIError::transport(UnusableIdentifier{});
}

} // namespace pelorin::endpoint_detail

namespace pelorin {

template <class Runs>
QCoro::Task<Expected<Runs, RavlinAPIError>> RavlinAPI::driverRuntimeRuns(CancellationToken cancel) const
{
    const RavlinEndpoint e = RavlinEndpoints::driverRuntimeRuns();
    return request<Runs>(e.path, "GET", e.query, std::nullopt, true, "application/json", true, std::move(cancel));
}

template <class Output>
QCoro::Task<Expected<Output, RavlinAPIError>> RavlinAPI::driverRuntimeOutput(QString id, CancellationToken cancel) const
{
    // An id such as "a/b" becomes the single segment a%2Fb, while "", "." and ".." give no
    // endpoint and end in the refusal below.
    const auto e = RavlinEndpoints::driverRuntimeOutput(id);
    if (!e)
        return refused<Output>(endpoint_detail::unusableIdentifier());
    return get<Output>(e->path, e->query, true, std::move(cancel));
}

template <class Receipt>
QCoro::Task<Expected<Receipt, RavlinAPIError>> RavlinAPI::decisionAdvice(QString itemID, QString requestID,
                                                                         CancellationToken cancel) const
{
    // Tested before the identifier, so the sample computer answers demoReadOnly even for an itemID
    // that could not form a path.
    if (isSampleComputer())
        return refused<Receipt>(RavlinAPIError::demoReadOnly());
    // Only itemID can be refused, because it becomes part of the path; requestID is a query value
    // and is passed on even when empty.
    const auto e = RavlinEndpoints::decisionAdvice(itemID, requestID);
    if (!e)
        return refused<Receipt>(endpoint_detail::unusableIdentifier());
    return get<Receipt>(e->path, e->query, true, std::move(cancel));
}

template <class Options>
QCoro::Task<Expected<Options, RavlinAPIError>> RavlinAPI::managedOptions(CancellationToken cancel) const
{
    if (isSampleComputer())
        return refused<Options>(RavlinAPIError::demoReadOnly());
    // The path is fixed and takes no identifier, so there is no endpoint to check.
    return get<Options>(QStringLiteral("runtime/managed/options"), {}, true, std::move(cancel));
}

template <class Page>
QCoro::Task<Expected<Page, RavlinAPIError>> RavlinAPI::managedHistory(RuntimeIdentity target,
                                                                      std::optional<qint64> before,
                                                                      CancellationToken cancel) const
{
    if (isSampleComputer())
        return refused<Page>(RavlinAPIError::demoReadOnly());
    // The identity goes into the query, so this endpoint cannot fail. Without a value in before,
    // the before_seq item is left out.
    const RavlinEndpoint e = RavlinEndpoints::managedHistory(target, before);
    return get<Page>(e.path, e.query, true, std::move(cancel));
}

template <class Details>
QCoro::Task<Expected<Details, RavlinAPIError>> RavlinAPI::managedApproval(RuntimeIdentity target, QString id,
                                                                          CancellationToken cancel) const
{
    if (isSampleComputer())
        return refused<Details>(RavlinAPIError::demoReadOnly());
    // An empty nativeId or generation is not refused here, unlike in approvalInput; only id
    // decides whether there is an endpoint.
    const auto e = RavlinEndpoints::managedApproval(target, id);
    if (!e)
        return refused<Details>(endpoint_detail::unusableIdentifier());
    return get<Details>(e->path, e->query, true, std::move(cancel));
}

template <class Receipt>
QCoro::Task<Expected<Receipt, RavlinAPIError>> RavlinAPI::ownerRequestReceipt(QString id,
                                                                              CancellationToken cancel) const
{
    if (isSampleComputer())
        return refused<Receipt>(RavlinAPIError::demoReadOnly());
    const auto e = RavlinEndpoints::ownerRequestReceipt(id);
    if (!e)
        return refused<Receipt>(endpoint_detail::unusableIdentifier());
    // The receipt is not the whole answer but the "request" member of an envelope, hence
    // getWrapped instead of get.
    return getWrapped<Receipt>(e->path, e->query, QStringLiteral("request"), std::move(cancel));
}

template <class Page>
QCoro::Task<Expected<Page, RavlinAPIError>> RavlinAPI::ownerRequestPage(qint64 afterSeq, qint64 limit,
                                                                        CancellationToken cancel) const
{
    if (isSampleComputer())
        return refused<Page>(RavlinAPIError::demoReadOnly());
    // Both numbers are sent as given; the 1 to 100 clamp of the history reads does not apply here.
    const RavlinEndpoint e = RavlinEndpoints::ownerRequestPage(afterSeq, limit);
    return request<Page>(e.path, "GET", e.query, std::nullopt, true, "application/json", true, std::move(cancel));
}

template <class History>
QCoro::Task<Expected<History, RavlinAPIError>> RavlinAPI::leadHistory(qint64 limit, std::optional<QString> before,
                                                                      CancellationToken cancel) const
{
    // The endpoint clamps the limit, so a caller asking for 500 sends 100 and one asking for 0
    // sends 1.
    const RavlinEndpoint e = RavlinEndpoints::leadHistory(limit, before);
    return get<History>(e.path, e.query, true, std::move(cancel));
}

template <class History>
QCoro::Task<Expected<History, RavlinAPIError>> RavlinAPI::providerHistory(QString provider, QString account,
                                                                          QString conversation, qint64 limit,
                                                                          std::optional<QString> before,
                                                                          CancellationToken cancel) const
{
    // Besides an unusable provider name, an empty account or conversation also ends in the refusal
    // below.
    const auto e = RavlinEndpoints::providerHistory(provider, account, conversation, limit, before);
    if (!e)
        return refused<History>(endpoint_detail::unusableIdentifier());
    return get<History>(e->path, e->query, true, std::move(cancel));
}

template <class Input>
QCoro::Task<Expected<Input, RavlinAPIError>> RavlinAPI::approvalInput(RuntimeIdentity target, QString turnID,
                                                                      QString approvalID,
                                                                      std::optional<QString> agentID,
                                                                      CancellationToken cancel) const
{
    // An absent agentID is fine and is left out of the query; one that is present but empty
    // refuses the whole call.
    const auto e = RavlinEndpoints::approvalInput(target, turnID, approvalID, agentID);
    if (!e)
        return refused<Input>(endpoint_detail::unusableIdentifier());
    // The flag before the token is false here, while driverRuntimeRuns and ownerRequestPage pass
    // true.
    return request<Input>(e->path, "GET", e->query, std::nullopt, true, "application/json", false, std::move(cancel));
}

template <class Answer>
QCoro::Task<Expected<RuntimeReceipt, RavlinAPIError>> RavlinAPI::answerAttention(QString id, Answer answer,
                                                                                 CancellationToken cancel) const
{
    if (isSampleComputer())
        return refused<RuntimeReceipt>(RavlinAPIError::demoReadOnly());
    const auto e = RavlinEndpoints::attentionAnswer(id);
    if (!e)
        return refused<RuntimeReceipt>(endpoint_detail::unusableIdentifier());
    // The reply is a wrapper around the receipt. picked moves the receipt out once the post
    // succeeds and hands on a failed post's error as it is.
    return endpoint_detail::picked(post<RuntimeReceiptResponse>(e->path, answer, std::move(cancel)),
                                   [](RuntimeReceiptResponse r) { return std::move(r.receipt); });
}

template <class Receipt, class Request>
QCoro::Task<Expected<Receipt, RavlinAPIError>> RavlinAPI::requestDecisionAdvice(QString itemID, Request request,
                                                                                CancellationToken cancel) const
{
    if (isSampleComputer())
        return refused<Receipt>(RavlinAPIError::demoReadOnly());
    // This is the path that decisionAdvice reads, but without the requestId query item; the
    // request is posted as the body instead.
    const auto e = RavlinEndpoints::decisionAdviceRequest(itemID);
    if (!e)
        return refused<Receipt>(endpoint_detail::unusableIdentifier());
    return post<Receipt>(e->path, request, std::move(cancel));
}

// The receipt type is read off Response's request member, and the failure type off what
// request.validate() holds. The flag in the failure is true only when a reply arrived and its
// receipt did not fit the request. It is false for a refusal before sending and also for a failed
// post, so false alone does not prove that nothing was sent.
template <class Response, class Request>
auto RavlinAPI::submitOwnerRequest(Request request, CancellationToken cancel) const
    -> QCoro::Task<Expected<std::decay_t<decltype(std::declval<Response>().request)>,
                            OwnerSubmitFailure<typename decltype(request.validate())::value_type>>>
{
    using Receipt = std::decay_t<decltype(std::declval<Response>().request)>;
    using Failure = OwnerSubmitFailure<typename decltype(request.validate())::value_type>;
    // This still reads the caller's object, which works because the task runs inside the call up
    // to its first suspension.
    if (isSampleComputer())
        co_return Unexpected{Failure{RavlinAPIError::demoReadOnly(), false}};
    // A value from validate is the refusal and an empty result means the request may go out.
    if (auto refusal = request.validate())
        co_return Unexpected{Failure{std::move(*refusal), false}};
    // The request goes by value into this frame; the client is copied for the same reason.
    const RavlinAPI self = *this;
    const QString path = QStringLiteral("chat/requests");
    // The request is not moved, because the receipt is compared with it after the reply.
    auto reply = co_await self.post<Response>(path, request, std::move(cancel));
    if (!reply)
        co_return Unexpected{Failure{reply.error(), false}};
    Receipt receipt = std::move(reply->request);
    // A receipt that decoded well can still be refused here, when it does not match the request
    // that was sent.
    if (auto refusal = receipt.validate(request))
        co_return Unexpected{Failure{std::move(*refusal), true}};
    co_return receipt;
}

template <class Response>
auto RavlinAPI::reconcileOwnerDecision(QString id, CancellationToken cancel) const
    -> QCoro::Task<Expected<std::decay_t<decltype(std::declval<Response>().request)>, RavlinAPIError>>
{
    using Receipt = std::decay_t<decltype(std::declval<Response>().request)>;
    if (isSampleComputer())
        return refused<Receipt>(RavlinAPIError::demoReadOnly());
    const auto e = RavlinEndpoints::ownerRequestDecision(id);
    if (!e)
        return refused<Receipt>(endpoint_detail::unusableIdentifier());
    // The body is an empty map, since the id in the path says everything. The receipt is returned
    // without the validate step that submitOwnerRequest applies.
    return endpoint_detail::picked(post<Response>(e->path, std::map<QString, QString>{}, std::move(cancel)),
                                   [](Response r) { return std::move(r.request); });
}

} // namespace pelorin
