#pragma once

#include <QObject>

class QDialog;

namespace pelorin {

// Return in a sheet's field or option row never presses a button the owner did not focus. Qt makes
// the first button of a dialog its default when none is named; each time the sheet shows, its
// buttons stop being automatic defaults, so only the default the sheet names itself answers Return.
// A child of the sheet.
class PelorinSheetKeys : public QObject {
    Q_OBJECT
public:
    explicit PelorinSheetKeys(QDialog* sheet);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QDialog* sheet_;
};

PelorinSheetKeys* pelorinSheetKeys(QDialog* sheet);

} // namespace pelorin
