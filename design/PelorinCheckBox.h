#pragma once

#include <QWidget>

class QCheckBox;

namespace pelorin {

class PelorinText;

// A check box whose label wraps onto as many lines as the width it is given needs, where a plain
// check box would hold its whole sentence on one line and widen what it stands in. A click on the
// label ticks the box, as on a check box's own label; the box carries the sentence as its name.
class PelorinCheckBox : public QWidget {
    Q_OBJECT
public:
    explicit PelorinCheckBox(const QString& text, QWidget* parent = nullptr);

    QCheckBox* box() const { return box_; }
    PelorinText* label() const { return label_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCheckBox* box_;
    PelorinText* label_;
};

} // namespace pelorin
