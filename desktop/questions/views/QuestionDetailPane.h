#pragma once

#include "design/KeyboardHold.h"
#include "desktop/questions/views/QuestionDetailState.h"

#include <QPointer>
#include <QWidget>

#include <map>

class QBoxLayout;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QShortcut;

namespace pelorin {

class DesktopEmpty;
class DesktopNotice;
class PelorinSymbol;
class PelorinText;
class QuestionOptionView;

// The detail pane of the questions sheet as widgets: it shows a `QuestionDetailState` in place,
// so the answer being written keeps its text and focus, and reports what the owner asked for.
// Its one state of its own is whether a long heading is shown in full (and whether the original
// request is open); both close when another question or step is shown.
class QuestionDetailPane : public QWidget {
    Q_OBJECT
public:
    explicit QuestionDetailPane(QWidget* parent = nullptr);

    void setState(const QuestionDetailState& state);
    const QuestionDetailState& state() const { return state_; }

    bool headingExpanded() const { return headingExpanded_; }

    // The sheet opened for a question: once its question shows, the keyboard goes from `from`
    // to the question's first answer, unless the owner moved it meanwhile.
    void placeKeyboardWhenOpen(QWidget* from);

    // Parts, for tests and the gallery.
    QScrollArea* scrollArea() const { return scroll_; }
    PelorinText* origin() const { return origin_; }
    DesktopNotice* staleNotice() const { return stale_; }
    DesktopNotice* statusNotice() const { return status_; }
    QWidget* deliveryCard() const { return delivery_; }
    PelorinText* deliveryTitle() const { return deliveryTitle_; }
    PelorinSymbol* deliverySymbol() const { return deliverySymbol_; }
    QPushButton* deliveryCheck() const { return deliveryCheck_; }
    PelorinText* requestHeadline() const { return requestHeadline_; }
    PelorinText* heading() const { return heading_; }
    QPushButton* headingToggle() const { return headingToggle_; }
    PelorinText* reason() const { return reason_; }
    QWidget* steps() const { return steps_; }
    QPushButton* previousButton() const { return previous_; }
    QPushButton* nextButton() const { return next_; }
    PelorinText* stepText() const { return stepText_; }
    QWidget* recommendationCard() const { return recommendation_; }
    PelorinText* recommendationTitle() const { return recommendationTitle_; }
    std::vector<QuestionOptionView*> optionRows() const;
    std::vector<QuestionOptionView*> suggestionRows() const;
    QWidget* adviceBlock() const { return advice_; }
    QPushButton* adviceButton() const { return adviceButton_; }
    PelorinText* adviceMessage() const { return adviceMessage_; }
    QWidget* freeTextBlock() const { return freeText_; }
    PelorinText* freeTextTitle() const { return freeTextTitle_; }
    QPlainTextEdit* answerEditor() const { return editor_; }
    QLineEdit* privateAnswer() const { return secret_; }
    DesktopNotice* expiryNotice() const { return expiry_; }
    DesktopNotice* truncatedNotice() const { return truncated_; }
    PelorinText* plainRequest() const { return plain_; }
    QPushButton* originalToggle() const { return originalToggle_; }
    PelorinText* originalText() const { return original_; }
    QWidget* verifying() const { return verifying_; }
    DesktopEmpty* couldNotOpen() const { return couldNotOpen_; }
    DesktopEmpty* gone() const { return gone_; }
    QWidget* actionBar() const { return bar_; }
    DesktopNotice* validationNotice() const { return validation_; }
    QPushButton* sendButton() const { return send_; }
    QPushButton* refreshButton() const { return refresh_; }

signals:
    void optionChosen(const QString& choiceId);
    void suggestionChosen(const QString& suggestionId);
    void answerEdited(const QString& text);
    void previousRequested();
    void nextRequested();
    void deliveryCheckRequested();
    void adviceRequested();
    void reloadRequested();
    void sendRequested();
    // The pane held the keyboard through a send or a read and the control it left stays off (a
    // delivered answer's Send) or went: the owner goes on from the queue.
    void keyboardReleased();

protected:
    bool event(QEvent* event) override;

private:
    void applyHeading();
    void applyOriginal();
    void applyRows(QBoxLayout* list, std::map<QString, QuestionOptionView*>& rows,
                   const std::vector<QuestionOptionState>& states, bool suggestions);
    void applyAnswer(const QuestionDetailState::FreeText& freeText);
    // A notice whose text changed is made again; none removes it.
    DesktopNotice* replaceNotice(DesktopNotice* notice, const std::optional<QString>& message, QBoxLayout* layout,
                                 QWidget* before, const QString& identifier);
    void requestSend();
    bool turnsOffUnderKeyboard(const QuestionDetailState& state) const;
    // Whether a send or a read is under way, so a control it turned off comes back.
    bool busy() const;
    QWidget* firstAnswer() const;
    // Where the keyboard goes once a send or read is over: the control it left, or where the
    // owner goes on.
    void settleKeyboard();

    QuestionDetailState state_;
    bool drawn_ = false;
    bool headingExpanded_ = false;
    bool originalOpen_ = false;
    bool applying_ = false;  // the pane itself is writing into an editor
    KeyboardHold keyboard_;
    QPointer<QWidget> arrival_;  // where the sheet put the keyboard as it opened

    QScrollArea* scroll_;
    QBoxLayout* column_;
    PelorinText* origin_;
    DesktopNotice* stale_;
    DesktopNotice* status_ = nullptr;
    QWidget* delivery_;
    QBoxLayout* deliveryTitleRow_;
    PelorinSymbol* deliverySymbol_ = nullptr;
    PelorinText* deliveryTitle_;
    PelorinText* deliveryExplanation_;
    QPushButton* deliveryCheck_;
    PelorinText* requestHeadline_;
    QWidget* headingBlock_;
    PelorinText* heading_;
    QPushButton* headingToggle_;
    PelorinText* reason_;
    QWidget* steps_;
    QPushButton* previous_;
    PelorinText* stepText_;
    QPushButton* next_;
    QWidget* recommendation_;
    PelorinText* recommendationTitle_;
    PelorinText* recommendationReason_;
    QWidget* options_;
    QBoxLayout* optionList_;
    std::map<QString, QuestionOptionView*> optionRows_;
    QWidget* suggestions_;
    QBoxLayout* suggestionList_;
    std::map<QString, QuestionOptionView*> suggestionRows_;
    QWidget* advice_;
    QPushButton* adviceButton_;
    PelorinText* adviceMessage_;
    QWidget* freeText_;
    PelorinText* freeTextTitle_;
    QWidget* editorFrame_;
    QPlainTextEdit* editor_;
    QWidget* secretFrame_;
    QLineEdit* secret_;
    DesktopNotice* expiry_ = nullptr;
    DesktopNotice* truncated_;
    PelorinText* plain_;
    QPushButton* originalToggle_;
    PelorinText* original_;
    QWidget* verifying_;
    DesktopEmpty* couldNotOpen_;
    DesktopEmpty* gone_;
    QWidget* divider_;
    QWidget* bar_;
    QBoxLayout* barColumn_;
    DesktopNotice* validation_ = nullptr;
    QPushButton* send_;
    QPushButton* refresh_;
    QShortcut* sendKey_;
};

} // namespace pelorin
