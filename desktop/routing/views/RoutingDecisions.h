#pragma once

#include "client/models/RoutingDecisions.h"

#include <QCoro/QCoroTask>
#include <QLocale>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

class QPushButton;
class QVBoxLayout;

namespace pelorin {

class PelorinNotice;
class PelorinSpinner;
class PelorinText;
class RoutingStore;

// "Recent decisions": what the computer chose for its last tasks, newest first, and the button
// that reads them again.
class RoutingDecisions : public QWidget {
    Q_OBJECT

public:
    explicit RoutingDecisions(RoutingStore& store, QWidget* parent = nullptr);

    void render();

    PelorinNotice* message() const { return message_; }
    PelorinSpinner* spinner() const { return spinner_; }
    // The list's part of the section (the empty line or the entries), absent while none was read.
    QWidget* list() const { return list_; }
    QPushButton* refresh() const { return refresh_; }

    // "Review · high risk · urgent"
    static QString title(const RoutingDecisionRow& row);
    // "Name (Model, High effort, account “seat”)"; the name alone without details.
    static QString pickText(const RoutingDecisionPick& pick);
    // The picks joined with "; ", or "No worker was picked."
    static QString picksLine(const RoutingDecisionRow& row);
    // The moment in the locale's short form with the month's short name; `ts` as sent when it
    // is not an internet date-time.
    static QString when(const QString& ts, const QLocale& locale = QLocale());

private:
    static QCoro::Task<> loadDecisions(QPointer<RoutingStore> store);
    QWidget* makeList(const std::vector<RoutingDecisionRow>& rows);

    RoutingStore& store_;
    QVBoxLayout* column_;
    PelorinNotice* message_ = nullptr;
    PelorinSpinner* spinner_;
    QWidget* list_ = nullptr;
    QPushButton* refresh_;
    std::optional<QString> shownMessage_;
    std::optional<std::vector<RoutingDecisionRow>> shownRows_;
};

} // namespace pelorin
