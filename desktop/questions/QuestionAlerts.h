#pragma once

#include "desktop/coordinator/DeskNavigation.h"
#include "desktop/coordinator/DeskQuestionAlerts.h"
#include "desktop/questions/QuestionAlertTracker.h"

#include <QString>

#include <functional>
#include <memory>

namespace pelorin {

class DesktopNotifications;
class LauncherBadge;

// Keeps the launcher badge equal to the number of waiting questions, posts one notification when
// questions arrive that the owner has not been told about while the desk is not in front, and
// clears the desk's question notifications once nothing waits. It knows nothing of computers or
// the network: the coordinator hands it the waiting questions, and everything it does outside
// goes through its four outputs. UI thread only.
class QuestionAlerts : public DeskQuestionAlerts {
public:
    static constexpr QLatin1StringView identifierPrefix{"questions.waiting."};
    static constexpr auto openToAnswer = "Open Pelorin Desk to answer.";

    struct Notice {
        QString title;
        QString body;
        QString identifier;

        bool operator==(const Notice&) const = default;
    };

    struct Output {
        std::function<bool()> isFrontmost;
        std::function<void(int count)> setBadge;
        // Fire and forget, both.
        std::function<void(const Notice&)> notify;
        std::function<void()> clearNotices;
    };

    // What the live outputs post through; either may be null, which leaves that output silent.
    struct Platform {
        std::shared_ptr<DesktopNotifications> notifications;
        std::shared_ptr<LauncherBadge> badge;
        // Whether the application is the active one; by default Qt's application state.
        std::function<bool()> applicationActive;
    };

    explicit QuestionAlerts(Output output);

    void update(std::vector<Waiting> waiting, std::optional<QSet<QString>> known, bool settled,
                std::set<QString> read) override;

    const QuestionAlertTracker& tracker() const { return tracker_; }
    int lastCount() const { return lastCount_; }

    // The one notice for the questions announced together; a fresh identifier each time.
    static Notice notice(const std::vector<Waiting>& entries);

    // `isFrontmost` is the coordinator's test that a desk window is visible; it is consulted only
    // while the application is active.
    static std::unique_ptr<QuestionAlerts> live(std::function<bool()> isFrontmost, Platform platform);
    static Output liveOutput(std::function<bool()> isFrontmost, Platform platform);

    // Today with the questions sheet, then the activation. `go` is the coordinator's navigation,
    // absent before there is one.
    static void reveal(const std::function<void(const DeskLocation&)>& go, const std::function<void()>& activate);

private:
    QuestionAlertTracker tracker_;
    int lastCount_ = 0;
    Output output_;
};

} // namespace pelorin
