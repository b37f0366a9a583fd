#pragma once

#include "App/AppModel/ModelTestSupport.h"
#include "App/Operations/ModelOperations.h"
#include "App/Shell/AppearancePalette.h"
#include "App/Shell/ModelSheets.h"
#include "App/Shell/ShellViews.h"
#include "App/Theme/Appearance.h"
#include "Demo/DemoChatService.h"
#include "support/AsyncTestHelpers.h"
#include "support/RecordingPasteboard.h"
#include "support/Screenshot.h"

#include <QApplication>
#include <QDialog>

namespace orvane::modeltest {

// A signed-in model on the demo back end (not in demo mode) with a real cache and conversation A
// ("Design") selected, and a window whose sheets the shell presents from the model's flags.
class SheetViewTest : public ModelTest {
protected:
    RecordingPasteboard clipboard;
    std::unique_ptr<AppModel> model;
    std::shared_ptr<DemoChatService> demo = std::make_shared<DemoChatService>(clock);
    std::shared_ptr<EncryptedRepository> cache;
    ShellViews views;
    ModelOperations operations;
    QWidget window;
    std::unique_ptr<ModelSheets> sheets;

    void SetUp() override {
        model = makeModel();
        cache = openRepository();
        model->service = demo;
        model->repository = cache;
        model->setAccount(account());
        model->setConversations({conversation(QStringLiteral("spaces/A")), conversation(QStringLiteral("spaces/B"), "Ops")});
        model->setSelectedID(QStringLiteral("spaces/A"));
        window.resize(900, 700);
        sheets = std::make_unique<ModelSheets>(*model, views, operations, window);
    }
    void TearDown() override { sheets.reset(); }

    // The sheet of type View that the flag's dialog holds.
    template <typename View>
    View *shown(QDialog *dialog) {
        EXPECT_NE(dialog, nullptr);
        if (!dialog)
            return nullptr;
        EXPECT_TRUE(dialog->isVisible());
        runPendingEvents();
        return dialog->findChild<View *>();
    }

    // Pictures in light and dark for a person to look at.
    static void screenshots(QDialog &dialog, const QString &name) {
        for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
            const QString suffix = appearance == Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light");
            setAppearanceOverride(dialog, appearance);
            dialog.setPalette(appearancePalette(suffix, QApplication::palette()));
            runPendingEvents();
            saveScreenshot(dialog, name + u'-' + suffix);
        }
        setAppearanceOverride(dialog, std::nullopt);
        dialog.setPalette(QApplication::palette());
    }
};

} // namespace orvane::modeltest
