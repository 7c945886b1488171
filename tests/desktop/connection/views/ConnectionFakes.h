/*
 * Gives the connection pane scripted answers and keeps a transcript of the reads and actions it
 * asks for. RecordingLocalService owns a RecordingSetup that writes to the same log, so a test can
 * compare the order of calls across both with one list. Plain getters and the functions that build
 * widgets leave no entry. The public fields decide what is answered, and the callbacks handed over
 * by the pane are kept so that a test can trigger them.
 */
#pragma once

// Recording stand-ins of the connection pane's two outside parts: this computer's background
// service (with its gateway setup model) and screen control with keep-awake. Every call lands in
// one shared log, in order.

#include "desktop/connection/views/ConnectionLocalService.h"
#include "desktop/connection/views/ConnectionScreenControl.h"
#include "tests/desktop/lifecycle/FakeGatewaySetup.h"

#include <QLabel>
#include <QStringList>

#include <memory>

namespace pelorin::test {

using Log = std::shared_ptr<QStringList>;

// The tasks here end without waiting for anything, apart from the two that await the caller's
// verify.
class RecordingSetup : public FakeSetup {
public:
    explicit RecordingSetup(Log log) : log_(std::move(log)) {}

    // What primaryAction() answers; a test of the launch action finds this value in the
    // "setup.perform" entry.
    std::optional<Action> primary = Action::inspect;

    std::optional<Action> primaryAction() const override { return primary; }
    QCoro::Task<> refresh() override
    {
        *log_ << QStringLiteral("setup.refresh");
        co_return;
    }
    // The action is logged as its integer, so expected entries are built from int() of the same
    // enumerator.
    QCoro::Task<> perform(Action action) override
    {
        *log_ << QStringLiteral("setup.perform(%1)").arg(int(action));
        co_return;
    }
    QCoro::Task<> retireOriginal() override
    {
        *log_ << QStringLiteral("setup.retire");
        co_return;
    }
    QCoro::Task<> startServiceAgain(bool onlyAfterBootChange, bool afterStop, Verify verify) override
    {
        *log_ << QStringLiteral("setup.startAgain(%1,%2)").arg(onlyAfterBootChange).arg(afterStop);
        // Awaiting the caller's check puts its own entries between "startAgain" and "verified".
        // With a service that connects, the last entry is "setup.verified(1)".
        const bool connected = co_await verify();
        *log_ << QStringLiteral("setup.verified(%1)").arg(connected);
    }
    QCoro::Task<> stopOldVersionAndStartNew(Verify verify) override
    {
        *log_ << QStringLiteral("setup.stopAndStart");
        const bool connected = co_await verify();
        *log_ << QStringLiteral("setup.verified(%1)").arg(connected);
    }
    QCoro::Task<> performTransfer(TransferAction action) override
    {
        *log_ << QStringLiteral("setup.transfer(%1)").arg(int(action));
        co_return;
    }
    QCoro::Task<> prepareTransferRetaining(QString identifier) override
    {
        *log_ << QStringLiteral("setup.retaining(%1)").arg(identifier);
        co_return;
    }

private:
    Log log_;
};

class RecordingCard : public ConnectionLocalService::SetupCard {
public:
    // Keeps the callbacks public, so a test presses an action by calling it. The minimum height
    // gives the card room in a layout although it adds no content here.
    RecordingCard(ConnectionLocalService::CardActions actions, QWidget* parent)
        : SetupCard(parent), actions(std::move(actions))
    {
        setObjectName(QStringLiteral("localSetup.card"));
        setMinimumHeight(40);
    }
    // Keeps the latest facts; the field is nullopt until the pane has passed some.
    void setFacts(const Facts& given) override { facts = given; }

    ConnectionLocalService::CardActions actions;
    std::optional<Facts> facts;
};

class RecordingLocalService : public ConnectionLocalService {
public:
    // Hands on the member log_, not the parameter, which has been moved from by then. This relies
    // on log_ being declared ahead of setup_.
    explicit RecordingLocalService(Log log) : log_(std::move(log)), setup_(std::make_unique<RecordingSetup>(log_)) {}

    // Starts as not registered whatever afterRefresh says, so a pane sees the scripted state once
    // it has refreshed.
    State state_ = State::notRegistered;
    // What a refresh or a register reads back.
    State afterRefresh = State::notRegistered;
    State afterRegister = State::enabled;
    bool startsAtLogin_ = false;
    bool connects = true;
    // Not owned: the parent widget deletes the card. Null until the pane asks for one.
    RecordingCard* card = nullptr;

    RecordingSetup& gateway() const { return *setup_; }

    State state() const override { return state_; }
    // The new state is in place before changed() goes out, because a listener reads state() in
    // response. registerService() keeps the same order.
    void refresh() override
    {
        *log_ << QStringLiteral("service.refresh");
        state_ = afterRefresh;
        emit changed();
    }
    void registerService() override
    {
        *log_ << QStringLiteral("service.register");
        state_ = afterRegister;
        emit changed();
    }
    void openSettings() override { *log_ << QStringLiteral("service.settings"); }
    // A guarded pointer, which turns null when the service and the setup it owns are gone.
    QPointer<LocalGatewaySetup> setup() const override { return setup_.get(); }
    bool startsAtLogin() const override { return startsAtLogin_; }
    QCoro::Task<bool> connectAfterRestart() override
    {
        *log_ << QStringLiteral("service.connectAfterRestart");
        co_return connects;
    }
    SetupCard* makeSetupCard(CardActions actions, QWidget* parent) override
    {
        card = new RecordingCard(std::move(actions), parent);
        return card;
    }
    // Reflects the fixture flag in the enabled state, which a test can read from the label.
    QWidget* makeLoginServiceView(bool fixture, QWidget* parent) override
    {
        auto* view = new QLabel(QStringLiteral("Start at login"), parent);
        view->setObjectName(QStringLiteral("connection.startAtLogin"));
        view->setEnabled(!fixture);
        return view;
    }

private:
    Log log_;
    std::unique_ptr<RecordingSetup> setup_;
};

class RecordingScreenControl : public ConnectionScreenControl {
public:
    explicit RecordingScreenControl(Log log) : log_(std::move(log)) {}

    std::optional<KeepAwakeSetting> setting;
    std::optional<QString> problem;
    QString launcherSentence = QStringLiteral("Screen control opened.");
    // The two clients given to makeModels(), kept for a test to call.
    PermissionClient checker;
    KeepAwakeClient control;
    // Stays nullopt until the card is made, so "never asked for" differs from "asked for without
    // helper actions".
    std::optional<bool> allowsHelperActions;
    RequestSetup requestSetup;
    OpenSettings openSettings;

    void makeModels(PermissionClient c, KeepAwakeClient k) override
    {
        *log_ << QStringLiteral("screen.models");
        checker = std::move(c);
        control = std::move(k);
    }
    QCoro::Task<> refreshKeepAwake() override
    {
        *log_ << QStringLiteral("keepAwake.refresh");
        co_return;
    }
    std::optional<KeepAwakeSetting> keepAwakeSetting() const override { return setting; }
    std::optional<QString> keepAwakeProblem() const override { return problem; }
    QCoro::Task<> checkPermissions(bool restart) override
    {
        *log_ << QStringLiteral("permissions.check(%1)").arg(restart);
        co_return;
    }
    QCoro::Task<QString> openLauncher() override
    {
        *log_ << QStringLiteral("launcher.open");
        // Returns a copy, so launcherSentence answers later calls too.
        QString sentence = launcherSentence;
        co_return sentence;
    }
    QWidget* makeKeepAwakeView(QWidget* parent) override
    {
        auto* view = new QLabel(QStringLiteral("Keep this computer awake while work is running"), parent);
        view->setObjectName(QStringLiteral("connection.keepAwake"));
        return view;
    }
    QWidget* makePermissionCard(bool allows, RequestSetup request, OpenSettings open, QWidget* parent) override
    {
        allowsHelperActions = allows;
        requestSetup = std::move(request);
        openSettings = std::move(open);
        auto* card = new QLabel(QStringLiteral("Screen control"), parent);
        card->setObjectName(QStringLiteral("connection.permissionCard"));
        return card;
    }
    // Lets a test alter setting or problem and then tell the pane to read them again.
    void announce() { emit changed(); }

private:
    Log log_;
};

} // namespace pelorin::test
