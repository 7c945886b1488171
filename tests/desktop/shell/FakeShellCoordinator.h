/*
 * Stands in for the shell's coordinator with plain public fields: a test sets the answers, drives
 * the shell, then reads back what was asked. Navigation is the one part with behaviour: show() and
 * setSection() turn a name into a location through DeskLegacyRoute and hand it to go(), which
 * updates place, panes and sheet and then emits changed(). Writing a field directly emits nothing,
 * so a test that does so while the shell is listening calls announce() afterwards.
 */
#pragma once

#include "desktop/shell/DeskShellCoordinator.h"
#include "desktop/handoff/DesktopHandoffRoute.h"
#include "tests/desktop/MakeHost.h"

#include <QStringList>

#include <map>
#include <set>

namespace pelorin::test {

// The two saved computers of the shell's tests.
inline const Host studio = makeHost("aaaaaaaa-0000-4000-8000-000000000001", "Studio", "https://studio.example");
inline const Host laptop = makeHost("bbbbbbbb-0000-4000-8000-000000000002", "Laptop", "https://laptop.example");

// A coordinator whose every answer is set by the test, and which records what the shell asks of
// it. Navigation follows the desk's rules (go, show, section), so menus and rows can be driven.
class FakeShellCoordinator : public DeskShellCoordinator {
public:
    // ---- what it answers ----
    DeskPlace place_ = DeskPlace::today;
    DeskWorkPane workPane_ = DeskWorkPane::portfolio;
    DeskSettingsPane settingsPane_ = DeskSettingsPane::connection;
    std::optional<DeskSheet> sheet_;
    bool newSession_ = false;
    // Also steers navigation: while it is empty, show() accepts only Work and Settings, and go()
    // to work without a pane opens the terminal.
    std::vector<Host> paired_;
    std::optional<time_point> lastUpdated_;
    // In seconds, counted from lastUpdated_.
    double freshness_ = 30;
    // Computers that answered; connected also needs a fresh reading.
    std::set<QUuid> answering_;
    std::optional<QUuid> localHost_;
    int confirmed_ = 0;
    std::optional<QString> persistenceError_;
    std::optional<QString> handoffNotice_;
    bool refreshing_ = false;
    AssistantPanelStatus status_ = AssistantPanelStatus::checking;

    // ---- what it was asked ----
    QStringList calls;
    std::vector<QUuid> attached;
    std::vector<QUuid> detached;
    std::vector<std::pair<QUuid, bool>> visibility;
    std::vector<DeskLocation> moves;
    std::vector<DesktopHandoffRoute> handoffs;
    int refreshes = 0;
    int restores = 0;
    int flushes = 0;

    void announce() { emit changed(); }

    DeskPlace place() const override { return place_; }
    DeskWorkPane workPane() const override { return workPane_; }
    DeskSettingsPane settingsPane() const override { return settingsPane_; }
    std::optional<DeskSheet> deskSheet() const override { return sheet_; }
    bool newSessionRequested() const override { return newSession_; }
    void setNewSessionRequested(bool requested) override
    {
        // The flag is written as a number, so a request reads newSession=1 and its withdrawal
        // newSession=0.
        calls << QStringLiteral("newSession=%1").arg(requested);
        newSession_ = requested;
        emit changed();
    }
    void go(const DeskLocation& location) override
    {
        moves.push_back(location);
        calls << QStringLiteral("go");
        // A pane named in the location wins. Otherwise work with no paired computers falls back to
        // the terminal, and in every other case the previous pane is kept.
        if (location.workPane)
            workPane_ = *location.workPane;
        else if (location.place == DeskPlace::work && paired_.empty())
            workPane_ = DeskWorkPane::terminal;
        if (location.settingsPane)
            settingsPane_ = *location.settingsPane;
        place_ = location.place;
        // Replaced even when the location has no sheet, unlike the panes, so moving anywhere
        // closes an open sheet.
        sheet_ = location.sheet;
        // Comes last, so a listener reads the new place, panes and sheet together.
        emit changed();
    }
    void show(const DeskSection& section) override
    {
        // A refused section leaves no entry in calls or moves and emits nothing.
        if (paired_.empty() && section.tag != QLatin1String("Work") && section.tag != QLatin1String("Settings"))
            return;
        if (const auto location = DeskLegacyRoute::location(section.tag, place_))
            go(*location);
    }
    void setSection(const QString& name) override
    {
        // Logged before the name is resolved, so a name with no location still leaves its entry.
        // One that resolves leaves two: section=name, then go.
        calls << QStringLiteral("section=") + name;
        if (const auto location = DeskLegacyRoute::location(name, place_))
            go(*location);
    }

    std::vector<Host> pairedHosts() const override { return paired_; }
    std::optional<time_point> lastUpdated() const override { return lastUpdated_; }
    double connectionFreshness() const override { return freshness_; }
    bool isConnected(const Host& host, time_point now) const override
    {
        // With no reading yet, or one later than now, no computer counts as connected.
        if (!lastUpdated_ || now < *lastUpdated_)
            return false;
        const auto fresh = std::chrono::duration_cast<time_point::duration>(std::chrono::duration<double>(freshness_));
        // The limit is inclusive: with a reading at 12:00:00 and 30 seconds of freshness, a
        // computer in answering_ is connected at 12:00:30 and no longer at 12:00:31.
        return now <= *lastUpdated_ + fresh && answering_.contains(host.id);
    }
    std::optional<QUuid> localHostID() const override { return localHost_; }

    int confirmedDecisionCount() const override { return confirmed_; }
    std::optional<QString> runtimePersistenceError() const override { return persistenceError_; }
    std::optional<QString> handoffNotice() const override { return handoffNotice_; }
    void setHandoffNotice(std::optional<QString> notice) override
    {
        handoffNotice_ = std::move(notice);
        emit changed();
    }
    std::optional<QUrl> webDeckURL() const override { return std::nullopt; }

    AssistantPanelStatus assistantPanelStatus() const override { return status_; }

    bool refreshing() const override { return refreshing_; }
    // Only counts; refreshing_ stays as the test set it.
    void refreshEverything() override { ++refreshes; }

    void attachWindow(const QUuid& id) override { attached.push_back(id); }
    void detachWindow(const QUuid& id) override { detached.push_back(id); }
    void setWindowVisible(const QUuid& id, bool visible) override { visibility.emplace_back(id, visible); }

    void receiveHandoff(const DesktopHandoffRoute& route) override { handoffs.push_back(route); }
    void restoreLocalConnection() override { ++restores; }
    void flushPersistenceBeforeTermination() override
    {
        // Counted and also logged, so a test can check both how often it ran and where it fell
        // among the other calls.
        ++flushes;
        calls << QStringLiteral("flush");
    }
};

} // namespace pelorin::test
