#pragma once

#include <QWidget>

namespace pelorin {

class DeskScreenHeader;
class PelorinText;
class QuestionAlertsStatusView;

// Settings › Notifications: the notification block of the questions, and the note that closing
// the window does not stop the sessions.
class SettingsNotificationsPane : public QWidget {
    Q_OBJECT
public:
    explicit SettingsNotificationsPane(QWidget* parent = nullptr);

    static QString note();

    QuestionAlertsStatusView* status() const { return status_; }
    PelorinText* noteText() const { return note_; }

private:
    QuestionAlertsStatusView* status_ = nullptr;
    PelorinText* note_ = nullptr;
};

} // namespace pelorin
