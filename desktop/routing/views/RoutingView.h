#pragma once

#include "desktop/routing/RoutingStore.h"
#include "client/core/async/Cancellation.h"
#include "client/models/Host.h"
#include "desktop/coordinator/DeskRoutingSite.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QPushButton;
class QVBoxLayout;

namespace pelorin {

class DeskRoutingProbe;
class OncePerTurn;
class PelorinLoadingState;
class PelorinNotice;
class RoutingContent;

// The page without its scroll view: the header with the computer picker and Refresh, and the
// column the body goes into, at the pane's margins and width ("routing.screen").
struct RoutingPage {
    QWidget* widget = nullptr;
    QWidget* screen = nullptr;
    QVBoxLayout* column = nullptr;
    QComboBox* picker = nullptr;
    QPushButton* refresh = nullptr;
};
RoutingPage makeRoutingPage(QWidget* parent = nullptr);

// What the routing page shows below its header, derived afresh from the desk at every redraw.
struct RoutingPageState {
    enum class Body { content, reading, unavailable };

    // The selected computer, only when it is paired under the same id, name and address.
    std::optional<Host> host;
    // The store cached for that computer, only when made for the same id, name and address.
    RoutingStore* store = nullptr;
    // A read is expected: a computer, outside fixture mode, with a saved token.
    bool willRead = false;
    QString unavailableText;
    Body body = Body::unavailable;

    // `token` gives the in-memory token saved for a computer id.
    static RoutingPageState make(bool fixture, const Host& selected, const std::vector<Host>& paired,
                                 const std::map<QUuid, DeskRoutingHandout>& stores,
                                 const std::function<std::optional<QString>(const QUuid&)>& token);
    static bool sameComputer(const Host& a, const Host& b);
};

// Settings › Routing: the chosen computer's routing policy with everything the owner can do with
// it. Reads when it comes on screen and again whenever the computer or the saved connections
// change; the page never hides, it only explains why there is nothing to show.
class RoutingView : public QWidget {
    Q_OBJECT

public:
    // The desk must outlive the view, or go first.
    explicit RoutingView(DeskRoutingSite& coordinator, QWidget* parent = nullptr);
    ~RoutingView() override;

    const RoutingPageState& state() const { return state_; }
    QComboBox* computerPicker() const { return picker_; }
    QPushButton* refreshButton() const { return refresh_; }
    // The body now on screen; null when absent.
    RoutingContent* content() const { return content_; }
    PelorinLoadingState* readingState() const { return reading_; }
    PelorinNotice* unavailableNotice() const { return unavailable_; }

    // Finds or makes the selected computer's store, reads it keeping the owner's edits and, when
    // routing is there and the read was not superseded, reads its recent decisions.
    static QCoro::Task<> reload(DeskSitePointer<DeskRoutingSite> coordinator, CancellationToken cancel);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // The identity of one pass of reads.
    struct ReadKey {
        std::optional<Host> host;
        qint64 revision = 0;
        bool operator==(const ReadKey& other) const;
    };

    void update();
    void updatePicker();
    void updateBody();
    void readIfKeyChanged();
    void stopReading();
    void openProfiles();

    DeskSitePointer<DeskRoutingSite> coordinator_;
    std::unique_ptr<OncePerTurn> redraw_;
    RoutingPageState state_;
    QComboBox* picker_;
    QPushButton* refresh_;
    QVBoxLayout* column_;
    RoutingContent* content_ = nullptr;
    QPointer<RoutingStore> contentStore_;
    QWidget* readingBox_ = nullptr;
    PelorinLoadingState* reading_ = nullptr;
    PelorinNotice* unavailable_ = nullptr;
    QPointer<RoutingStore> watched_;
    bool onScreen_ = false;
    std::optional<ReadKey> readKey_;
    std::optional<CancellationSource> read_;
    std::vector<QUuid> pickerIds_;
    std::vector<QString> pickerNames_;
};

} // namespace pelorin
