/*
 * Decides which control each get-started step offers and builds it. choose turns a step and the
 * current facts into a Choice, a plain value that touches no widget, and make turns that value and
 * the caller's actions into a widget. builder and Keeper wrap the two in closures that the card
 * calls with the parent for the new control. Keeper also remembers the last choice of each step,
 * so that update replaces a control only when its choice has changed.
 */
#include "desktop/today/views/TodayGetStartedControls.h"

#include "design/PelorinActionStyle.h"
#include "design/PelorinColors.h"
#include "design/SymbolTable.h"
#include "design/Announcer.h"
#include "desktop/projects/AddProjectFolderControl.h"
#include "platform/preferences/PreferencesStore.h"

#include <QIcon>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace pelorin::TodayGetStartedControls {

using namespace Qt::StringLiterals;
using DashboardGetStarted::Step;

namespace {

// A secondary action with a symbol before its title. The action style draws the face and no
// icon, so the symbol and title are drawn here, centred together on that face.
class StepButton : public QPushButton {
public:
    static constexpr int symbolSize = 14;
    static constexpr int symbolGap = 6;

    StepButton(const QString& title, QString symbol, QWidget* parent)
        : QPushButton(title, parent), symbol_(std::move(symbol))
    {
        pelorinSecondaryAction(this);
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        // The base hint covers the title alone; the symbol and its gap add 14 + 6 = 20 pixels.
        QSize size = QPushButton::sizeHint();
        if (!symbol_.isEmpty())
            size.rwidth() += symbolSize + symbolGap;
        return size;
    }
    // The minimum equals the hint, so a tight layout can't squeeze the button until the symbol and
    // title are cut off.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        if (symbol_.isEmpty()) {
            QPushButton::paintEvent(event);
            return;
        }
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        // Text and icon are taken out so that the style draws only the face; otherwise the title
        // would appear twice, once from the style and once from below.
        option.text.clear();
        option.icon = QIcon();
        painter.drawControl(QStyle::CE_PushButton, option);

        const bool pressed = isDown();
        // Set after the face is drawn, so it fades only the symbol and title.
        painter.setOpacity(pressed ? PelorinActionStyle::pressedOpacity : 1.0);
        const QColor color =
            PelorinColors::of(this, isEnabled() ? PelorinColorRole::textPrimary : PelorinColorRole::textSecondary);
        const QFontMetrics metrics(font());
        const int textWidth = metrics.horizontalAdvance(text());
        // Centres symbol, gap and title as one group. In a button 140 wide with a title of 80, the
        // group is 100, so the symbol starts at 20 and the title at 40.
        const int left = (width() - (symbolSize + symbolGap + textWidth)) / 2;
        // The pixel ratio is passed on so that the symbol can be made for the screen's real
        // density.
        const QPixmap picture = SymbolTable::pixmap(symbol_, QSize(symbolSize, symbolSize), color, devicePixelRatioF());
        painter.drawPixmap(QRect(left, (height() - symbolSize) / 2, symbolSize, symbolSize), picture);
        painter.setPen(color);
        painter.drawText(QRect(left + symbolSize + symbolGap, 0, textWidth + 1, height()),
                         Qt::AlignVCenter | Qt::AlignLeft | Qt::TextShowMnemonic, text());
    }

private:
    QString symbol_;
};

// Shared by two steps that need a computer first. The label is the same for both, so the hint and
// identifier are what tell the buttons apart.
Choice setUpFirst(const QString& hint, const QString& identifier)
{
    Choice choice;
    choice.kind = Kind::setUpFirst;
    choice.label = u"Set up this computer first"_s;
    choice.hint = hint;
    choice.identifier = identifier;
    return choice;
}

} // namespace

Choice choose(Step step, const Facts& facts)
{
    switch (step) {
    case Step::addFolder: {
        // Adding a folder depends on the local host, while connecting a phone below looks at the
        // selected host; one step can be ready while the other still asks for setup.
        if (!facts.localHost)
            return setUpFirst(u"For adding a project folder."_s, u"dashboard.getStarted.addFolder.setUp"_s);
        // Label and symbol stay unset because make builds a different control for this kind and
        // never reads them.
        Choice choice;
        choice.kind = Kind::addProjectFolder;
        choice.identifier = u"addProjectFolder"_s;
        choice.host = facts.localHost;
        return choice;
    }
    case Step::startSession: {
        Choice choice;
        choice.kind = Kind::newSession;
        choice.label = u"New Zorevu Session"_s;
        choice.symbol = u"plus"_s;
        choice.identifier = u"dashboard.getStarted.startSession.new"_s;
        return choice;
    }
    case Step::connectPhone: {
        if (!facts.selectedHostReal)
            return setUpFirst(u"For connecting your iPhone."_s, u"dashboard.getStarted.connectPhone.setUp"_s);
        Choice choice;
        choice.kind = Kind::connectPhone;
        choice.label = u"Connect iPhone"_s;
        choice.symbol = u"qrcode"_s;
        choice.identifier = u"dashboard.getStarted.connectPhone.connect"_s;
        // While a connection is under way, or with fixture facts, the button stays in view but is
        // disabled.
        choice.enabled = !facts.connecting && !facts.fixture;
        return choice;
    }
    }
    // Each case above returns, so this is reached only by a value outside the named steps.
    return {};
}

void hidden(Announcer& announcer, PreferencesStore& defaults, bool fixture)
{
    announcer.announce(hiddenAnnouncement);
    DashboardGetStarted::rememberHidden(defaults, fixture);
}

// Can return null, but only for the folder control; the other kinds always give a button.
QWidget* make(const Choice& choice, const Actions& actions, QWidget* parent)
{
    if (choice.kind == Kind::addProjectFolder) {
        // Without the chooser and announcer there is nothing that could add a folder.
        if (!choice.host || !actions.chooser || !actions.announcer)
            return nullptr;
        AddProjectFolderControl::Inputs inputs;
        inputs.host = *choice.host;
        // choose offers this kind only when there is a local host, and that is the host passed on
        // here.
        inputs.isLocal = true;
        inputs.api = actions.projectFolderAPI;
        inputs.idPrefix = choice.identifier;
        inputs.quietUnlessOwner = false;
        inputs.onAdded = actions.folderAdded;
        return new AddProjectFolderControl(std::move(inputs), *actions.chooser, *actions.announcer, parent);
    }
    auto* button = new StepButton(choice.label, choice.symbol, parent);
    button->setObjectName(choice.identifier);
    button->setAccessibleDescription(choice.hint);
    button->setEnabled(choice.enabled);
    std::function<void()> action;
    switch (choice.kind) {
    case Kind::setUpFirst:
        action = actions.openConnectionSettings;
        break;
    case Kind::newSession:
        action = actions.startSession;
        break;
    case Kind::connectPhone:
        action = actions.connectPhone;
        break;
    // Already handled by the return above; the case is here so that the switch names this kind
    // too.
    case Kind::addProjectFolder:
        break;
    }
    // Calling an empty std::function throws, so a button whose action was not supplied is left
    // unconnected and a click does nothing. The lambda holds its own copy of the action, and the
    // connection ends with the button.
    if (action)
        QObject::connect(button, &QPushButton::clicked, button, [action] { action(); });
    return button;
}

// The choice is made now and not when the control is built, so facts that change later need a new
// builder.
DashboardGetStartedCard::ControlBuilder builder(Step step, const Facts& facts, Actions actions)
{
    return [choice = choose(step, facts), actions = std::move(actions)](QWidget* parent) {
        return make(choice, actions, parent);
    };
}

DashboardGetStartedCard* Keeper::makeCard(const DashboardGetStarted::Progress& progress, const Facts& facts,
                                          QWidget* parent)
{
    DashboardGetStartedCard::Controls controls;
    for (const Step step : DashboardGetStarted::allSteps) {
        const auto index = static_cast<std::size_t>(step);
        // Recorded so that update can compare against what the card was built with. The step's
        // enum value is the index, so the values have to stay within chosen_.
        chosen_[index] = choose(step, facts);
        // Holds copies of the choice and actions, so the card can call it without reaching back
        // into the Keeper.
        auto made = [choice = *chosen_[index], actions = actions_](QWidget* into) {
            return make(choice, actions, into);
        };
        if (step == Step::addFolder)
            controls.addFolder = std::move(made);
        else if (step == Step::startSession)
            controls.startSession = std::move(made);
        else
            controls.connectPhone = std::move(made);
    }
    return new DashboardGetStartedCard(progress, std::move(controls), parent);
}

// Leaves a step's control alone while its choice is equal, so the widget isn't rebuilt under the
// user. If a local host appears, the folder step goes from "Set up this computer first" to the
// folder control; the session step uses no facts and so keeps its button.
void Keeper::update(DashboardGetStartedCard& card, const Facts& facts)
{
    for (const Step step : DashboardGetStarted::allSteps) {
        const auto index = static_cast<std::size_t>(step);
        Choice choice = choose(step, facts);
        if (chosen_[index] == choice)
            continue;
        // Stored before the closure below moves the choice away.
        chosen_[index] = choice;
        card.setControl(step, [choice = std::move(choice), actions = actions_](QWidget* into) {
            return make(choice, actions, into);
        });
    }
}

} // namespace pelorin::TodayGetStartedControls
