#pragma once

#include <QProxyStyle>

class QAbstractButton;

namespace pelorin {

// The two button treatments of a screen: the main action on the accent, and a secondary action
// on a raised face with a hairline border. Padding is part of the face, so a click anywhere on
// it counts.
enum class PelorinActionKind { primary, secondary };

class PelorinActionStyle : public QProxyStyle {
    Q_OBJECT
public:
    // The one instance the buttons of the app share; it goes with the application.
    static PelorinActionStyle* shared();

    // The treatment given to a button, if any.
    static std::optional<PelorinActionKind> kindOf(const QWidget* button);

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contentsSize,
                           const QWidget* widget) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override;
    // A button given this style leaves the app's: it takes Return as the app's buttons do.
    void polish(QWidget* widget) override;
    void unpolish(QWidget* widget) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    static constexpr double pressedOpacity = 0.8;
    static constexpr double cornerRadius = 10;

private:
    PelorinActionStyle();
};

void pelorinPrimaryAction(QAbstractButton* button);
void pelorinSecondaryAction(QAbstractButton* button);

} // namespace pelorin
