#include "client/models/RuntimeOperation.h"

#include <QStringList>

#include <array>
#include <utility>

namespace pelorin {

QString RuntimeOperation::displayTitle() const
{
    static const std::array<std::pair<const char*, const char*>, 16> titles{{
        {"session.start", "Start Zorevu session"},
        {"session.end", "End session"},
        {"session.create", "Create Codex session"},
        {"account.connect", "Connect account"},
        {"turn.start", "Send message"},
        {"turn.send", "Send message"},
        {"lead.send", "Send message to the assistant"},
        {"turn.steer", "Steer current turn"},
        {"turn.interrupt", "Interrupt turn"},
        {"prompt.reply", "Answer request"},
        {"approval.respond", "Answer request"},
        {"project.create", "Create project"},
        {"project.brief.create", "Save project brief"},
        {"project.job.run", "Start project run"},
        {"project.job.cancel", "Cancel project run"},
        {"project.release.run", "Run configured release"},
    }};
    for (const auto& [known, title] : titles)
        if (action == QLatin1StringView(known))
            return QString::fromUtf8(title);

    // Words are what lies between spaces once the dots are spaces; runs of separators stay as
    // they are, so the title shows exactly as many gaps as the action had.
    QString out = action;
    out.replace(u'.', u' ');
    bool wordStart = true;
    for (QChar& c : out) {
        if (c.isSpace()) {
            wordStart = true;
            continue;
        }
        c = wordStart ? c.toUpper() : c.toLower();
        wordStart = false;
    }
    return out;
}

bool RuntimeReceipt::acknowledged() const
{
    return state == RuntimeOperationState::applied || state == RuntimeOperationState::completed;
}

} // namespace pelorin
