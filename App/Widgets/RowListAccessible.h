#pragma once

#include <QAccessibleWidget>
#include <QHash>
#include <QPersistentModelIndex>
#include <QPointer>

namespace orvane {

class RowListView;

// What assistive technology sees of a RowListView: a list whose children are its rows. The
// view paints its rows and has no widget per row, so the rows are interfaces of their own,
// made when asked for and kept until their row moves or goes.
class RowListAccessible final : public QAccessibleWidget {
public:
    explicit RowListAccessible(RowListView *view);
    ~RowListAccessible() override;

    // Lets every RowListView be read this way; done once per process.
    static void install();

    [[nodiscard]] int childCount() const override;
    [[nodiscard]] QAccessibleInterface *child(int index) const override;
    [[nodiscard]] int indexOfChild(const QAccessibleInterface *child) const override;
    [[nodiscard]] QAccessibleInterface *childAt(int x, int y) const override;
    // The row with the focus ring while the list has the focus.
    [[nodiscard]] QAccessibleInterface *focusChild() const override;

private:
    [[nodiscard]] RowListView *view() const;

    mutable QHash<int, QAccessible::Id> m_rows;
};

// One row of a RowListView: its text and description from the model's accessible roles (the
// display text when it gives none), and selected while the view's selection holds it. A row that
// acts is a button that can be focused and pressed.
class RowListRowAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    RowListRowAccessible(RowListView *view, const QModelIndex &index);

    [[nodiscard]] const QPersistentModelIndex &index() const { return m_index; }

    [[nodiscard]] bool isValid() const override;
    [[nodiscard]] QObject *object() const override { return nullptr; }
    [[nodiscard]] QWindow *window() const override;
    [[nodiscard]] QAccessibleInterface *parent() const override;
    [[nodiscard]] QAccessibleInterface *child(int) const override { return nullptr; }
    [[nodiscard]] int childCount() const override { return 0; }
    [[nodiscard]] int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    [[nodiscard]] QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    [[nodiscard]] QAccessibleInterface *focusChild() const override { return nullptr; }
    [[nodiscard]] QString text(QAccessible::Text type) const override;
    void setText(QAccessible::Text, const QString &) override {}
    [[nodiscard]] QRect rect() const override;
    [[nodiscard]] QAccessible::Role role() const override;
    [[nodiscard]] QAccessible::State state() const override;
    [[nodiscard]] void *interface_cast(QAccessible::InterfaceType type) override;

    [[nodiscard]] QStringList actionNames() const override;
    void doAction(const QString &actionName) override;
    [[nodiscard]] QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    [[nodiscard]] bool acts() const;

    QPointer<RowListView> m_view;
    QPersistentModelIndex m_index;
};

} // namespace orvane
