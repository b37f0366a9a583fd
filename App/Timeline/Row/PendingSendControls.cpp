/*
 * Turns the model's view of one unconfirmed send into a status line and up to two actions. Setting
 * a message and the model's signals about sends, pending operations and the network all lead to
 * the same refresh, which works out the label, its colour and the buttons afresh. A click starts
 * the matching service as a task and changes nothing here; the strip moves on when the model next
 * signals.
 */
#include "App/Timeline/Row/PendingSendControls.h"

#include "App/AppModel/AppModel.h"
#include "App/Theme/AppThemeManager.h"
#include "App/Theme/HierarchicalStyle.h"
#include "App/Theme/SystemColors.h"
#include "App/Theme/Typography.h"
#include "App/Widgets/TextLinkButton.h"
#include "App/Widgets/ThemedLabel.h"
#include "Platform/TaskHandle.h"
#include "Platform/Uuid.h"

#include <QFontMetrics>
#include <QHBoxLayout>

namespace orvane {

namespace {

constexpr double kCaption2Size = 11;
constexpr int kSpacing = 10;
constexpr int kFailureLines = 2;

using Kind = PendingSendControlState::Kind;

struct StatusLabel {
    QString text;
    // Warning is the default, so the results below that give only a text are warnings on an
    // unwrapped line; sending and queued turn it off.
    bool warning = true;
    bool wraps = false;
};

StatusLabel statusLabel(const std::optional<PendingSendControlState> &state, bool online) {
    // Reached when the model knows no send for the message and its delivery is not sending either.
    if (!state)
        return {PendingSendControls::tr("Not sent")};
    switch (state->kind) {
    case Kind::sending:
        return {PendingSendControls::tr("Sending…"), false};
    case Kind::queued:
        return {online ? PendingSendControls::tr("Queued")
                       : PendingSendControls::tr("Queued — sends when you're back online"),
                false};
    case Kind::unconfirmed:
        return {PendingSendControls::tr("Not confirmed · it may have been delivered")};
    case Kind::attachmentNotPrepared:
        return {PendingSendControls::tr("Attachment wasn't prepared")};
    case Kind::failed:
        break;
    }
    // The server's or the pipeline's own words, never looked up for translation.
    const QString notSent = PendingSendControls::tr("Not sent");
    // A failure of "Quota exceeded" reads "Not sent · Quota exceeded"; with no reason it is just
    // "Not sent". Only this case wraps, since the reason can have any length.
    return {state->failure ? notSent + QStringLiteral(" · ") + *state->failure : notSent, true, true};
}

} // namespace

PendingSendControls::PendingSendControls(AppModel &model, MessageRowServices services, QWidget *parent)
    : QWidget(parent), m_model(&model), m_services(std::move(services)) {
    const QFont font = systemFont(kCaption2Size);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kSpacing);
    m_label = new ThemedLabel(
        [this](Appearance appearance) {
            // Reads the flag each time the colour is resolved, so refresh has to set it before the
            // label repaints.
            return m_warning ? systemOrange().resolved(appearance)
                             : hierarchicalColor(Hierarchy::secondary, appearance);
        },
        {}, this);
    m_label->setFont(font);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    const auto linkColour = [](Appearance appearance) {
        return AppThemeManager::shared().tokens().accent.resolved(appearance);
    };
    m_retry = new TextLinkButton(tr("Retry"), font, linkColour, {}, this);
    m_retry->setEnabled(bool(m_services.retry));
    m_discard = new TextLinkButton(tr("Discard"), font, linkColour, {}, this);
    m_discard->setEnabled(bool(m_services.discard));
    row->addWidget(m_label, 0, Qt::AlignVCenter);
    row->addWidget(m_retry, 0, Qt::AlignVCenter);
    row->addWidget(m_discard, 0, Qt::AlignVCenter);
    row->addStretch(1);

    connect(m_retry, &TextLinkButton::clicked, this, [this] { start(m_services.retry); });
    connect(m_discard, &TextLinkButton::clicked, this, [this] { start(m_services.discard); });
    connect(&model, &AppModel::inFlightSendsChanged, this, &PendingSendControls::refresh);
    connect(&model, &AppModel::pendingOperationsChanged, this, &PendingSendControls::refresh);
    connect(&model, &AppModel::onlineChanged, this, &PendingSendControls::refresh);
}

void PendingSendControls::setMessage(const ChatMessage &message) {
    m_message = message;
    refresh();
}

// The model's answer comes first. The message's own delivery fills in only when the model has
// none, and only for sending.
std::optional<PendingSendControlState> PendingSendControls::state() const {
    std::optional<PendingSendControlState> state = m_model ? m_model->pendingSendControlState(m_message.id)
                                                            : std::nullopt;
    if (!state && m_message.delivery == ChatMessage::Delivery::sending)
        state = PendingSendControlState{Kind::sending, std::nullopt};
    return state;
}

void PendingSendControls::refresh() {
    const std::optional<PendingSendControlState> shown = state();
    const bool online = m_model && m_model->online();
    const StatusLabel status = statusLabel(shown, online);
    m_warning = status.warning;
    m_label->setWordWrap(status.wraps);
    // A long failure is cut after its second line.
    m_label->setMaximumHeight(status.wraps ? QFontMetrics(m_label->font()).lineSpacing() * kFailureLines
                                           : QWIDGETSIZE_MAX);
    m_label->setText(status.text);
    m_label->update();

    // No button shows without a state, while sending, or for an id that is not a UUID, since the
    // services take the id as a QUuid.
    const bool actionable = shown && shown->kind != Kind::sending && isUuid(m_message.id);
    // A queued send offline offers only Discard; once the network is back, refresh brings Retry up
    // beside it.
    const bool waitsForNetwork = shown && shown->kind == Kind::queued && !online;
    m_retry->setText(shown && shown->kind == Kind::attachmentNotPrepared ? tr("Recover draft") : tr("Retry"));
    m_retry->setVisible(actionable && !waitsForNetwork);
    m_discard->setVisible(actionable);
}

// An id that does not parse gives a null QUuid, so nothing is started for it or for an absent
// service.
void PendingSendControls::start(const std::function<QCoro::Task<void>(QUuid)> &operation) const {
    const QUuid id(m_message.id);
    if (!operation || id.isNull())
        return;
    // The operation and id are captured by value, so the task holds no reference to this widget or
    // its message.
    TaskHandle::start([operation, id](CancelToken) -> QCoro::Task<void> { co_await operation(id); }).detach();
}

} // namespace orvane
