#pragma once

#include "design/PelorinColors.h"
#include "design/PelorinTypography.h"

#include <QLabel>
#include <QMessageBox>
#include <QStringList>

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
    // A wrapping text in the system font at `size` points and `weight`.
    static PelorinText* wrapping(const QString& text, double size, QFont::Weight weight, PelorinColorRole color,
                                 QWidget* parent = nullptr);

    void setColorRole(PelorinColorRole color);

    // Wraps onto as many lines as it needs across all the width it is given, never cut short in
    // height.
    void setWrapping();
    PelorinColorRole colorRole() const { return color_; }

    // A wrapping text shown on at most `lines` lines, the last one cut short with an ellipsis when
    // the text goes on; the whole text stays its text (and what assistive technologies read).
    // 0: as many lines as it needs.
    void setMaximumLines(int lines);
    int maximumLines() const { return maximumLines_; }
    // The lines drawn at a width: the text broken as it wraps, at most `maximumLines`.
    QStringList shownLines(int width) const;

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
    int cappedHeight(int width, int height) const;
    void paintLines(const QStringList& lines, const QRect& area, int extraSpacing);
    bool cutsLines() const;
    // Whether the text needs more lines than it may show at this text width.
    bool goesOn(int width) const;
    // Measured sizes stay true while the text, font, wrapping and margins stay the same.
    bool measuresHold() const;

    PelorinColorRole color_;
    int lineSpacing_ = 0;
    int maximumLines_ = 0;

    // Measuring wrapped text is the costly part of a layout pass, and a long list of texts is asked
    // the same question many times per pass: the last few answers, for the text they were for.
    mutable QString measuredText_;
    mutable QFont measuredFont_;
    mutable bool measuredWrap_ = false;
    mutable QMargins measuredMargins_;
    mutable int measuredMaximum_ = -1;
    mutable std::optional<QSize> measuredHint_;
    // The natural width of a text that does not wrap there, and its height at any wider width.
    mutable std::optional<QSize> measuredUnwrapped_;
    mutable std::vector<std::pair<int, int>> measuredHeights_;  // width, height; newest last
};

// Makes an existing label safe for outside text: plain text only, no links, no rich-text guess.
void makePlainText(QLabel* label);
// The same for a message box's text and informative text; call it once both are set (its
// informative label is made with it and keeps guessing on its own otherwise).
void makePlainText(QMessageBox* box);

// Outside text as a tooltip that shows it as written: a tooltip guesses whether its text is markup,
// so a text that looks like markup is escaped; any other is left as it is.
QString plainToolTip(const QString& text);
// Outside text as a window title that shows it as written: Qt reads "[*]" in a title as the place
// of its modified mark, so each one is doubled, which Qt shows as one.
QString plainWindowTitle(const QString& text);

} // namespace pelorin
