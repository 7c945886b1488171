#pragma once

#include "client/models/RuntimeIdentity.h"

#include <QString>
#include <QUuid>

#include <map>
#include <optional>
#include <vector>

namespace pelorin {

// An account a launcher can start its assistant with.
struct MainAccount {
    enum class Kind { automatic, seat, api };

    QString id;
    Kind kind = Kind::seat;
    QString title;
    bool available = true;
    std::optional<QString> reason;  // the owner's sentence when not available

    bool operator==(const MainAccount&) const = default;
};

// A model a launcher offers.
struct MainModel {
    QString id;
    QString title;
    bool available = true;
    std::optional<QString> reason;
    std::optional<std::vector<QString>> accountIDs;  // the accounts that may use it; none means any
    std::map<QString, std::vector<QString>> efforts;  // per account id, in the order of MainEffort::levels

    bool operator==(const MainModel&) const = default;
};

// One configured combination a Velka launcher offers.
struct VelkaChoice {
    QString account;
    QString model;
    QString effort;

    bool operator==(const VelkaChoice&) const = default;
};

// The owner's selection for the main conversation.
struct MainChoice {
    QString sessionProvider;
    std::optional<QString> launcherProvider;
    std::optional<QString> accountID;
    std::optional<QString> modelID;
    std::optional<QString> effortID;
    std::optional<QString> route;  // "api" asks for API billing

    bool operator==(const MainChoice&) const = default;
};

// What one launcher session of one computer offers to start.
struct MainOffer {
    QUuid hostID;
    QString hostName;
    QString hostScope;  // the host id's upper-case text, "|", the base URL
    RuntimeIdentity launcher;  // the start operation's target
    QString sessionProvider;  // of the main sessions it starts
    QString title;
    std::optional<QString> state;
    std::optional<QString> detail;
    bool stale = false;
    std::optional<QString> savedAccount;
    std::vector<MainAccount> accounts;
    std::vector<MainModel> models;
    std::vector<VelkaChoice> velkaChoices;
    qint64 unlistedAccounts = 0;
    qint64 unlistedModels = 0;
    std::optional<QString> startAction;
    bool startAmbiguous = false;  // more than one start action advertised
    std::vector<QString> capabilities;

    // The host id's upper-case text, "|", the launcher's provider, "|", its native id.
    QString id() const;

    bool operator==(const MainOffer&) const = default;
};

} // namespace pelorin
