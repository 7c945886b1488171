#pragma once

#include "client/models/ActiveWorkBoard.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace pelorin {

class PelorinNotice;
class PelorinText;

// The small sheet in which the owner closes one task: marks it done with the evidence that shows
// it, or drops it with a reason. It sends nothing itself: it runs the action it is given, closes
// when that gives nothing, and otherwise shows the sentence given and keeps the text.
class ActiveWorkFinishSheet : public QDialog {
    Q_OBJECT
public:
    enum class Kind { markDone, drop };
    // Gives nothing when the change went through, or the sentence for the owner.
    using Submit = std::function<QCoro::Task<std::optional<QString>>(QString text)>;

    static constexpr int evidenceLineLimit = 8;

    ActiveWorkFinishSheet(const ActiveWorkRow& row, Kind kind, Submit submit, QWidget* parent = nullptr);

    const ActiveWorkRow& row() const { return row_; }
    Kind kind() const { return kind_; }
    bool sending() const { return sending_; }
    const std::optional<QString>& problem() const { return problem_; }
    // Whether the text passes the rule the store applies before it sends.
    bool ready() const;

    static QString title(const WorkCard& card, Kind kind);
    static QString prompt(Kind kind);
    static bool accepts(Kind kind, QStringView text);

    PelorinText* titleText() const { return title_; }
    PelorinText* promptText() const { return prompt_; }
    QPlainTextEdit* editor() const { return editor_; }
    // Null while there is no sentence to show.
    PelorinNotice* notice() const { return notice_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* primaryButton() const { return primary_; }

    // Starts the primary button's work; the button is the only way in for the owner.
    void send();

protected:
    bool event(QEvent* event) override;

private:
    void restyleEditor();
    static QCoro::Task<> sendFrom(QPointer<ActiveWorkFinishSheet> sheet, Submit submit, QString text);
    void finishSend(std::optional<QString> problem);
    void refresh();

    ActiveWorkRow row_;
    Kind kind_;
    Submit submit_;
    bool sending_ = false;
    std::optional<QString> problem_;
    QVBoxLayout* column_;
    PelorinText* title_;
    PelorinText* prompt_;
    QPlainTextEdit* editor_ = nullptr;
    PelorinNotice* notice_ = nullptr;
    QWidget* buttonRow_;
    QPushButton* cancel_;
    QPushButton* primary_;
};

} // namespace pelorin
