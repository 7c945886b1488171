#pragma once

#include "client/core/async/Clock.h"
#include "client/core/async/TaskScope.h"

#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QPushButton;

namespace pelorin {

class PelorinText;
class PelorinSpinner;

// The placeholder of something being loaded: a spinner and a title. Once it has been on screen
// for `slowAfter` it says the load is slow, suggests checking the computer and, when the caller
// offers one, a retry. It never goes back; a caller that retries puts a new placeholder in place.
class PelorinLoadingState : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds defaultSlowAfter{12};

    // The clock counts through suspend, so a load that spans a sleep of the computer reads as
    // slow. It must outlive the placeholder; none means the system's.
    PelorinLoadingState(const QString& title, ContinuousClock* clock = nullptr,
                        std::chrono::nanoseconds slowAfter = defaultSlowAfter, std::function<void()> retry = {},
                        QWidget* parent = nullptr);

    bool isSlow() const { return slow_; }

    PelorinText* titleText() const { return title_; }
    PelorinText* checkText() const { return check_; }
    // Present only when the caller offered a retry.
    QPushButton* retryButton() const { return retryButton_; }

    static QString slowTitle();
    static QString checkLine();
    static QString retryTitle();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QCoro::Task<> waitUntilSlow(CancellationToken cancel);
    void becomeSlow();

    QString titleWhileLoading_;
    ContinuousClock& clock_;
    std::chrono::nanoseconds slowAfter_;
    std::function<void()> retry_;
    bool slow_ = false;

    PelorinSpinner* spinner_;
    PelorinText* title_;
    PelorinText* check_;
    QPushButton* retryButton_ = nullptr;

    std::optional<CancellationSource> wait_;
    TaskScope<PelorinLoadingState> scope_{this};
};

} // namespace pelorin
