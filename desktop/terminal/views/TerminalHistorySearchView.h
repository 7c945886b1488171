#pragma once

#include "base/Expected.h"
#include "client/core/async/Cancellation.h"
#include "desktop/terminal/TerminalTmuxCommand.h"
#include "desktop/terminal/emulator/TerminalEmulatorView.h"

#include <QCoro/QCoroTask>
#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class QFrame;
class QLabel;
class QToolButton;

namespace pelorin {

// The one find text of the app: a search in any find bar leaves its text here, and find next or
// previous with the bar hidden searches for it.
class FindPasteboard {
public:
    static FindPasteboard& shared();

    const QString& text() const { return text_; }
    void setText(QString text) { text_ = std::move(text); }

private:
    QString text_;
};

// A pane's emulator view whose find commands search the pane's tmux scroll-back through copy
// mode instead of the few screens the view itself holds. Requests run one at a time through the
// history action the pane's coordinator gives it; at most one more waits, and a waiting return
// to live output is never replaced by a search.
class TerminalHistorySearchView : public TerminalEmulatorView {
    Q_OBJECT
public:
    using HistoryOutcome = Expected<TerminalHistorySearchResult, TerminalHistorySearchFailure>;
    // query none leaves copy mode; forward searches towards newer output. The token is cancelled
    // when the view gives up on the request.
    using HistoryAction =
        std::function<QCoro::Task<HistoryOutcome>(std::optional<QString> query, bool forward, CancellationToken cancel)>;
    using HistoryCancelFailed = std::function<void(const QString& message)>;

    explicit TerminalHistorySearchView(QWidget* parent = nullptr);
    TerminalHistorySearchView(const QFont& font, const TerminalEmulatorOptions& options, QWidget* parent = nullptr);
    ~TerminalHistorySearchView() override;

    void setHistoryAction(HistoryAction action) { historyAction_ = std::move(action); }
    bool hasHistoryAction() const { return static_cast<bool>(historyAction_); }
    void setHistoryCancelFailed(HistoryCancelFailed report) { historyCancelFailed_ = std::move(report); }
    // Tests give the view a find text of its own.
    void setFindPasteboard(FindPasteboard& pasteboard) { pasteboard_ = &pasteboard; }

    void performFindPanelAction(int tag) override;
    void performTextFinderAction(int tag) override;

    // The search field's Return and the previous button; a key the keyboard repeats is ignored.
    void findEarlier(bool autoRepeat = false);
    void findLater();
    // Esc and the close button: hides the bar and returns the pane to live output.
    void closeHistoryFind();
    // Drops every request, waiting or running; a running one changes nothing when it ends.
    void cancelHistoryActions();

    bool isFindBarVisible() const;
    QLineEdit* searchField() const { return searchField_; }
    QString feedbackText() const;
    bool isHistoryRequestRunning() const { return historyTask_.has_value(); }
    // The waiting request, if any: its query (none for a return to live output).
    std::optional<std::optional<QString>> pendingHistoryQuery() const;

    static QString helpText();
    static QString noMatchesText();
    static QString unavailableText();

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Request {
        std::optional<QString> query;
        bool forward = false;
    };
    struct Running {
        CancellationSource cancel;
    };

    class SearchField;

    void showHistoryFind(bool prefill);
    void findHistory(bool forward);
    void useSelectionForFind();
    void startPendingHistoryAction();
    static QCoro::Task<> runHistoryRequest(QPointer<TerminalHistorySearchView> self, Request request, QUuid epoch,
                                           CancellationSource cancel);
    void finishHistoryRequest(const Request& request, const QUuid& epoch, const CancellationSource& cancel,
                              const HistoryOutcome& outcome);
    void installHistoryFindBar();
    void placeFindBar();
    // The bar's symbols and feedback in the scheme the terminal is drawn in.
    void restyleFindBar();
    void setFeedback(const QString& text);
    FindPasteboard& pasteboard() const { return *pasteboard_; }

    HistoryAction historyAction_;
    HistoryCancelFailed historyCancelFailed_;
    std::optional<Running> historyTask_;
    std::optional<Request> pendingHistoryAction_;
    QUuid historyEpoch_ = QUuid::createUuid();
    QFrame* findBar_ = nullptr;
    QLineEdit* searchField_ = nullptr;
    QLabel* feedback_ = nullptr;
    FindPasteboard* pasteboard_ = &FindPasteboard::shared();
};

} // namespace pelorin
