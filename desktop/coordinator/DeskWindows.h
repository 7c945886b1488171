#pragma once

#include <QUuid>

#include <set>

namespace pelorin {

// What the window set tells the desk it counts windows for.
class DeskWindowsSite {
public:
    virtual ~DeskWindowsSite() = default;
    // Whether the places' own polling may run changed.
    virtual void placeLoopsChanged() = 0;
};

// The desk windows attached and which of them are hidden. The places' own polling runs while no
// window is attached or one is visible; a new window counts as visible until it reports otherwise.
class DeskWindows final {
public:
    // The site must outlive the set. Does no input or output.
    explicit DeskWindows(DeskWindowsSite& site);

    bool empty() const { return windows_.empty(); }
    bool anyVisible() const;
    bool placeLoopsRun() const { return placeLoopsRun_; }

    // Each returns true when the desk went from no visible window to one, or back.
    bool attach(const QUuid& id);
    // An unknown window, or one already so, changes nothing.
    bool setVisible(const QUuid& id, bool visible);
    void detach(const QUuid& id);

private:
    void recomputePlaceLoops();

    DeskWindowsSite& site_;
    std::set<QUuid> windows_;
    std::set<QUuid> hidden_;
    bool placeLoopsRun_ = true;
};

} // namespace pelorin
