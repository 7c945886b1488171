/*
 * Describes a gallery of the design widgets as data: each entry has a name and named states, and
 * each state carries a function that builds its widget when called, so making the list builds
 * none. The builders ahead of the list, such as `row`, `column` and `button`, return parentless
 * widgets that nest into one another. The loading states and the appearance picker work on the
 * caller's clock and setting.
 */
#include "design/gallery/DesignGallery.h"

#include "client/core/async/VirtualClock.h"
#include "design/AppearanceSetting.h"
#include "design/DeskFact.h"
#include "design/PelorinDisclosure.h"
#include "design/DeskScreenHeader.h"
#include "design/DesktopEmpty.h"
#include "design/DesktopNotice.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinAppearancePicker.h"
#include "design/PelorinCard.h"
#include "design/PelorinChip.h"
#include "design/PelorinLoadingState.h"
#include "design/PelorinMark.h"
#include "design/PelorinNotice.h"
#include "design/PelorinSwitch.h"
#include "design/PelorinSymbol.h"
#include "design/PelorinText.h"
#include "design/PelorinWordmark.h"
#include "design/SymbolTable.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace pelorin::gallery {
namespace {

using namespace std::chrono_literals;

// Markup in a text from a gateway must show literally.
const QString markupText = QStringLiteral("<b>Deploy</b> finished: see <a href=\"https://example.invalid\">log</a>");

// The role's numeric value is the index, so the names have to stand in the order of the enum's
// values. The array holds twelve, for values 0 to 11; a role added to the enum needs its name at
// the same place here.
QString roleName(PelorinColorRole role)
{
    static const char* const names[] = {"canvas", "surface", "raised", "textPrimary", "textSecondary", "accent",
                                        "onAccent", "attention", "success", "danger", "separator", "chipFill"};
    return QString::fromLatin1(names[static_cast<int>(role)]);
}

// Indexed like the colour names: nine entries, for values 0 to 8, in the enum's order.
QString roleName(PelorinTextRole role)
{
    static const char* const names[] = {"title", "headline", "emphasis", "body", "callout",
                                        "caption", "captionStrong", "mono", "display"};
    return QString::fromLatin1(names[static_cast<int>(role)]);
}

// A swatch of one colour role with its name, drawn over the canvas so translucent roles show.
class Swatch : public QWidget {
public:
    explicit Swatch(PelorinColorRole role, QWidget* parent = nullptr) : QWidget(parent), role_(role)
    {
        // The widget has no layout and gives no size hint, so without a fixed size the grid could
        // squeeze it to nothing.
        setFixedSize(40, 28);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(PelorinColors::of(this, PelorinColorRole::separator), 1));
        painter.setBrush(PelorinColors::of(this, role_));
        // A one-pixel line is centred on its path, so the rectangle is drawn in by half a pixel:
        // at 40 wide the path runs from 0.5 to 39.5, and the line covers 0 to 1 at the left edge.
        // On the full rectangle half the line would fall outside and be clipped.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }

private:
    PelorinColorRole role_;
};

// Stacks the children top to bottom in a new widget. Adding a child to the layout makes `box` its
// parent, so deleting the box deletes them too; the box itself comes back without a parent, for
// whoever places it. The zero margins leave `spacing` as the one gap added here, so columns and
// rows nest without extra padding.
QWidget* column(std::initializer_list<QWidget*> children, int spacing = 12)
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* child : children)
        layout->addWidget(child);
    return box;
}

QWidget* row(std::initializer_list<QWidget*> children, int spacing = 8)
{
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* child : children)
        layout->addWidget(child);
    // Takes up the width left over, so the children stay together at the left instead of being
    // spread across the row.
    layout->addStretch(1);
    return box;
}

QPushButton* button(const QString& title, bool primary, bool enabled = true, bool down = false)
{
    auto* b = new QPushButton(title);
    if (primary)
        pelorinPrimaryAction(b);
    else
        pelorinSecondaryAction(b);
    b->setEnabled(enabled);
    // Shows the pressed look without a mouse; `setDown` emits neither `pressed` nor `clicked`.
    b->setDown(down);
    return b;
}

QWidget* palette()
{
    auto* box = new QWidget;
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    int i = 0;
    for (const PelorinColorRole role : allColorRoles) {
        // Fills downwards, six roles to a pair of columns, the swatch in the even column and its
        // name to the right. Counting from zero, role 7 lands in row 1, columns 2 and 3.
        const int r = i % 6;
        const int c = (i / 6) * 2;
        grid->addWidget(new Swatch(role), r, c);
        grid->addWidget(new PelorinText(roleName(role), PelorinTextRole::callout, PelorinColorRole::textSecondary), r,
                        c + 1);
        ++i;
    }
    return box;
}

QWidget* typeScale()
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    for (const PelorinTextRole role : allTextRoles) {
        const PelorinTypeSpec spec = PelorinTypography::spec(role);
        // Each line is set in the font it describes, and the size is read from the type spec, so
        // the label follows a change to the scale.
        layout->addWidget(new PelorinText(QStringLiteral("%1 · %2 px").arg(roleName(role)).arg(spec.pixelSize),
                                          PelorinTypography::font(role), PelorinColorRole::textPrimary));
    }
    return box;
}

QWidget* symbols()
{
    auto* box = new QWidget;
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(6);
    int i = 0;
    // The names come from the symbol table, our own drawings first and theme icons after, so a
    // symbol added to either list appears here with no change.
    for (const QString& name : SymbolTable::names()) {
        // Unlike the palette this fills across, two symbols to a line: counting from zero, symbol
        // 5 lands in row 2, its picture in column 2 and its name in column 3. The table's 67 names
        // take 34 lines, the last holding one.
        const int r = i / 2;
        const int c = (i % 2) * 2;
        grid->addWidget(new PelorinSymbol(name, 18, PelorinColorRole::textPrimary), r, c);
        grid->addWidget(new PelorinText(name, PelorinTextRole::caption, PelorinColorRole::textSecondary), r, c + 1);
        ++i;
    }
    return box;
}

QWidget* card(PelorinCardLevel level, int padding, const QString& text)
{
    // `padding` goes into the sentence as well as to `pelorinCard`, so the text states the value
    // the card was given.
    auto* content = column({new PelorinText(text, PelorinTextRole::emphasis, PelorinColorRole::textPrimary),
                            new PelorinText(QStringLiteral("Content sits %1 px inside the edge.").arg(padding),
                                            PelorinTextRole::body, PelorinColorRole::textSecondary)},
                           4);
    return pelorinCard(content, level, padding);
}

void becomeSlow(VirtualClock& clock)
{
    // Advances by the loading view's own default delay, so one call covers the whole wait. The
    // clock is the caller's and is not set back here, so the added time stays for whatever reads
    // it next.
    clock.advance(PelorinLoadingState::defaultSlowAfter);
}

} // namespace

std::vector<GalleryEntry> designGallery(DesignGalleryResources& resources)
{
    // These are references into `resources`, and the lambdas that capture them go on using the
    // caller's objects after this function returns. `resources` must live for as long as a state
    // may still be built, its step run, or a widget made from it used.
    VirtualClock& clock = resources.clock;
    AppearanceSetting& appearance = resources.appearance;
    // Shared by the states that show wrapping, cutting short and a long notice. It is local, so
    // each lambda that needs it captures a copy; a reference would dangle once this function has
    // returned.
    const QString longText = QStringLiteral(
        "The gateway on studio did not answer the last three reads. Work already sent is kept and will be checked "
        "again by its identifier once the computer answers; nothing is sent twice.");

    std::vector<GalleryEntry> entries;
    entries.push_back({QStringLiteral("colors"), {{QStringLiteral("palette"), [] { return palette(); }}}});
    entries.push_back({QStringLiteral("typography"), {{QStringLiteral("scale"), [] { return typeScale(); }}}});
    entries.push_back({QStringLiteral("screen-header"),
                       {{QStringLiteral("title"), [] { return new DeskScreenHeader(QStringLiteral("Routing")); }},
                        {QStringLiteral("subtitle"),
                         [] {
                             return new DeskScreenHeader(
                                 QStringLiteral("Routing"),
                                 QStringLiteral("Which lane and model take which job, at which risk. Changes are "
                                                "checked against the computer’s latest revision before they are saved."));
                         }},
                        {QStringLiteral("trailing"), [] {
                             return new DeskScreenHeader(QStringLiteral("Work"), QStringLiteral("3 projects · 12 tasks"),
                                                         row({button(QStringLiteral("Refresh"), false),
                                                              button(QStringLiteral("New Task"), true)}));
                         }}}});
    entries.push_back({QStringLiteral("actions"),
                       {{QStringLiteral("enabled"),
                         [] {
                             return row({button(QStringLiteral("Send Answer"), true),
                                         button(QStringLiteral("Cancel"), false)});
                         }},
                        {QStringLiteral("disabled"),
                         [] {
                             return row({button(QStringLiteral("Send Answer"), true, false),
                                         button(QStringLiteral("Cancel"), false, false)});
                         }},
                        {QStringLiteral("pressed"), [] {
                             // `enabled` is spelled out as true because `down` comes after it in
                             // the parameters.
                             return row({button(QStringLiteral("Send Answer"), true, true, true),
                                         button(QStringLiteral("Cancel"), false, true, true)});
                         }}}});
    entries.push_back({QStringLiteral("facts"),
                       {{QStringLiteral("short"),
                         [] {
                             return column({new DeskFact(QStringLiteral("Computer"), QStringLiteral("studio"), 168),
                                            new DeskFact(QStringLiteral("Version"), QStringLiteral("2.14.0"), 168)},
                                           8);
                         }},
                        {QStringLiteral("wrapping"), [longText] {
                             return column({new DeskFact(QStringLiteral("Last error"), longText, 168),
                                            new DeskFact(QStringLiteral("Markup"), markupText, 168)},
                                           8);
                         }}}});
    // A closed group and an open one: the chevron turns, the content shows below the title.
    const auto disclosure = [](bool open) {
        // The content is built first and handed to the group. Both states then go through
        // `setOpen`, so they differ in nothing but that flag.
        auto* content = column({new DeskFact(QStringLiteral("Funding"), QStringLiteral("Subscription reported"), 168),
                                new DeskFact(QStringLiteral("Checked"), QStringLiteral("5m ago"), 168)},
                               8);
        auto* group = new PelorinDisclosure(QStringLiteral("Details"), content, 8);
        group->setOpen(open);
        return group;
    };
    // The helper is a local lambda, so the entries capture a copy of it; captured by reference, it
    // would be gone by the time a state is built.
    entries.push_back({QStringLiteral("disclosures"),
                       {{QStringLiteral("closed"), [disclosure] { return disclosure(false); }},
                        {QStringLiteral("open"), [disclosure] { return disclosure(true); }}}});
    // A switch beside its label, on and off, and the same while it cannot be used.
    const auto labelledSwitch = [](bool on, bool enabled) {
        const QString title = QStringLiteral("Keep this computer awake while work is running");
        auto* label = new PelorinText(title, PelorinTextRole::emphasis, PelorinColorRole::textPrimary);
        auto* control = new PelorinSwitch(title);
        control->setChecked(on);
        control->setEnabled(enabled);
        return row({label, control}, 12);
    };
    entries.push_back({QStringLiteral("switches"),
                       {{QStringLiteral("on"), [labelledSwitch] { return labelledSwitch(true, true); }},
                        {QStringLiteral("off"), [labelledSwitch] { return labelledSwitch(false, true); }},
                        {QStringLiteral("disabled"), [labelledSwitch] {
                             return column({labelledSwitch(true, false), labelledSwitch(false, false)}, 8);
                         }}}});
    // Two lines at most: a short text whole, a long one cut short on its second line.
    const auto capped = [](const QString& text) {
        auto* words = new PelorinText(text, PelorinTextRole::caption, PelorinColorRole::textSecondary);
        words->setWrapping();
        words->setMaximumLines(2);
        // At this width `longText` needs far more than two lines, so the limit takes effect; in a
        // wide gallery without the cap it could fit.
        words->setMaximumWidth(180);
        return words;
    };
    entries.push_back({QStringLiteral("text-lines"),
                       {{QStringLiteral("two-at-most"), [capped, longText] {
                           return column({capped(QStringLiteral("Computers, phone and background service")),
                                          capped(longText)},
                                         12);
                       }}}});
    entries.push_back(
        {QStringLiteral("cards"),
         {{QStringLiteral("surface"), [] { return card(PelorinCardLevel::surface, 16, QStringLiteral("Surface card")); }},
          {QStringLiteral("raised"), [] { return card(PelorinCardLevel::raised, 12, QStringLiteral("Raised card")); }}}});
    // One state for each of info, warning and error, then two that reuse a kind to try its text:
    // one long enough to wrap, one holding markup.
    entries.push_back(
        {QStringLiteral("notices"),
         {{QStringLiteral("info"),
           [] { return new PelorinNotice(QStringLiteral("Showing the last reading from 2 minutes ago."), PelorinNotice::Kind::info); }},
          {QStringLiteral("warning"),
           [] { return new PelorinNotice(QStringLiteral("Delivery is not confirmed."), PelorinNotice::Kind::warning); }},
          {QStringLiteral("error"),
           [] {
               return new PelorinNotice(QStringLiteral("Can’t reach studio. Check that it’s on and connected."),
                                        PelorinNotice::Kind::error);
           }},
          {QStringLiteral("long"), [longText] { return new PelorinNotice(longText, PelorinNotice::Kind::warning); }},
          {QStringLiteral("markup"), [] { return new PelorinNotice(markupText, PelorinNotice::Kind::info); }}}});
    // The first two states build the same widget; what sets the second apart is its extra step,
    // which moves the clock. The three share that clock, so the step also moves time for a loading
    // view built earlier and still alive.
    entries.push_back(
        {QStringLiteral("loading"),
         {{QStringLiteral("waiting"),
           [&clock] { return new PelorinLoadingState(QStringLiteral("Loading the work board…"), &clock.continuous()); },
           440},
          {QStringLiteral("slow"),
           [&clock] { return new PelorinLoadingState(QStringLiteral("Loading the work board…"), &clock.continuous()); },
           440, [&clock](QWidget*) { becomeSlow(clock); }},
          {QStringLiteral("slow-retry"),
           [&clock] {
               // The delay has to be given here because the retry callback follows it. It is the
               // same constant `becomeSlow` advances by; a different one would leave that step
               // short of the slow state or past it. The callback is empty, so a retry does
               // nothing in the gallery.
               return new PelorinLoadingState(QStringLiteral("Loading the work board…"), &clock.continuous(),
                                              PelorinLoadingState::defaultSlowAfter, [] {});
           },
           440, [&clock](QWidget*) { becomeSlow(clock); }}}});
    entries.push_back({QStringLiteral("chips"),
                       {{QStringLiteral("tones"), [] {
                             return row({new PelorinChip(QStringLiteral("Queued"), PelorinChip::Tone::neutral),
                                         new PelorinChip(QStringLiteral("Live"), PelorinChip::Tone::success),
                                         new PelorinChip(QStringLiteral("Needs you"), PelorinChip::Tone::attention),
                                         new PelorinChip(QStringLiteral("Stopped"), PelorinChip::Tone::danger)},
                                        6);
                         }}}});
    entries.push_back({QStringLiteral("brand"),
                       {{QStringLiteral("mark"),
                         [] {
                             auto* big = new PelorinMark;
                             big->setFixedSize(128, 128);
                             auto* small = new PelorinMark;
                             small->setFixedSize(32, 32);
                             return row({big, small}, 24);
                         }},
                        {QStringLiteral("wordmark"), [] { return new PelorinWordmark; }}}});
    entries.push_back({QStringLiteral("symbols"), {{QStringLiteral("all"), [] { return symbols(); }}}});
    entries.push_back(
        {QStringLiteral("desktop-empty"),
         {{QStringLiteral("icon"),
           [] {
               return new DesktopEmpty(QStringLiteral("No questions waiting"),
                                       QStringLiteral("When an agent asks you something, it shows up here."),
                                       QStringLiteral("tray"), false, QStringLiteral("desk.questions.empty"));
           }},
          {QStringLiteral("loading"),
           [] {
               return new DesktopEmpty(QStringLiteral("Loading sessions"),
                                       QStringLiteral("Reading every computer’s sessions."), QStringLiteral("terminal"),
                                       true);
           }},
          {QStringLiteral("actions"), [] {
               // `std::nullopt` fills the place where the first state passes
               // "desk.questions.empty", so that the row of buttons can follow as the last
               // argument.
               return new DesktopEmpty(QStringLiteral("No computer paired"),
                                       QStringLiteral("Pair a computer to see its agents, sessions and questions here."),
                                       QStringLiteral("desktopcomputer"), false, std::nullopt,
                                       row({button(QStringLiteral("Pair a Computer"), true),
                                            button(QStringLiteral("Use Sample Data"), false)}));
           }}}});
    entries.push_back({QStringLiteral("desktop-notice"),
                       {{QStringLiteral("warning"), [] {
                             return new DesktopNotice(QStringLiteral("The state folder could not be written."),
                                                      PelorinNotice::Kind::warning);
                         }}}});
    // The picker gets the address of the caller's setting rather than a copy, so it works on the
    // one object the caller also holds.
    entries.push_back({QStringLiteral("appearance-picker"),
                       {{QStringLiteral("menu"), [&appearance] { return new PelorinAppearancePicker(&appearance); }}}});
    return entries;
}

} // namespace pelorin::gallery
