#pragma once

#include "client/core/Codec.h"

#include <QString>

#include <optional>

namespace pelorin {

// What a computer offers for remote screen control: its applications, shortcuts and named
// profiles. Part of the gateway's contract; no request of the desk fetches them yet.

struct HandsApp {
    QString bundleId;
    QString name;
    bool running = false;
    bool frontmost = false;
    std::optional<double> pid;

    bool operator==(const HandsApp&) const = default;
    static auto fields()
    {
        using A = HandsApp;
        return std::tuple{field::required("bundleId", &A::bundleId),
                          field::required("name", &A::name),
                          field::required("running", &A::running),
                          field::required("frontmost", &A::frontmost),
                          field::optional("pid", &A::pid)};
    }
};

struct HandsShortcut {
    QString name;

    bool operator==(const HandsShortcut&) const = default;
    static auto fields() { return std::tuple{field::required("name", &HandsShortcut::name)}; }
};

// Nothing reads the unit of its times or what a page is.
struct HandsProfile {
    QString name;
    QString dir;
    bool open = false;
    double pages = 0;
    double createdAt = 0;
    std::optional<double> lastUsedAt;

    bool operator==(const HandsProfile&) const = default;
    static auto fields()
    {
        using P = HandsProfile;
        return std::tuple{field::required("name", &P::name),
                          field::required("dir", &P::dir),
                          field::required("open", &P::open),
                          field::required("pages", &P::pages),
                          field::required("createdAt", &P::createdAt),
                          field::optional("lastUsedAt", &P::lastUsedAt)};
    }
};

} // namespace pelorin
