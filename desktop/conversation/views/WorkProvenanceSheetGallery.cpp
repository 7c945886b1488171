/*
 * Supplies sample pictures of the model line and the provenance sheet for a gallery. Each entry
 * holds a function, so no widget or sample is made until a picture is asked for. The samples go
 * through the same make and setState calls as real data, with a fixed time and locale to keep the
 * pictures repeatable.
 */
#include "desktop/conversation/views/WorkProvenanceSheetGallery.h"

#include "client/models/UnifiedSession.h"
#include "desktop/conversation/views/WorkModelLine.h"
#include "desktop/conversation/views/WorkProvenanceSheet.h"

#include <QTimeZone>

namespace pelorin::gallery {
namespace {

using WorkModel = WorkObservationRow::ModelPresentation;

QWidget* linePicture(const std::optional<QString>& requested, const std::optional<QString>& observed)
{
    auto* line = new WorkModelLine;
    line->setState(WorkModelLineState::make(WorkModel::present(requested, observed)));
    return line;
}

// A fixed moment instead of the clock, so times derived from it are the same on each run.
const QDateTime workSampleNow(QDate(2025, 1, 6), QTime(9, 0), QTimeZone::utc());

// The common fields are set first. A reported sample adds the optional ones; the other leaves
// those unset and overwrites sources, reported and observation.
LeadWorkObservation sampleWork(bool reported)
{
    UnifiedSession row;
    row.host = Host{QUuid(QStringLiteral("{5a3c0d1e-0000-4000-8000-00000000c0de}")), QStringLiteral("Studio"),
                    QStringLiteral("https://studio.example:8443")};
    LeadWorkObservation work(row, workSampleNow);
    work.title = QStringLiteral("Warm the thumbnail cache before the export check");
    work.hostName = QStringLiteral("Studio");
    work.state = LeadWorkState::running;
    work.reported = QStringLiteral("Running");
    work.sources = QStringLiteral("Runtime · Sessions");
    work.observation = QStringLiteral("Active 2 minutes ago");
    if (reported) {
        work.project = QStringLiteral("studio-site");
        work.route = QStringLiteral("lead → worker");
        work.requestedModel = QStringLiteral("opus-5.5");
        work.observedModel = QStringLiteral("gpt-6-velka");
        work.account = QStringLiteral("owner@studio");
        // 120 seconds before 9:00 is 8:58, which agrees with the "Active 2 minutes ago" text
        // above.
        work.observedAt = workSampleNow.addSecs(-120);
    } else {
        work.sources = QStringLiteral("Sessions");
        work.reported = QStringLiteral("Unknown");
        work.observation = QStringLiteral("Seen as a running process only");
    }
    return work;
}

QWidget* sheetPicture(bool reported)
{
    auto* sheet = new WorkProvenanceSheet(sampleWork(reported), [] {});
    // The constructor has already drawn the sheet in the system's locale; drawing it again in US
    // English keeps the picture independent of the machine.
    sheet->setState(WorkProvenanceSheetState::make(sampleWork(reported), QLocale(QLocale::English, QLocale::UnitedStates)));
    return sheet;
}

} // namespace

std::vector<GalleryEntry> workProvenanceGallery()
{
    // Wider than the sheet's own minimum of 420.
    constexpr int sheetWidth = 480;
    // The line samples include an observed name with spaces around it and a requested name of
    // spaces only, to show how untidy input comes out.
    return {
        {QStringLiteral("WorkModelLine"),
         {{QStringLiteral("observed"), [] { return linePicture(QStringLiteral("opus-5.5"), QStringLiteral(" opus-5.5 ")); }},
          {QStringLiteral("both"), [] { return linePicture(QStringLiteral("opus-5.5"), QStringLiteral("gpt-6-velka")); }},
          {QStringLiteral("unknownRequested"), [] { return linePicture(QStringLiteral("ondrel-5-1"), std::nullopt); }},
          {QStringLiteral("unknown"), [] { return linePicture(QStringLiteral("  "), std::nullopt); }}}},
        {QStringLiteral("WorkProvenanceSheet"),
         {{QStringLiteral("reported"), [] { return sheetPicture(true); }, sheetWidth},
          {QStringLiteral("notReported"), [] { return sheetPicture(false); }, sheetWidth}}},
    };
}

} // namespace pelorin::gallery
