#pragma once

#include "base/Expected.h"
#include "client/core/Codec.h"
#include "client/models/JSONValue.h"
#include "client/models/RedactedValue.h"
#include "client/models/RuntimeClientError.h"
#include "client/models/RuntimeIdentity.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace pelorin {

// What one computer's automation driver reports of itself: its profiles, accounts, projects,
// runs, run output and watchdog. The records check JSON types only: a phase, role, provider or
// reason the desk does not know stays the text that arrived, while a missing required key or a
// value of the wrong type refuses the whole reply (one bad run refuses every run).

// A named combination of role, account, model and limits that the driver runs tasks with.
struct DriverProfile {
    QString id;
    QString label;
    QString role;      // "briefer", "investigator", "implementation", "reviewer" are acted on
    QString provider;  // "codex", "zorevu", "openai-api" are known
    QString accountId;
    QString model;
    std::optional<QString> effort;
    qint64 timeoutMs = 0;
    qint64 maxOutputBytes = 0;
    qint64 maxToolCalls = 0;

    bool operator==(const DriverProfile&) const = default;
    static auto fields()
    {
        using P = DriverProfile;
        return std::tuple{field::required("id", &P::id),
                          field::required("label", &P::label),
                          field::required("role", &P::role),
                          field::required("provider", &P::provider),
                          field::required("accountId", &P::accountId),
                          field::required("model", &P::model),
                          field::optional("effort", &P::effort),
                          field::required("timeoutMs", &P::timeoutMs),
                          field::required("maxOutputBytes", &P::maxOutputBytes),
                          field::required("maxToolCalls", &P::maxToolCalls)};
    }
};

// One provider account on the computer and what it can run.
struct DriverAccountCapability {
    struct Model {
        QString model;
        std::vector<QString> efforts;

        const QString& id() const { return model; }

        bool operator==(const Model&) const = default;
        static auto fields()
        {
            return std::tuple{field::required("model", &Model::model), field::required("efforts", &Model::efforts)};
        }
    };

    QString label;
    QString provider;
    QString accountId;
    bool connected = false;
    QString authMode;  // "chatgpt" for codex, "subscription" for zorevu, "api_key" for openai-api
    std::vector<Model> models;
    std::optional<QString> unavailableReason;
    std::optional<double> cooldownUntil;  // milliseconds since 1970
    std::optional<std::vector<QString>> roles;  // absent: every role

    // provider + "|" + accountId, unescaped.
    QString id() const { return provider + QLatin1Char('|') + accountId; }

    // Whether this account can serve `profile` at `now`; exact comparisons of text throughout.
    bool permits(const DriverProfile& profile, const QDateTime& now) const;

    bool operator==(const DriverAccountCapability&) const = default;
    static auto fields()
    {
        using A = DriverAccountCapability;
        return std::tuple{field::required("label", &A::label),
                          field::required("provider", &A::provider),
                          field::required("accountId", &A::accountId),
                          field::required("connected", &A::connected),
                          field::required("authMode", &A::authMode),
                          field::required("models", &A::models),
                          field::optional("unavailableReason", &A::unavailableReason),
                          field::optional("cooldownUntil", &A::cooldownUntil),
                          field::optional("roles", &A::roles)};
    }
};

// The reply of GET driver/runtime/options.
struct DriverRuntimeOptions {
    struct Profile {
        DriverProfile profile;
        bool available = false;
        std::optional<QString> reason;

        const QString& id() const { return profile.id; }

        bool operator==(const Profile&) const = default;
        static auto fields()
        {
            return std::tuple{field::required("profile", &Profile::profile),
                              field::required("available", &Profile::available),
                              field::optional("reason", &Profile::reason)};
        }
    };

    struct Project {
        QString projectSlug;
        JSONValue policy;  // carried and compared, never interpreted

        const QString& id() const { return projectSlug; }

        bool operator==(const Project&) const = default;
        static auto fields()
        {
            return std::tuple{field::required("projectSlug", &Project::projectSlug),
                              field::required("policy", &Project::policy)};
        }
    };

    RuntimeIdentity launcher;  // driver-wide operations go to it
    std::vector<Profile> profiles;
    std::vector<DriverAccountCapability> accounts;
    std::vector<Project> projects;
    QString release;

    bool operator==(const DriverRuntimeOptions&) const = default;
    static auto fields()
    {
        using O = DriverRuntimeOptions;
        return std::tuple{field::required("launcher", &O::launcher),
                          field::required("profiles", &O::profiles),
                          field::required("accounts", &O::accounts),
                          field::required("projects", &O::projects),
                          field::required("release", &O::release)};
    }
};

// One task run of the driver.
struct DriverRuntimeRun {
    struct Actual {
        QString provider;
        std::optional<QString> model;
        std::optional<QString> effort;
        QString accountId;
        QString authMode;
        QString billing;
        std::optional<QString> generation;
        std::optional<QString> threadId;
        std::optional<QString> turnId;
        std::optional<double> costUsd;
        std::optional<qint64> inputTokens;
        std::optional<qint64> outputTokens;

        bool operator==(const Actual&) const = default;
        static auto fields()
        {
            using A = Actual;
            return std::tuple{field::required("provider", &A::provider),
                              field::optional("model", &A::model),
                              field::optional("effort", &A::effort),
                              field::required("accountId", &A::accountId),
                              field::required("authMode", &A::authMode),
                              field::required("billing", &A::billing),
                              field::optional("generation", &A::generation),
                              field::optional("threadId", &A::threadId),
                              field::optional("turnId", &A::turnId),
                              field::optional("costUsd", &A::costUsd),
                              field::optional("inputTokens", &A::inputTokens),
                              field::optional("outputTokens", &A::outputTokens)};
        }
    };

    struct Verification {
        QString command;
        std::optional<qint64> exitCode;
        bool passed = false;

        bool operator==(const Verification&) const = default;
        static auto fields()
        {
            return std::tuple{field::required("command", &Verification::command),
                              field::optional("exitCode", &Verification::exitCode),
                              field::required("passed", &Verification::passed)};
        }
    };

    QString id;
    QString bootId;  // equals identity.generation on a reading the store accepts
    QString projectId;
    QString taskId;
    qint64 attempt = 0;
    std::optional<DriverProfile> requested;
    std::optional<Actual> actual;
    QString phase;
    std::optional<QString> reason;
    double createdAt = 0;  // as the gateway reports it; no rule here reads its unit
    double updatedAt = 0;
    std::optional<Verification> verification;
    RuntimeIdentity identity;  // provider "driver-run"; cancellations go to it
    bool cancellable = false;

    bool operator==(const DriverRuntimeRun&) const = default;
    static auto fields()
    {
        using R = DriverRuntimeRun;
        return std::tuple{field::required("id", &R::id),
                          field::required("bootId", &R::bootId),
                          field::required("projectId", &R::projectId),
                          field::required("taskId", &R::taskId),
                          field::required("attempt", &R::attempt),
                          field::optional("requested", &R::requested),
                          field::optional("actual", &R::actual),
                          field::required("phase", &R::phase),
                          field::optional("reason", &R::reason),
                          field::required("createdAt", &R::createdAt),
                          field::required("updatedAt", &R::updatedAt),
                          field::optional("verification", &R::verification),
                          field::required("identity", &R::identity),
                          field::required("cancellable", &R::cancellable)};
    }
};

// The reply of GET driver/runtime/runs?limit=100, in the order the computer sent it.
struct DriverRuntimeRuns {
    std::vector<DriverRuntimeRun> runs;

    bool operator==(const DriverRuntimeRuns&) const = default;
    static auto fields() { return std::tuple{field::required("runs", &DriverRuntimeRuns::runs)}; }
};

// The reply of GET driver/runtime/runs/<id>/output.
struct DriverRuntimeOutput {
    struct Chunk {
        QString text;
        std::optional<QString> sourceRunId;
        std::optional<RedactedValue> textRedaction;

        bool operator==(const Chunk&) const = default;
        static auto fields()
        {
            return std::tuple{field::required("text", &Chunk::text),
                              field::optional("sourceRunId", &Chunk::sourceRunId),
                              field::optional("textRedaction", &Chunk::textRedaction)};
        }
    };

    RuntimeIdentity identity;  // the run it belongs to
    std::vector<Chunk> chunks;

    bool operator==(const DriverRuntimeOutput&) const = default;
    static auto fields()
    {
        return std::tuple{field::required("identity", &DriverRuntimeOutput::identity),
                          field::required("chunks", &DriverRuntimeOutput::chunks)};
    }
};

// The reply of GET driver/runtime/watchdog.
struct DriverRuntimeWatchdog {
    struct Flight {
        QString runId;
        double startedAt = 0;
        QString step;
        double deadlineAt = 0;

        bool operator==(const Flight&) const = default;
        static auto fields()
        {
            return std::tuple{field::required("runId", &Flight::runId),
                              field::required("startedAt", &Flight::startedAt),
                              field::required("step", &Flight::step),
                              field::required("deadlineAt", &Flight::deadlineAt)};
        }
    };

    std::optional<Flight> inFlight;
    std::optional<QString> lastStopReason;
    std::optional<QString> noDispatchReason;
    std::vector<QString> uncertainRuns;
    std::vector<QString> activeRuns;
    std::vector<QString> blockingRuns;  // no profile change while any is listed

    bool operator==(const DriverRuntimeWatchdog&) const = default;
    static auto fields()
    {
        using W = DriverRuntimeWatchdog;
        return std::tuple{field::optional("inFlight", &W::inFlight),
                          field::optional("lastStopReason", &W::lastStopReason),
                          field::optional("noDispatchReason", &W::noDispatchReason),
                          field::required("uncertainRuns", &W::uncertainRuns),
                          field::required("activeRuns", &W::activeRuns),
                          field::required("blockingRuns", &W::blockingRuns)};
    }
};

// The owner's unsent request to start a run. Saved as JSON text in the runtime drafts (keys end
// in "ID"); the gateway only ever receives `payload`.
struct DriverRunDraft {
    QString project;
    QString profileID;
    QString taskID;
    QString prompt;
    std::optional<QString> sourceRunID;  // for a reviewer: the implementation run to review

    // project, profile and prompt empty; task id "phone-" + a new lower-case UUID.
    static DriverRunDraft make();

    // The checked payload of a "run.start" operation, or `unavailable` with the owner's sentence.
    // Reads nothing but its inputs and changes nothing.
    Expected<JSONValue, RuntimeClientError> payload(const DriverRuntimeOptions& options,
                                                   const std::vector<DriverRuntimeRun>& runs) const;

    bool operator==(const DriverRunDraft&) const = default;
    static auto fields()
    {
        using D = DriverRunDraft;
        return std::tuple{field::required("project", &D::project),
                          field::required("profileID", &D::profileID),
                          field::required("taskID", &D::taskID),
                          field::required("prompt", &D::prompt),
                          field::optional("sourceRunID", &D::sourceRunID)};
    }
};

namespace DriverRunCopy {
// The owner's words for a run phase; exact comparison, "In progress" for anything else.
QString phase(const QString& phase);
} // namespace DriverRunCopy

} // namespace pelorin
