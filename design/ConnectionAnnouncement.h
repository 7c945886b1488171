#pragma once

#include <QString>
#include <QStringList>
#include <QUuid>

#include <concepts>
#include <map>
#include <optional>
#include <ranges>

namespace pelorin {

// A computer as the announcement needs it: the saved `Host` fits, as does anything with an id
// and a stored name.
template <class C>
concept AnnouncedComputer = requires(const C& computer) {
    { computer.id } -> std::convertible_to<QUuid>;
    { computer.name } -> std::convertible_to<QString>;
};

// One sentence for changes of the computers' connection labels ("Connecting…", "Connected",
// "Not connected").
class ConnectionAnnouncement {
public:
    ConnectionAnnouncement() = delete;

    using Labels = std::map<QUuid, QString>;

    // In the order of `computers`, one part "<name> is now <label after>" for each computer whose
    // label changed, with a label both before and after; parts are joined with ". ". None when no
    // label changed.
    template <std::ranges::input_range Computers>
        requires AnnouncedComputer<std::ranges::range_value_t<Computers>>
    static std::optional<QString> text(const Computers& computers, const Labels& before, const Labels& after)
    {
        QStringList parts;
        for (const auto& computer : computers) {
            const auto was = before.find(computer.id);
            const auto is = after.find(computer.id);
            if (was == before.end() || is == after.end() || was->second == is->second)
                continue;
            parts.append(QString(computer.name) + QStringLiteral(" is now ") + is->second);
        }
        if (parts.isEmpty())
            return std::nullopt;
        return parts.join(QStringLiteral(". "));
    }
};

} // namespace pelorin
