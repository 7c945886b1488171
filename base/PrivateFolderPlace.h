#pragma once

// Where a private folder of one user lives whose usual place is a folder everyone may write to,
// such as the system's temporary folder: there anyone may take the name first. Once another user
// holds the usual name, a stand-in below a folder of the user's own takes its place (another user
// can name it but not make it), and from then on the stand-in is found first, so every program of
// the user that looks for the folder agrees where it is, whatever becomes of the usual name.

#include "base/Expected.h"

#include <sys/types.h>

#include <filesystem>

namespace pelorin {

struct PrivateFolderPlace {
    std::filesystem::path usual;
    std::filesystem::path standIn;  // its parent is the user's own, made when missing; empty: none

    enum class Failure {
        missing,  // not made yet, and not to be made
        unsafe,  // what holds the place is the user's but not private, or a link
        unavailable,  // it could not be looked at or made
    };

    // The folder to use: the stand-in when it exists, else the usual one when it is the user's or
    // free, else the stand-in; with `create`, made 0700 where missing. Only a real folder of `uid`,
    // reached without a link at its name, with no group or other permission, is given.
    Expected<std::filesystem::path, Failure> choose(uid_t uid, bool create) const;

    // Where `choose` with `create` would make the folder when without it is `missing`: the usual
    // place while nobody holds it, else the stand-in. A program that looks for what another makes
    // there (a socket) looks in it and finds nobody yet.
    std::filesystem::path toBeMade(uid_t uid) const;
};

} // namespace pelorin
