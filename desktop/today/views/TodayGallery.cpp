/*
 * Supplies the design gallery with one picture of the project strip, filled with fixed entries.
 */
#include "desktop/today/views/TodayGallery.h"

#include "desktop/today/views/ProjectStripView.h"

namespace pelorin::gallery {
namespace {

using namespace Qt::StringLiterals;

constexpr int todayWidth = 640;

// The strip is made without a parent, so whoever receives it has to take ownership.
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
        {u"ProjectStrip"_s,
         {{u"projects"_s,
           [] {
               // The priorities cover whole, fractional and zero values. The last project has only
               // zero counts, so its card appears without a bar.
               return stripPicture({{u"mobile-app"_s, u"Mobile App"_s, 3, 4, 1, 2},
                                    {u"api"_s, u"API"_s, 2.5, 2, 3, 0},
                                    {u"site"_s, u"Site"_s, 1, 0, 0, 3},
                                    {u"notes"_s, u"Notes"_s, 0, 0, 0, 0}});
           },
           todayWidth}}});
    return entries;
}

} // namespace pelorin::gallery
