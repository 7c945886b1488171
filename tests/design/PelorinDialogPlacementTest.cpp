// Where a dialog of the desk opens: centred over the window it belongs to, within the screen, at a
// position of its own, which a window manager keeps rather than placing the dialog by its own rule.

#include "design/PelorinDialogPlacement.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace pelorin {
namespace {

struct PlacementCase {
    const char* name;
    QRect window;  // where the window the dialog belongs to stands
    std::function<QDialog*(QWidget* parent)> make;
};

const PlacementCase placementCases[] = {
    {"a sheet over a window in the middle of the screen", QRect(150, 100, 500, 400),
     [](QWidget* parent) {
         auto* sheet = new QDialog(parent);
         sheet->resize(300, 200);
         return sheet;
     }},
    {"a confirmation over a window in the middle of the screen", QRect(150, 100, 500, 400),
     [](QWidget* parent) { return new QMessageBox(QMessageBox::Warning, "End the session?", "End the session?",
                                                  QMessageBox::Cancel, parent); }},
    {"a sheet over a window at the screen's right edge: kept within the screen", QRect(500, 100, 500, 400),
     [](QWidget* parent) {
         auto* sheet = new QDialog(parent);
         sheet->resize(400, 200);
         return sheet;
     }},
};

TEST(PelorinDialogPlacement, ADialogOpensCentredOverItsWindowAtAPositionOfItsOwn)
{
    std::unique_ptr<PelorinDialogPlacement> placement(PelorinDialogPlacement::install());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    for (const PlacementCase& row : placementCases) {
        SCOPED_TRACE(row.name);
        QWidget window;
        window.setGeometry(row.window);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        std::unique_ptr<QDialog> dialog(row.make(&window));
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        // Qt centres a dialog too, but as no position of its own: the window manager may move it.
        EXPECT_TRUE(dialog->testAttribute(Qt::WA_Moved)) << "the dialog's position is left to the window manager";
        QRect wanted(QPoint(), dialog->frameGeometry().size());
        wanted.moveCenter(window.frameGeometry().center());
        wanted.moveLeft(std::clamp(wanted.left(), screen.left(), screen.right() + 1 - wanted.width()));
        wanted.moveTop(std::clamp(wanted.top(), screen.top(), screen.bottom() + 1 - wanted.height()));
        EXPECT_EQ(dialog->frameGeometry().topLeft(), wanted.topLeft());
        EXPECT_TRUE(screen.contains(dialog->frameGeometry()));
    }
}

} // namespace
} // namespace pelorin
