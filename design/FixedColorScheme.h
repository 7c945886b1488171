#pragma once

#include "design/SystemColorScheme.h"

namespace pelorin {

// A desktop preference set by hand: tests, the gallery, and places without a desktop.
class FixedColorScheme : public SystemColorScheme {
    Q_OBJECT
public:
    explicit FixedColorScheme(std::optional<ColorScheme> scheme = std::nullopt, QObject* parent = nullptr)
        : SystemColorScheme(parent), scheme_(scheme)
    {
    }

    std::optional<ColorScheme> current() const override { return scheme_; }

    void set(std::optional<ColorScheme> scheme)
    {
        if (scheme == scheme_)
            return;
        scheme_ = scheme;
        emit changed();
    }

private:
    std::optional<ColorScheme> scheme_;
};

} // namespace pelorin
