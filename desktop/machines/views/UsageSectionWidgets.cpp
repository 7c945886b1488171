/*
 * Draws the small shared pieces of the machine sections and converts their time. A line's tone
 * passes through one mapping to a palette role, and the rule looks up its colour while painting,
 * so neither holds a colour of its own.
 */
#include "desktop/machines/views/UsageSectionWidgets.h"

#include "design/PelorinText.h"
#include "design/PelorinTypography.h"

#include <QPainter>
#include <QVBoxLayout>

namespace pelorin::UsageSectionWidgets {

namespace {

class SectionRule : public QWidget {
public:
    explicit SectionRule(QWidget* parent) : QWidget(parent)
    {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), PelorinColors::of(this, PelorinColorRole::separator));
    }
};

} // namespace

PelorinColorRole colorOf(UsageLineTone tone)
{
    // The inherited tone breaks out to the primary text colour, as would a value outside the
    // enumeration.
    switch (tone) {
    case UsageLineTone::secondary:
        return PelorinColorRole::textSecondary;
    case UsageLineTone::attention:
        return PelorinColorRole::attention;
    case UsageLineTone::inherited:
        break;
    }
    return PelorinColorRole::textPrimary;
}

PelorinText* line(const UsageSectionLine& line, QWidget* parent)
{
    return PelorinText::wrapping(line.text, 12, QFont::Normal, colorOf(line.tone), parent);
}

QWidget* divider(QWidget* parent)
{
    return new SectionRule(parent);
}

std::chrono::system_clock::time_point timePoint(const QDateTime& now)
{
    // Both sides count from the Unix epoch, so the time zone of `now` does not matter: 1500 ms
    // becomes 1.5 s after it.
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(now.toMSecsSinceEpoch()));
}

} // namespace pelorin::UsageSectionWidgets
