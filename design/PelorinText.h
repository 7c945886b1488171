#pragma once

#include "design/PelorinColors.h"
#include "design/PelorinTypography.h"

#include <QLabel>

namespace pelorin {

// A line or paragraph of text in a type role and a colour role. Always plain text: whatever it
// is given (a gateway's text may hold markup) is shown literally, and never as a link.
class PelorinText : public QLabel {
    Q_OBJECT
public:
    PelorinText(const QString& text, QFont font, PelorinColorRole color, QWidget* parent = nullptr);
    PelorinText(const QString& text, PelorinTextRole role, PelorinColorRole color, QWidget* parent = nullptr);

    void setColorRole(PelorinColorRole color);

    // Wraps onto as many lines as it needs across all the width it is given, never cut short in
    // height.
    void setWrapping();
    PelorinColorRole colorRole() const { return color_; }

    // Extra pixels between the lines of a text that is not wrapped (lines broken by "\n"), on
    // top of the font's own line spacing.
    void setLineSpacing(int extra);
    int lineSpacing() const { return lineSpacing_; }

    // A wrapping text is as wide as its longest line, up to its maximum width, and as high as it
    // needs at the width it gets (never wider than its maximum).
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void restyle();
    bool spacesLines() const;
    int extraHeight() const;

    PelorinColorRole color_;
    int lineSpacing_ = 0;
};

// Makes an existing label safe for outside text: plain text only, no links, no rich-text guess.
void makePlainText(QLabel* label);

} // namespace pelorin
