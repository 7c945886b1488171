#pragma once

#include "client/core/Codec.h"

#include <QString>

#include <optional>
#include <vector>

namespace pelorin {

// The receipts the automation driver keeps of runs it handed to a cloud backend. They are read
// forgivingly: a receipt the gateway could only half read should still be listed, so most keys
// fall back to a value instead of failing the report.

struct CloudRunModelEvidence {
    std::optional<QString> source;
    std::optional<QString> observedAt;

    bool operator==(const CloudRunModelEvidence&) const = default;
    static auto fields()
    {
        return std::tuple{field::forgiving("source", &CloudRunModelEvidence::source),
                          field::forgiving("observedAt", &CloudRunModelEvidence::observedAt)};
    }
};

struct CloudRunRemote {
    std::optional<qint64> runId;
    std::optional<QString> prUrl;
    std::optional<QString> headSha;

    bool operator==(const CloudRunRemote&) const = default;
    static auto fields()
    {
        return std::tuple{field::forgiving("runId", &CloudRunRemote::runId),
                          field::forgiving("prUrl", &CloudRunRemote::prUrl),
                          field::forgiving("headSha", &CloudRunRemote::headSha)};
    }
};

// One cloud run. A missing backend means the one older drivers only knew ("codex-cloud"); a
// backend that is there but unreadable is "unknown".
struct CloudRun {
    QString request;
    QString backend = QStringLiteral("codex-cloud");
    QString state = QStringLiteral("unknown");
    std::optional<QString> taskId;
    std::optional<QString> remoteStatus;
    std::optional<QString> requestedModel;
    std::optional<QString> observedModel;
    CloudRunModelEvidence modelEvidence;
    std::optional<CloudRunRemote> remote;
    std::optional<QString> head;
    std::optional<QString> createdAt;
    std::optional<QString> updatedAt;

    const QString& id() const { return request; }

    bool operator==(const CloudRun&) const = default;
    static auto fields()
    {
        using R = CloudRun;
        return std::tuple{field::required("request", &R::request),
                          field::forgivingDefaults("backend", &R::backend, QStringLiteral("codex-cloud"),
                                                   QStringLiteral("unknown")),
                          field::forgivingDefault("state", &R::state, QStringLiteral("unknown")),
                          field::forgiving("taskId", &R::taskId),
                          field::forgiving("remoteStatus", &R::remoteStatus),
                          field::forgiving("requestedModel", &R::requestedModel),
                          field::forgiving("observedModel", &R::observedModel),
                          field::forgivingDefault("modelEvidence", &R::modelEvidence, CloudRunModelEvidence{}),
                          field::forgiving("remote", &R::remote),
                          field::forgiving("head", &R::head),
                          field::forgiving("createdAt", &R::createdAt),
                          field::forgiving("updatedAt", &R::updatedAt)};
    }
};

// A receipt file the gateway could not read, and why.
struct CloudRunsUnreadable {
    QString file;
    QString reason;

    const QString& id() const { return file; }

    bool operator==(const CloudRunsUnreadable&) const = default;
    static auto fields()
    {
        return std::tuple{field::required("file", &CloudRunsUnreadable::file),
                          field::required("reason", &CloudRunsUnreadable::reason)};
    }
};

// The answer of GET driver/cloud-runs.
struct CloudRunsReport {
    double generatedAt = 0;
    QString dir;
    std::vector<CloudRun> runs;
    // Empty when absent or when any entry cannot be read.
    std::vector<CloudRunsUnreadable> unreadable;

    bool operator==(const CloudRunsReport&) const = default;
    static auto fields()
    {
        using R = CloudRunsReport;
        return std::tuple{field::required("generatedAt", &R::generatedAt),
                          field::forgivingDefault("dir", &R::dir, QString()),
                          field::required("runs", &R::runs),
                          field::forgivingDefault("unreadable", &R::unreadable, {})};
    }
};

} // namespace pelorin
