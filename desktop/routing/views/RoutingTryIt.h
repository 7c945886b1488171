#pragma once

#include "client/models/RoutingPreview.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class QCheckBox;
class QComboBox;
class QPushButton;
class QVBoxLayout;

namespace pelorin {

class PelorinNotice;
class PelorinSpinner;
class RoutingStore;

// "Try it": a job class, a risk and urgency, and which workers the computer would pick for
// such a task now, and which it ruled out and why.
class RoutingTryIt : public QWidget {
    Q_OBJECT

public:
    explicit RoutingTryIt(RoutingStore& store, QWidget* parent = nullptr);

    void render();

    QComboBox* classPicker() const { return class_; }
    QComboBox* riskPicker() const { return risk_; }
    QCheckBox* urgent() const { return urgent_; }
    QPushButton* run() const { return run_; }
    PelorinSpinner* spinner() const { return spinner_; }
    PelorinNotice* message() const { return message_; }
    // The answer's part of the section, absent while there is no answer.
    QWidget* results() const { return results_; }

    // "1. Name · Model · High effort · account “seat” · pay as you go"
    static QString pickLine(int index, const RoutingPreview::Pick& pick);
    // The reasons, or `why` when there are none; empty texts left out.
    static QString reasonsLine(const RoutingPreview::Pick& pick);
    // "Name · account “seat”: rule"
    static QString excludedLine(const RoutingPreview::ConsideredCandidate& candidate);

private:
    static QCoro::Task<> runPreview(QPointer<RoutingStore> store);
    QWidget* makeResults(const RoutingPreview& preview);

    RoutingStore& store_;
    QComboBox* class_;
    QComboBox* risk_;
    QCheckBox* urgent_;
    QPushButton* run_;
    PelorinSpinner* spinner_;
    QVBoxLayout* column_;
    PelorinNotice* message_ = nullptr;
    QWidget* results_ = nullptr;
    std::optional<QString> shownMessage_;
    std::optional<RoutingPreview> shownPreview_;
};

} // namespace pelorin
