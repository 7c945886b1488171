/*
 * Builds the get-started checklist and swaps the changing half of a row when its step moves
 * between done and not done. The constructor lays out what stays (header, row widgets, step
 * titles) and stores the control builders, then calls setProgress, which sends the steps through
 * renderRow. renderRow compares the new status with the row's shownDone and, on a change, deletes
 * the old lower part and makes either a "Done" line or a detail with its control. Hide clicks and
 * followed links leave as signals; the card acts on neither itself.
 */
#include "desktop/today/views/DashboardGetStartedCard.h"

#include "design/ColorScheme.h"
#include "design/DesignAccessibility.h"
#include "design/PelorinCard.h"
#include "design/PelorinColors.h"
#include "design/PelorinSymbol.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"
#include "desktop/support/DeskLinkButton.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

namespace pelorin {

using namespace Qt::StringLiterals;
using DashboardGetStarted::Status;
using DashboardGetStarted::Step;

namespace {

// The enum's value is the position in rows_, which has three slots, so values must stay within 0
// to 2. One more than it is the number shown in the row's symbol.
int stepIndex(Step step)
{
    return static_cast<int>(step);
}

// A step's detail, in the secondary colour. Where it holds the install page's address, that
// stretch is a link; our own text, so the markup is built here from escaped pieces. Only a detail
// with a link takes the keyboard: a screen reader would stop on the others to read words it reads
// anyway.
class GetStartedDetail : public QLabel {
public:
    GetStartedDetail(QString text, QWidget* parent) : QLabel(parent), text_(std::move(text))
    {
        setFont(PelorinTypography::font(12, QFont::Normal));
        setWordWrap(true);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        // With this off, a followed link comes out as linkActivated, which the card passes on, and
        // QLabel opens nothing itself.
        setOpenExternalLinks(false);
        restyle();
    }

protected:
    // The link's colour is written into the markup, so a new palette alone would not change it;
    // the whole text is built again on a restyle.
    bool event(QEvent* event) override
    {
        if (isRestyleEvent(event))
            restyle();
        return QLabel::event(event);
    }

private:
    void restyle()
    {
        QPalette p = palette();
        p.setColor(QPalette::WindowText, PelorinColors::of(this, PelorinColorRole::textSecondary));
        setPalette(p);
        const QString address = DashboardGetStarted::installPageText();
        // Searching for an empty string matches at 0, which would put an empty link at the start
        // of the text, so an empty address counts as not found.
        const qsizetype at = address.isEmpty() ? -1 : text_.indexOf(address);
        if (at < 0) {
            setTextInteractionFlags(Qt::NoTextInteraction);
            // Plain format keeps a "<" in the text from being read as markup.
            setTextFormat(Qt::PlainText);
            setText(text_);
            return;
        }
        setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        setAccessibleTreatment(this, AccessibleTreatment::linkedText);
        const QString accent = PelorinColors::of(this, PelorinColorRole::accent).name();
        setTextFormat(Qt::RichText);
        // With the address at 10 and 12 characters long, the pieces are the first 10 characters,
        // the link, and the text from 22 on. Escaping runs on each piece after the cut, because
        // escaping first could shift the position found in text_.
        setText(text_.left(at).toHtmlEscaped() + u"<a style=\"color:"_s + accent + u"\" href=\""_s +
                DashboardGetStarted::installPage().toString(QUrl::FullyEncoded).toHtmlEscaped() + u"\">"_s +
                address.toHtmlEscaped() + u"</a>"_s + text_.mid(at + address.size()).toHtmlEscaped());
    }

    QString text_;
};

} // namespace

DashboardGetStartedCard::DashboardGetStartedCard(DashboardGetStarted::Progress progress, Controls controls,
                                                 QWidget* parent)
    : QWidget(parent), progress_(progress)
{
    setObjectName(u"dashboard.getStarted"_s);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The builders must be in place before setProgress below, since the first render already asks
    // them for controls.
    rows_[stepIndex(Step::addFolder)].builder = std::move(controls.addFolder);
    rows_[stepIndex(Step::startSession)].builder = std::move(controls.startSession);
    rows_[stepIndex(Step::connectPhone)].builder = std::move(controls.connectPhone);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    title_ = new PelorinText(QString(), PelorinTypography::font(17, QFont::DemiBold), PelorinColorRole::textPrimary,
                             content);
    title_->setObjectName(u"dashboard.getStarted.title"_s);
    setAccessibleTreatment(title_, AccessibleTreatment::heading);
    hide_ = new DeskLinkButton(u"Hide"_s, DeskLinkButton::linkFont(), content);
    hide_->setObjectName(u"dashboard.getStarted.hide"_s);
    hide_->setAccessibleDescription(u"Hides this checklist on this computer."_s);
    // The card stays visible after the click; whoever hears the signal decides what happens.
    connect(hide_, &QPushButton::clicked, this, &DashboardGetStartedCard::hideRequested);
    header->addWidget(title_, 0, Qt::AlignBaseline);
    header->addStretch(1);
    header->addWidget(hide_, 0, Qt::AlignBaseline);
    column->addLayout(header);

    // Only the lasting parts of a row are made here. The title goes first into the texts column,
    // and renderRow appends the rest below it.
    for (const Step step : DashboardGetStarted::allSteps) {
        Row& row = rowOf(step);
        row.widget = new QWidget(content);
        row.widget->setObjectName(u"dashboard.getStarted."_s + stepWord(step));
        auto* line = new QHBoxLayout(row.widget);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(12);
        row.column = new QWidget(row.widget);
        auto* texts = new QVBoxLayout(row.column);
        texts->setContentsMargins(0, 0, 0, 0);
        texts->setSpacing(8);
        row.title = new PelorinText(stepTitle(step), PelorinTypography::font(14, QFont::DemiBold),
                                    PelorinColorRole::textPrimary, row.column);
        row.title->setObjectName(u"dashboard.getStarted."_s + stepWord(step) + u".title"_s);
        row.title->setWrapping();
        setAccessibleTreatment(row.title, AccessibleTreatment::heading);
        texts->addWidget(row.title);
        line->addWidget(row.column, 1, Qt::AlignTop);
        column->addWidget(row.widget);
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pelorinCard(content, PelorinCardLevel::raised, 16));
    // shownDone is still empty in every row, and an empty optional equals neither true nor false,
    // so this first call renders all three.
    setProgress(progress_);
}

QString DashboardGetStartedCard::title(int doneCount)
{
    // The C locale keeps the digits the same whatever the system's language: 2 gives "Get started
    // · 2 of 3". The total is fixed and goes with the size of rows_.
    const QLocale plain = QLocale::c();
    return u"Get started · "_s + plain.toString(doneCount) + u" of "_s + plain.toString(3);
}

QString DashboardGetStartedCard::stepTitle(Step step)
{
    switch (step) {
    case Step::addFolder:
        return u"Add a project folder"_s;
    case Step::startSession:
        return u"Start a Zorevu session"_s;
    case Step::connectPhone:
        return u"Connect your iPhone"_s;
    }
    return {};
}

QString DashboardGetStartedCard::stepDetail(Step step)
{
    switch (step) {
    case Step::addFolder:
        return u"Choose a folder on this computer for Zorevu to work in."_s;
    case Step::startSession:
        return DashboardGetStarted::startSessionDetail();
    case Step::connectPhone:
        return u"Show a QR code to scan with your iPhone, so you can follow your sessions and answer questions "
               u"there."_s;
    }
    return {};
}

// These words become part of object names, such as "dashboard.getStarted.addFolder.title", so
// changing one changes the names of the row and its parts.
QString DashboardGetStartedCard::stepWord(Step step)
{
    switch (step) {
    case Step::addFolder:
        return u"addFolder"_s;
    case Step::startSession:
        return u"startSession"_s;
    case Step::connectPhone:
        return u"connectPhone"_s;
    }
    return {};
}

// The title is set on every call, but a row is rebuilt only if its step crossed between done and
// not done.
void DashboardGetStartedCard::setProgress(const DashboardGetStarted::Progress& progress)
{
    progress_ = progress;
    title_->setText(title(progress_.doneCount()));
    for (const Step step : DashboardGetStarted::allSteps)
        renderRow(step, false);
}

// Forces the render, so the present control is deleted even though the status is the same. For a
// done step the builder is only stored, and is asked once the step is no longer done. An empty
// builder leaves the row without a control.
void DashboardGetStartedCard::setControl(Step step, ControlBuilder builder)
{
    rowOf(step).builder = std::move(builder);
    renderRow(step, true);
}

QWidget* DashboardGetStartedCard::row(Step step) const
{
    return rowOf(step).widget;
}

// Also null when the step has no builder or its builder returned null. A later setProgress or
// setControl may delete the widget, so ask again instead of keeping the pointer.
QWidget* DashboardGetStartedCard::control(Step step) const
{
    return rowOf(step).control;
}

PelorinText* DashboardGetStartedCard::doneText(Step step) const
{
    return rowOf(step).done;
}

QLabel* DashboardGetStartedCard::detailText(Step step) const
{
    return rowOf(step).detail;
}

void DashboardGetStartedCard::renderRow(Step step, bool force)
{
    Row& row = rowOf(step);
    // Any status other than done is drawn as not done.
    const bool done = progress_.of(step) == Status::done;
    if (row.shownDone == done && !force)
        return;
    row.shownDone = done;
    // The casts rely on the layout types the constructor gave these two widgets.
    auto* line = static_cast<QHBoxLayout*>(row.widget->layout());
    auto* texts = static_cast<QVBoxLayout*>(row.column->layout());
    // The first step, index 0, shows "1.circle" until it is done.
    const QString symbol = done ? u"checkmark.circle.fill"_s : QString::number(stepIndex(step) + 1) + u".circle"_s;
    row.icon = PelorinSymbol::place(*line, row.icon, symbol, 17,
                                    done ? PelorinColorRole::success : PelorinColorRole::textSecondary, row.widget,
                                    Qt::AlignTop);
    const QString prefix = u"dashboard.getStarted."_s + stepWord(step);

    // Deleting a widget also takes it out of its layout. The pointers are cleared at once because
    // the branches below fill only some of them, and the accessors promise null for the others.
    delete row.done;
    row.done = nullptr;
    delete row.detail;
    row.detail = nullptr;
    delete row.control;
    row.control = nullptr;
    if (done) {
        row.done = new PelorinText(u"Done"_s, PelorinTypography::font(12, QFont::Normal), PelorinColorRole::success,
                                   row.column);
        row.done->setObjectName(prefix + u".done"_s);
        texts->addWidget(row.done);
        return;
    }
    auto* detail = new GetStartedDetail(stepDetail(step), row.column);
    detail->setObjectName(prefix + u".detail"_s);
    // The href was written fully encoded, so strict parsing reads it back without repairing it.
    // The card is the connection's context, so the handler ends with it.
    connect(detail, &QLabel::linkActivated, this,
            [this](const QString& link) { emit linkActivated(QUrl(link, QUrl::StrictMode)); });
    row.detail = detail;
    texts->addWidget(detail);
    // Calling an empty std::function throws, hence the test. A builder may also return null, and
    // then nothing is added.
    if (row.builder) {
        row.control = row.builder(row.column);
        if (row.control)
            texts->addWidget(row.control, 0, Qt::AlignLeft);
    }
}

DashboardGetStartedCard::Row& DashboardGetStartedCard::rowOf(Step step)
{
    return rows_[static_cast<std::size_t>(stepIndex(step))];
}

const DashboardGetStartedCard::Row& DashboardGetStartedCard::rowOf(Step step) const
{
    return rows_[static_cast<std::size_t>(stepIndex(step))];
}

} // namespace pelorin
