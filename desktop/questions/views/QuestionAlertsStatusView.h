#pragma once

#include "desktop/questions/QuestionAlertsStatus.h"

#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace pelorin {

class OncePerTurn;
class PelorinSymbol;
class PelorinText;
class QuestionAlertsStatusModel;

// Whether the desk's notices can reach the owner, in one sentence, with the one action that
// helps. Shows nothing until the first reading. It reads the permission each time it is shown and
// each time the application becomes active, which is how a change made in the desktop's settings
// shows up when the owner comes back.
class QuestionAlertsStatusView : public QWidget {
    Q_OBJECT

public:
    // `identifier` is the base of the block's accessibility names; the model is the live one.
    QuestionAlertsStatusView(std::optional<QString> title, QString identifier, QWidget* parent = nullptr);
    // The view keeps the model for its lifetime.
    QuestionAlertsStatusView(std::optional<QString> title, QString identifier,
                             std::unique_ptr<QuestionAlertsStatusModel> model, QWidget* parent = nullptr);
    ~QuestionAlertsStatusView() override;

    QuestionAlertsStatusModel& model() const { return *model_; }
    const QuestionAlertsStatusState& state() const { return state_; }
    void setState(QuestionAlertsStatusState state);

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();

    std::optional<QString> title_;
    QString identifier_;
    std::unique_ptr<QuestionAlertsStatusModel> model_;
    std::unique_ptr<OncePerTurn> update_;
    QuestionAlertsStatusState state_;
    QVBoxLayout* layout_ = nullptr;
    QWidget* content_ = nullptr;
};

} // namespace pelorin
