/*
 * Takes one input as JSON text and decodes it as nine kinds of gateway record, trapping when two
 * ways of reading it disagree. The text is parsed once into Qt's values, and that result, success
 * or error, is the yardstick for each typed decode from the raw bytes. Only when parsing succeeds
 * do the records go through encoding and back, and then into the validation and display helpers.
 * Those helpers' results are discarded: they are run to show up crashes, not to check answers.
 */
#include "client/models/AccountSetupOverview.h"
#include "client/models/AccountSetupReceipt.h"
#include "client/models/CloudRuns.h"
#include "client/models/CloudRunsPresentation.h"
#include "client/models/LeadActivity.h"
#include "client/models/LedgerDecisions.h"
#include "client/models/LedgerSummary.h"
#include "client/models/ProjectRegistration.h"
#include "client/models/ProviderCatalog.h"
#include "client/models/ProviderNames.h"
#include "client/models/RoutingOverview.h"
#include "client/models/UsageSnapshot.h"
#include "tests/fuzz/JsonRoads.h"

#include <cstddef>
#include <cstdint>

namespace {

// A record that decodes must encode and decode back to itself: the forgiving and lenient rules
// may not read what they wrote differently.
template <class T>
void roundTrips(const QJsonValue& document)
{
    const auto decoded = pelorin::decode<T>(document);
    if (!decoded) {
        // A refusal is fine, but it must say why.
        if (decoded.error().message().isEmpty())
            __builtin_trap();
        return;
    }
    const auto encoded = pelorin::encode(*decoded);
    if (!encoded)
        return;  // only a non-finite number refuses, and JSON text carries none
    const auto again = pelorin::decode<T>(*encoded);
    // The records are compared, not the JSON, so the encoding may differ from the input's own text
    // as long as it decodes to an equal record.
    if (!again || !(*again == *decoded))
        __builtin_trap();
}

// Decoding the text gives the same record or error in either order, and what decoding Qt's values
// of it gives wherever those keep its numbers as the reader reads them.
template <class T>
void readsAsParsed(QByteArrayView bytes, const pelorin::Expected<QJsonValue, pelorin::DecodeError>& parsed,
                   bool numbersKept)
{
    const auto text = pelorin::fuzz::readsAlikeInEitherOrder<T>(bytes);
    if (!parsed) {
        // Text that is not JSON must fail for each record type with the very error parseJson gave,
        // not one of the type's own.
        if (text || !(text.error() == parsed.error()))
            __builtin_trap();
        return;
    }
    // Where Qt's values changed a number the two decodes may rightly differ, so only the checks
    // above apply.
    if (!numbersKept)
        return;
    const auto values = pelorin::decode<T>(*parsed);
    // Settling this first lets the next check read the same side of both results: two records or
    // two errors.
    if (text.has_value() != values.has_value())
        __builtin_trap();
    if (text ? !(*text == *values) : !(text.error() == values.error()))
        __builtin_trap();
}

} // namespace

// Gateway documents and the texts taken from them must decode or be refused, never crash, and
// alike whether read from their text in either order or from Qt's values.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(data, qsizetype(size));
    // Malformed UTF-8 becomes replacement characters, so the three text helpers below get a string
    // from any input, JSON or not.
    const QString text = QString::fromUtf8(bytes);
    (void)pelorin::CloudRunsPresentation::date(text);
    (void)pelorin::ProjectRegistrationFailure::message(pelorin::GatewayFailure{400, text, QString()});
    (void)pelorin::ProviderNames::name(text);

    const auto document = pelorin::parseJson(bytes);
    const bool numbersKept = pelorin::fuzz::qtValuesKeepEveryNumber(bytes);
    // These run even when parsing failed, since the errors have to match too.
    readsAsParsed<pelorin::CloudRunsReport>(bytes, document, numbersKept);
    readsAsParsed<pelorin::RoutingOverview>(bytes, document, numbersKept);
    readsAsParsed<pelorin::FuelSnapshot>(bytes, document, numbersKept);
    readsAsParsed<pelorin::LeadActivityPage>(bytes, document, numbersKept);
    readsAsParsed<pelorin::ProviderCatalogResponse>(bytes, document, numbersKept);
    readsAsParsed<pelorin::AccountSetupOverview>(bytes, document, numbersKept);
    readsAsParsed<pelorin::AccountSetupBeginResponse>(bytes, document, numbersKept);
    readsAsParsed<pelorin::AccountSetupReceiptResponse>(bytes, document, numbersKept);
    readsAsParsed<pelorin::AccountSetupAccountResponse>(bytes, document, numbersKept);
    // From here on document is dereferenced, which needs a parsed value.
    if (!document)
        return 0;
    // The same nine types as above; a record type added to one list belongs in the other as well.
    roundTrips<pelorin::CloudRunsReport>(*document);
    roundTrips<pelorin::RoutingOverview>(*document);
    roundTrips<pelorin::FuelSnapshot>(*document);
    roundTrips<pelorin::LeadActivityPage>(*document);
    roundTrips<pelorin::ProviderCatalogResponse>(*document);
    roundTrips<pelorin::AccountSetupOverview>(*document);
    roundTrips<pelorin::AccountSetupBeginResponse>(*document);
    roundTrips<pelorin::AccountSetupReceiptResponse>(*document);
    roundTrips<pelorin::AccountSetupAccountResponse>(*document);
    (void)pelorin::decode<pelorin::BrackwellSummary>(*document);
    (void)pelorin::decode<pelorin::DecisionReplyTo>(*document);

    // The page is asked about its own thread and account, so the values compared are equal
    // whatever the input holds.
    if (const auto activity = pelorin::decode<pelorin::LeadActivityPage>(*document)) {
        (void)activity->belongsTo(activity->threadId, activity->account);
        for (const pelorin::LeadActivityEvent& event : activity->events)
            (void)event.usable();
    }
    // Validated against its own hostId, so a mismatch of hosts cannot be what ends the check.
    if (const auto catalogue = pelorin::decode<pelorin::ProviderCatalogResponse>(*document)) {
        (void)catalogue->validate(catalogue->hostId);
        for (const pelorin::ProviderAccount& account : catalogue->accounts)
            (void)pelorin::ProviderNames::name(account.provider);
    }
    // The outcome of validate is not consulted, so supportedMethods also runs on overviews that it
    // refuses.
    if (const auto overview = pelorin::decode<pelorin::AccountSetupOverview>(*document)) {
        (void)overview->validate(overview->hostId);
        (void)overview->capabilities.supportedMethods();
    }
    // A report that decodes can still list unreadable entries; their count, zero included, goes to
    // the text helper, while labels are made from the readable runs alone.
    if (const auto report = pelorin::decode<pelorin::CloudRunsReport>(*document)) {
        for (const pelorin::CloudRun& run : report->runs)
            (void)pelorin::CloudRunsPresentation::desktopAccessibilityLabel(run, QString());
        (void)pelorin::CloudRunsPresentation::unreadableText(qint64(report->unreadable.size()));
    }
    return 0;
}
