#pragma once

#include <QString>
#include <QWidget>

#include <optional>

namespace pelorin {

// Whether the desk's notices can reach the owner, in one sentence, with the one action that
// helps. Shows nothing until the first reading.
class QuestionAlertsStatusView : public QWidget {
    Q_OBJECT

public:
    // `identifier` is the base of the block's accessibility names; the model is the live one.
    QuestionAlertsStatusView(std::optional<QString> title, QString identifier, QWidget* parent = nullptr);
};

} // namespace pelorin
