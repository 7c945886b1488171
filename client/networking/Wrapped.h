#pragma once

#include "client/core/Codec.h"

#include <QStringView>

#include <optional>

namespace pelorin {

// The gateway's reply envelope: an object whose named member holds the record that was read.
// Each of the twelve members is optional (absent and null give nothing), but one that is present
// and does not read as T fails the whole envelope, whichever member the caller wants.
template <class T>
struct Wrapped {
    std::optional<T> projects;
    std::optional<T> accounts;
    std::optional<T> sessions;
    std::optional<T> tabs;
    std::optional<T> decisions;
    std::optional<T> messages;
    std::optional<T> servers;
    std::optional<T> devices;
    std::optional<T> agents;
    std::optional<T> commands;
    std::optional<T> profiles;
    std::optional<T> request;

    // The member of exactly this name; nothing for a name outside the list.
    const std::optional<T>& value(QStringView key) const
    {
        static const std::optional<T> none;
        for (const auto& [name, member] : members()) {
            if (key == name)
                return this->*member;
        }
        return none;
    }

    static auto fields()
    {
        using W = Wrapped;
        return std::tuple{field::optional("projects", &W::projects), field::optional("accounts", &W::accounts),
                          field::optional("sessions", &W::sessions), field::optional("tabs", &W::tabs),
                          field::optional("decisions", &W::decisions), field::optional("messages", &W::messages),
                          field::optional("servers", &W::servers), field::optional("devices", &W::devices),
                          field::optional("agents", &W::agents), field::optional("commands", &W::commands),
                          field::optional("profiles", &W::profiles), field::optional("request", &W::request)};
    }

private:
    static auto members()
    {
        using W = Wrapped;
        using Member = std::optional<T> W::*;
        return std::to_array<std::pair<QStringView, Member>>(
            {{u"projects", &W::projects}, {u"accounts", &W::accounts}, {u"sessions", &W::sessions},
             {u"tabs", &W::tabs}, {u"decisions", &W::decisions}, {u"messages", &W::messages},
             {u"servers", &W::servers}, {u"devices", &W::devices}, {u"agents", &W::agents},
             {u"commands", &W::commands}, {u"profiles", &W::profiles}, {u"request", &W::request}});
    }
};

} // namespace pelorin
