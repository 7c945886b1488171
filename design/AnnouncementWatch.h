#pragma once

#include "design/DeskAnnouncement.h"

#include <QString>

#include <optional>

namespace pelorin {

class Announcer;

// Speaks a watched text each time it changes to a present, non-empty text. The first value it
// sees is the starting point, never spoken; a change to none or to the empty text says nothing.
// A view keeps one per watched value and hands it each new state.
class AnnouncesChanges {
public:
    explicit AnnouncesChanges(Announcer& announcer) : announcer_(announcer) {}

    void watch(const std::optional<QString>& text);

private:
    Announcer& announcer_;
    bool started_ = false;
    std::optional<QString> last_;
};

// Speaks each new announcement whose text is not empty. The token takes part in "new", so the
// same words with the next token are spoken again.
class Announces {
public:
    explicit Announces(Announcer& announcer) : announcer_(announcer) {}

    void watch(const std::optional<DeskAnnouncement>& announcement);

private:
    Announcer& announcer_;
    bool started_ = false;
    std::optional<DeskAnnouncement> last_;
};

} // namespace pelorin
