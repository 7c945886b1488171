#pragma once

#include <QSet>
#include <QString>

#include <optional>
#include <set>
#include <vector>

namespace pelorin {

// The dock badge and notices for waiting questions. With alerts set up the refresh loop may go
// on reading after the last window closes.
class DeskQuestionAlerts {
public:
    // One waiting question.
    struct Waiting {
        QString computer;  // "<id>|<base URL>"
        QString key;       // the computer, "|" and the item's id: stable across revisions
        QString provider;
        std::optional<QString> project;

        bool operator==(const Waiting&) const = default;
    };

    virtual ~DeskQuestionAlerts() = default;

    // `known`: every item held when no feed reports an issue, else none. `settled`: the inbox
    // completed its first read. `read`: the computers whose questions have been read completely;
    // only their questions may be announced.
    virtual void update(std::vector<Waiting> waiting, std::optional<QSet<QString>> known, bool settled,
                        std::set<QString> read)
    {
        static_cast<void>(waiting);
        static_cast<void>(known);
        static_cast<void>(settled);
        static_cast<void>(read);
    }
};

} // namespace pelorin
