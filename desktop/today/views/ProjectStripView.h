#pragma once

#include "design/KeyedWidgets.h"
#include "desktop/today/ProjectStrip.h"

#include <QWidget>

#include <map>
#include <vector>

class QVBoxLayout;

namespace pelorin {

class PelorinText;
class TodayPressable;

// Today's progress of one project as a bar in the success colour: the done share of open plus
// done.
class ProjectStripBar : public QWidget {
    Q_OBJECT
public:
    explicit ProjectStripBar(QWidget* parent = nullptr);

    // 0 to 1.
    void setValue(double value);
    double value() const { return value_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double value_ = 0;
};

// One project card: its name and priority, today's bar when there is anything to measure, and the
// meta line. The whole card is one button.
class ProjectStripCard : public QWidget {
    Q_OBJECT
public:
    ProjectStripCard(const ProjectStripEntry& entry, QWidget* parent = nullptr);

    void setEntry(const ProjectStripEntry& entry);
    const ProjectStripEntry& entry() const { return entry_; }

    TodayPressable* button() const { return button_; }
    // Shown only when open plus done today is at least 1.
    ProjectStripBar* bar() const { return bar_; }
    PelorinText* meta() const { return meta_; }

signals:
    void openRequested(const QString& projectID);

private:
    ProjectStripEntry entry_;
    TodayPressable* button_;
    PelorinText* name_;
    PelorinText* priority_;
    ProjectStripBar* bar_;
    PelorinText* meta_;
};

// The project strip: one card per entry in the given order, kept by project id.
class ProjectStripView : public QWidget {
    Q_OBJECT
public:
    explicit ProjectStripView(QWidget* parent = nullptr);

    void setEntries(const std::vector<ProjectStripEntry>& entries);
    const std::vector<ProjectStripEntry>& entries() const { return entries_; }
    std::vector<ProjectStripCard*> cards() const { return cards_.shown(); }

signals:
    void openRequested(const QString& projectID);

private:
    std::vector<ProjectStripEntry> entries_;
    QVBoxLayout* column_;
    KeyedWidgets<ProjectStripCard> cards_;
};

} // namespace pelorin
