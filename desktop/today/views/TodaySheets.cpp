/*
 * Gives the screen a widget for each of its two sheets. Each method first asks the factory it was
 * constructed with, and falls back to a plain placeholder when there is no factory or the factory
 * returns null. Callers thus get a widget either way, and the `close` they pass in reaches
 * whichever one is made.
 */
#include "desktop/today/views/TodaySheets.h"

#include "design/PelorinActionStyle.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

// Stands in for a sheet that is not built yet: its title and a way out.
QWidget* placeholderSheet(const QString& title, const QString& identifier, TodaySheets::Close close,
                          QWidget* parent)
{
    auto* sheet = new QWidget(parent);
    sheet->setObjectName(identifier);
    sheet->setMinimumSize(420, 180);
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    auto* heading = new PelorinText(title, PelorinTypography::font(17, QFont::DemiBold), PelorinColorRole::textPrimary,
                                    sheet);
    // The parts are named after the sheet, for example "dashboard.connectPhoneSheet.title" and
    // "dashboard.connectPhoneSheet.done".
    heading->setObjectName(identifier + u".title"_s);
    column->addWidget(heading);
    column->addStretch(1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* done = new QPushButton(u"Done"_s, sheet);
    done->setObjectName(identifier + u".done"_s);
    pelorinSecondaryAction(done);
    done->setDefault(true);
    row->addWidget(done);
    column->addLayout(row);
    // Calling an empty std::function throws, so the button and Escape are connected only when
    // there is something to call. The sheet is the context object, which ends both connections
    // when it is destroyed.
    if (close) {
        QObject::connect(done, &QPushButton::clicked, sheet, [close] { close(); });
        auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), sheet);
        QObject::connect(escape, &QShortcut::activated, sheet, [close] { close(); });
    }
    return sheet;
}

} // namespace

QString TodaySheets::startSessionTitle()
{
    return u"New Zorevu Session"_s;
}

QString TodaySheets::connectPhoneTitle()
{
    return u"Connect iPhone"_s;
}

QWidget* TodaySheets::startSession(std::optional<QUuid> hostID, Created onCreated, Close close,
                                   QWidget* parent) const
{
    if (launch_) {
        // `close` is passed as a copy here, because the placeholder still needs it if the factory
        // returns null.
        if (QWidget* sheet = launch_(hostID, onCreated, close, parent))
            return sheet;
    }
    return placeholderSheet(startSessionTitle(), u"dashboard.startSessionSheet"_s, std::move(close), parent);
}

QWidget* TodaySheets::connectPhone(Close close, QWidget* parent) const
{
    if (phone_) {
        if (QWidget* sheet = phone_(close, parent))
            return sheet;
    }
    return placeholderSheet(connectPhoneTitle(), u"dashboard.connectPhoneSheet"_s, std::move(close), parent);
}

} // namespace pelorin
