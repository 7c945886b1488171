#include "desktop/today/views/TodayGallery.h"

#include "desktop/today/views/ProjectStripView.h"
#include "desktop/today/views/TodayInboxDashboard.h"

namespace pelorin::gallery {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

constexpr int todayWidth = 640;

// 2026-12-17T10:00:00Z, read in UTC, so the pictures never change.
const NeedsYouItem::time_point galleryNow{std::chrono::milliseconds(1'797'501'600'000)};
const QUuid galleryTower = QUuid::fromString(u"{6b1e6a52-2222-4c3e-9a55-0000000000b1}"_s);

NeedsYouItem galleryItem(const QString& id, const QString& question, const QString& askedBy,
                         std::optional<std::chrono::minutes> askedAgo, std::optional<std::chrono::minutes> expiresIn,
                         std::optional<QString> project)
{
    NeedsYouItem item;
    item.id = id;
    item.question = question;
    item.askedBy = askedBy;
    item.project = std::move(project);
    if (askedAgo)
        item.askedAt = galleryNow - *askedAgo;
    if (expiresIn)
        item.expiresAt = galleryNow + *expiresIn;
    item.hostID = galleryTower;
    return item;
}

std::vector<NeedsYouItem> galleryItems()
{
    return {
        galleryItem(u"q1"_s, u"Which branch should I merge into main before the release?"_s, u"Zorevu session"_s,
                    12min, 65min, u"mobile-app"_s),
        galleryItem(u"q2"_s, u"Allow the migration to drop the old sessions table?"_s, u"Codex session"_s, 3min,
                    std::nullopt, u"api"_s),
        galleryItem(u"q3"_s, u"Ship the beta to the testers today?"_s, u"Project board"_s, 180min, std::nullopt,
                    std::nullopt),
        galleryItem(u"q4"_s, u"Keep the retry limit at three?"_s, u"Codex session"_s, 1500min, std::nullopt,
                    u"site"_s),
        galleryItem(u"q5"_s,
                    u"The test suite takes eleven minutes on this computer. Should I split it into two jobs that "
                    u"run side by side, or keep one job and skip the slow image tests on pull requests?"_s,
                    u"Agent"_s, std::nullopt, 20min, std::nullopt),
        galleryItem(u"q6"_s, u"Rename the package?"_s, u"Codex"_s, 4000min, std::nullopt, std::nullopt),
    };
}

QWidget* todayPicture(const TodayQuestions& questions, std::vector<NeedsYouItem> items)
{
    auto* view = new TodayInboxPage;
    view->setState(TodayInboxState::make(questions, std::move(items), galleryNow, QTimeZone::utc()));
    return view;
}

QWidget* stripPicture(const std::vector<ProjectStripEntry>& entries)
{
    auto* strip = new ProjectStripView;
    strip->setEntries(entries);
    return strip;
}

} // namespace

std::vector<GalleryEntry> todayGallery()
{
    std::vector<GalleryEntry> entries;
    entries.push_back(
        {u"TodayNeedsYou"_s,
         {{u"checking"_s, [] { return todayPicture(TodayQuestions::reading(false, 0, {}), {}); }, todayWidth},
          {u"nothingWaiting"_s, [] { return todayPicture(TodayQuestions::reading(true, 0, {}), {}); }, todayWidth},
          {u"questionsWaiting"_s,
           [] { return todayPicture(TodayQuestions::reading(true, 6, {}), galleryItems()); }, todayWidth},
          {u"oneWaiting"_s,
           [] {
               auto items = galleryItems();
               items.resize(1);
               return todayPicture(TodayQuestions::reading(true, 1, {}), items);
           },
           todayWidth},
          {u"partiallyChecked"_s,
           [] {
               auto items = galleryItems();
               items.resize(2);
               return todayPicture(TodayQuestions::reading(true, 3, {u"Studio"_s, u"Tower"_s}), items);
           },
           todayWidth},
          {u"partiallyCheckedEmpty"_s,
           [] { return todayPicture(TodayQuestions::reading(true, 0, {u"Studio"_s}), {}); }, todayWidth}}});
    entries.push_back(
        {u"ProjectStrip"_s,
         {{u"projects"_s,
           [] {
               return stripPicture({{u"mobile-app"_s, u"Mobile App"_s, 3, 4, 1, 2},
                                    {u"api"_s, u"API"_s, 2.5, 2, 3, 0},
                                    {u"site"_s, u"Site"_s, 1, 0, 0, 3},
                                    {u"notes"_s, u"Notes"_s, 0, 0, 0, 0}});
           },
           todayWidth}}});
    return entries;
}

} // namespace pelorin::gallery
