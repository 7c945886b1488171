/*
 * Holds the choices for starting a managed session: accounts, projects and models, each read
 * through its fields() table. ManagedLaunch::availableModels combines an account's own models with
 * the shared list.
 */
#pragma once

#include "client/core/Codec.h"

#include <QString>

#include <optional>
#include <vector>

namespace pelorin {

// What a computer offers for starting a managed Zorevu session (GET runtime/managed/options).
struct ManagedLaunchOptions {
    struct Account {
        // Accounts are looked up by this exact name, and the first match is used if two share it.
        QString name;
        // Absent and empty differ: without a list the account gets the shared models, while an
        // empty list leaves it with none.
        std::optional<std::vector<QString>> models;  // absent: the options' own models apply

        bool operator==(const Account&) const = default;
        static auto fields()
        {
            return std::tuple{field::required("name", &Account::name), field::optional("models", &Account::models)};
        }
    };

    struct Project {
        QString slug;
        QString name;

        bool operator==(const Project&) const = default;
        static auto fields()
        {
            return std::tuple{field::required("slug", &Project::slug), field::required("name", &Project::name)};
        }
    };

    std::vector<Account> accounts;
    std::vector<Project> projects;
    std::vector<QString> models;
    QString modelSelection;  // carried as the computer sent it
    std::optional<QString> zorevuSetup;
    std::optional<double> zorevuResetsAt;

    bool operator==(const ManagedLaunchOptions&) const = default;
    static auto fields()
    {
        using O = ManagedLaunchOptions;
        // The three lists may be empty but their keys must be present. Only the two setup values
        // may be missing, and they then stay absent instead of taking a default.
        return std::tuple{field::required("accounts", &O::accounts),
                          field::required("projects", &O::projects),
                          field::required("models", &O::models),
                          field::required("modelSelection", &O::modelSelection),
                          field::optional("zorevuSetup", &O::zorevuSetup),
                          field::optional("zorevuResetsAt", &O::zorevuResetsAt)};
    }
};

} // namespace pelorin
