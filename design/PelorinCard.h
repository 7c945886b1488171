#pragma once

#include <QWidget>

namespace pelorin {

enum class PelorinCardLevel { surface, raised };

// Content on a card: padded on every side, on a rounded face of the level's colour with a
// 1-pixel separator border inside its edge. Screens pad 12, 16 or 20 on the surface and 12 raised.
class PelorinCard : public QWidget {
    Q_OBJECT
public:
    static constexpr double cornerRadius = 12;

    PelorinCard(PelorinCardLevel level, int padding, QWidget* parent = nullptr);

    // The card takes the content as its only child.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }

    PelorinCardLevel level() const { return level_; }
    int padding() const { return padding_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PelorinCardLevel level_;
    int padding_;
    QWidget* content_ = nullptr;
};

// Puts the content on a new card and gives back the card, to be placed where the content was.
PelorinCard* pelorinCard(QWidget* content, PelorinCardLevel level, int padding);

} // namespace pelorin
