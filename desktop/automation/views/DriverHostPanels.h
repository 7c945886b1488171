#pragma once

#include "client/models/DriverRuntimeRecords.h"
#include "client/models/RuntimeIdentity.h"
#include "design/KeyedWidgets.h"
#include "desktop/automation/views/DriverRunDetail.h"
#include "desktop/automation/views/DriverHostControlsState.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QPushButton;
class QVBoxLayout;

namespace pelorin {

class DesktopServices;
class DriverRunDetail;
class DriverRunRow;
class DriverRuntimeStore;
class PelorinText;

// The computer's runs, each a row that opens its detail underneath; the selection follows the
// run's identity, so a run reported under a new identity shows closed with a note.
class DriverHostRunsPanel : public QWidget {
    Q_OBJECT

public:
    // The store must outlive the panel.
    explicit DriverHostRunsPanel(DriverRuntimeStore& store, QWidget* parent = nullptr);

    void render(const std::optional<RuntimeIdentity>& selected);

    const std::vector<DriverRunRow*>& rows() const { return rows_.shown(); }
    DriverRunDetail* detail() const { return detail_; }
    PelorinText* emptyText() const { return empty_; }
    PelorinText* staleText() const { return stale_; }

    static QString noRuns();
    static QString staleSelection();

signals:
    void rowPressed(const RuntimeIdentity& identity);

private:
    DriverRuntimeStore& store_;
    QVBoxLayout* column_;
    KeyedWidgets<DriverRunRow> rows_;
    QPointer<DriverRunDetail> detail_;
    PelorinText* empty_;
    PelorinText* stale_;
};

// Every provider account the computer reported, with the owner's explicit account check.
class DriverHostAccountsPanel : public QWidget {
    Q_OBJECT

public:
    DriverHostAccountsPanel(DesktopServices& services, QWidget* parent = nullptr);

    // Rebuilt only when a row changed, so an open "Details" stays open across readings.
    void setRows(const std::vector<DriverHostControlsState::AccountRow>& rows);
    const std::vector<DriverHostControlsState::AccountRow>& rows() const { return rows_; }

    static QString noAccounts();

signals:
    void checkRequested(const QString& accountKey);

private:
    DesktopServices& services_;
    std::vector<DriverHostControlsState::AccountRow> rows_;
    bool built_ = false;
    QVBoxLayout* column_;
};

// The agent profiles with the way into the profile editor.
class DriverHostProfilesPanel : public QWidget {
    Q_OBJECT

public:
    explicit DriverHostProfilesPanel(QWidget* parent = nullptr);

    void setRows(const std::vector<DriverHostControlsState::ProfileRow>& rows, bool addEnabled);
    const std::vector<DriverHostControlsState::ProfileRow>& rows() const { return rows_; }
    QPushButton* addButton() const { return add_; }

    static QString noProfiles();

signals:
    void editRequested(const QString& profileID);
    void addRequested();

private:
    std::vector<DriverHostControlsState::ProfileRow> rows_;
    bool built_ = false;
    QWidget* list_;
    QVBoxLayout* listColumn_;
    QPushButton* add_;
};

// The automation operations this computer sent, with the check that re-reads an unconfirmed
// outcome by its original id and never sends anything again.
class DriverHostOperationsPanel : public QWidget {
    Q_OBJECT

public:
    DriverHostOperationsPanel(DesktopServices& services, QWidget* parent = nullptr);

    void setRows(const std::vector<DriverHostControlsState::OperationRow>& rows, int hidden);
    const std::vector<DriverHostControlsState::OperationRow>& rows() const { return rows_; }
    // The check button of an operation, by its request id.
    QPushButton* checkButton(const QString& id) const;

signals:
    void checkRequested(const QString& id);

private:
    DesktopServices& services_;
    std::vector<DriverHostControlsState::OperationRow> rows_;
    int hidden_ = -1;
    QVBoxLayout* column_;
};

} // namespace pelorin
