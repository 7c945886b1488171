/*
 * Announces a watched value when it changes, staying silent on the first call, which only records
 * it.
 */
#include "design/AnnouncementWatch.h"

#include "design/Announcer.h"

#include <utility>

namespace pelorin {

void AnnouncesChanges::watch(const std::optional<QString>& text)
{
    const bool first = !std::exchange(started_, true);
    if (!first && text == last_)
        return;
    // Kept even when nothing is spoken: after "A", none, "A", the third call announces, as the
    // second replaced the first.
    last_ = text;
    if (!first && text && !text->isEmpty())
        announcer_.announce(*text);
}

void Announces::watch(const std::optional<DeskAnnouncement>& announcement)
{
    const bool first = !std::exchange(started_, true);
    if (!first && announcement == last_)
        return;
    last_ = announcement;
    if (!first && announcement && !announcement->text.isEmpty())
        announcer_.announce(announcement->text);
}

} // namespace pelorin
