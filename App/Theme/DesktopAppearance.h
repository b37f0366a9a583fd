#pragma once

#include "App/Theme/Appearance.h"
#include "Platform/DesktopColorScheme.h"

#include <QObject>

#include <memory>

namespace orvane {

// Light or dark as the desktop has it: the settings portal's colour scheme when it states one,
// else the lightness of the application palette. A change repaints every window, so colours that
// resolve at paint time follow without any work from the views. Main thread only; needs the
// application object.
class DesktopAppearance final : public QObject {
    Q_OBJECT

public:
    explicit DesktopAppearance(std::unique_ptr<DesktopColorScheme> scheme, QObject *parent = nullptr);
    ~DesktopAppearance() override;

    // The process's, over the session bus's settings portal, started at first use.
    [[nodiscard]] static DesktopAppearance &shared();

    [[nodiscard]] Appearance current() const { return m_current; }

Q_SIGNALS:
    void changed(orvane::Appearance appearance);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();

    const std::unique_ptr<DesktopColorScheme> m_scheme;
    Appearance m_current = Appearance::light;
};

} // namespace orvane
