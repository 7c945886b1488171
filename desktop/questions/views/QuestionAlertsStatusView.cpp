/*
 * Draws a notification status block and keeps it in step with its model. Showing the block or
 * returning to the application starts a fresh read, and a press of the button asks the model to
 * turn alerts on. The model's changed signal then leads through update_ to setState(), which
 * rebuilds the whole content if the state differs. The parts are never edited in place, so what is
 * drawn follows from state_ alone.
 */
#include "desktop/questions/views/QuestionAlertsStatusView.h"

#include "design/ColorScheme.h"
#include "design/DesignAccessibility.h"
#include "client/core/async/OncePerTurn.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinSymbol.h"
#include "design/PelorinText.h"
#include "desktop/questions/QuestionAlertsStatusModel.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QVBoxLayout>

namespace pelorin {

QuestionAlertsStatusView::QuestionAlertsStatusView(std::optional<QString> title, QString identifier, QWidget* parent)
    : QuestionAlertsStatusView(std::move(title), std::move(identifier),
                               QuestionAlertsStatusModel::live(QProcessEnvironment::systemEnvironment()), parent)
{
}

QuestionAlertsStatusView::QuestionAlertsStatusView(std::optional<QString> title, QString identifier,
                                                   std::unique_ptr<QuestionAlertsStatusModel> model, QWidget* parent)
    : QWidget(parent), title_(std::move(title)), identifier_(std::move(identifier)), model_(std::move(model))
{
    setObjectName(identifier_);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    update_ = std::make_unique<OncePerTurn>(this, [this] {
        // The status is read when this callback runs, not when the change was announced, so the
        // newest one is drawn.
        setState(QuestionAlertsStatusState::make(model_->status(), title_));
    });
    connect(model_.get(), &QuestionAlertsStatusModel::changed, this, [this] { update_->request(); });
    // Coming back from the desktop's settings is how a change there shows up.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                model_->startRefresh();
        });
    }
    // Builds the first content before any event arrives; content_ is still null, so setState()
    // cannot skip it.
    setState(QuestionAlertsStatusState::make(model_->status(), title_));
}

// Defined here, where the model and the update object are complete types, as deleting them through
// unique_ptr requires.
QuestionAlertsStatusView::~QuestionAlertsStatusView() = default;

bool QuestionAlertsStatusView::event(QEvent* event)
{
    // Only the block itself hears that it was placed; its parts take the new place's colours too.
    if (event->type() == QEvent::ParentChange) {
        // The search goes through all levels below the block, and sendEvent() delivers before it
        // returns, so the parts have heard of the change before the base class handles the move.
        for (QWidget* child : findChildren<QWidget*>()) {
            QEvent changed(colorSchemeChangeEvent());
            QCoreApplication::sendEvent(child, &changed);
        }
    }
    return QWidget::event(event);
}

void QuestionAlertsStatusView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Also while nothing is drawn yet: this is how the first status is read.
    model_->startRefresh();
}

void QuestionAlertsStatusView::setState(QuestionAlertsStatusState state)
{
    // Skipping an equal state keeps the button, with its focus or a press in progress, alive
    // through a refresh that found nothing new.
    if (content_ && state == state_)
        return;
    state_ = std::move(state);
    rebuild();
}

void QuestionAlertsStatusView::rebuild()
{
    if (content_) {
        // Out of the tree at once, so the new block's names are the only ones; freed on a
        // later turn in case a press of its button is still on the stack.
        content_->hide();
        content_->setParent(nullptr);
        content_->deleteLater();
        content_ = nullptr;
    }
    content_ = new QWidget(this);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    layout_->addWidget(content_);
    if (!state_.shown) {
        // The empty content is kept so that content_ is set and an equal state is recognised next
        // time.
        content_->hide();
        return;
    }

    if (state_.title) {
        auto* title = new PelorinText(*state_.title, PelorinTypography::font(14, QFont::DemiBold),
                                      PelorinColorRole::textPrimary, content_);
        title->setObjectName(identifier_ + QStringLiteral(".title"));
        setAccessibleTreatment(title, AccessibleTreatment::heading);
        column->addWidget(title);
    }

    auto* line = new QWidget(content_);
    line->setObjectName(identifier_ + QStringLiteral(".status"));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* symbol = new PelorinSymbol(state_.symbol, 14, PelorinColorRole::textSecondary, line);
    // Top alignment keeps the symbol beside the first line when the sentence wraps.
    row->addWidget(symbol, 0, Qt::AlignTop);
    auto* text = new PelorinText(state_.text, PelorinTypography::font(12, QFont::Normal),
                                 PelorinColorRole::textSecondary, line);
    text->setWrapping();
    row->addWidget(text, 1);
    setAccessibleTreatment(line, AccessibleTreatment::combined);
    column->addWidget(line);

    if (state_.turnOn) {
        auto* button = new QPushButton(QString::fromUtf8(QuestionAlertsStatusText::turnOn), content_);
        button->setObjectName(identifier_ + QStringLiteral(".turnOn"));
        button->setAccessibleDescription(QString::fromUtf8(QuestionAlertsStatusText::turnOnHint));
        pelorinSecondaryAction(button);
        // The click draws nothing itself; a new status reaches the block through the model's
        // changed signal.
        connect(button, &QPushButton::clicked, this, [this] { model_->startTurnOn(); });
        // Left alignment keeps the button at its natural width instead of filling the column.
        column->addWidget(button, 0, Qt::AlignLeft);
    }
    // Shown once whole: children made after their parent was shown would stay hidden.
    content_->show();
}

} // namespace pelorin
