// What the live walk is told of how a shown widget is laid out: a widget that reaches past its
// parent, content wider than its view, a sideways scroll bar, and a text cut rather than wrapped or
// shortened with an ellipsis; and nothing for what is laid out whole.

#include "desktop/testing/DeskLayoutFaults.h"

#include "design/PelorinText.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace pelorin {
namespace {

// Far wider than the 120 and 140 px the cases below allow, so the same words can be cut, wrapped
// or shortened depending only on the widget that holds them.
const QString longFaultLine = QStringLiteral("Which file name does the accountant want for the March export?");

// One row of the table. `name` only labels a failure; `fault` is looked for inside the joined
// fault sentences, so it may be any telling part of one, and an empty `fault` demands that there
// be no sentences at all.
struct LayoutCase {
    const char* name;
    // Builds the widgets in `window` (300×200, shown) and gives the one looked at.
    std::function<QWidget*(QWidget& window)> make;
    // Words every fault sentence holds; empty for a widget laid out whole.
    QString fault;
};

// The label is a child of the window but sits in no layout, so it keeps exactly this rectangle
// even when its text needs more. The window deletes it.
QLabel* placedLabel(QWidget& window, const QString& text, QRect place)
{
    auto* label = new QLabel(text, &window);
    label->setGeometry(place);
    return label;
}

const LayoutCase layoutCases[] = {
    {"a line that fits", [](QWidget& w) { return placedLabel(w, QStringLiteral("Today"), {10, 10, 200, 30}); }, {}},
    {"a line cut at the side",
     [](QWidget& w) { return placedLabel(w, longFaultLine, {10, 10, 120, 30}); }, QStringLiteral("cuts its text at the side")},
    {"a heading cut top and bottom",
     [](QWidget& w) {
         // 280 px is wide enough for these few words, so the 8 px height is the one thing that
         // cuts them.
         QLabel* label = placedLabel(w, QStringLiteral("Round the ledger"), {10, 10, 280, 8});
         return label;
     },
     QStringLiteral("at the top or bottom")},
    {"a wrapping text given its height",
     [](QWidget& w) {
         QLabel* label = placedLabel(w, longFaultLine, {10, 10, 140, 30});
         label->setWordWrap(true);
         // Wrapping is on before the height is asked for, so heightForWidth(140) counts the
         // wrapped lines and replaces the 30 px given above.
         label->resize(140, label->heightForWidth(140));
         return label;
     },
     {}},
    {"a wrapping text cut at the bottom",
     [](QWidget& w) {
         QLabel* label = placedLabel(w, longFaultLine, {10, 10, 140, 20});
         // At 140 px the sentence wraps to several lines, and 20 px cannot show them.
         label->setWordWrap(true);
         return label;
     },
     QStringLiteral("at the top or bottom")},
    {"a text that shortens itself with an ellipsis",
     [](QWidget& w) {
         auto* text = new PelorinText(longFaultLine, PelorinTextRole::body, PelorinColorRole::textPrimary, &w);
         // One line in 120 px cannot hold the sentence either, but this widget marks the loss with
         // an ellipsis, which must not be told as a cut.
         text->setMaximumLines(1);
         text->setGeometry(10, 10, 120, 30);
         return text;
     },
     {}},
    {"a child past the right of its parent",
     [](QWidget& w) {
         auto* box = new QWidget(&w);
         box->setGeometry(0, 0, 100, 100);
         auto* child = new QWidget(box);
         // The right edge falls at 40 + 90 = 130 in a parent 100 px wide, hence the 30 px in the
         // expected words.
         child->setGeometry(40, 10, 90, 20);
         return child;
     },
     QStringLiteral("30 px past the right of its parent")},
    {"a button squeezed below its label",
     [](QWidget& w) {
         auto* button = new QPushButton(QStringLiteral("Use a different address"), &w);
         button->setGeometry(10, 10, 40, 30);
         return button;
     },
     QStringLiteral("cuts its label")},
    {"content wider than the view it scrolls in",
     [](QWidget& w) {
         auto* area = new QScrollArea(&w);
         area->setGeometry(0, 0, 300, 200);
         // With the bar off nothing on screen hints at the hidden part. The view is at most 300 px
         // wide, and a resizable scroll area does not shrink its widget below its minimum, so the
         // content stays at 500.
         area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
         auto* content = new QWidget;
         content->setMinimumSize(500, 120);
         area->setWidget(content);
         area->setWidgetResizable(true);
         return content;
     },
     QStringLiteral("wider than the view it scrolls in")},
    {"content held wide by a part of it",
     [](QWidget& w) {
         auto* area = new QScrollArea(&w);
         area->setGeometry(0, 0, 300, 200);
         area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
         auto* content = new QWidget;
         auto* column = new QVBoxLayout(content);
         auto* wide = new QWidget(content);
         // The fault has to lead to the part that forces the width, so it is named here; the 420
         // px is that part's own minimum, without the margins its layout adds around it.
         wide->setObjectName(QStringLiteral("routing.grid"));
         wide->setMinimumWidth(420);
         column->addWidget(wide);
         area->setWidget(content);
         area->setWidgetResizable(true);
         return content;
     },
     QStringLiteral("held by QWidget routing.grid of 420 px at least")},
    {"content given less height than it asks for at its width",
     [](QWidget& w) {
         auto* area = new QScrollArea(&w);
         area->setGeometry(0, 0, 300, 200);
         auto* content = new QWidget;
         auto* column = new QVBoxLayout(content);
         auto* text = new PelorinText(longFaultLine + u' ' + longFaultLine + u' ' + longFaultLine,
                                      PelorinTextRole::body, PelorinColorRole::textPrimary, content);
         text->setWrapping();
         column->addWidget(text);
         area->setWidget(content);
         // Resized after setWidget, which gives a widget without a size of its own its size hint.
         // The area is not resizable, so the content keeps 280×20 while the three wrapped
         // sentences need more height.
         content->resize(280, 20);
         return content;
     },
     QStringLiteral("high in the view it scrolls in and needs")},
    {"a fixed frame around a text editor",
     [](QWidget& w) {
         auto* frame = new QWidget(&w);
         auto* layout = new QVBoxLayout(frame);
         layout->setContentsMargins(0, 0, 0, 0);
         layout->addWidget(new QPlainTextEdit(frame));
         frame->setGeometry(0, 0, 280, 40);
         // A text editor's size hint is taller than 40 px, yet a height fixed on the frame must
         // not be told as a squeeze.
         frame->setFixedHeight(40);
         return frame;
     },
     {}},
    {"an unnamed part squeezed, named by where it stands",
     [](QWidget& w) {
         auto* place = new QWidget(&w);
         // The column looked at gets no object name, so the fault can place it only by this named
         // parent.
         place->setObjectName(QStringLiteral("conversation.composerPlace"));
         place->setGeometry(0, 0, 300, 200);
         auto* column = new QWidget(place);
         auto* layout = new QVBoxLayout(column);
         auto* tall = new QWidget;
         // 120 px at least, in a column that is given 60.
         tall->setMinimumHeight(120);
         layout->addWidget(tall);
         column->setGeometry(0, 0, 200, 60);
         return column;
     },
     QStringLiteral("(in conversation.composerPlace)")},
    {"content taller than its view scrolls down",
     [](QWidget& w) {
         auto* area = new QScrollArea(&w);
         area->setGeometry(0, 0, 300, 200);
         auto* content = new QWidget;
         content->setMinimumSize(200, 900);
         area->setWidget(content);
         area->setWidgetResizable(true);
         return content;
     },
     {}},
    {"a sideways scroll bar",
     [](QWidget& w) {
         auto* area = new QScrollArea(&w);
         area->setGeometry(0, 0, 300, 200);
         auto* content = new QWidget;
         // The area is not resizable, so the content stays 600 px wide in a 300 px view and the
         // bar appears under its default policy. The bar itself is the widget looked at.
         content->resize(600, 100);
         area->setWidget(content);
         return area->horizontalScrollBar();
     },
     QStringLiteral("scrolls sideways")},
    {"a column squeezed below its content",
     [](QWidget& w) {
         auto* column = new QWidget(&w);
         auto* layout = new QVBoxLayout(column);
         auto* wide = new QWidget;
         wide->setMinimumWidth(260);
         layout->addWidget(wide);
         column->setGeometry(0, 0, 120, 60);
         return column;
     },
     QStringLiteral("squeezed below what its content needs")},
};

TEST(DeskLayoutFaults, TellsWhatTheOwnerSeesCutOrScrollingSideways)
{
    for (const LayoutCase& row : layoutCases) {
        SCOPED_TRACE(row.name);
        QWidget window;
        window.resize(300, 200);
        QWidget* looked = row.make(window);
        // Shown once the tree is built: a child added to a window already visible would stay
        // hidden until shown itself.
        window.show();
        const QStringList faults = DeskLayoutFaults::of(looked);
        if (row.fault.isEmpty()) {
            EXPECT_TRUE(faults.isEmpty()) << faults.join(u"; ").toStdString();
        } else {
            // Stops the test at the first faulty layout that goes untold; the message below prints
            // what was told instead.
            ASSERT_FALSE(faults.isEmpty());
            EXPECT_TRUE(faults.join(u"; ").contains(row.fault)) << faults.join(u"; ").toStdString();
        }
    }
}

} // namespace
} // namespace pelorin
