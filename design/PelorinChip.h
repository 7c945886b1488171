#pragma once

#include "design/PelorinColors.h"

#include <QWidget>

namespace pelorin {

// A short status word on a capsule, in the colour of its tone.
class PelorinChip : public QWidget {
    Q_OBJECT
public:
    enum class Tone { neutral, success, attention, danger };

    PelorinChip(const QString& text, Tone tone, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    Tone tone() const { return tone_; }

    static PelorinColorRole textColor(Tone tone);
    // The capsule behind the text: the chip fill for neutral, the tone's colour at 15 % otherwise.
    static QColor fillColor(Tone tone, ColorScheme scheme);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    Tone tone_;
};

} // namespace pelorin
