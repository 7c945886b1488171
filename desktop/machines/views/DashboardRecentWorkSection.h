#pragma once

#include "client/models/LeadWorkObservation.h"
#include "client/store/DashboardStore.h"
#include "client/core/async/OncePerTurn.h"
#include "design/KeyboardHold.h"
#include "desktop/machines/DashboardRecentWork.h"
#include "desktop/coordinator/DeskRecentWorkSite.h"

#include <QDateTime>
#include <QDialog>
#include <QLocale>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QPushButton;
class QVBoxLayout;

namespace pelorin {

class WorkProvenanceSheet;

// The session whose evidence is open, and its sheet. Sections drawn one after another in the
// same place share it, so a redraw neither closes the sheet nor forgets what it shows.
struct DashboardRecentWorkEvidence {
    std::optional<LeadWorkObservation> inspected;
    QPointer<QDialog> sheet;
};

// What one computer, or one project on it, has been doing lately: the runs its gateway reported in
// one dashboard reading, and the sessions the desk sees there, each with what it is based on.
// Reads nothing over the network; it only navigates and opens a session's evidence sheet.
class DashboardRecentWorkSection : public QWidget {
    Q_OBJECT

public:
    // The coordinator must outlive the section. Without `evidence` the section keeps its own.
    DashboardRecentWorkSection(DeskRecentWorkSite& coordinator, DashboardStore::Snapshot snapshot, QDateTime now,
                               std::optional<QString> projectId, QWidget* parent = nullptr,
                               std::shared_ptr<DashboardRecentWorkEvidence> evidence = {});

    // What a Work detail pane places: sections over the coordinator that share one evidence sheet.
    // An empty project id covers the whole computer.
    static std::function<QWidget*(const DashboardStore::Snapshot&, const QDateTime&, const QString&, QWidget*)>
    factory(DeskRecentWorkSite& coordinator);

    // Times of day in this locale (the system's unless set).
    void setLocale(const QLocale& locale);

    const DashboardRecentWorkState& state() const { return state_; }
    const std::optional<LeadWorkObservation>& inspected() const { return evidence_->inspected; }
    // The open evidence sheet's content, if any.
    WorkProvenanceSheet* evidenceSheet() const;

    // "What this is based on": shows the session's evidence.
    void inspect(const LeadWorkObservation& observation);
    // What the sheet's Done does.
    void dismissEvidence();

private:
    void redraw();
    void build();
    QWidget* header();
    QWidget* workRow(const DashboardRecentWorkState::Work& work);
    QWidget* sessionRow(const DashboardRecentWorkState::Session& session);
    void openConversation();
    void viewProjectTasks();

    DeskRecentWorkSite& coordinator_;
    DashboardStore::Snapshot snapshot_;
    QDateTime now_;
    std::optional<QString> projectId_;
    QLocale locale_ = QLocale::system();
    std::shared_ptr<DashboardRecentWorkEvidence> evidence_;
    DashboardRecentWorkState state_;
    bool drawn_ = false;
    QVBoxLayout* stack_ = nullptr;
    // A link that held the keyboard holds it again once its row is drawn afresh.
    KeyboardHold keyboard_;
    OncePerTurn redraws_{this, [this] { redraw(); }};
};

} // namespace pelorin
