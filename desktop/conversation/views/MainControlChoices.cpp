/*
 * Builds the pickers of the control bar from the store's facts and translates picks back into
 * offers and efforts. Each entry pairs a text made for display with the raw value it stands for,
 * and selections and picks are matched on that value alone. An empty value means that nothing is
 * chosen, or "Default" for efforts. Velka offers differ from the others: their models and efforts
 * come from listed combinations of account, model and effort, so each choice narrows the next. The
 * effort cell goes first to a running effort, and otherwise to the picker that suits the offer.
 */
#include "desktop/conversation/views/MainControlChoices.h"

#include "client/models/LeadText.h"
#include "desktop/conversation/MainEffort.h"

#include <algorithm>
#include <set>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

bool isVelkaMainOffer(const MainOffer& offer)
{
    return offer.sessionProvider == "velka-main"_L1;
}

QString choiceTextOrEmpty(const std::optional<QString>& text)
{
    return text.value_or(QString());
}

// Names of accounts, models and efforts come from the computer.
QString pickerText(const QString& text)
{
    return LeadText::display(text);
}

QString pickerEffortLabel(const QString& effort)
{
    return pickerText(MainEffort::label(effort));
}

// The placeholder is listed only until a choice exists. If the chosen provider is no longer
// offered by any computer, the selection stays empty and matches no entry.
MainControlPicker makeAssistantPicker(const MainControlChoicesFacts& f)
{
    MainControlPicker p;
    p.label = u"Assistant"_s;
    p.accessibleName = u"Main conversation"_s;
    p.hint = u"Chooses which conversation this computer offers to show, start, or attach"_s;
    p.identifier = u"conversation.main"_s;
    if (!f.mainChoice)
        p.entries.push_back({u"Choose an assistant"_s, QString()});
    // With a single offer the computer's name would tell nothing apart, so it is added only from
    // two offers on.
    const bool alone = f.offers.size() == 1;
    for (const MainOffer& offer : f.offers) {
        const QString title = pickerText(offer.title);
        p.entries.push_back({alone ? title : title + u" · "_s + pickerText(offer.hostName),
                             MainControlChoices::assistantValue(offer)});
    }
    if (f.mainChoice) {
        const QString& provider = f.mainChoice->sessionProvider;
        // The same provider may be offered by several computers, so the chosen computer is tried
        // first and the first offer of that provider is the fallback. With offers A|p and B|p and
        // computer B chosen, B|p is selected; with no computer chosen, A|p is.
        const auto onChosenComputer = std::find_if(f.offers.begin(), f.offers.end(), [&](const MainOffer& o) {
            return f.hostSelection && o.hostID == *f.hostSelection && o.sessionProvider == provider;
        });
        const auto anywhere = std::find_if(f.offers.begin(), f.offers.end(),
                                           [&](const MainOffer& o) { return o.sessionProvider == provider; });
        if (onChosenComputer != f.offers.end())
            p.selection = MainControlChoices::assistantValue(*onChosenComputer);
        else if (anywhere != f.offers.end())
            p.selection = MainControlChoices::assistantValue(*anywhere);
    }
    return p;
}

MainControlPicker makeAccountPicker(const MainControlChoicesFacts& f)
{
    MainControlPicker p;
    p.label = u"Account"_s;
    p.accessibleName = u"Account"_s;
    p.hint = u"Chooses an account this computer offers. Unavailable accounts cannot be started."_s;
    p.identifier = u"conversation.account"_s;
    p.enabled = f.selectedOffer.has_value();
    // The chosen id is kept as the selection even when the offer does not list it; the picker then
    // matches no entry rather than pointing at another account.
    const std::optional<QString> chosen = f.mainChoice ? f.mainChoice->accountID : std::nullopt;
    if (!chosen)
        p.entries.push_back({u"Choose an account"_s, QString()});
    // Unavailable accounts stay in the list with a suffix, so a chosen one remains visible.
    if (f.selectedOffer)
        for (const MainAccount& account : f.selectedOffer->accounts)
            p.entries.push_back(
                {pickerText(account.title) + (account.available ? QString() : u" · unavailable"_s), account.id});
    p.selection = choiceTextOrEmpty(chosen);
    return p;
}

MainControlPicker makeModelPicker(const std::vector<MainModel>& models, const std::optional<MainChoice>& choice)
{
    MainControlPicker p;
    p.label = u"Model"_s;
    p.accessibleName = u"Model"_s;
    p.hint = u"Chooses a model this computer offers. The running model is reported separately."_s;
    p.identifier = u"conversation.model"_s;
    p.enabled = !models.empty();
    const std::optional<QString> chosen = choice ? choice->modelID : std::nullopt;
    if (!chosen)
        p.entries.push_back({u"Choose a model"_s, QString()});
    for (const MainModel& model : models)
        p.entries.push_back({pickerText(model.title) + (model.available ? QString() : u" · unavailable"_s), model.id});
    p.selection = choiceTextOrEmpty(chosen);
    return p;
}

// Lists the efforts that go with exactly the chosen account and model, and is disabled while there
// are none. Given (a1, m1, low), (a1, m1, high) and (a1, m2, max) with a1 and m1 chosen, the
// entries are high and low. An effort outside this set stays selected but matches no entry. No
// accessible name is set, so the label serves as one.
MainControlPicker makeVelkaEffortPicker(const MainControlChoicesFacts& f)
{
    MainControlPicker p;
    p.label = u"Effort"_s;
    p.identifier = u"conversation.effort"_s;
    const MainChoice* choice = f.mainChoice ? &*f.mainChoice : nullptr;
    std::set<QString> efforts;  // distinct, in ascending text order
    if (f.selectedOffer && choice && choice->accountID && choice->modelID)
        for (const VelkaChoice& candidate : f.selectedOffer->velkaChoices)
            if (candidate.account == *choice->accountID && candidate.model == *choice->modelID)
                efforts.insert(candidate.effort);
    if (!choice || !choice->effortID)
        p.entries.push_back({u"Choose effort"_s, QString()});
    for (const QString& effort : efforts)
        p.entries.push_back({pickerText(effort), effort});
    p.enabled = !efforts.empty();
    p.selection = choice ? choiceTextOrEmpty(choice->effortID) : QString();
    return p;
}

MainControlPicker makeMainEffortPicker(const MainControlChoicesFacts& f)
{
    MainControlPicker p;
    p.label = u"Effort"_s;
    p.accessibleName = u"Effort"_s;
    p.hint = u"Chooses an effort this computer offers. Default lets the computer decide."_s;
    p.identifier = u"main.effort"_s;
    // "Default" is a real entry here, not a placeholder: it stays listed after an effort is
    // chosen, so the choice can be taken back.
    p.entries.push_back({u"Default"_s, QString()});
    for (const QString& effort : f.advertisedEfforts)
        p.entries.push_back({pickerEffortLabel(effort), effort});
    const std::optional<QString> chosen = f.mainChoice ? f.mainChoice->effortID : std::nullopt;
    // A chosen effort that is no longer advertised gets an entry of its own, so the selection
    // still matches something. With low and high advertised and max chosen, the values are "",
    // low, high and max, the last marked unavailable.
    if (chosen && std::find(f.advertisedEfforts.begin(), f.advertisedEfforts.end(), *chosen) ==
                      f.advertisedEfforts.end())
        p.entries.push_back({pickerEffortLabel(*chosen) + u" · unavailable"_s, *chosen});
    p.selection = choiceTextOrEmpty(chosen);
    return p;
}

} // namespace

MainControlChoicesState MainControlChoicesState::make(const MainControlChoicesFacts& f)
{
    MainControlChoicesState s;
    s.assistant = makeAssistantPicker(f);
    s.account = makeAccountPicker(f);
    const std::vector<MainModel> models = MainControlChoices::advertisedModels(f.selectedOffer, f.mainChoice);
    // No models means no picker at all, rather than an empty one.
    if (!models.empty())
        s.model = makeModelPicker(models, f.mainChoice);
    const MainOffer* offer = f.selectedOffer ? &*f.selectedOffer : nullptr;
    const MainChoice* choice = f.mainChoice ? &*f.mainChoice : nullptr;
    // A running effort is tested first and wins over the choice pickers, even when the offer would
    // show one.
    if (f.runningEffort) {
        s.effortCell = MainEffortCell::running;
        s.effort = MainControlChoices::runningEffortPicker(f.runningEffort, f.changingEffort);
    } else if (MainEffort::showsPicker(offer, choice)) {
        const bool velka = offer && isVelkaMainOffer(*offer);
        s.effortCell = velka ? MainEffortCell::velka : MainEffortCell::main;
        s.effort = velka ? makeVelkaEffortPicker(f) : makeMainEffortPicker(f);
    }
    return s;
}

namespace MainControlChoices {

// Joins the id without braces and the provider with a bar, as in "<id>|velka-main". The provider
// is part of the value because one computer can have several offers.
QString assistantValue(const MainOffer& offer)
{
    return offer.hostID.toString(QUuid::WithoutBraces) + u'|' + offer.sessionProvider;
}

// A value made by assistantValue contains a bar, so the placeholder's empty value can match no
// offer. The offer is returned as a copy and does not depend on the list afterwards.
std::optional<MainOffer> pickedOffer(const std::vector<MainOffer>& offers, const QString& value)
{
    for (const MainOffer& offer : offers)
        if (assistantValue(offer) == value)
            return offer;
    return std::nullopt;
}

// Offers other than Velka list their models whatever the choice is. A Velka offer lists none until
// an account is chosen, then only models that some combination pairs with that account: with (a1,
// m1) and (a2, m2), choosing a1 leaves m1. The offer's order is kept.
std::vector<MainModel> advertisedModels(const std::optional<MainOffer>& offer, const std::optional<MainChoice>& choice)
{
    if (!offer)
        return {};
    if (!isVelkaMainOffer(*offer))
        return offer->models;
    std::vector<MainModel> models;
    if (!choice || !choice->accountID)
        return models;
    for (const MainModel& model : offer->models)
        if (std::any_of(offer->velkaChoices.begin(), offer->velkaChoices.end(), [&](const VelkaChoice& c) {
                return c.account == *choice->accountID && c.model == model.id;
            }))
            models.push_back(model);
    return models;
}

std::optional<MainControlPicker> runningEffortPicker(
    const std::optional<LeadConversationStore::RunningMainEffort>& running, bool changingEffort)
{
    if (!running)
        return std::nullopt;
    const std::optional<QString>& current = running->requestedEffort;
    const auto& offered = running->offeredEfforts;
    MainControlPicker p;
    p.label = u"Effort"_s;
    p.accessibleName = u"Effort"_s;
    p.hint = u"Changes the running conversation's effort. It applies from its next reply."_s;
    p.identifier = u"main.runningEffort"_s;
    // "Default" is listed only while no effort has been requested. Once high is requested out of
    // low and high, the entries are just low and high.
    if (!current)
        p.entries.push_back({u"Default"_s, QString()});
    for (const QString& effort : offered)
        p.entries.push_back({pickerEffortLabel(effort), effort});
    // Keeps an entry for the requested effort when the computer has stopped offering it.
    if (current && std::find(offered.begin(), offered.end(), *current) == offered.end())
        p.entries.push_back({pickerEffortLabel(*current) + u" · unavailable"_s, *current});
    p.selection = choiceTextOrEmpty(current);
    // Locked while a change is under way, so a second one cannot be picked on top of it.
    p.enabled = !changingEffort;
    p.help = u"Effort: "_s + (current ? pickerEffortLabel(*current) : u"Default"_s);
    return p;
}

// Compares with the picker as it was drawn, so picking the shown entry again sends nothing.
std::optional<QString> runningEffortChange(const MainControlPicker& drawn, const QString& value)
{
    if (value.isEmpty() || value == drawn.selection)
        return std::nullopt;
    return value;
}

} // namespace MainControlChoices
} // namespace pelorin
