#include "client/networking/RoutingAPI.h"

#include "GatewayDoubleFixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

namespace pelorin {

inline void PrintTo(const RoutingAPIError& error, std::ostream* out)
{
    *out << "RoutingAPIError(" << error.reason.index();
    if (const auto* conflict = error.as<RoutingAPIError::Conflict>())
        *out << ", revision " << (conflict->revision ? QString::number(*conflict->revision).toStdString() : "none");
    if (const auto* field = error.as<RoutingAPIError::InvalidField>())
        *out << ", " << field->field.toStdString() << ": " << field->message.toStdString();
    if (const auto* refused = error.as<RoutingAPIError::Refused>())
        *out << ", " << refused->status << " " << refused->code.value_or("-").toStdString() << " "
             << refused->message.value_or("-").toStdString();
    *out << ")";
}

namespace {

using test::GatewayDouble;
using Error = RoutingAPIError;

constexpr int cap = 1024 * 1024;

// The client's own error of a failed call; a transport error or a success fails the test.
template <class T>
Error routingErrorOf(RoutingResult<T> call)
{
    const auto result = test::finish(std::move(call));
    EXPECT_FALSE(result);
    if (result)
        return Error::unavailable();
    const auto* error = std::get_if<RoutingAPIError>(&result.error());
    EXPECT_NE(error, nullptr) << "a transport error";
    return error ? *error : Error::unavailable();
}

QJsonObject parsedObject(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

class RoutingAPITest : public test::LocalGatewayTest {
protected:
    RoutingAPI client(const Host& host, const QString& token)
    {
        return RoutingAPI(RavlinAPI(host, secrets, hub.dataTransport(host)), token);
    }
    RoutingAPI client() { return client(local, gateway->token()); }

    static QJsonArray routingLog() { return gateway->routingRequests(); }

    enum class Call { overview, save, reset, preview, decisions };
    static constexpr const char* routeOf[] = {"overview", "save", "reset", "preview", "decisions"};

    // The client's error for one call, or none when it succeeded.
    std::optional<Error> outcomeOf(Call call)
    {
        RoutingAPI api = client();
        const auto keep = [](const auto& result) -> std::optional<Error> {
            if (result)
                return std::nullopt;
            const auto* error = std::get_if<RoutingAPIError>(&result.error());
            EXPECT_NE(error, nullptr) << "a transport error";
            return error ? *error : Error::unavailable();
        };
        switch (call) {
        case Call::overview: return keep(test::finish(api.overview()));
        case Call::save: return keep(test::finish(api.save(currentSave())));
        case Call::reset: return keep(test::finish(api.reset()));
        case Call::preview:
            return keep(test::finish(api.preview(RoutingPreviewRequest{JobClass::implementation, Risk::medium, false})));
        case Call::decisions: return keep(test::finish(api.decisions(50)));
        }
        return std::nullopt;
    }

    // A save of one threshold against the default overview.
    RoutingSaveRequest currentSave()
    {
        RoutingSaveRequest request;
        request.etag = currentEtag;
        request.revision = currentRevision;
        request.patch = QJsonObject{{"thresholds", QJsonObject{{"maxPerSeat", 4}}}};
        return request;
    }

    QString currentEtag = QStringLiteral("\"routing-12\"");
    double currentRevision = 12;
};

TEST_F(RoutingAPITest, ReadsSavesResetsPreviewsAndListsDecisions)
{
    RoutingAPI api = client();
    const auto read = test::finish(api.overview());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->source, RoutingSource::ravlinFuel);
    EXPECT_EQ(read->revision, 12);
    EXPECT_EQ(read->etag, "\"routing-12\"");
    EXPECT_EQ(read->effective.effort.implementation.high, EffortCell::xhigh);
    EXPECT_EQ(read->effective.thresholds.maxPerSeat, 3);
    ASSERT_EQ(read->lanes.size(), 4u);
    EXPECT_EQ(read->lanes[0].ratings.longContext, 3);
    EXPECT_FALSE(read->lanes[3].enabled);
    EXPECT_EQ(read->steps.size(), 5u);

    RoutingSaveRequest change;
    change.etag = read->etag;
    change.revision = read->revision;
    change.patch = QJsonObject{{"effort", QJsonObject{{"long-context", QJsonObject{{"low", "high"}}}}},
                               {"thresholds", QJsonObject{{"maxPerSeat", 4}}}};
    change.laneEnabled = std::map<QString, bool>{{QStringLiteral("haiku"), true}};
    const auto saved = test::finish(api.save(change));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->revision, 13);
    EXPECT_NE(saved->etag, read->etag);
    EXPECT_EQ(saved->effective.effort.longContext.low, EffortCell::high);
    EXPECT_EQ(saved->effective.thresholds.maxPerSeat, 4);
    EXPECT_TRUE(saved->lanes[3].enabled);
    EXPECT_EQ(test::finish(api.overview()).value(), *saved);

    // The same save again holds a revision the computer no longer has.
    EXPECT_EQ(routingErrorOf(api.save(change)), Error::conflict(13));

    const auto reset = test::finish(api.reset());
    ASSERT_TRUE(reset);
    EXPECT_EQ(reset->revision, 14);
    EXPECT_EQ(reset->effective.effort, reset->defaults.effort);
    EXPECT_EQ(reset->effective.thresholds, reset->defaults.thresholds);

    const auto preview = test::finish(api.preview(RoutingPreviewRequest{JobClass::longContext, Risk::high, true}));
    ASSERT_TRUE(preview);
    ASSERT_EQ(preview->picks.size(), 1u);
    EXPECT_EQ(preview->picks[0].lane, "zorevu-opus");
    EXPECT_EQ(preview->candidates.size(), 4u);

    const auto decisions = test::finish(api.decisions(2));
    ASSERT_TRUE(decisions);
    ASSERT_EQ(decisions->size(), 2u);
    EXPECT_EQ((*decisions)[0].klass, JobClass::longContext);
    EXPECT_TRUE((*decisions)[0].urgent);

    const QJsonArray log = routingLog();
    ASSERT_EQ(log.size(), 7);
    const QString methods[] = {"GET", "PUT", "GET", "PUT", "POST", "POST", "GET"};
    const QString paths[] = {"/v1/routing", "/v1/routing", "/v1/routing", "/v1/routing", "/v1/routing/reset",
                             "/v1/routing/preview", "/v1/routing/decisions?limit=2"};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(log[i].toObject().value("method").toString(), methods[i]) << i;
        EXPECT_EQ(log[i].toObject().value("path").toString(), paths[i]) << i;
    }
}

TEST_F(RoutingAPITest, RequestsCarryTheTokenAndOnlyTheirHeaders)
{
    RoutingAPI api = client();
    ASSERT_TRUE(test::finish(api.overview()));
    ASSERT_TRUE(test::finish(api.save(currentSave())));
    ASSERT_TRUE(test::finish(api.reset()));
    const QJsonArray requests = gateway->requests();
    ASSERT_EQ(requests.size(), 3);
    for (const QJsonValue& logged : requests) {
        const QJsonObject request = logged.toObject();
        EXPECT_EQ(test::loggedHeader(request, "Authorization"), "Bearer " + gateway->token());
        EXPECT_EQ(test::loggedHeader(request, "Accept"), "application/json");
        // The entity tag travels in the body alone.
        EXPECT_EQ(test::loggedHeader(request, "If-Match"), "");
    }
    EXPECT_EQ(test::loggedHeader(requests[0].toObject(), "Content-Type"), "");
    EXPECT_EQ(test::loggedHeader(requests[1].toObject(), "Content-Type"), "application/json");
    EXPECT_EQ(test::loggedHeader(requests[2].toObject(), "Content-Type"), "");
    EXPECT_EQ(requests[2].toObject().value("bodyBytes").toInt(), 0);

    const auto request = RoutingAPI::compose(local, gateway->token(), QStringLiteral("routing"), "GET", std::nullopt);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->timeout, std::chrono::milliseconds(60'000));
    EXPECT_EQ(request->timeLimit, std::chrono::milliseconds(60'000));
    EXPECT_EQ(request->maximumBodyBytes, cap);
}

TEST_F(RoutingAPITest, RefusalMappingTable)
{
    struct Case {
        const char* name;
        Call call;
        QJsonObject fault;
        Error expected;
    };
    const auto status = [](int code, const QJsonValue& json) {
        return QJsonObject{{"kind", "status"}, {"status", code}, {"json", json}};
    };
    const auto text = [](int code, const char* body) {
        return QJsonObject{{"kind", "status"}, {"status", code}, {"text", body}};
    };
    const Case cases[] = {
        {"409 with the revision", Call::save, {{"kind", "conflict"}}, Error::conflict(12)},
        {"409 with revision and code", Call::reset, status(409, QJsonObject{{"code", "stale"}, {"revision", 15.5}}),
         Error::conflict(15.5)},
        {"409 without revision", Call::save, status(409, QJsonObject{{"error", "revision_conflict"}}),
         Error::conflict(std::nullopt)},
        {"409 empty body", Call::save, text(409, ""), Error::conflict(std::nullopt)},
        {"409 not JSON", Call::save, text(409, "Conflict"), Error::conflict(std::nullopt)},
        {"409 revision as text", Call::save, status(409, QJsonObject{{"revision", "13"}}),
         Error::conflict(std::nullopt)},
        {"409 an array", Call::save, status(409, QJsonArray{QJsonObject{{"revision", 13}}}),
         Error::conflict(std::nullopt)},
        {"400 field and error", Call::save,
         status(400, QJsonObject{{"field", "maxPerSeat"}, {"error", "must be between 1 and 20"}}),
         Error::invalidField("maxPerSeat", "must be between 1 and 20")},
        {"400 error only", Call::save, status(400, QJsonObject{{"error", "bad patch"}}),
         Error::refused(400, std::nullopt, std::nullopt)},
        {"400 field only", Call::preview, status(400, QJsonObject{{"field", "class"}}),
         Error::refused(400, std::nullopt, std::nullopt)},
        {"400 code, error, no field", Call::save, status(400, QJsonObject{{"code", "bad_patch"}, {"error", "No."}}),
         Error::refused(400, QStringLiteral("bad_patch"), QStringLiteral("No."))},
        {"400 field of the wrong type", Call::save, status(400, QJsonObject{{"field", 3}, {"error", "bad"}}),
         Error::refused(400, std::nullopt, std::nullopt)},
        {"403 owner connection", Call::save, {{"kind", "ownerOnly"}},
         Error::refused(403, QStringLiteral("owner_connection_required"),
                        QStringLiteral("Only the owner connection can change routing."))},
        {"routing busy", Call::reset, {{"kind", "busy"}},
         Error::refused(503, QStringLiteral("routing_busy"), QStringLiteral("Another routing change is being saved."))},
        {"code without error", Call::overview, status(429, QJsonObject{{"code", "slow_down"}}),
         Error::refused(429, QStringLiteral("slow_down"), std::nullopt)},
        {"500 plain text", Call::overview, text(500, "Internal Server Error"),
         Error::refused(500, std::nullopt, std::nullopt)},
        {"500 error without code", Call::decisions, status(500, QJsonObject{{"error", "disk full"}}),
         Error::refused(500, std::nullopt, std::nullopt)},
        {"401", Call::overview, status(401, QJsonObject{{"error", "unauthorized"}}),
         Error::refused(401, std::nullopt, std::nullopt)},
        {"code of the wrong type", Call::overview, status(502, QJsonObject{{"code", 5}, {"error", "x"}}),
         Error::refused(502, std::nullopt, std::nullopt)},
        {"404 with a code", Call::preview, status(404, QJsonObject{{"code", "routing_busy"}, {"error", "x"}}),
         Error::notSupported()},
        {"404 of an older service", Call::overview, {{"kind", "older"}}, Error::notSupported()},
        {"404 older, decisions", Call::decisions, {{"kind", "older"}}, Error::notSupported()},
        {"200 not JSON", Call::overview, text(200, "<html></html>"), Error::malformed()},
        {"200 without overview", Call::save, status(200, QJsonObject{{"revision", 13}}), Error::malformed()},
        {"200 without decisions", Call::decisions, status(200, QJsonObject{{"rows", QJsonArray{}}}),
         Error::malformed()},
    };
    for (const Case& c : cases) {
        QJsonObject fault = c.fault;
        fault.insert("route", routeOf[int(c.call)]);
        gateway->addRoutingFault(fault);
        const std::optional<Error> error = outcomeOf(c.call);
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(*error, c.expected) << c.name;
    }
    // Every fault met its request.
    EXPECT_EQ(routingLog().size(), qsizetype(std::size(cases)));
}

TEST_F(RoutingAPITest, DecisionLimitIsClamped)
{
    struct Case {
        int limit;
        const char* path;
    };
    const Case cases[] = {
        {50, "/v1/routing/decisions?limit=50"}, {1, "/v1/routing/decisions?limit=1"},
        {0, "/v1/routing/decisions?limit=1"},   {-3, "/v1/routing/decisions?limit=1"},
        {500, "/v1/routing/decisions?limit=500"}, {501, "/v1/routing/decisions?limit=500"},
        {std::numeric_limits<int>::min(), "/v1/routing/decisions?limit=1"},
        {std::numeric_limits<int>::max(), "/v1/routing/decisions?limit=500"},
    };
    RoutingAPI api = client();
    for (const Case& c : cases) {
        gateway->reset();
        EXPECT_TRUE(test::finish(api.decisions(c.limit))) << c.limit;
        const QJsonArray log = routingLog();
        ASSERT_EQ(log.size(), 1) << c.limit;
        EXPECT_EQ(log[0].toObject().value("path").toString(), c.path) << c.limit;
    }
}

TEST_F(RoutingAPITest, BaseAddressIsTrimmedToOneSlashBeforeTheVersion)
{
    const QString origin = gateway->origin(GatewayDouble::Listener::gateway);
    const QString saved[] = {origin + "/ ", origin + "//", " " + origin + "/\n", origin};
    for (const QString& base : saved) {
        gateway->reset();
        const Host host{local.id, local.name, base};
        EXPECT_TRUE(test::finish(client(host, gateway->token()).overview())) << base.toStdString();
        const QJsonArray requests = gateway->requests();
        ASSERT_EQ(requests.size(), 1) << base.toStdString();
        EXPECT_EQ(requests[0].toObject().value("url").toString(), "/v1/routing") << base.toStdString();
    }
}

TEST_F(RoutingAPITest, NothingIsSentWithoutAUsableConnection)
{
    struct Case {
        const char* name;
        QString baseURL;
        QString token;
    };
    const QString origin = gateway->origin(GatewayDouble::Listener::gateway);
    const Case cases[] = {
        {"empty token", origin, QString()},
        {"token that would split its header", origin, QStringLiteral("abc\r\nX-Other: 1")},
        {"sample computer", Host::demo().baseURL, gateway->token()},
        {"plain http to another computer", QStringLiteral("http://studio.example:7443"), gateway->token()},
        {"not an address", QStringLiteral("studio"), gateway->token()},
        {"space inside the address", QStringLiteral("https://stu dio.example"), gateway->token()},
    };
    for (const Case& c : cases) {
        gateway->reset();
        RoutingAPI api = client(Host{local.id, local.name, c.baseURL}, c.token);
        EXPECT_EQ(routingErrorOf(api.overview()), Error::unavailable()) << c.name;
        EXPECT_EQ(routingErrorOf(api.save(currentSave())), Error::unavailable()) << c.name;
        EXPECT_EQ(routingErrorOf(api.reset()), Error::unavailable()) << c.name;
        EXPECT_EQ(routingErrorOf(api.preview(RoutingPreviewRequest{JobClass::ui, Risk::low, false})),
                  Error::unavailable())
            << c.name;
        EXPECT_EQ(routingErrorOf(api.decisions(50)), Error::unavailable()) << c.name;
        EXPECT_TRUE(gateway->requests().isEmpty()) << c.name;
        EXPECT_TRUE(routingLog().isEmpty()) << c.name;
    }
}

TEST_F(RoutingAPITest, ReplyCapHoldsWhateverTheStatus)
{
    struct Case {
        Call call;
        int size;
        int status;
        std::optional<Error> expected;  // none: read
    };
    const Case cases[] = {
        {Call::overview, cap, 200, std::nullopt},
        {Call::overview, cap + 1, 200, Error::malformed()},
        {Call::decisions, cap, 200, std::nullopt},
        {Call::preview, cap + 1, 200, Error::malformed()},
        {Call::save, cap, 409, Error::conflict(std::nullopt)},
        {Call::save, cap + 1, 409, Error::malformed()},
        {Call::reset, cap + 1, 500, Error::malformed()},
        {Call::overview, cap, 404, Error::notSupported()},
        {Call::overview, cap + 1, 404, Error::malformed()},
    };
    for (const Case& c : cases) {
        gateway->reset();
        gateway->addRoutingFault(
            {{"route", routeOf[int(c.call)]}, {"kind", "size"}, {"size", c.size}, {"status", c.status}});
        const std::optional<Error> error = outcomeOf(c.call);
        EXPECT_EQ(error, c.expected) << routeOf[int(c.call)] << " " << c.size << " " << c.status;
    }
}

TEST_F(RoutingAPITest, SaveAndPreviewBodies)
{
    struct Case {
        const char* name;
        std::optional<std::map<QString, bool>> laneEnabled;
        QJsonObject patch;
        QByteArray body;
    };
    const Case cases[] = {
        {"no lane map", std::nullopt, QJsonObject{{"thresholds", QJsonObject{{"maxPerSeat", 4}}}},
         R"({"etag":"\"routing-12\"","patch":{"thresholds":{"maxPerSeat":4}},"revision":12})"},
        {"empty lane map, empty patch", std::map<QString, bool>{}, QJsonObject{},
         R"({"etag":"\"routing-12\"","laneEnabled":{},"patch":{},"revision":12})"},
        {"lane switches", std::map<QString, bool>{{"codex", false}, {"haiku", true}}, QJsonObject{},
         R"({"etag":"\"routing-12\"","laneEnabled":{"codex":false,"haiku":true},"patch":{},"revision":12})"},
        {"effort row", std::nullopt,
         QJsonObject{{"effort", QJsonObject{{"long-context", QJsonObject{{"high", "max"}}}}}},
         R"({"etag":"\"routing-12\"","patch":{"effort":{"long-context":{"high":"max"}}},"revision":12})"},
    };
    for (const Case& c : cases) {
        gateway->reset();
        RoutingSaveRequest request{currentEtag, currentRevision, c.patch, c.laneEnabled};
        EXPECT_TRUE(test::finish(client().save(request))) << c.name;
        const QJsonArray log = routingLog();
        ASSERT_EQ(log.size(), 1) << c.name;
        EXPECT_EQ(log[0].toObject().value("body").toString().toUtf8(), c.body) << c.name;
        EXPECT_EQ(encodeJson(request).value(), c.body) << c.name;
    }
    // A fractional revision goes back as the number that was read.
    gateway->reset();
    EXPECT_EQ(routingErrorOf(client().save(RoutingSaveRequest{currentEtag, 12.5, {}, std::nullopt})),
              Error::conflict(12));
    EXPECT_EQ(parsedObject(routingLog()[0].toObject().value("body").toString()).value("revision").toDouble(), 12.5);

    gateway->reset();
    EXPECT_TRUE(test::finish(client().preview(RoutingPreviewRequest{JobClass::longContext, Risk::high, true})));
    EXPECT_EQ(routingLog()[0].toObject().value("body").toString(), R"({"class":"long-context","risk":"high","urgent":true})");
}

TEST_F(RoutingAPITest, BodyThatCannotBeWrittenIsNotSent)
{
    const double notFinite[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()};
    for (const double value : notFinite) {
        gateway->reset();
        EXPECT_EQ(routingErrorOf(client().save(RoutingSaveRequest{currentEtag, value, {}, std::nullopt})),
                  Error::malformed());
        const QJsonObject patch{{"thresholds", QJsonObject{{"maxPerSeat", value}}}};
        EXPECT_EQ(routingErrorOf(client().save(RoutingSaveRequest{currentEtag, currentRevision, patch, std::nullopt})),
                  Error::malformed());
        EXPECT_TRUE(gateway->requests().isEmpty());
    }
}

TEST_F(RoutingAPITest, TransportErrorsPassThroughUnchanged)
{
    // A loopback computer the hub has no verified selection for.
    const Host unverified{QUuid::createUuid(), QStringLiteral("Other"), gateway->origin(GatewayDouble::Listener::otherLeaf)};
    const auto refused = test::finish(client(unverified, gateway->token()).overview());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), RoutingFailure{TransportError{MacGatewayTransportHubFailure::localVerificationRequired}});

    // Every connection dropped after the request arrived (the network stack may try a read again).
    script("/v1/routing", {{"reset", true}}, 0);
    const auto dropped = test::finish(client().overview());
    ASSERT_FALSE(dropped);
    EXPECT_TRUE(std::holds_alternative<TransportError>(dropped.error()));
    gateway->reset();

    // A slow reply within the limit is read as any other.
    gateway->addRoutingFault({{"route", "overview"}, {"kind", "slow"}, {"delayMs", 300}});
    EXPECT_TRUE(test::finish(client().overview()));
}

TEST_F(RoutingAPITest, DoubleServesTheOverviewAndDecisionsATestSets)
{
    const auto read = test::finish(client().overview());
    ASSERT_TRUE(read);
    QJsonObject overview = QJsonDocument::fromJson(encodeJson(*read).value()).object();
    overview.insert("revision", 40);
    overview.insert("etag", "\"set\"");
    overview.insert("overridesValid", false);
    overview.insert("error", "routing.json: unexpected token");
    overview.insert("lanes", QJsonArray{overview.value("lanes").toArray().first()});
    gateway->setRoutingOverview(overview);
    gateway->setRoutingDecisions(QJsonArray{QJsonObject{{"ts", "2026-12-17T10:00:00Z"}, {"class", "ui"},
                                                        {"risk", "low"}, {"urgent", false}, {"picks", QJsonArray{}},
                                                        {"reasons", QJsonArray{"no lane"}}}});

    const auto served = test::finish(client().overview());
    ASSERT_TRUE(served);
    EXPECT_EQ(served->revision, 40);
    EXPECT_EQ(served->error, "routing.json: unexpected token");
    EXPECT_EQ(served->lanes.size(), 1u);
    const auto saved = test::finish(client().save(RoutingSaveRequest{"\"set\"", 40, {}, std::nullopt}));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->revision, 41);
    const auto decisions = test::finish(client().decisions(50));
    ASSERT_TRUE(decisions);
    ASSERT_EQ(decisions->size(), 1u);
    EXPECT_EQ((*decisions)[0].klass, JobClass::ui);

    // The control channel's reset brings back the default overview.
    gateway->reset();
    EXPECT_EQ(test::finish(client().overview()).value(), *read);
}

TEST_F(RoutingAPITest, ErrorsCompareByCaseAndPayload)
{
    EXPECT_EQ(Error::conflict(7), Error::conflict(7));
    EXPECT_NE(Error::conflict(7), Error::conflict(8));
    EXPECT_NE(Error::conflict(std::nullopt), Error::conflict(7));
    EXPECT_EQ(Error::conflict(std::nullopt), Error::conflict(std::nullopt));
    EXPECT_EQ(Error::unavailable(), Error::unavailable());
    EXPECT_NE(Error::unavailable(), Error::notSupported());
    EXPECT_NE(Error::notSupported(), Error::malformed());
    EXPECT_EQ(Error::invalidField("a", "b"), Error::invalidField("a", "b"));
    EXPECT_NE(Error::invalidField("a", "b"), Error::invalidField("a", "c"));
    EXPECT_NE(Error::refused(400, std::nullopt, std::nullopt), Error::refused(403, std::nullopt, std::nullopt));
    EXPECT_NE(Error::refused(403, QStringLiteral("x"), std::nullopt),
              Error::refused(403, QStringLiteral("x"), QStringLiteral("m")));
    const RoutingFailure cancelled = TransportError{UrlError{UrlErrorCode::cancelled}};
    EXPECT_NE(cancelled, RoutingFailure{Error::unavailable()});
    EXPECT_EQ(cancelled, RoutingFailure{TransportError{UrlError{UrlErrorCode::cancelled}}});
}

} // namespace

} // namespace pelorin
