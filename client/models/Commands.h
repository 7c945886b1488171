#pragma once

#include "client/core/Codec.h"

#include <QString>

#include <optional>
#include <vector>

namespace pelorin {

// The kind of value a command argument takes. Reads anything unrecognised, null included, as
// `unknown`; only a missing "type" fails the argument.
enum class CommandArgType { string, number, boolean, enumeration, unknown };

constexpr auto enumCases(CommandArgType)
{
    using T = CommandArgType;
    return std::to_array<EnumCase<T>>({{T::string, "string"},
                                       {T::number, "number"},
                                       {T::boolean, "bool"},
                                       {T::enumeration, "enum"},
                                       {T::unknown, "unknown"}});
}

struct CommandArg {
    QString name;
    QString label;
    CommandArgType type = CommandArgType::unknown;
    bool required = false;
    std::optional<std::vector<QString>> options;

    bool operator==(const CommandArg&) const = default;
    static auto fields()
    {
        using A = CommandArg;
        return std::tuple{field::required("name", &A::name),
                          field::required("label", &A::label),
                          field::required("type", &A::type, codec::neverFails<CommandArgType>),
                          field::required("required", &A::required),
                          field::optional("options", &A::options)};
    }
};

// One command a gateway offers to run for the owner, identified by `id`.
struct CommandDescriptor {
    QString id;
    QString title;
    std::optional<QString> description;
    bool confirm = false;
    std::vector<CommandArg> args;

    bool operator==(const CommandDescriptor&) const = default;
    static auto fields()
    {
        using D = CommandDescriptor;
        return std::tuple{field::required("id", &D::id),
                          field::required("title", &D::title),
                          field::optional("description", &D::description),
                          field::required("confirm", &D::confirm),
                          field::required("args", &D::args)};
    }
};

} // namespace pelorin
