#pragma once

#include "design/PelorinColors.h"
#include "design/PelorinTypography.h"

#include <QLabel>

#include <optional>
#include <utility>
#include <vector>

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
    // Measured sizes stay true while the text, font, wrapping and margins stay the same.
    bool measuresHold() const;

    PelorinColorRole color_;
    int lineSpacing_ = 0;

    // Measuring wrapped text is the costly part of a layout pass, and a long list of texts is asked
    // the same question many times per pass: the last few answers, for the text they were for.
    mutable QString measuredText_;
    mutable QFont measuredFont_;
    mutable bool measuredWrap_ = false;
    mutable QMargins measuredMargins_;
    mutable int measuredMaximum_ = -1;
    mutable std::optional<QSize> measuredHint_;
    mutable std::vector<std::pair<int, int>> measuredHeights_;  // width, height; newest last
};

// Makes an existing label safe for outside text: plain text only, no links, no rich-text guess.
void makePlainText(QLabel* label);

} // namespace pelorin
