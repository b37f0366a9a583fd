#pragma once

#include "App/Widgets/Avatar.h"

#include <QWidget>

namespace orvane {

// An Avatar placed as a widget: exactly its size, painted centred, repainted when one of its
// photos arrives. Takes no clicks.
class AvatarView final : public QWidget {
    Q_OBJECT

public:
    explicit AvatarView(Avatar avatar = {}, QWidget *parent = nullptr);

    [[nodiscard]] const Avatar &avatar() const { return m_avatar; }
    void setAvatar(Avatar avatar);

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void photoLoaded(const QUrl &url);

    Avatar m_avatar;
};

} // namespace orvane
