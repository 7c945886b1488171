#pragma once

#include <QString>

#include <optional>

namespace pelorin {

// Which boot of this computer is running: the kernel's boot id, which changes with every boot and
// stays the same within one.
struct BootSession {
    static constexpr auto kernelFile = "/proc/sys/kernel/random/boot_id";

    // The canonical UUID text in upper case. None unless the file holds exactly 36 characters and a
    // newline, and they are a UUID in its 8-4-4-4-12 form.
    static std::optional<QString> current(const QString& path = QString::fromLatin1(kernelFile));
};

} // namespace pelorin
