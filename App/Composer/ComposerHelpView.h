#pragma once

#include <QDialog>

namespace orvane {

class AppModel;

// The sheet that explains mentions and the slash commands, one row per command the model offers.
// "Done" (the default button, so Return too) closes it. Open it with open(): it is window-modal
// and needs no nested event loop.
class ComposerHelpView final : public QDialog {
    Q_OBJECT

public:
    explicit ComposerHelpView(const AppModel &model, QWidget *parent = nullptr);
};

} // namespace orvane
