#pragma once

#include <QDialog>

namespace orvane {

// "About Velquor": the application's icon, name and version and what it is, with room around
// them. Open it with open(); it deletes itself when closed.
class AboutBox final : public QDialog {
    Q_OBJECT

public:
    static constexpr int kIconSize = 64;
    static constexpr int kWidth = 360;

    explicit AboutBox(QWidget *parent = nullptr);
};

} // namespace orvane
