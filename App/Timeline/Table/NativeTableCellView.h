#pragma once

#include <QString>
#include <QWidget>

namespace orvane {

// A view that a NativeTableView shows for one row and hands back for reuse under its identifier
// once the row leaves the screen.
class NativeTableCellView : public QWidget {
    Q_OBJECT

public:
    explicit NativeTableCellView(QWidget *parent = nullptr);

    [[nodiscard]] const QString &identifier() const { return m_identifier; }
    void setIdentifier(const QString &identifier) { m_identifier = identifier; }

private:
    QString m_identifier;
};

} // namespace orvane
