#pragma once

#include "client/models/ManagedRuntimeRecords.h"

#include <QLocale>
#include <QTimeZone>
#include <QString>
#include <QWidget>

namespace pelorin {

class PelorinText;

// What one transcript message shows.
struct ManagedMessageRowState {
    bool owner = false;  // the owner's own message ("user" exactly)
    QString speaker;     // "You" or "Zorevu"
    QString time;        // abbreviated date and short time in the local zone
    QString text;        // unchanged

    bool operator==(const ManagedMessageRowState&) const = default;

    static ManagedMessageRowState make(const ManagedMessage& message, const QLocale& locale = QLocale(),
                                       const QTimeZone& zone = QTimeZone::systemTimeZone());
    // An epoch-milliseconds moment as "Dec 17, 2026, 10:42 PM": the locale's long date without the
    // weekday and with the month's short name, then its short time.
    static QString moment(double epochMs, const QLocale& locale = QLocale(),
                          const QTimeZone& zone = QTimeZone::systemTimeZone());
};

// One message of a managed session's transcript: who, when, and the text as sent, selectable.
class MacManagedMessageRow : public QWidget {
    Q_OBJECT

public:
    explicit MacManagedMessageRow(QWidget* parent = nullptr);

    void setState(const ManagedMessageRowState& state);
    const ManagedMessageRowState& state() const { return state_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    ManagedMessageRowState state_;
    PelorinText* speaker_ = nullptr;
    PelorinText* time_ = nullptr;
    PelorinText* text_ = nullptr;
};

} // namespace pelorin
