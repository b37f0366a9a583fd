#pragma once

#include <QDir>
#include <QImage>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

namespace orvane {

// Saves what the widget shows as <build folder>/screenshots/<name>.png, for a person to look at;
// widget tests that show a look call it. Returns the image.
inline QImage saveScreenshot(QWidget &widget, const QString &name) {
    const QImage image = widget.grab().toImage();
    const QString folder = QStringLiteral(ORVANE_SCREENSHOT_DIR);
    EXPECT_TRUE(QDir().mkpath(folder));
    EXPECT_TRUE(image.save(folder + u'/' + name + QStringLiteral(".png")));
    return image;
}

} // namespace orvane
