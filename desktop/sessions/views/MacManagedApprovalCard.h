#pragma once

#include "client/core/async/Clock.h"
#include "client/core/async/TaskScope.h"
#include "design/KeyboardHold.h"
#include "desktop/sessions/views/MacManagedApprovalCardState.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>

class QBoxLayout;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace pelorin {

class Announcer;
class PelorinSymbol;
class PelorinText;

// One pending tool approval of a managed session: the request in plain words (the raw input
// behind "Technical details"), question inputs for "AskUserQuestion", and the owner's three
// decisions. It never talks to the computer: a decision goes to `onReply`, and the window shows
// through `pending` that an answer is waiting. It redraws on the wall clock half a second after
// the approval's expiry and otherwise every 15 seconds, so its buttons turn off by themselves.
class MacManagedApprovalCard : public QWidget {
    Q_OBJECT

public:
    using Reply = std::function<void(const QString& decision, const std::map<QString, QString>& answers)>;
    using DraftEdit = std::function<void(const ManagedQuestionDraft& draft)>;

    MacManagedApprovalCard(WallClock& clock, Announcer& announcer, QWidget* parent = nullptr);

    // Called at most once per press, with "allow", "allowAlways" or "deny".
    void setOnReply(Reply reply) { onReply_ = std::move(reply); }
    // The window keeps the question draft; every edit is handed back through here.
    void setOnDraftChanged(DraftEdit edit) { onDraftChanged_ = std::move(edit); }

    void setInputs(ManagedApprovalCardInputs inputs);
    const ManagedApprovalCardInputs& inputs() const { return inputs_; }
    const ManagedApprovalCardState& state() const { return state_; }

    // Evaluates the card again at the clock's current time.
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<> runClock(CancellationToken token);
    void restartClock();
    void render();
    bool turnsOffUnderKeyboard() const;
    void rebuildQuestions();
    void editDraft(ManagedQuestionDraft draft);
    double nowMs() const;

    WallClock& clock_;
    Announcer& announcer_;
    TaskScope<MacManagedApprovalCard> tasks_{this};
    std::optional<CancellationSource> clockRun_;
    ManagedApprovalCardInputs inputs_;
    ManagedApprovalCardState state_;
    bool shown_ = false;
    Reply onReply_;
    DraftEdit onDraftChanged_;
    KeyboardHold keyboard_;

    // The widgets of one question block, kept while the questions stay the same so that typing
    // is never interrupted by a redraw.
    struct QuestionWidgets {
        std::vector<QPushButton*> options;
        std::vector<PelorinSymbol*> symbols;
        std::vector<QBoxLayout*> optionRows;
        QPlainTextEdit* answer = nullptr;
    };

    void buildQuestion(const ManagedQuestionBlockState& block);
    void updateQuestion(std::size_t index, const ManagedQuestionBlockState& block);
    void choose(const QString& question, const QString& label);
    void type(const QString& question, const QString& text);

    PelorinText* title_ = nullptr;
    QWidget* titleRow_ = nullptr;
    QBoxLayout* titleLayout_ = nullptr;
    PelorinSymbol* titleSymbol_ = nullptr;
    PelorinText* tool_ = nullptr;
    QWidget* notice_ = nullptr;
    QWidget* questionsBox_ = nullptr;
    QBoxLayout* questionsLayout_ = nullptr;
    std::vector<ManagedQuestionBlockState> builtQuestions_;
    std::vector<QuestionWidgets> questionWidgets_;
    std::optional<bool> lastCurrent_;
    QWidget* requestBox_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    PelorinText* request_ = nullptr;
    QToolButton* disclosure_ = nullptr;
    PelorinText* raw_ = nullptr;
    QWidget* grant_ = nullptr;
    QBoxLayout* grantLines_ = nullptr;
    std::vector<QString> builtGrant_;
    std::optional<QString> builtGrantTitle_;
    std::optional<QString> builtGrantDescription_;
    QWidget* waiting_ = nullptr;
    QPushButton* allow_ = nullptr;
    QPushButton* allowSession_ = nullptr;
    QPushButton* deny_ = nullptr;
    PelorinText* expiry_ = nullptr;
};

} // namespace pelorin
