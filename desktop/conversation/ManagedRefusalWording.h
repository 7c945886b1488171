#pragma once

#include <QString>

#include <optional>

namespace pelorin {

// How a refusal of a managed main session's operation is worded for the owner: a refusal code and
// the session's reported state give one sentence, shown as it is.
class ManagedRefusalWording {
public:
    virtual ~ManagedRefusalWording() = default;
    virtual QString explanation(const std::optional<QString>& code, const std::optional<QString>& state) const = 0;
};

// Words every refusal with the general sentence, whatever its code.
class GeneralRefusalWording final : public ManagedRefusalWording {
public:
    static QString sentence()
    {
        return QStringLiteral("This computer refused the request. Review the latest state, then try again; if it "
                              "keeps happening, choose Copy Diagnostics in Help and contact support.");
    }
    QString explanation(const std::optional<QString>&, const std::optional<QString>&) const override
    {
        return sentence();
    }
};

} // namespace pelorin
