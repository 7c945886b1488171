#pragma once

#include "client/core/Codec.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace pelorin {

// One remote build computer as a gateway reports it. Decoded as sent and never changed: a platform,
// class, disposition or reason code the desk does not know is kept as it came, and times stay the
// gateway's text until observation() reads them. Whether a host may be shown is for its reader
// to decide (the inventory's host rule, the dashboard's acceptance), never the decoder.
struct ComputeHost {
    struct Disposition {
        QString kind;  // "available", "reserved" or "excluded" when well formed
        std::optional<QString> reason;

        bool operator==(const Disposition&) const = default;
        static auto fields()
        {
            return std::tuple{field::required("kind", &Disposition::kind),
                              field::optional("reason", &Disposition::reason)};
        }
    };

    struct Capacity {
        // What the owner declared.
        struct Declared {
            double cpuCores = 0;
            double memoryGb = 0;
            double diskGb = 0;

            bool operator==(const Declared&) const = default;
            static auto fields()
            {
                return std::tuple{field::required("cpuCores", &Declared::cpuCores),
                                  field::required("memoryGb", &Declared::memoryGb),
                                  field::required("diskGb", &Declared::diskGb)};
            }
        };

        // What the gateway last measured; diskGb is the free disk.
        struct Measurement {
            struct System {
                qint64 cpuCores = 0;
                std::optional<QString> cpuModel;
                QString architecture;
                QString osVersion;
                double memoryTotalBytes = 0;
                double memoryUsedBytes = 0;
                double storageTotalBytes = 0;
                double storageUsedBytes = 0;
                std::optional<double> cpuUtilizationPercent;

                bool operator==(const System&) const = default;
                static auto fields()
                {
                    return std::tuple{field::required("cpuCores", &System::cpuCores),
                                      field::optional("cpuModel", &System::cpuModel),
                                      field::required("architecture", &System::architecture),
                                      field::required("osVersion", &System::osVersion),
                                      field::required("memoryTotalBytes", &System::memoryTotalBytes),
                                      field::required("memoryUsedBytes", &System::memoryUsedBytes),
                                      field::required("storageTotalBytes", &System::storageTotalBytes),
                                      field::required("storageUsedBytes", &System::storageUsedBytes),
                                      field::optional("cpuUtilizationPercent", &System::cpuUtilizationPercent)};
                }
            };

            double cpuCores = 0;
            double memoryGb = 0;
            double diskGb = 0;
            QString observedAt;
            std::optional<System> system;

            bool operator==(const Measurement&) const = default;
            static auto fields()
            {
                return std::tuple{field::required("cpuCores", &Measurement::cpuCores),
                                  field::required("memoryGb", &Measurement::memoryGb),
                                  field::required("diskGb", &Measurement::diskGb),
                                  field::required("observedAt", &Measurement::observedAt),
                                  field::optional("system", &Measurement::system)};
            }
        };

        std::optional<Declared> declared;
        std::optional<Measurement> measured;

        bool operator==(const Capacity&) const = default;
        static auto fields()
        {
            return std::tuple{field::optional("declared", &Capacity::declared),
                              field::optional("measured", &Capacity::measured)};
        }
    };

    struct Connection {
        QString transport;
        QString reference;

        bool operator==(const Connection&) const = default;
        static auto fields()
        {
            return std::tuple{field::required("transport", &Connection::transport),
                              field::required("reference", &Connection::reference)};
        }
    };

    // The machine's SSH host identity; an absent one reads as an empty fingerprint.
    struct Identity {
        std::optional<QString> algorithm;
        std::optional<QString> publicKey;
        std::optional<QString> verifiedAt;
        QString fingerprint;

        bool operator==(const Identity&) const = default;
        static auto fields()
        {
            return std::tuple{field::optional("algorithm", &Identity::algorithm),
                              field::optional("publicKey", &Identity::publicKey),
                              field::optional("verifiedAt", &Identity::verifiedAt),
                              field::required("fingerprint", &Identity::fingerprint)};
        }
    };

    struct Observations {
        std::optional<QString> sshAt;
        std::optional<QString> tailscaleAt;

        bool operator==(const Observations&) const = default;
        static auto fields()
        {
            return std::tuple{field::optional("sshAt", &Observations::sshAt),
                              field::optional("tailscaleAt", &Observations::tailscaleAt)};
        }
    };

    struct Readiness {
        bool eligible = false;
        std::vector<QString> reasons;  // codes, in the gateway's order

        bool operator==(const Readiness&) const = default;
        static auto fields()
        {
            return std::tuple{field::required("eligible", &Readiness::eligible),
                              field::required("reasons", &Readiness::reasons)};
        }
    };

    QString id;
    qint64 revision = 0;
    QString label;
    std::vector<QString> aliases;
    QString platform;
    QString machineClass;
    Disposition disposition;
    Capacity capacity;
    std::vector<QString> capabilities;  // codes, in the gateway's order
    std::vector<Connection> connections;
    Identity identity;
    Observations observations;
    Readiness readiness;

    // One line of what the machine may be used for.
    QString capabilitiesLabel() const;
    // One sentence per reason that needs the owner; reservation and exclusion codes give none.
    QStringList readinessReasons() const;
    // The age beside an observation time: "Just now", "5m ago", "Not confirmed" for a time after
    // `now`, "Not checked yet" for none or an unreadable one.
    static QString observation(const std::optional<QString>& time, const QDateTime& now);

    bool operator==(const ComputeHost&) const = default;
    static auto fields()
    {
        using H = ComputeHost;
        return std::tuple{field::required("id", &H::id),
                          field::defaulted("revision", &H::revision, 0),
                          field::required("label", &H::label),
                          field::defaulted("aliases", &H::aliases, {}),
                          field::required("platform", &H::platform),
                          field::required("machineClass", &H::machineClass),
                          field::required("disposition", &H::disposition),
                          field::required("capacity", &H::capacity),
                          field::defaulted("capabilities", &H::capabilities, {}),
                          field::defaulted("connections", &H::connections, {}),
                          field::defaulted("identity", &H::identity, Identity{}),
                          field::required("observations", &H::observations),
                          field::required("readiness", &H::readiness)};
    }
};

// The reply of compute/hosts. One host that fails to decode fails the whole reply.
struct ComputeInventoryResponse {
    std::vector<ComputeHost> hosts;

    bool operator==(const ComputeInventoryResponse&) const = default;
    static auto fields() { return std::tuple{field::required("hosts", &ComputeInventoryResponse::hosts)}; }
};

} // namespace pelorin
