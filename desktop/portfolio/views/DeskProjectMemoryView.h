#pragma once

#include "client/models/DeskProjectMemoryRecords.h"
#include "desktop/portfolio/DeskPortfolioRows.h"
#include "desktop/portfolio/DeskProjectMemoryStore.h"
#include "client/core/async/OncePerTurn.h"

#include <QLocale>
#include <QPointer>
#include <QString>
#include <QTimeZone>
#include <QWidget>

#include <map>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace pelorin {

class PelorinText;

// The owner's panel for one project's memory: the brief, guardrails, goals with their statuses,
// the history of changes, and the form that adds to it. Passive over the shared store: it draws
// what the store publishes (once per turn after a change), writes the form's fields into the
// store's draft, and turns each button into one store operation that it neither waits for nor
// cancels. Its one state of its own is the status picked in each goal's picker.
class DeskProjectMemoryView : public QWidget {
    Q_OBJECT

public:
    // The store is the Work place's, shared with the detail; once it is gone the view stays as last
    // drawn and its buttons do nothing.
    DeskProjectMemoryView(DeskPortfolioProject project, DeskProjectMemoryStore& store, QWidget* parent = nullptr);
    ~DeskProjectMemoryView() override;

    // The detail gives the row again on every redraw; the picked statuses stay.
    void setProject(DeskPortfolioProject project);
    const DeskPortfolioProject& project() const { return project_; }

    // Draws the store as it stands now (otherwise done on the turn after each change).
    void render();

    // What the owner picked per goal id; entries are only ever set.
    const std::map<QString, QString>& goalStatuses() const { return goalStatuses_; }

    // The kinds offered for an addition and the statuses offered for a goal, in their order.
    static const std::vector<QString>& kinds();
    static const std::vector<QString>& statuses();
    // Each word's first letter in upper case and the rest in lower case: "goal" shows as "Goal".
    static QString capitalised(const QString& text);

    // The summary above a history entry: label · author · time, the time in the locale and zone.
    static QString historyLine(const DeskProjectMemoryEntry& entry, const QLocale& locale = QLocale(),
                               const QTimeZone& zone = QTimeZone::systemTimeZone());

    // The owner's choice in a goal's picker, as the picker makes it; sends nothing.
    void pickStatus(const QString& goalId, const QString& status);

    // Controls without an identifier of their own, for the tests.
    PelorinText* titleText() const;
    QPlainTextEdit* draftEditor() const;
    QPushButton* saveButton() const;
    QCheckBox* enforceSwitch() const;
    QComboBox* kindPicker() const;
    QToolButton* advancedToggle() const;
    QLineEdit* taskField() const;
    QLineEdit* commitField() const;
    QPlainTextEdit* linksField() const;
    QPushButton* olderHistoryButton() const;
    // The status picker of a goal shown now, or null.
    QComboBox* goalPicker(const QString& goalId) const;

private:
    class GoalRow;
    class EntryBlock;
    struct Parts;

    void build();
    void recordStatus(const DeskProjectGoal& goal, const QString& status);
    void renderGoals();
    void renderHistory();
    void fitEvidence();
    void fitDraft();

    DeskPortfolioProject project_;
    QPointer<DeskProjectMemoryStore> store_;
    std::map<QString, QString> goalStatuses_;
    OncePerTurn redraw_;
    bool rendering_ = false;
    std::unique_ptr<Parts> parts_;
};

} // namespace pelorin
