#pragma once

#include "client/core/async/Clock.h"
#include "desktop/loginitem/DeskAppHooks.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace pelorin {

class PreferencesStore;

// The desk's one summary of unfinished work: the latest known count, the owner's request to open
// the list, and when the summary was last shown (by the notice at quit or by Today's end-of-day
// notice, which share the one stored date). UI thread only.
class DeskUnfinishedSummary : public QObject, public DeskUnfinishedSummaryNotice {
    Q_OBJECT
    Q_PROPERTY(bool openRequested READ openRequested WRITE setOpenRequested NOTIFY openRequestedChanged)

public:
    static constexpr const char* lastShownKey = "activeWork.unfinishedSummary.lastShown";
    static constexpr const char* identifier = "work.unfinished.summary";
    static constexpr const char* body = "Open Pelorin Desk to see each one and what it needs next.";

    struct Request {
        QString identifier;
        QString title;
        QString body;

        bool operator==(const Request&) const = default;
    };
    // Hands a notice to the notification service; answers true only once the service took it
    // (gave it an id).
    using Poster = std::function<bool(const Request&)>;

    // The desk's instance, made on first use with no preferences and no poster: until the app
    // gives it both (`Binding`), nothing is stored and nothing is posted.
    static DeskUnfinishedSummary& shared();

    // Gives the shared instance the desk's preferences and notification poster while it lives.
    class Binding {
    public:
        Binding(PreferencesStore& defaults, Poster poster);
        ~Binding();
        Binding(const Binding&) = delete;
        Binding& operator=(const Binding&) = delete;
    };

    explicit DeskUnfinishedSummary(PreferencesStore* defaults = nullptr, Poster poster = {},
                                   QObject* parent = nullptr);

    bool openRequested() const { return openRequested_; }
    void setOpenRequested(bool requested);
    // For the screen that opens the list, when it appears and on each `openRequestedChanged`:
    // true once per request, which it clears.
    bool takeOpenRequest();

    std::optional<std::int64_t> latestCount() const { return latestCount_; }
    void setLatestCount(std::optional<std::int64_t> count) { latestCount_ = count; }

    PreferencesStore* defaults() const { return defaults_; }
    void setDefaults(PreferencesStore* defaults) { defaults_ = defaults; }
    void setPoster(Poster poster) { poster_ = std::move(poster); }

    // The stored date; absent when nothing is stored or what is stored is not a date.
    std::optional<WallClock::time_point> lastShown() const;
    void storeLastShown(WallClock::time_point when);

    // The notice for a count above 0: its title names the count.
    static Request request(std::int64_t count);

    // Posts the notice when the latest count is above 0. The date is stored only once the service
    // took the notice, so one it never took leaves the day's end-of-day notice to come.
    void postAtQuit(WallClock::time_point now) override;
    void requestOpen() override { setOpenRequested(true); }

signals:
    void openRequestedChanged(bool requested);

private:
    bool openRequested_ = false;
    std::optional<std::int64_t> latestCount_;
    PreferencesStore* defaults_;
    Poster poster_;
};

} // namespace pelorin
