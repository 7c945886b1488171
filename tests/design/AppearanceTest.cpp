/*
 * Follows the choice of appearance from the picker to the colours a window is drawn in. A pick
 * goes through AppearanceSetting, which stores its raw value and signals the change; each window's
 * modifier then combines the choice with the desktop's scheme and applies the result to the
 * content. InMemoryPreferencesStore and FixedColorScheme take the two outer ends, so a test can
 * plant a stored value or change the desktop at will. Objects are declared in the order store,
 * setting, users, so that what is passed by reference or pointer outlives its users.
 */
#include "design/AppearanceSetting.h"
#include "design/FixedColorScheme.h"
#include "design/PelorinAppearance.h"
#include "design/PelorinAppearanceModifier.h"
#include "design/PelorinAppearancePicker.h"
#include "platform/preferences/InMemoryPreferencesStore.h"

#include <QComboBox>
#include <QJsonObject>
#include <QSignalSpy>
#include <QWidget>

#include <gmock/gmock.h>

namespace pelorin {
namespace {

using ::testing::ElementsAre;

// The setting's own key as a QString, so that the tests plant and look up values exactly where the
// setting reads and writes them.
const QString key = QString::fromLatin1(AppearanceSetting::key);

TEST(PelorinAppearanceTest, RawValuesTitlesAndSchemesInPickerOrder)
{
    // The order of the rows matters: row i is compared with allAppearances[i]. A preferred scheme
    // of nullopt means that the choice names none itself, as with system.
    struct Row {
        PelorinAppearance appearance;
        const char* raw;
        const char* title;
        std::optional<ColorScheme> preferred;
    };
    const Row rows[] = {
        {PelorinAppearance::dark, "dark", "Dark", ColorScheme::dark},
        {PelorinAppearance::light, "light", "Light", ColorScheme::light},
        {PelorinAppearance::system, "system", "System", std::nullopt},
    };
    // Stops the test when the sizes differ, since the loop below uses the row index on both
    // arrays.
    ASSERT_EQ(allAppearances.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(allAppearances[i], row.appearance);
        EXPECT_EQ(appearanceRawValue(row.appearance), QLatin1String(row.raw));
        EXPECT_EQ(appearanceTitle(row.appearance), QLatin1String(row.title));
        EXPECT_EQ(appearanceFromRaw(QLatin1String(row.raw)), row.appearance);
        EXPECT_EQ(preferredColorScheme(row.appearance), row.preferred);
    }
}

TEST(PelorinAppearanceTest, OnlyTheExactRawValuesAreRecognisedAndEverythingElseReadsAsDark)
{
    // Here exact is the strict reading, nullopt when the text is not a raw value, and resolved is
    // the reading with the fallback to dark.
    struct Row {
        std::optional<QString> stored;
        std::optional<PelorinAppearance> exact;
        PelorinAppearance resolved;
    };
    // Case and white space count. "Light" and " light" are not recognised and so resolve to dark,
    // not to light, the choice they resemble.
    const Row rows[] = {
        {std::nullopt, std::nullopt, PelorinAppearance::dark},
        {QStringLiteral("dark"), PelorinAppearance::dark, PelorinAppearance::dark},
        {QStringLiteral("light"), PelorinAppearance::light, PelorinAppearance::light},
        {QStringLiteral("system"), PelorinAppearance::system, PelorinAppearance::system},
        {QStringLiteral("Dark"), std::nullopt, PelorinAppearance::dark},
        {QStringLiteral("Light"), std::nullopt, PelorinAppearance::dark},
        {QStringLiteral("LIGHT"), std::nullopt, PelorinAppearance::dark},
        {QStringLiteral("System"), std::nullopt, PelorinAppearance::dark},
        {QStringLiteral(" light"), std::nullopt, PelorinAppearance::dark},
        {QStringLiteral("light\n"), std::nullopt, PelorinAppearance::dark},
        {QString(), std::nullopt, PelorinAppearance::dark},
        {QStringLiteral("sepia"), std::nullopt, PelorinAppearance::dark},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stored.value_or(QStringLiteral("<none>")).toStdString());
        // The strict reading takes a string, so the row with nothing stored goes through
        // resolvedAppearance alone.
        if (row.stored) {
            EXPECT_EQ(appearanceFromRaw(*row.stored), row.exact);
        }
        EXPECT_EQ(resolvedAppearance(row.stored), row.resolved);
    }
}

TEST(PelorinAppearanceTest, SystemFollowsTheDesktopAndIsDarkWhenTheDesktopSaysNothing)
{
    struct Row {
        PelorinAppearance appearance;
        std::optional<ColorScheme> desktop;
        ColorScheme drawn;
    };
    // Dark and light are drawn as chosen even against the desktop. Only system looks at it: a
    // light desktop gives light, and one that reports nothing gives dark.
    const Row rows[] = {
        {PelorinAppearance::dark, ColorScheme::light, ColorScheme::dark},
        {PelorinAppearance::light, ColorScheme::dark, ColorScheme::light},
        {PelorinAppearance::light, std::nullopt, ColorScheme::light},
        {PelorinAppearance::system, ColorScheme::light, ColorScheme::light},
        {PelorinAppearance::system, ColorScheme::dark, ColorScheme::dark},
        {PelorinAppearance::system, std::nullopt, ColorScheme::dark},
    };
    for (const Row& row : rows)
        EXPECT_EQ(effectiveColorScheme(row.appearance, row.desktop), row.drawn);
}

TEST(AppearanceSettingTest, NothingStoredReadsDarkAndWritesNothing)
{
    InMemoryPreferencesStore preferences;
    AppearanceSetting setting(preferences);
    // Keeps "nothing stored" apart from a stored "dark", though both read as dark on the next
    // line.
    EXPECT_EQ(setting.storedValue(), std::nullopt);
    EXPECT_EQ(setting.appearance(), PelorinAppearance::dark);
    // The default is worked out at each reading; storing it would turn it into a choice the owner
    // had not made.
    EXPECT_TRUE(preferences.values().isEmpty());
}

TEST(AppearanceSettingTest, AStoredValueOfAnotherTypeReadsDarkAndIsLeftAlone)
{
    // A number where a string belongs. It has to read as dark without being converted or replaced,
    // so the 2 is looked up again after the reading.
    InMemoryPreferencesStore preferences(QJsonObject{{key, 2}});
    AppearanceSetting setting(preferences);
    EXPECT_EQ(setting.appearance(), PelorinAppearance::dark);
    EXPECT_EQ(preferences.values().value(key), QJsonValue(2));
}

TEST(AppearanceSettingTest, PickingStoresTheRawValueAndTellsEveryUser)
{
    InMemoryPreferencesStore preferences;
    AppearanceSetting setting(preferences);
    // Made before the choice, because a spy records only what is emitted after it is connected.
    QSignalSpy changed(&setting, &AppearanceSetting::changed);
    EXPECT_TRUE(setting.setAppearance(PelorinAppearance::system));
    EXPECT_EQ(preferences.values().value(key), QJsonValue(QStringLiteral("system")));
    EXPECT_EQ(setting.appearance(), PelorinAppearance::system);
    EXPECT_EQ(changed.count(), 1);
}

// A window's content with the appearance applied, as the desk's windows have it.
struct Window {
    explicit Window(AppearanceSetting* setting, SystemColorScheme* system)
        : modifier(pelorinAppearance(&content, setting, system))
    {
    }
    // Has to stay declared before modifier: members are initialised in order of declaration, and
    // the modifier is made from the address of this widget.
    QWidget content;
    PelorinAppearanceModifier* modifier;
};

TEST(PelorinAppearanceModifierTest, AChoiceInTheSettingsWindowSwitchesTheOpenMainWindowAtOnce)
{
    InMemoryPreferencesStore preferences;
    AppearanceSetting setting(preferences);
    FixedColorScheme desktop(ColorScheme::light);
    // The two windows share only the setting and the desktop scheme, so a pick made in one can
    // reach the other only through those.
    Window main(&setting, &desktop);
    Window settings(&setting, &desktop);
    // Declared after the content it is given, so it is destroyed before that content.
    PelorinAppearancePicker picker(&setting, &settings.content);

    // Dark on a light desktop, because with nothing stored the choice is dark and not system.
    EXPECT_EQ(colorSchemeOf(&main.content), ColorScheme::dark);
    EXPECT_EQ(colorSchemeOf(&settings.content), ColorScheme::dark);

    // Setting the index in code does not emit activated, which Qt keeps for a choice by the user,
    // so the signal is sent by hand. Index 1 is "Light".
    picker.menu()->setCurrentIndex(1);
    emit picker.menu()->activated(1);
    EXPECT_EQ(preferences.values().value(key), QJsonValue(QStringLiteral("light")));
    EXPECT_EQ(colorSchemeOf(&main.content), ColorScheme::light);
    EXPECT_EQ(colorSchemeOf(&settings.content), ColorScheme::light);
}

TEST(PelorinAppearanceModifierTest, SystemFollowsLaterDesktopChangesAndOtherChoicesIgnoreThem)
{
    InMemoryPreferencesStore preferences(QJsonObject{{key, QStringLiteral("system")}});
    AppearanceSetting setting(preferences);
    // Starts with no scheme, as on a desktop that says nothing, so system draws dark at first.
    FixedColorScheme desktop;
    Window window(&setting, &desktop);
    EXPECT_EQ(colorSchemeOf(&window.content), ColorScheme::dark);

    // Only the desktop changes here and the setting is not touched, so the modifier has to listen
    // to both.
    desktop.set(ColorScheme::light);
    EXPECT_EQ(colorSchemeOf(&window.content), ColorScheme::light);
    desktop.set(std::nullopt);
    EXPECT_EQ(colorSchemeOf(&window.content), ColorScheme::dark);

    setting.setAppearance(PelorinAppearance::dark);
    // The desktop last said nothing, which is dark under system too. Turning it light is what
    // shows that the choice of dark is now followed.
    desktop.set(ColorScheme::light);
    EXPECT_EQ(colorSchemeOf(&window.content), ColorScheme::dark);
}

TEST(PelorinAppearanceModifierTest, AnInvalidStoredValueDrawsDarkWhateverTheDesktopSays)
{
    // The capital letter makes this no raw value. With the desktop light as well, reading it
    // either as light or as system would draw light, so only the fallback gives dark.
    InMemoryPreferencesStore preferences(QJsonObject{{key, QStringLiteral("Light")}});
    AppearanceSetting setting(preferences);
    FixedColorScheme desktop(ColorScheme::light);
    Window window(&setting, &desktop);
    EXPECT_EQ(colorSchemeOf(&window.content), ColorScheme::dark);
}

TEST(PelorinAppearancePickerTest, OffersTheThreeChoicesInOrderUnderItsIdentifier)
{
    InMemoryPreferencesStore preferences;
    AppearanceSetting setting(preferences);
    PelorinAppearancePicker picker(&setting);
    QComboBox* menu = picker.menu();
    EXPECT_EQ(menu->objectName(), QStringLiteral("settings.appearance"));
    EXPECT_EQ(menu->accessibleName(), QStringLiteral("Appearance"));
    QStringList titles;
    for (int i = 0; i < menu->count(); ++i)
        titles.append(menu->itemText(i));
    // The order matters beyond looks, as the tests here pick by index: 0 is Dark, 1 is Light and 2
    // is System.
    EXPECT_THAT(titles, ElementsAre(QStringLiteral("Dark"), QStringLiteral("Light"), QStringLiteral("System")));
    EXPECT_EQ(menu->currentText(), QStringLiteral("Dark"));
}

TEST(PelorinAppearancePickerTest, ShowsDarkForAnUnreadableValueAndLeavesItUntilTheOwnerPicks)
{
    // The stored text happens to equal the title shown, but it is not the raw value "dark". The
    // picker shows "Dark" because of the fallback.
    InMemoryPreferencesStore preferences(QJsonObject{{key, QStringLiteral("Dark")}});
    AppearanceSetting setting(preferences);
    PelorinAppearancePicker picker(&setting);
    EXPECT_EQ(picker.menu()->currentText(), QStringLiteral("Dark"));
    // Showing the fallback must not write it back, so the capital letter is still there.
    EXPECT_EQ(preferences.values().value(key), QJsonValue(QStringLiteral("Dark")));

    // A pick by the user, sent as index and signal, is what finally replaces the unreadable value.
    picker.menu()->setCurrentIndex(2);
    emit picker.menu()->activated(2);
    EXPECT_EQ(preferences.values().value(key), QJsonValue(QStringLiteral("system")));
}

TEST(PelorinAppearancePickerTest, FollowsAChoiceMadeElsewhere)
{
    InMemoryPreferencesStore preferences;
    AppearanceSetting setting(preferences);
    PelorinAppearancePicker picker(&setting);
    // Goes through the setting and not the menu, so the picker, made earlier, has to follow the
    // change by itself.
    setting.setAppearance(PelorinAppearance::light);
    EXPECT_EQ(picker.menu()->currentText(), QStringLiteral("Light"));
}

} // namespace
} // namespace pelorin
