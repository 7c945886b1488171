#pragma once

#include "base/Expected.h"
#include "client/core/async/Cancellation.h"
#include "client/models/DriverRuntimeRecords.h"
#include "client/models/RedactedValue.h"
#include "desktop/coordinator/DeskKeyedTask.h"

#include <QCoro/QCoroTask>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QPushButton;
class QVBoxLayout;

namespace pelorin {

class DriverRuntimeStore;
class PelorinText;

// Run output as the detail shows it: bounded, with the values the computer withheld.
struct DriverRunShownOutput {
    QString text;
    bool truncated = false;
    std::vector<RedactedValue> redactions;

    bool operator==(const DriverRunShownOutput&) const = default;
};

// What the detail of one run shows, from the run, the store's verdicts and the output read so far.
struct DriverRunDetailState {
    // Output is bounded to the most recent characters.
    static constexpr int outputLimit = 64000;

    struct Row {
        QString field;
        QString requested;
        QString observed;  // with " — differs from request" when it does
        bool differs = false;

        bool operator==(const Row&) const = default;
    };
    struct Verification {
        bool passed = false;
        QString text;

        bool operator==(const Verification&) const = default;
    };
    enum class Output { loading, shown, failed };

    std::vector<Row> comparison;
    std::optional<QString> tokens;
    std::optional<Verification> verification;  // none: no verification reported
    bool outcomeUnconfirmed = false;
    bool offersCancel = false;
    bool cancelEnabled = false;
    std::optional<QString> cancellationNote;
    Output output = Output::loading;
    // The output itself, the failure's sentence or "Loading output…", by `output`.
    QString outputText;
    std::vector<RedactedValue> redactions;
    std::optional<QString> truncationNote;

    bool operator==(const DriverRunDetailState&) const = default;

    static DriverRunDetailState make(const DriverRuntimeRun& run, bool canCancel,
                                     const std::optional<QString>& cancellationNote,
                                     const std::optional<DriverRunShownOutput>& output,
                                     const std::optional<QString>& outputError);
    // The same, with the verdicts asked of the store now.
    static DriverRunDetailState make(const DriverRuntimeRun& run, const DriverRuntimeStore& store,
                                     const std::optional<DriverRunShownOutput>& output,
                                     const std::optional<QString>& outputError);

    static QString confirmationTitle();
    static QString confirmationMessage(const DriverRuntimeRun& run);
    // What the output read is keyed by: another identity or a newer record reads again.
    static QString outputKey(const DriverRuntimeRun& run);
};

// The selected run in full: requested against observed, token counts, verification, its output
// read from the computer, and the cancelling of exactly this run after a confirmation whose
// Return keeps it running. Follows the store: a newer record of the same run reads its output again.
class DriverRunDetail : public QWidget {
    Q_OBJECT

public:
    DriverRunDetail(DriverRuntimeStore& store, const DriverRuntimeRun& run, QWidget* parent = nullptr);
    ~DriverRunDetail() override;

    // A newer record of the shown run (the same identity); another run wants another detail.
    void setRun(const DriverRuntimeRun& run);
    const DriverRuntimeRun& run() const { return run_; }
    const DriverRunDetailState& state() const { return state_; }

    // Null when this run offers no cancel.
    QPushButton* cancelButton() const { return cancel_; }
    // The open confirmation, if any.
    QMessageBox* confirmation() const { return confirmation_; }

    // Fills the output or its failure for the run of `key`; run only by the detail's keyed task.
    QCoro::Task<> loadOutput(QString key, CancellationToken token);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void storeChanged();
    void render();
    void askToCancel();
    static QCoro::Task<> cancelConfirmed(QPointer<DriverRuntimeStore> store, DriverRuntimeRun run);

    DriverRuntimeStore& store_;
    DriverRuntimeRun run_;
    std::optional<DriverRunShownOutput> output_;
    std::optional<QString> outputError_;
    bool confirmCancel_ = false;
    DriverRunDetailState state_;
    DeskKeyedTask<QString> outputTask_;

    QVBoxLayout* column_;
    QWidget* body_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPointer<QMessageBox> confirmation_;
};

} // namespace pelorin
