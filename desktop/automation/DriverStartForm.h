#pragma once

#include "client/core/async/Clock.h"
#include "client/models/DriverRuntimeRecords.h"
#include "client/models/SavedRuntimeOperation.h"
#include "desktop/automation/DriverControlPresentation.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

namespace pelorin {

class DriverRuntimeStore;

// The owner's unsent request to start a run on one computer: one draft per project and profile,
// kept in the runtime store's saved drafts across launches, sent once through the driver store,
// and never sent again under a task id the computer already confirmed. UI thread only.
class DriverStartForm : public QObject {
    Q_OBJECT

public:
    // Reads the saved selection and its draft; writes nothing. `store` and `clock` must outlive
    // the form; `tag` makes the four digits of new task references.
    DriverStartForm(DriverRuntimeStore& store, WallClock& clock,
                    DriverControlPresentation::TagSource tag = DriverControlPresentation::randomTag,
                    QObject* parent = nullptr);

    DriverRuntimeStore& store() const { return *store_; }
    const DriverControlPresentation::DraftSlot& slot() const { return slot_; }
    const DriverRunDraft& draft() const { return draft_; }
    bool submitting() const { return submitting_; }
    // The last run this form started; never cleared.
    const std::optional<QString>& startedRunID() const { return startedRunID_; }

    // ---- derived on every read ---------------------------------------------------------------
    std::optional<DriverRuntimeOptions::Profile> selectedProfile() const;
    // Empty while the task id is one the desk generated.
    QString taskName() const;
    // Why the draft cannot be sent as it stands; none without options.
    std::optional<QString> validationMessage() const;
    // The saved "run.start" of exactly this project, profile and task id that the computer
    // acknowledged, searched from the newest.
    std::optional<SavedRuntimeOperation> acknowledgedStart() const;
    // The sentence under the form.
    std::optional<QString> outcome() const;
    bool canSubmit() const;

    // ---- the owner's edits (each ignored while a start is being sent) ------------------------
    // Switches to that pair's draft after saving the current one, and remembers the pair.
    void select(const QString& project, const QString& profile);
    // Writes the draft under its project and profile.
    void save();
    // Blank gives a new generated reference; any other text is kept exactly as typed.
    void setTaskName(const QString& text);
    // The brief and the run to review; each saves the draft.
    void setPrompt(const QString& prompt);
    void setSourceRunID(const std::optional<QString>& runID);
    // Discards the pair's saved draft and starts a fresh one.
    void startAnotherTask();

    // Sends the draft once; the new run's id when the computer acknowledged it.
    QCoro::Task<std::optional<QString>> submit();

signals:
    void changed();

private:
    QDateTime now() const;
    QString tag() const;
    QString draftKey(const QString& project, const QString& profile) const;
    DriverRunDraft savedOrFresh(const QString& project, const QString& profile) const;

    QPointer<DriverRuntimeStore> store_;
    WallClock& clock_;
    DriverControlPresentation::TagSource tag_;
    DriverControlPresentation::DraftSlot slot_;
    DriverRunDraft draft_;
    bool submitting_ = false;
    std::optional<QString> localOutcome_;
    std::optional<QString> startedRunID_;
};

} // namespace pelorin
