// Every control-panel window with tooltips shows them in the one look: the tree's items, the alert view's
// controls, the preferences, the analyzer parameters and the training wizard. Each window is made under the
// style alone, so its tips have the look only when the window itself asks for it.
#include <QApplication>
#include <QStyleFactory>
#include <QTest>
#include <functional>
#include <memory>

#include "Tevrana/alerts/alert_view.h"
#include "Tevrana/dialogs/analyzer_parameters_dialog.h"
#include "Tevrana/dialogs/preferences_dialog.h"
#include "Tevrana/training/training_wizard.h"
#include "Tevrana/tree/panel_tree.h"
#include "Tevrana/tree/tree_item_model.h"
#include "shared/logs_store.h"
#include "shared/registry_store.h"
#include "tests/shared/test_support.h"
#include "tests/ui/tooltip_look_support.h"

namespace {

// The first widget of `window` with a tip of its own, and the point to ask it at.
std::pair<QWidget*, QPoint> firstTipOf(QWidget* window) {
  for (QWidget* widget : window->findChildren<QWidget*>()) {
    if (!widget->toolTip().isEmpty() && widget->isVisible()) return {widget, widget->rect().center()};
  }
  return {nullptr, {}};
}

struct WindowCase {
  const char* what;
  // Makes the window (not yet shown) and says where its tip is asked, once it is shown.
  std::function<std::unique_ptr<QWidget>()> make;
  std::function<std::pair<QWidget*, QPoint>(QWidget*)> tipAt = firstTipOf;
};

}  // namespace

class TooltipsTest : public QObject {
  Q_OBJECT

 private slots:
  void everyWindowShowsItsTipsInTheLook_data() {
    QTest::addColumn<int>("index");
    for (int i = 0; i < static_cast<int>(cases().size()); ++i) QTest::newRow(cases()[i].what) << i;
  }

  void everyWindowShowsItsTipsInTheLook() {
    QFETCH(int, index);
    const WindowCase& c = cases()[static_cast<std::size_t>(index)];
    testing_support::MachineScope machine;
    const auto root = machine.scratch() / "root";
    std::filesystem::create_directories(root / "Plugins");
    setStringOption("", "rootDirectory", root.string());
    int result = 0;
    addLog("Memory", {"Memory::Available MBytes"}, &result);
    QApplication::setStyle(QStyleFactory::create("Fusion"));

    const std::unique_ptr<QWidget> window = c.make();
    window->resize(std::max(window->width(), 600), std::max(window->height(), 400));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const auto [widget, at] = c.tipAt(window.get());
    QVERIFY2(widget != nullptr, "no widget with a tip");
    const QImage tip = tooltip_testing::tipOf(widget, at);
    QVERIFY2(!tip.isNull(), "no tip shown");
    QVERIFY(tooltip_testing::hasTheLook(tip));
    QToolTip::hideText();
  }

 private:
  static const std::vector<WindowCase>& cases() {
    static const std::vector<WindowCase> all = {
        {"the control-panel tree",
         [] {
           auto tree = std::make_unique<ControlPanelTree>();
           tree->rebuildTree();
           return std::unique_ptr<QWidget>(std::move(tree));
         },
         [](QWidget* window) -> std::pair<QWidget*, QPoint> {
           auto* tree = static_cast<ControlPanelTree*>(window);
           const QModelIndex index = tree->itemModel().indexOf(tree->treeModel().controlPanelRoot());
           return {tree->viewport(), tree->visualRect(index).center()};
         }},
        {"the alert messages view", [] { return std::unique_ptr<QWidget>(std::make_unique<AnalyzersMessagesForm>()); }},
        {"the preferences",
         [] { return std::unique_ptr<QWidget>(std::make_unique<CControlPanelDialog>(nullptr, PreferenceHooks{})); }},
        {"the analyzer parameters",
         [] { return std::unique_ptr<QWidget>(std::make_unique<AnalyzerParametersDialog>()); }},
        {"the training wizard",
         [] {
           return std::unique_ptr<QWidget>(
               std::make_unique<TrainingWizard>(storedRootDirectory(), std::vector<std::string>{},
                                                TrainingWizard::logsMenuTitles(), TrainingWizardHooks{}));
         }},
    };
    return all;
  }
};

QTEST_MAIN(TooltipsTest)
#include "tooltips_qtest.moc"
