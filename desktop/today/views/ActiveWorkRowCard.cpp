/*
 * Draws one row of the board as a card and updates it piece by piece. The constructor builds the
 * lasting frame, with empty places for the parts that come and go, and runs the show methods once;
 * setState compares old and new state and runs those whose fields changed. They read state_, so it
 * must be set before them. Heights are remembered by width until forgetHeights drops them, which
 * also tells the column when the card is not visible. Clicks leave as signals with the row id,
 * except on the pull request link, which opens its address itself.
 */
#include "desktop/today/views/ActiveWorkRowCard.h"
#include "desktop/today/views/ActiveWorkSectionView.h"

#include "design/DesignAccessibility.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinCard.h"
#include "design/PelorinChip.h"
#include "design/PelorinColors.h"
#include "design/PelorinLayout.h"
#include "design/PelorinSpinner.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"
#include "design/ShownWidget.h"
#include "desktop/support/DeskLinkButton.h"
#include "desktop/today/views/TodayPressable.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

// There is no default case, so a compiler can warn about a tone added to the enum and not handled
// here. The secondary tone shares the final return with any value outside the enum.
PelorinColorRole roleOf(ActiveWorkTone tone)
{
    switch (tone) {
    case ActiveWorkTone::primary:
        return PelorinColorRole::textPrimary;
    case ActiveWorkTone::attention:
        return PelorinColorRole::attention;
    case ActiveWorkTone::secondary:
        break;
    }
    return PelorinColorRole::textSecondary;
}

PelorinChip::Tone chipToneOf(ActiveWorkChipTone tone)
{
    switch (tone) {
    case ActiveWorkChipTone::success:
        return PelorinChip::Tone::success;
    case ActiveWorkChipTone::attention:
        return PelorinChip::Tone::attention;
    case ActiveWorkChipTone::neutral:
        break;
    }
    return PelorinChip::Tone::neutral;
}

// The buttons of two strips are the same when only whether they are enabled differs.
bool sameButtons(const QList<ActiveWorkButton>& a, const QList<ActiveWorkButton>& b)
{
    // The loop indexes both lists by the size of the first, so unequal sizes must leave here.
    if (a.size() != b.size())
        return false;
    // Order counts: the same two buttons swapped make a different strip, because setState matches
    // widgets to buttons by index.
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].action != b[i].action || a[i].label != b[i].label || a[i].identifier != b[i].identifier)
            return false;
    }
    return true;
}

} // namespace

ActiveWorkTitleBlock::ActiveWorkTitleBlock(const QString& title, const QString& detail, const QString& identifier,
                                           QWidget* parent)
    : QWidget(parent)
{
    auto* column = PelorinLayout::column(this, 4);
    title_ = new PelorinText(title, PelorinTypography::font(17, QFont::DemiBold), PelorinColorRole::textPrimary, this);
    title_->setWrapping();
    // The identifier goes on the title text, not on the block, so a search by object name finds
    // the heading.
    title_->setObjectName(identifier);
    setAccessibleTreatment(title_, AccessibleTreatment::heading);
    column->addWidget(title_);
    detail_ =
        new PelorinText(detail, PelorinTypography::font(12, QFont::Normal), PelorinColorRole::textSecondary, this);
    detail_->setWrapping();
    column->addWidget(detail_);
}

// Makes the card's subtitle, its state lines and the entries of its disclosure, so font and
// wrapping are the same in all three.
PelorinText* activeWorkLine(const QString& text, ActiveWorkTone tone, QWidget* parent)
{
    auto* line = new PelorinText(text, PelorinTypography::font(12, QFont::Normal), roleOf(tone), parent);
    line->setWrapping();
    return line;
}

ActiveWorkProgressStrip::ActiveWorkProgressStrip(QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 1000);
    bar_->setTextVisible(false);
    bar_->setMaximumHeight(6);
    QPalette palette = bar_->palette();
    palette.setColor(QPalette::Highlight, PelorinColors::of(this, PelorinColorRole::accent));
    bar_->setPalette(palette);
    row->addWidget(bar_, 1, Qt::AlignVCenter);
    label_ = new QLabel(this);
    makePlainText(label_);
    const QFont font = PelorinTypography::font(11, QFont::Normal);
    label_->setFont(font);
    // Room for the widest label, so the bar keeps its length as the number changes; a fixed size
    // also keeps a new number from laying the whole board out again.
    const QFontMetrics metrics(font);
    label_->setFixedSize(metrics.horizontalAdvance(u"100%"_s) + 2, metrics.height());
    label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label_->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(label_, 0, Qt::AlignVCenter);
    setAccessibleName(u"Progress"_s);
    setAccessibleTreatment(this, AccessibleTreatment::combined);
}

void ActiveWorkProgressStrip::setProgress(const ActiveWorkProgress& progress)
{
    // The bar counts in thousandths and the product is cut, not rounded: 0.6258 gives 625.
    // QProgressBar ignores a value outside its range, so a fraction above 1 would leave the bar
    // where it stood.
    bar_->setValue(static_cast<int>(progress.fraction * 1000));
    label_->setText(QString::number(progress.percent) + u'%');
    // The accessible name stays "Progress"; the number is in the description, which has to be set
    // with each change.
    setAccessibleDescription(QString::number(progress.percent) + u" percent"_s);
}

ActiveWorkRowCard::ActiveWorkRowCard(const ActiveWorkCardState& state, QWidget* parent) : QWidget(parent)
{
    // The card has no layout of its own, so Qt learns from the size policy that its height depends
    // on its width.
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    auto* content = new QWidget;
    column_ = PelorinLayout::column(content, 4);

    auto* header = new QWidget(content);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(8);
    open_ = new TodayPressable(header);
    title_ = new PelorinText(QString(), PelorinTypography::font(14, QFont::DemiBold), PelorinColorRole::textPrimary);
    title_->setWrapping();
    open_->setContent(title_);
    // The row id is read at the click, not when the card is built, so a card given a new state
    // reports its present row.
    connect(open_, &QAbstractButton::clicked, this, [this] { emit openRequested(state_.rowId); });
    headerRow->addWidget(open_, 1, Qt::AlignTop);
    chipPlace_ = new QWidget(header);
    auto* chipRow = new QHBoxLayout(chipPlace_);
    chipRow->setContentsMargins(0, 0, 0, 0);
    headerRow->addWidget(chipPlace_, 0, Qt::AlignTop);
    column_->addWidget(header);

    subtitle_ = activeWorkLine(QString(), ActiveWorkTone::secondary, content);
    column_->addWidget(subtitle_);
    linesPlace_ = new QWidget(content);
    PelorinLayout::column(linesPlace_, 4);
    column_->addWidget(linesPlace_);
    extrasPlace_ = new QWidget(content);
    PelorinLayout::column(extrasPlace_, 4);
    column_->addWidget(extrasPlace_);
    // Hidden while empty: a visible widget without content would still cost the column its spacing
    // of 4.
    extrasPlace_->hide();

    face_ = pelorinCard(content, PelorinCardLevel::surface, 12);
    // The face is a plain child, not held by a layout. The size hints, heightForWidth and
    // resizeEvent therefore pass sizes between card and face by hand.
    face_->setParent(this);

    // Set before the show methods, which read it. Going through setState instead would build
    // nothing for a state equal to the default one.
    state_ = state;
    showHeader();
    showLines();
    showProgress();
    showLink();
    showDisclosure();
    showButtons();
}

QSize ActiveWorkRowCard::sizeHint() const
{
    return face_->sizeHint();
}

QSize ActiveWorkRowCard::minimumSizeHint() const
{
    return face_->minimumSizeHint();
}

int ActiveWorkRowCard::heightForWidth(int width) const
{
    // A search through at most 32 pairs, which spares measuring the wrapped text again for a width
    // already asked about.
    for (const auto& [measured, height] : heights_) {
        if (measured == width)
            return height;
    }
    // The face's own limits hold for the measured height too. A plain widget without a height for
    // its width answers -1, which the lower bound lifts to the minimum height.
    const int height = qBound(face_->minimumHeight(), face_->heightForWidth(width), face_->maximumHeight());
    // A scroll bar's width of widths, and the few the window is resized through.
    if (heights_.size() >= 32)
        heights_.erase(heights_.begin());
    // The list never grows past 32 pairs: when full it first loses its oldest, leaving 31, and
    // then takes this one.
    heights_.emplace_back(width, height);
    return height;
}

void ActiveWorkRowCard::forgetHeights()
{
    // Cleared before the geometry request, so whoever asks next for a height gets one measured
    // anew.
    heights_.clear();
    updateGeometry();
    // Its column does not see the request while it is not visible.
    if (!isVisible()) {
        // The cast gives null for a card without a parent or inside some other widget, and then no
        // column needs telling.
        if (auto* column = qobject_cast<ActiveWorkCardColumn*>(parentWidget()))
            column->placeWhenShown();
    }
}

bool ActiveWorkRowCard::event(QEvent* event)
{
    switch (event->type()) {
    // A part of the card laid out anew asks the card so, when it shows.
    case QEvent::LayoutRequest:
    // A new style or font can change where text wraps and how tall it is, so the remembered
    // heights no longer hold.
    case QEvent::StyleChange:
    case QEvent::FontChange:
        forgetHeights();
        break;
    default:
        break;
    }
    // Passed on in every case: QWidget's own handling, from which resizeEvent is called, still has
    // to run.
    return QWidget::event(event);
}

void ActiveWorkRowCard::resizeEvent(QResizeEvent* event)
{
    // Nothing else gives the face its size; without this line it would keep its old one when the
    // card grows or shrinks.
    face_->setGeometry(rect());
    QWidget::resizeEvent(event);
}

bool ActiveWorkRowCard::setState(const ActiveWorkCardState& state)
{
    // An equal state costs no more than the comparison: the heights stay, and false tells the
    // caller that nothing changed.
    if (state == state_)
        return false;
    // Any difference drops the heights, even one that moves no text, such as a chip's tone.
    forgetHeights();
    // Stores the new state for the show methods and keeps the old one for the comparisons below.
    const ActiveWorkCardState before = std::exchange(state_, state);
    // A field newly drawn by showHeader has to join this test, or a change to it alone would not
    // reach the screen.
    if (before.identifier != state_.identifier || before.openIdentifier != state_.openIdentifier ||
        before.title != state_.title || before.chip != state_.chip || before.chipTone != state_.chipTone ||
        before.subtitle != state_.subtitle)
        showHeader();
    if (before.lines != state_.lines)
        showLines();
    if (before.progress != state_.progress || before.progressIdentifier != state_.progressIdentifier)
        showProgress();
    if (before.pullRequest != state_.pullRequest)
        showLink();
    if (before.disclosure != state_.disclosure)
        showDisclosure();
    if (before.buttons != state_.buttons || before.sending != state_.sending) {
        // The card holds the keyboard while the buttons under it are disabled or built anew.
        keyboard_.take(*this, strip_);
        // When a send starts, the buttons usually differ only in being enabled, so the widgets
        // stay and the spinner is shown or hidden. An empty list goes to showButtons, which leaves
        // the card without a strip.
        if (sameButtons(before.buttons, state_.buttons) && !state_.buttons.empty()) {
            // showButtons filled buttons_ in the order of the state's buttons, and sameButtons has
            // found size and order unchanged, so an index means the same button in both.
            for (std::size_t i = 0; i < buttons_.size(); ++i)
                buttons_[i]->setEnabled(state_.buttons[static_cast<qsizetype>(i)].enabled);
            if (spinner_)
                setShown(spinner_, state_.sending);
        } else {
            showButtons();
        }
        keyboard_.giveBack(*this);
    }
    return true;
}

void ActiveWorkRowCard::showHeader()
{
    setObjectName(state_.identifier);
    open_->setObjectName(state_.openIdentifier);
    open_->setAccessibleName(state_.title);
    title_->setText(state_.title);
    // The chip is made anew only when its text or tone changed, since this method also runs when
    // just the subtitle did. On the first call there is no chip yet.
    if (!chip_ || chip_->text() != state_.chip || chip_->tone() != chipToneOf(state_.chipTone)) {
        delete chip_;
        chip_ = new PelorinChip(state_.chip, chipToneOf(state_.chipTone), chipPlace_);
        chipPlace_->layout()->addWidget(chip_);
    }
    subtitle_->setText(state_.subtitle);
}

void ActiveWorkRowCard::showLines()
{
    // A line whose text moved on (an age, every half minute on every card) keeps its widget: one
    // built anew is laid out and shown from nothing.
    const auto wanted = static_cast<std::size_t>(state_.lines.size());
    // Surplus lines go from the end: from four lines to two, the last two widgets are deleted and
    // the first two stay. Deleting a widget also takes it out of its layout.
    while (lines_.size() > wanted) {
        delete lines_.back();
        lines_.pop_back();
    }
    for (std::size_t i = 0; i < wanted; ++i) {
        const ActiveWorkLine& line = state_.lines[static_cast<qsizetype>(i)];
        // True only past the widgets kept. With two widgets and three lines, index 2 equals the
        // size, so a third is made and the size grows along with the index.
        if (i == lines_.size()) {
            auto* text = activeWorkLine(line.text, line.tone, linesPlace_);
            linesPlace_->layout()->addWidget(text);
            lines_.push_back(text);
            continue;
        }
        PelorinText* text = lines_[i];
        if (text->text() != line.text)
            text->setText(line.text);
        if (text->colorRole() != roleOf(line.tone))
            text->setColorRole(roleOf(line.tone));
    }
    // Without lines the place is hidden, so the column leaves no spacing for it.
    setShown(linesPlace_, !lines_.empty());
}

void ActiveWorkRowCard::showProgress()
{
    if (!state_.progress) {
        delete progress_;
        progress_ = nullptr;
    } else {
        // An existing strip is kept and only given the new number, so a moving percentage builds
        // no widgets.
        if (!progress_) {
            progress_ = new ActiveWorkProgressStrip(extrasPlace_);
            static_cast<QVBoxLayout*>(extrasPlace_->layout())->insertWidget(0, progress_);
        }
        progress_->setObjectName(state_.progressIdentifier);
        progress_->setProgress(*state_.progress);
    }
    // The three methods that fill the extras end with this same test, because each of them may add
    // the first extra or remove the last.
    setShown(extrasPlace_, progress_ || link_ || disclosurePlace_);
}

void ActiveWorkRowCard::showLink()
{
    delete link_;
    link_ = nullptr;
    if (state_.pullRequest) {
        link_ = new DeskLinkButton(u"Open pull request"_s, PelorinTypography::font(12, QFont::Normal), extrasPlace_);
        link_->setObjectName(u"work.pr."_s + state_.rowId);
        link_->setToolTip(plainToolTip(state_.pullRequest->toString()));
        // The handler holds its own copy, so it never reads the optional in state_, which a later
        // state can leave empty. A changed address gets a new link and with it a new copy.
        const QUrl url = *state_.pullRequest;
        connect(link_, &QPushButton::clicked, this, [url] { QDesktopServices::openUrl(url); });
        // Keeps the order progress, link, disclosure whichever of them changes: the strip goes in
        // at 0, the link at 1 when there is a strip and at 0 otherwise, and the disclosure at the
        // end.
        static_cast<QVBoxLayout*>(extrasPlace_->layout())->insertWidget(progress_ ? 1 : 0, link_, 0, Qt::AlignLeft);
    }
    setShown(extrasPlace_, progress_ || link_ || disclosurePlace_);
}

void ActiveWorkRowCard::showDisclosure()
{
    // The toggle button and the entries are children of this widget and are deleted with it, so
    // their pointers only need clearing. The new disclosure starts closed, even if the old one was
    // open.
    delete disclosurePlace_;
    disclosurePlace_ = nullptr;
    disclosure_ = nullptr;
    entries_ = nullptr;
    if (state_.disclosure) {
        const ActiveWorkDisclosure& shown = *state_.disclosure;
        disclosurePlace_ = new QWidget(extrasPlace_);
        auto* column = PelorinLayout::column(disclosurePlace_, 2);
        disclosure_ = new QToolButton(disclosurePlace_);
        disclosure_->setObjectName(shown.identifier);
        disclosure_->setText(shown.title);
        disclosure_->setFont(PelorinTypography::font(12, QFont::Normal));
        disclosure_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        disclosure_->setArrowType(Qt::RightArrow);
        disclosure_->setAutoRaise(true);
        disclosure_->setCheckable(true);
        // The tooltip holds the entries one to a line, so they can be read while the list is
        // closed.
        disclosure_->setToolTip(plainToolTip(shown.entries.join(u'\n')));
        column->addWidget(disclosure_, 0, Qt::AlignLeft);
        entries_ = new QWidget(disclosurePlace_);
        auto* list = PelorinLayout::column(entries_, 2);
        for (const QString& entry : shown.entries) {
            auto* text = activeWorkLine(entry, ActiveWorkTone::primary, entries_);
            text->setTextInteractionFlags(Qt::TextSelectableByMouse);
            list->addWidget(text);
        }
        // Matches the unchecked button. The toggled signal comes only on a change, so it would not
        // set this first state.
        entries_->hide();
        column->addWidget(entries_);
        connect(disclosure_, &QToolButton::toggled, this, [this](bool open) {
            disclosure_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
            setShown(entries_, open);
        });
        extrasPlace_->layout()->addWidget(disclosurePlace_);
    }
    setShown(extrasPlace_, progress_ || link_ || disclosurePlace_);
}

void ActiveWorkRowCard::showButtons()
{
    // The buttons and the spinner go with the strip that owns them. The list and the pointer must
    // be cleared here, or setState would reach deleted widgets.
    delete strip_;
    strip_ = nullptr;
    buttons_.clear();
    spinner_ = nullptr;
    // Without buttons there is no strip, and so no spinner either, even while the state says
    // sending.
    if (state_.buttons.empty())
        return;
    strip_ = new QWidget(this);
    auto* row = new QHBoxLayout(strip_);
    row->setContentsMargins(0, 2, 0, 0);
    row->setSpacing(8);
    for (const ActiveWorkButton& shown : state_.buttons) {
        auto* button = new QPushButton(shown.label, strip_);
        pelorinSecondaryAction(button);
        button->setFont(PelorinTypography::font(12, QFont::Medium));
        button->setObjectName(shown.identifier);
        button->setEnabled(shown.enabled);
        // Copied for the handler because the loop's reference points into state_, which setState
        // replaces. The row id, in contrast, is read at the click.
        const WorkOwnerAction action = shown.action;
        connect(button, &QPushButton::clicked, this, [this, action] { emit actionRequested(action, state_.rowId); });
        row->addWidget(button);
        buttons_.push_back(button);
    }
    spinner_ = new PelorinSpinner(14, strip_);
    spinner_->setAccessibleName(u"Sending"_s);
    setShown(spinner_, state_.sending);
    row->addWidget(spinner_);
    row->addStretch(1);
    // Added last, so a rebuilt strip stands at the bottom again: lines and extras change inside
    // their own places and do not add to this column. The layout also moves the strip from the
    // card into the content widget.
    column_->addWidget(strip_);
}

} // namespace pelorin
