#pragma once

#include "client/core/async/Clock.h"
#include "client/models/UnifiedSession.h"
#include "client/networking/ManagedRuntimeServing.h"
#include "desktop/coordinator/DeskKeyedTask.h"
#include "desktop/sessions/MacManagedSessionStore.h"
#include "desktop/sessions/ManagedQuestionDraft.h"
#include "desktop/sessions/ManagedSessionRoute.h"
#include "desktop/sessions/views/MacManagedSessionViewState.h"
#include "desktop/coordinator/DeskManagedSessionSite.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>

class QBoxLayout;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;

namespace pelorin {

class AccessibleEventAnnouncer;
class MacManagedApprovalCard;
class MacManagedTranscriptView;
class PelorinSpinner;
class PelorinSymbol;
class PelorinText;

// The window of one managed session: header with status, details and the end and interrupt
// controls; the transcript with earlier pages; the pending approvals and questions; and the footer
// with notices, the last action's outcome, open outcomes with Check Status, the composer and the
// technical details. It owns the session's window store, polls it every 3 seconds while the
// desk's places may poll, and retires it when taken off screen; a retired window stays inert.
class MacManagedSessionView : public QWidget {
    Q_OBJECT

public:
    using ApiFactory = std::function<std::shared_ptr<ManagedRuntimeServing>(const Host&)>;

    static constexpr std::chrono::seconds pollInterval{3};

    // What the window runs on besides its store.
    struct Environment {
        WallClock* wall = nullptr;              // "now" of the wording and the cards
        ContinuousClock* continuous = nullptr;  // the poll's wait
        std::function<bool()> placeLoopsRun;    // absent: always
    };

    // The window the work place opens for `route`; the store is made from the coordinator and the
    // desk's one runtime store, with the factory's client for the route's computer when there is a
    // factory.
    MacManagedSessionView(DeskManagedSessionSite& coordinator, std::shared_ptr<RuntimeStore> runtime,
                          UnifiedSession row, ManagedSessionRoute route, const ApiFactory& api = {},
                          QWidget* parent = nullptr);
    // Over a store made elsewhere (the gallery); the caller tells of poll changes through
    // placeLoopsChanged().
    MacManagedSessionView(std::shared_ptr<MacManagedSessionStore> store, UnifiedSession row,
                          ManagedSessionRoute route, Environment environment, QWidget* parent = nullptr);
    ~MacManagedSessionView() override;

    // A window store for `route` whose client is `api`, or else one of the coordinator's transport
    // hub and secrets for the route's computer, and whose check is binding(coordinator, route).
    static std::shared_ptr<MacManagedSessionStore> makeStore(DeskManagedSessionSite& coordinator,
                                                             std::shared_ptr<RuntimeStore> runtime,
                                                             const ManagedSessionRoute& route,
                                                             std::shared_ptr<ManagedRuntimeServing> api);
    // True while the coordinator lives, the computer is still paired with the revision and token
    // read now, and the coordinator's current session still resolves to `route`.
    static ManagedSessionStore::IsCurrent binding(DeskManagedSessionSite& coordinator,
                                                  const ManagedSessionRoute& route);

    MacManagedSessionStore& store() const { return *store_; }
    const std::shared_ptr<MacManagedSessionStore>& sharedStore() const { return store_; }
    const ManagedSessionRoute& route() const { return route_; }
    const MacManagedSessionViewState& state() const { return state_; }
    const ManagedTranscriptFollow& follow() const { return follow_; }
    const std::map<QString, ManagedQuestionDraft>& questionDrafts() const { return questionDrafts_; }
    bool isPolling() const { return poll_.isRunning(); }

    // The opener's newer copy of the row.
    void setRow(UnifiedSession row);
    // Whether the places may poll changed.
    void placeLoopsChanged();
    // Sends the draft when Send is enabled now, as Send and Ctrl+Return do.
    void requestSend();
    // Draws the stores' current state now instead of on the next turn of the event loop.
    void redraw();

    QPlainTextEdit* composer() const { return composer_; }
    QPushButton* sendButton() const { return send_; }
    MacManagedTranscriptView* transcript() const { return transcript_; }
    std::vector<MacManagedApprovalCard*> cards() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void scheduleUpdate();
    void render();
    void renderHeader();
    void renderControl();
    void renderTranscript();
    void renderApprovals();
    void renderFooter();
    void showLatest();
    QCoro::Task<> poll(bool run, CancellationToken token);

    std::shared_ptr<MacManagedSessionStore> store_;
    UnifiedSession row_;
    ManagedSessionRoute route_;
    Environment environment_;
    MacManagedSessionViewState state_;
    std::optional<MacManagedSessionViewState> drawn_;
    ManagedTranscriptFollow follow_;
    std::map<QString, ManagedQuestionDraft> questionDrafts_;
    DeskKeyedTask<bool> poll_;
    bool updateQueued_ = false;
    bool composerWriting_ = false;
    std::unique_ptr<AccessibleEventAnnouncer> announcer_;

    PelorinText* title_ = nullptr;
    PelorinText* summary_ = nullptr;
    QToolButton* detailsToggle_ = nullptr;
    QWidget* details_ = nullptr;
    QBoxLayout* detailsColumn_ = nullptr;
    QBoxLayout* controlRow_ = nullptr;
    PelorinSymbol* controlSymbol_ = nullptr;
    PelorinText* control_ = nullptr;
    QString controlSymbolName_;

    QPushButton* earlier_ = nullptr;
    QStackedWidget* transcriptStack_ = nullptr;
    MacManagedTranscriptView* transcript_ = nullptr;
    QWidget* placeholderPlace_ = nullptr;
    QBoxLayout* placeholderColumn_ = nullptr;
    std::optional<std::pair<MacManagedSessionViewState::Placeholder, QString>> placeholderShown_;
    QPushButton* latest_ = nullptr;

    QWidget* approvalsDivider_ = nullptr;
    QScrollArea* approvalsArea_ = nullptr;
    QBoxLayout* approvalsColumn_ = nullptr;
    std::vector<std::pair<QString, MacManagedApprovalCard*>> cards_;

    QWidget* notices_ = nullptr;
    QBoxLayout* noticesColumn_ = nullptr;
    std::vector<MacManagedSessionViewState::Notice> noticesShown_;
    QWidget* feedback_ = nullptr;
    PelorinText* feedbackText_ = nullptr;
    QWidget* pendingBox_ = nullptr;
    QBoxLayout* pendingColumn_ = nullptr;
    std::vector<QString> pendingShown_;
    QPushButton* check_ = nullptr;
    PelorinSpinner* checking_ = nullptr;
    QPlainTextEdit* composer_ = nullptr;
    PelorinText* hint_ = nullptr;
    PelorinSpinner* sending_ = nullptr;
    QPushButton* send_ = nullptr;
    QToolButton* technicalToggle_ = nullptr;
    QWidget* technical_ = nullptr;
    QBoxLayout* technicalColumn_ = nullptr;
};

} // namespace pelorin
