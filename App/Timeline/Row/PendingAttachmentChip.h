#pragma once

#include <QWidget>

class QLabel;

namespace orvane {

// An attachment of a message the server has not confirmed yet: its name beside a document
// symbol on a rounded plate, at most two lines.
class PendingAttachmentChip final : public QWidget {
    Q_OBJECT

public:
    explicit PendingAttachmentChip(const QString &name, QWidget *parent = nullptr);

    [[nodiscard]] QString name() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_symbol = nullptr;
    QLabel *m_name = nullptr;
};

} // namespace orvane
