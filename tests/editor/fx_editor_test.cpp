// The effects editor bound through CImageFx::Edit, its commands on the chain and the rows it
// shows, and the parameters dialog's slider, value field and bool check.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <atomic>
#include <memory>
#include <thread>

#include "editor/fx_editor.h"
#include "foundation/config_file.h"
#include "imaging/image_wrapper.h"

namespace {

// Runs the real widgets against real effect chains and checks what a command shows separately from
// what it stores: one helper reads the rows of the applied list, the other the effect numbers in
// the chain. The first fixture registers its editor as the host, so that Edit on a chain binds and
// shows it; commands then act on the bound chain and report through the notifier into notices. The
// second fixture leaves the editor out and builds the parameters dialog directly on a function
// list.
std::vector<std::string> Rows(const CDlgFxEditor& editor) {
  std::vector<std::string> rows;
  QTreeWidget* list = editor.AppliedList();
  for (int i = 0; i < list->topLevelItemCount(); ++i) rows.push_back(list->topLevelItem(i)->text(0).toStdString());
  return rows;
}

std::vector<int32_t> Effects(CImageFx& chain) {
  std::vector<int32_t> out;
  for (FXFUNCTION* f = chain.Functions().FirstItem(); f; f = chain.Functions().NextItem(f)) out.push_back(f->effect);
  return out;
}

// Members are destroyed in reverse order, so the chain goes before the editor that may still be
// bound to it, and settings outlives the editor that was given its address.
class FxEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    editor.SetSettings(&settings);
    editor.SetChangeNotifier([this](int grab) { notices.push_back(grab); });
    CImageFx::SetEditorHost(&editor);
    // This size comes back as the defaults of an added Resample, New X = 320 and New Y = 240.
    chain.SetSource("Text 1", 320, 240);
  }
  void TearDown() override { CImageFx::SetEditorHost(nullptr); }

  void Choose(const char* effect) {
    const auto found = editor.AvailableTree()->findItems(effect, Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(found.size(), 1) << effect;
    editor.AvailableTree()->setCurrentItem(found.front());
  }
  // Goes through a real click, so the button's enabled state and its connection are tested too,
  // which a direct OnAdd would bypass.
  void Add(const char* effect) {
    Choose(effect);
    QTest::mouseClick(editor.Button(">>"), Qt::LeftButton);
  }
  // Replaces the selection. The numbers index the list as it is now ordered, and each must exist,
  // since topLevelItem gives null past the end.
  void SelectRows(std::initializer_list<int> rows) {
    editor.AppliedList()->clearSelection();
    for (int r : rows) editor.AppliedList()->topLevelItem(r)->setSelected(true);
  }

  CConfigFile settings;
  CDlgFxEditor editor;
  CImageFx chain;
  std::vector<int> notices;
};

TEST_F(FxEditorTest, AddingShowsEachEffectWithItsParametersAndRecomposes) {
  ASSERT_TRUE(chain.Edit(nullptr));
  EXPECT_TRUE(editor.isVisible());
  EXPECT_EQ(editor.TargetField()->text(), QStringLiteral("Text 1"));
  Add("Resample");
  Add("Gamma");
  Add("Mirror");
  Add("Lighten");
  EXPECT_EQ(Rows(editor), (std::vector<std::string>{"Resample ( New X = 320, New Y = 240 )", "Gamma ( Gamma = 1 )",
                                                     "Mirror", "Lighten ( Level = 80, Contrast = 128 )"}));
  EXPECT_EQ(notices, (std::vector<int>{1, 1, 1, 1}));
  EXPECT_EQ(Effects(chain), (std::vector<int32_t>{6, 11, 1, 15}));
  SelectRows({2});
  // Mirror has no parameters, as its row without brackets shows, so it can be removed but not
  // edited.
  EXPECT_FALSE(editor.Button("Edit")->isEnabled());
  EXPECT_TRUE(editor.Button("<<")->isEnabled());
  SelectRows({1});
  EXPECT_TRUE(editor.Button("Edit")->isEnabled());
  // A group item adds nothing.
  Choose("Color");
  editor.OnAdd();
  EXPECT_EQ(chain.Functions().Count(), 4u);
  EXPECT_EQ(notices.size(), 4u);
}

TEST_F(FxEditorTest, UpAndDownMoveEverySelectedRowAndRemoveTakesThemAll) {
  chain.Edit(nullptr);
  for (const char* e : {"Mirror", "Flip", "Grayscale", "Negative"}) Add(e);
  notices.clear();
  SelectRows({1, 2});
  editor.OnUp();
  EXPECT_EQ(Effects(chain), (std::vector<int32_t>{2, 3, 1, 5}));
  EXPECT_TRUE(editor.AppliedList()->topLevelItem(0)->isSelected());  // the moved rows stay selected
  EXPECT_TRUE(editor.AppliedList()->topLevelItem(1)->isSelected());
  SelectRows({0});
  editor.OnUp();  // already first: nothing changes, nothing is recomposed
  EXPECT_EQ(Effects(chain), (std::vector<int32_t>{2, 3, 1, 5}));
  EXPECT_EQ(notices, (std::vector<int>{1}));
  SelectRows({0, 1});
  // Taken one at a time from the top, 2 and 3 would only swap with each other and back; the
  // expected order needs 1 to end up above both.
  editor.OnDown();
  EXPECT_EQ(Effects(chain), (std::vector<int32_t>{1, 2, 3, 5}));
  SelectRows({1, 3});
  // Rows 1 and 3 hold 2 and 5. Once row 1 is gone the other has slid to row 2, so positions read
  // beforehand no longer fit.
  editor.OnRemove();
  EXPECT_EQ(Effects(chain), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(Rows(editor), (std::vector<std::string>{"Mirror", "Grayscale"}));
  editor.OnRemoveAll();
  EXPECT_EQ(chain.Functions().Count(), 0u);
  EXPECT_TRUE(Rows(editor).empty());
  // Up, down, remove and remove all give one each; the refused OnUp gave none.
  EXPECT_EQ(notices.size(), 4u);
}

TEST_F(FxEditorTest, DoneUnbindsSavesThePositionAndCommandsThenDoNothing) {
  chain.Edit(nullptr);
  Add("Mirror");
  QTest::mouseClick(editor.Button("Done"), Qt::LeftButton);
  EXPECT_FALSE(editor.isVisible());
  EXPECT_EQ(editor.BoundChain(), nullptr);
  const CFGGROUP* positions = settings.FindGroup("Positions");
  ASSERT_NE(positions, nullptr);
  EXPECT_NE(settings.FindValue(positions, "FxEditor (Window Position)"), nullptr);
  notices.clear();
  editor.OnAdd();
  editor.OnRemoveAll();
  editor.OnEdit();
  // Done lets go of the chain without emptying it: Mirror is still there, and OnRemoveAll could
  // not reach it.
  EXPECT_EQ(chain.Functions().Count(), 1u);
  EXPECT_TRUE(notices.empty());
}

TEST_F(FxEditorTest, EditingASecondChainWhileOpenShowsTheSecondChain) {
  chain.Edit(nullptr);
  Add("Mirror");
  // Local to the test, so it is destroyed while the editor, which belongs to the fixture, is still
  // bound to it.
  CImageFx second;
  second.SetSource("Live Video", 640, 480);
  // Added past the editor, so the Flip row can only come from Edit filling the list for the new
  // chain.
  second.Functions().AddFunction(2, GetEffectParams(2));
  ASSERT_TRUE(second.Edit(nullptr));
  EXPECT_EQ(editor.BoundChain(), &second);
  EXPECT_EQ(editor.TargetField()->text(), QStringLiteral("Live Video"));
  EXPECT_EQ(Rows(editor), (std::vector<std::string>{"Flip"}));
  Add("Resample");
  EXPECT_EQ(Rows(editor).back(), "Resample ( New X = 640, New Y = 480 )");
  EXPECT_EQ(chain.Functions().Count(), 1u);
}

TEST_F(FxEditorTest, AChainThatGoesWhileBoundIsLetGo) {
  auto doomed = std::make_unique<CImageFx>();
  doomed->Edit(nullptr);
  Choose("Mirror");
  editor.OnAdd();
  doomed.reset();
  EXPECT_EQ(editor.BoundChain(), nullptr);
  EXPECT_FALSE(editor.isVisible());
  editor.OnAdd();  // nothing to reach
}

TEST(FxEditorHost, AnEditorThatGoesIsNoLongerTheHost) {
  CImageFx survivor;
  {
    // The inner scope ends the editor while it is still the host and survivor lives on. The host
    // is not cleared by hand, so the null below has to come from the editor's own end.
    CDlgFxEditor editor;
    CImageFx::SetEditorHost(&editor);
    survivor.Edit(nullptr);
  }
  EXPECT_EQ(CImageFx::EditorHost(), nullptr);
  EXPECT_FALSE(survivor.Edit(nullptr));
}

TEST_F(FxEditorTest, EditRunsTheParametersDialogOnTheSelectedEffect) {
  chain.Edit(nullptr);
  Add("Mirror");
  Add("Lighten");
  SelectRows({1});
  std::string seen;
  // Queued before OnEdit, which blocks until the dialog is closed; the timer then fires inside the
  // dialog's own event loop, while it is the active modal widget.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    auto* list = dialog->findChild<QTreeWidget*>("Parameters");
    for (int i = 0; i < list->topLevelItemCount(); ++i) seen += list->topLevelItem(i)->text(0).toStdString() + ";";
    auto* value = dialog->findChild<QLineEdit*>("value");
    value->selectAll();
    QTest::keyClicks(value, "90");
    QTest::mouseClick(dialog->findChild<QPushButton*>("Done"), Qt::LeftButton);
  });
  editor.OnEdit();
  EXPECT_EQ(seen, "Level;Contrast;");
  EXPECT_EQ(Rows(editor).back(), "Lighten ( Level = 90, Contrast = 128 )");
}

TEST_F(FxEditorTest, EditsWhileAnotherThreadAppliesTheChainNeverPullItAway) {
  chain.Edit(nullptr);
  std::atomic<bool> done{false};
  std::atomic<int> applied{0};
  std::thread publisher([&] {
    CImageWrapper image;
    image.Canvas().Create(nullptr, 0, 0, 16, 12);
    while (!done) {
      chain.Apply(&image);
      ++applied;
    }
  });
  // The widgets stay on this thread; only Apply runs on the other. Each round adds, reorders and
  // removes functions while Apply may be walking them, and a clash would show as a crash more
  // likely than as a failed check.
  for (int round = 0; round < 60; ++round) {
    Add("Lighten");
    Add("Mirror");
    SelectRows({0});
    editor.OnDown();
    editor.OnRemoveAll();
  }
  done = true;
  publisher.join();
  EXPECT_GT(applied.load(), 0);
  EXPECT_EQ(chain.Functions().Count(), 0u);
}

class FxParamsTest : public ::testing::Test {
 protected:
  // A bare list has no source picture, so width and height are set by hand before the effect is
  // added. Each call appends another function to the same chain.
  FXFUNCTION* Make(int effect) {
    chain.SetVariable("width", 320);
    chain.SetVariable("height", 240);
    return chain.AddFunction(effect, GetEffectParams(effect));
  }
  CConfigFile settings;
  CFxFunctionList chain;
  std::vector<int> notices;
  FxChangeNotifier Notifier() {
    return [this](int grab) { notices.push_back(grab); };
  }
};

TEST_F(FxParamsTest, TheSliderSetsTheValueAcrossTheRangeAndTypedValuesAreNotLimited) {
  FXFUNCTION* lighten = Make(15);
  CDlgFxParams dialog(&chain, lighten, &settings, Notifier(), nullptr);
  dialog.show();
  EXPECT_EQ(dialog.CurrentParam(), 0);
  EXPECT_EQ(dialog.ValueField()->text(), QStringLiteral("80"));
  EXPECT_EQ(dialog.Slider()->value(), 313);  // (80 - 0) * 1000 / 255, truncated
  dialog.Slider()->setValue(500);
  EXPECT_EQ(chain.GetParam(lighten, 0), 127);  // 255 * 0.5 truncated by the long type
  EXPECT_EQ(chain.GetParam(lighten, 1), 128);
  EXPECT_EQ(dialog.ValueField()->text(), QStringLiteral("127"));
  EXPECT_EQ(notices.size(), 1u);

  dialog.Slider()->setFocus();
  QTest::keyClick(dialog.Slider(), Qt::Key_End);
  EXPECT_EQ(chain.GetParam(lighten, 0), 255);
  QTest::keyClick(dialog.Slider(), Qt::Key_Home);
  EXPECT_EQ(chain.GetParam(lighten, 0), 0);
  QTest::keyClick(dialog.Slider(), Qt::Key_PageUp);
  EXPECT_EQ(dialog.Slider()->value(), 25);

  dialog.ValueField()->selectAll();
  QTest::keyClicks(dialog.ValueField(), "300");
  EXPECT_EQ(chain.GetParam(lighten, 0), 300);
  // 300 would be 1176 on the slider's scale (300 * 1000 / 255), so it stops at 1000. That stop
  // must not write 255 back over the typed 300.
  EXPECT_EQ(dialog.Slider()->value(), 1000);

  dialog.ParamList()->setCurrentItem(dialog.ParamList()->topLevelItem(1));
  EXPECT_EQ(dialog.LabelText()->text(), QStringLiteral("Contrast"));
  EXPECT_EQ(dialog.ValueField()->text(), QStringLiteral("128"));
  EXPECT_EQ(chain.GetParam(lighten, 0), 300);  // showing a parameter changes nothing
}

// Any number typed into any effect's parameter is taken as typed and moves the slider no
// further than its ends, however far outside the slider's range (or the numbers' range) it
// lies; shown again, the stored value puts the slider at an end too.
TEST_F(FxParamsTest, ExtremeTypedValuesInEveryEffectsParametersKeepTheSliderInItsRange) {
  // Both ends of 32 bits, numbers past 32 and 64 bits, two near the limits of a double, one below
  // its normal range, and the non-finite words.
  const char* const values[] = {"2147483647", "-2147483648", "4294967296", "99999999999999999999", "1e308",
                                "-1e308",     "1e-320",      "inf",        "-inf",                 "nan"};
  for (int effect = 1; effect <= 17; ++effect) {
    FXFUNCTION* function = Make(effect);
    ASSERT_TRUE(function) << effect;
    CDlgFxParams dialog(&chain, function, &settings, Notifier(), nullptr);
    dialog.show();
    for (size_t index = 0; index < function->params.size(); ++index) {
      if (function->params[index].type == kFxBool) continue;
      SCOPED_TRACE(std::string(GetEffectName(effect)) + " " + function->params[index].label);
      for (const char* value : values) {
        SCOPED_TRACE(value);
        dialog.ParamList()->setCurrentItem(dialog.ParamList()->topLevelItem(static_cast<int>(index)));
        ASSERT_EQ(dialog.CurrentParam(), static_cast<int>(index));
        dialog.ValueField()->setFocus();
        dialog.ValueField()->selectAll();
        // Sent key by key, so unfinished texts such as "-" or "1e" pass through the field on the
        // way.
        QTest::keyClicks(dialog.ValueField(), value);
        QTest::keyClick(dialog.ValueField(), Qt::Key_Tab);
        EXPECT_EQ(dialog.ValueField()->text(), QString::fromLatin1(value));
        EXPECT_GE(dialog.Slider()->value(), 0);
        EXPECT_LE(dialog.Slider()->value(), CDlgFxParams::kSliderRange);
        // Shown again from the stored value.
        const int other = function->params.size() > 1 ? static_cast<int>(index == 0 ? 1 : 0) : -1;
        if (other >= 0) dialog.ParamList()->setCurrentItem(dialog.ParamList()->topLevelItem(other));
        dialog.ParamList()->setCurrentItem(dialog.ParamList()->topLevelItem(static_cast<int>(index)));
        EXPECT_GE(dialog.Slider()->value(), 0);
        EXPECT_LE(dialog.Slider()->value(), CDlgFxParams::kSliderRange);
      }
    }
  }
}

TEST_F(FxParamsTest, ABoolParameterIsACheckBoxWithoutSlider) {
  FXFUNCTION* dither = Make(7);
  CDlgFxParams dialog(&chain, dither, &settings, Notifier(), nullptr);
  dialog.show();
  EXPECT_FALSE(dialog.Slider()->isVisible());
  // The field only displays the state as a word; the check box, labelled with the parameter's
  // name, is what changes it.
  EXPECT_FALSE(dialog.ValueField()->isEnabled());
  EXPECT_EQ(dialog.ValueField()->text(), QStringLiteral("FALSE"));
  EXPECT_TRUE(dialog.BoolCheck()->isVisible());
  EXPECT_EQ(dialog.BoolCheck()->text(), QStringLiteral("Function"));
  dialog.BoolCheck()->click();
  EXPECT_EQ(chain.GetParam(dither, 0), 1);
  EXPECT_EQ(dialog.ValueField()->text(), QStringLiteral("TRUE"));
  EXPECT_EQ(notices, (std::vector<int>{1}));
}

TEST_F(FxParamsTest, DoneKeepsTheContinuousChoiceAndEscapeDoesNot) {
  FXFUNCTION* gamma = Make(11);
  {
    CDlgFxParams dialog(&chain, gamma, &settings, Notifier(), nullptr);
    dialog.show();
    EXPECT_FALSE(dialog.ContinuousCheck()->isChecked());
    dialog.ContinuousCheck()->setChecked(true);
    QTest::keyClick(&dialog, Qt::Key_Escape);
  }
  // Neither 0 nor 1, so the 1 expected further down can only have been read from the settings.
  uint32_t always = 7;
  EXPECT_FALSE(settings.GetGroupDword("Settings", "FxUpdateAlways", &always));
  {
    CDlgFxParams dialog(&chain, gamma, &settings, Notifier(), nullptr);
    dialog.show();
    dialog.ContinuousCheck()->setChecked(true);
    // Continuous: every drag step recomposes, not only the release.
    dialog.Slider()->setSliderDown(true);
    dialog.Slider()->setValue(100);
    dialog.Slider()->setValue(200);
    dialog.Slider()->setSliderDown(false);
    // One per setValue. The release adds none, and the dialog closed by Escape had sent none.
    EXPECT_EQ(notices.size(), 2u);
    dialog.OnDone();
  }
  EXPECT_TRUE(settings.GetGroupDword("Settings", "FxUpdateAlways", &always));
  EXPECT_EQ(always, 1u);
  {
    CDlgFxParams dialog(&chain, gamma, &settings, Notifier(), nullptr);
    EXPECT_TRUE(dialog.ContinuousCheck()->isChecked());
    notices.clear();
    dialog.ContinuousCheck()->setChecked(false);
    dialog.show();
    dialog.Slider()->setSliderDown(true);
    dialog.Slider()->setValue(300);
    dialog.Slider()->setValue(400);
    EXPECT_TRUE(notices.empty());  // without it, only the end of the drag
    // Emitted by hand while the slider still counts as down; the two withheld steps come out as
    // one notice.
    emit dialog.Slider()->sliderReleased();
    EXPECT_EQ(notices.size(), 1u);
  }
}

}  // namespace
