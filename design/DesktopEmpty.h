#pragma once

#include <QString>
#include <QWidget>

#include <optional>

namespace pelorin {

class PelorinSpinner;
class PelorinSymbol;
class PelorinText;

// The desk's centred placeholder for a pane with nothing to show yet, or still loading: a symbol
// (or a spinner), a heading, an explanation and optional actions beneath.
class DesktopEmpty : public QWidget {
    Q_OBJECT
public:
    static constexpr int messageWidth = 360;

    // `identifier` is the stem of the heading's and the explanation's object names
    // ("<identifier>.title", "<identifier>.message"); none leaves them unnamed. The placeholder
    // takes `actions` as its child.
    DesktopEmpty(const QString& title, const QString& message, const QString& icon, bool loading,
                 const std::optional<QString>& identifier = std::nullopt, QWidget* actions = nullptr,
                 QWidget* parent = nullptr);

    PelorinText* titleText() const { return title_; }
    PelorinText* messageText() const { return message_; }
    // One of these two, by `loading`.
    PelorinSymbol* symbol() const { return symbol_; }
    PelorinSpinner* spinner() const { return spinner_; }
    QWidget* actions() const { return actions_; }

private:
    PelorinText* title_;
    PelorinText* message_;
    PelorinSymbol* symbol_ = nullptr;
    PelorinSpinner* spinner_ = nullptr;
    QWidget* actions_;
};

} // namespace pelorin
