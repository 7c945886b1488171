#pragma once

#include <QWidget>

#include <cstdint>
#include <optional>

class QPushButton;

namespace pelorin {

class PelorinNotice;

// The notice that work is left unfinished, shown above the work board once a day. Absent count:
// no notice and no space taken.
struct ActiveWorkEndOfDayNoticeState {
    std::optional<std::int64_t> count;

    // "<title>. Each one is listed with what it needs next."
    static QString message(std::int64_t count);

    bool operator==(const ActiveWorkEndOfDayNoticeState&) const = default;
};

// An information notice with "Show unfinished" and "Dismiss". The screen owns the count: it
// opens the unfinished sheet on `showRequested` (the notice stays) and clears the count on
// `dismissRequested`.
class ActiveWorkEndOfDayNotice : public QWidget {
    Q_OBJECT
public:
    explicit ActiveWorkEndOfDayNotice(QWidget* parent = nullptr);

    void setState(const ActiveWorkEndOfDayNoticeState& state);
    const ActiveWorkEndOfDayNoticeState& state() const { return state_; }

    PelorinNotice* notice() const { return notice_; }
    QPushButton* showButton() const { return show_; }
    QPushButton* dismissButton() const { return dismiss_; }

signals:
    void showRequested();
    void dismissRequested();

private:
    ActiveWorkEndOfDayNoticeState state_;
    PelorinNotice* notice_ = nullptr;
    QPushButton* show_;
    QPushButton* dismiss_;
};

} // namespace pelorin
