#pragma once

#include "client/core/async/Cancellation.h"
#include "client/models/ComputeHost.h"
#include "client/models/Host.h"
#include "desktop/connection/ComputeInventoryServing.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pelorin {

// The remote build machines one computer's gateway reports, as the owner may see them. A list is
// published only when the connection's access receipt named a usable connection and was the same
// before and after the inventory was read, the list kept the inventory's rules, and the caller
// still wanted the answer before every request and before publishing.
//
// Confined to the UI thread; it starts no tasks of its own. Every read carries an Admission taken
// after invalidate(); a read whose admission went stale changes nothing, not even `loading`.
class ComputeInventoryStore : public QObject {
    Q_OBJECT

public:
    struct Admission {
        QUuid generation;
        bool operator==(const Admission&) const = default;
    };

    using Now = std::function<std::chrono::system_clock::time_point()>;
    using IsCurrent = std::function<bool()>;

    static constexpr qsizetype maximumHosts = 128;
    static constexpr qsizetype maximumLabelCharacters = 80;

    // `now` stamps checkedAt; none means the system clock.
    explicit ComputeInventoryStore(Now now = {}, QObject* parent = nullptr);
    ~ComputeInventoryStore() override;

    // Sorted by label; empty whenever checkedAt is none.
    const std::vector<ComputeHost>& hosts() const { return hosts_; }
    bool loading() const { return loading_; }
    const std::optional<QString>& message() const { return message_; }
    const std::optional<std::chrono::system_clock::time_point>& checkedAt() const { return checkedAt_; }
    const QUuid& generation() const { return generation_; }

    // A new generation: every earlier admission goes stale and everything published is cleared.
    void invalidate();
    Admission currentAdmission() const { return Admission{generation_}; }

    // Reads access, the inventory and access again, one after the other; never fails to its caller.
    QCoro::Task<> load(Admission admission, Host host, std::shared_ptr<ComputeInventoryServing> api,
                       IsCurrent isCurrent, CancellationToken cancel = {});

    // The owner's sentence for every failed read.
    static QString unverifiedMessage();
    // A host the inventory may list: a UUID id, a label of 1 to 80 characters, a known
    // disposition, and a reason for any disposition but "available".
    static bool acceptsHost(const ComputeHost& host);
    // By label as a file browser sorts names; equal labels keep the gateway's order.
    static void sortForDisplay(std::vector<ComputeHost>& hosts);

signals:
    // Any of hosts, loading, message or checkedAt changed.
    void changed();

private:
    bool admitted(const Admission& admission) const { return admission.generation == generation_; }
    QCoro::Task<Expected<std::vector<ComputeHost>, ComputeInventoryFailure>> read(
        Admission admission, Host host, std::shared_ptr<ComputeInventoryServing> api, IsCurrent isCurrent,
        CancellationToken cancel);

    Now now_;
    QUuid generation_;
    std::vector<ComputeHost> hosts_;
    bool loading_ = false;
    std::optional<QString> message_;
    std::optional<std::chrono::system_clock::time_point> checkedAt_;
};

} // namespace pelorin
