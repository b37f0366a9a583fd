#pragma once

#include "App/Meetings/TintedPanel.h"
#include "Chat/ChatPerson.h"

class QAbstractButton;

namespace orvane {

// One picked person in the new-conversation sheet: the name on one line and a remove button, on a
// capsule tinted with the accent colour. The name is plain text.
class PersonChip final : public TintedPanel {
    Q_OBJECT

public:
    explicit PersonChip(ChatPerson person, QWidget *parent = nullptr);

    [[nodiscard]] const ChatPerson &person() const { return m_person; }
    [[nodiscard]] QAbstractButton *removeButton() const { return m_remove; }

signals:
    void removeClicked(const ChatPerson &person);

private:
    ChatPerson m_person;
    QAbstractButton *m_remove;
};

} // namespace orvane
