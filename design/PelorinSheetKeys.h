#pragma once

#include <QObject>

class QDialog;

namespace pelorin {

// The keys of a sheet press the control in front of the owner. Return or Space on a focused button
// presses that button; Return in a field presses only the default the sheet names itself, or
// nothing; Escape, or the window's close key, cancels. Qt makes the first button of a dialog its
// default when none is named, and a button that once had the focus the default from then on: the
// sheet's other buttons are no automatic defaults, and Return on a focused button is that button's
// own, taken before any default or Return shortcut of the sheet sees it. The sheet opens within
// the screen's room. A child of the sheet.
class PelorinSheetKeys : public QObject {
    Q_OBJECT
public:
    explicit PelorinSheetKeys(QDialog* sheet);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static void noAutomaticDefault(QObject* object);
    bool inSheet(QObject* object) const;

    QDialog* sheet_;
};

PelorinSheetKeys* pelorinSheetKeys(QDialog* sheet);

} // namespace pelorin
