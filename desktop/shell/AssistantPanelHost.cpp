#include "desktop/shell/AssistantPanelHost.h"

#include "design/PelorinScreen.h"
#include "design/PelorinSheetKeys.h"
#include "design/WindowRoom.h"
#include "desktop/shell/DeskFocusKeeper.h"
#include "desktop/shell/DeskShellCoordinator.h"
#include "desktop/conversation/views/AssistantPanel.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace pelorin {

namespace {

// Qt passes the keyboard of a control being disabled (the composer and Send as a message is sent)
// to the next control of the window, one after the other, and a screen reader starts reading
// each. The assistant's holder (its column, or the panel in its own window) takes it at once
// instead, pressing nothing, as the keeper would on its next turn; the keeper gives it back to the
// control once it can take it. False when the keyboard was not with a disabled control of `within`.
bool holdKeyboardOfDisabled(QWidget* within, QWidget* holder)
{
    QWidget* focus = QApplication::focusWidget();
    if (!holder || !focus || focus->isEnabled() || !within->isAncestorOf(focus) || !holder->isVisible())
        return false;
    holder->setFocus(Qt::OtherFocusReason);
    return true;
}

// The column: as wide as the panel likes within its bounds, its ideal width until resized.
class AssistantColumn : public QWidget {
public:
    explicit AssistantColumn(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("assistant.column"));
        setMinimumWidth(AssistantPanelHost::columnMinimumWidth);
        setMaximumWidth(AssistantPanelHost::columnMaximumWidth);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        row->addWidget(new AssistantPanelRule(Qt::Vertical, this));
        place_ = new QVBoxLayout;
        place_->setContentsMargins(0, 0, 0, 0);
        row->addLayout(place_, 1);
    }
    // Where the panel goes, beside the rule.
    QVBoxLayout* place() const { return place_; }
    QSize sizeHint() const override { return {AssistantPanelHost::columnIdealWidth, QWidget::sizeHint().height()}; }

protected:
    bool focusNextPrevChild(bool next) override
    {
        return holdKeyboardOfDisabled(this, this) || QWidget::focusNextPrevChild(next);
    }

private:
    QVBoxLayout* place_ = nullptr;
};

// The assistant's own window: its panel holds the keyboard as the column does.
class AssistantSheet : public QDialog {
public:
    explicit AssistantSheet(QWidget* owner) : QDialog(owner, Qt::Sheet) {}
    void setPanel(QWidget* panel) { panel_ = panel; }

protected:
    bool focusNextPrevChild(bool next) override
    {
        return holdKeyboardOfDisabled(this, panel_) || QDialog::focusNextPrevChild(next);
    }

private:
    QPointer<QWidget> panel_;
};

} // namespace

AssistantPanelHost::AssistantPanelHost(DeskShellCoordinator& coordinator, QWidget* measured, QWidget* owner,
                                       MakePanel makePanel)
    : QObject(owner), coordinator_(&coordinator), measured_(measured), makePanel_(std::move(makePanel))
{
    column_ = new AssistantColumn(nullptr);
    column_->hide();

    sheet_ = new AssistantSheet(owner);
    sheet_->setObjectName(QStringLiteral("assistant.sheet"));
    sheet_->setWindowTitle(QStringLiteral("Assistant"));
    sheet_->setWindowModality(Qt::WindowModal);
    pelorinSheetKeys(sheet_);
    sheet_->setMinimumSize(sheetMinimumSize);
    sheet_->resize(sheetIdealSize);
    auto* sheetLayout = new QVBoxLayout(sheet_);
    sheetLayout->setContentsMargins(0, 0, 0, 0);
    sheetLayout->setSpacing(0);
    pelorinScreen(sheet_);
    // The assistant's own window keeps the keyboard in the panel as the desk window does: a send
    // that disables the editor leaves it with the panel, not with the window's first control (its
    // close button, which a space would press), and what is typed meanwhile reaches the editor.
    new DeskFocusKeeper(sheet_, [this](QWidget*) { giveKeyboardInSheet(); });
    // Closed by the window manager: the panel closes only while the sheet is still the way it is
    // shown; a sheet the host takes down itself changes nothing.
    connect(sheet_, &QDialog::finished, this, [this] {
        if (!applying_)
            writePresented(AssistantPanelPresentation::sheet, false);
    });

    sheet_->installEventFilter(this);
    measured->installEventFilter(this);
    measure();
}

std::optional<AssistantPanelPresentation> AssistantPanelHost::presentation(std::optional<int> width)
{
    if (!width || *width <= 0)
        return std::nullopt;
    return *width >= inspectorMinimumWidth ? AssistantPanelPresentation::inspector : AssistantPanelPresentation::sheet;
}

QSize AssistantPanelHost::sheetSize(QSize wanted, QSize desk, QSize least)
{
    const QSize room(desk.width() * sheetTenthsOfDesk / 10, desk.height() * sheetTenthsOfDesk / 10);
    return wanted.boundedTo(room).expandedTo(least);
}

bool AssistantPanelHost::presented(AssistantPanelPresentation wanted,
                                   std::optional<AssistantPanelPresentation> current, bool open)
{
    return open && current == wanted;
}

void AssistantPanelHost::setOpen(bool open)
{
    open_ = open;
    apply();
}

void AssistantPanelHost::writePresented(AssistantPanelPresentation wanted, bool value)
{
    if (!coordinator_ || presentation(width_) != wanted)
        return;
    coordinator_->setAssistantPanelBinding(value);
}

bool AssistantPanelHost::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == measured_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        measure();
        // The desk window may have changed height alone.
        if (sheet_->isVisible())
            updates_.request();
    }
    // A delivery or a notice added to the panel: the sheet grows where it must to hold it whole.
    if (watched == sheet_ && event->type() == QEvent::LayoutRequest && sheet_->isVisible())
        fitSheet(false);
    return QObject::eventFilter(watched, event);
}

void AssistantPanelHost::measure()
{
    // Nothing is measured before the split view is first on screen.
    if (!measured_ || !measured_->isVisible())
        return;
    const int width = measured_->width();
    if (width_ == width)
        return;
    width_ = width;
    // Not inside the resize: showing or hiding a window there would resize again.
    updates_.request();
}

void AssistantPanelHost::giveKeyboardInSheet()
{
    if (!sheetPanel_)
        return;
    // The composer is what the owner acts on next in the assistant; while it cannot take the
    // keyboard the panel holds it, pressing nothing.
    auto* composer = sheetPanel_->findChild<QWidget*>(QStringLiteral("conversation.composer"));
    if (composer && composer->isVisible() && composer->isEnabled())
        composer->setFocus(Qt::OtherFocusReason);
    else
        sheetPanel_->setFocus(Qt::OtherFocusReason);
}

void AssistantPanelHost::apply()
{
    if (applying_)
        return;
    applying_ = true;
    const auto current = presentation(width_);
    const bool inColumn = presented(AssistantPanelPresentation::inspector, current, open_);
    const bool inSheet = presented(AssistantPanelPresentation::sheet, current, open_);

    if (inColumn && !columnPanel_ && makePanel_) {
        columnPanel_ = makePanel_(column_);
        if (columnPanel_)
            static_cast<AssistantColumn*>(column_)->place()->addWidget(columnPanel_);
    }
    column_->setVisible(inColumn);

    if (inSheet) {
        if (!sheetPanel_ && makePanel_) {
            sheetPanel_ = makePanel_(sheet_);
            if (sheetPanel_) {
                sheet_->layout()->addWidget(sheetPanel_);
                static_cast<AssistantSheet*>(sheet_)->setPanel(sheetPanel_);
                // Holds the keyboard while its composer cannot: heard by the panel's own title.
                if (sheetPanel_->accessibleName().isEmpty())
                    sheetPanel_->setAccessibleName(QStringLiteral("Assistant"));
                DeskFocusKeeper::markPane(sheetPanel_);
            }
        }
        fitSheet(!sheet_->isVisible());
        if (!sheet_->isVisible())
            sheet_->open();
    } else if (sheet_->isVisible()) {
        sheet_->done(QDialog::Accepted);
    }
    applying_ = false;
}

void AssistantPanelHost::fitSheet(bool opening)
{
    const QWidget* desk = sheet_->parentWidget() ? sheet_->parentWidget()->window() : nullptr;
    if (!desk)
        return;
    const QSize least = sheet_->layout()->totalMinimumSize();
    const QSize before = sheet_->size();
    sheet_->setMinimumSize(sheetSize(sheetMinimumSize, desk->size(), least));
    // What grew it for a moment (a notice while sending) has gone: back within the desk window.
    QSize size = sheetSize(sheet_->size(), desk->size(), least);
    if (opening || desk->size() != fittedTo_) {
        fittedTo_ = desk->size();
        size = sheetSize(sheetIdealSize, desk->size(), least);
    }
    sheet_->resize(size);
    if (sheet_->isVisible() && sheet_->size() != before)
        WindowRoom::centreOver(*sheet_, *desk);
}

} // namespace pelorin
