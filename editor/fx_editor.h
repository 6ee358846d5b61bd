#pragma once
// The "Effects Editor": a modeless window in which the user builds the effects chain of one
// overlay element or one capture device (the tree of available effects, the applied ones in
// order, add, remove, move, edit, clear), and "Edit Parameters", the modal dialog for the
// parameters of one applied effect. Every change is applied at once: the editor calls the
// change notifier with grab 1 so the current image is recomposed with the new chain.
//
// The application owns one editor for its whole life and registers it as the editor host
// that CImageFx::Edit calls. Interface thread only. The chain is also applied on the
// publishing thread, so every change to it is made under the chain's own lock.
#include <QDialog>

#include <functional>
#include <string>

#include "imaging/image_fx.h"

class CConfigFile;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTreeWidget;
class QTreeWidgetItem;

// The change notifier (the application's OnElementChanged), called with grab 1.
using FxChangeNotifier = std::function<void(int grab)>;

class CDlgFxEditor : public QDialog, public IFxEditorHost {
 public:
  enum : int { IDD = 405 };
  CDlgFxEditor();
  ~CDlgFxEditor() override;

  // The main settings ("Positions"/"FxEditor", "Settings"/"FxUpdateAlways").
  void SetSettings(CConfigFile* settings) { settings_ = settings; }
  void SetChangeNotifier(FxChangeNotifier notifier) { notify_ = std::move(notifier); }

  // CImageFx::Edit: closes an open editor as "Done" does, binds the chain (its source name and
  // size) and opens the window again, owned by the caller's window (a QWidget, or null).
  void EditChain(CImageFx* chain, void* parentWindow) override;
  void ChainDestroyed(const CImageFx* chain) override;

  void SetTargetName(const char* name);
  // Rebuilds the applied list and the button states.
  void Refresh();
  bool IsOpen() const { return open_; }
  CImageFx* BoundChain() const { return chain_; }

  // The commands (also the buttons').
  void OnAdd();
  void OnRemove();
  void OnUp();
  void OnDown();
  void OnEdit();
  void OnRemoveAll();
  void OnDone();

  // The row text of an applied effect: "Lighten ( Level = 80, Contrast = 128 )".
  static std::string RowText(const CFxFunctionList& list, const FXFUNCTION* function);

  QTreeWidget* AvailableTree() const { return tree_; }
  QTreeWidget* AppliedList() const { return list_; }
  QLineEdit* TargetField() const { return target_; }
  QPushButton* Button(const char* text) const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void OnInitDialog();
  void FillTree();
  void UpdateButtons();
  void SetSourceVariables();
  void Changed();
  std::vector<FXFUNCTION*> SelectedEffects() const;
  FXFUNCTION* CurrentEffect() const;

  CConfigFile* settings_ = nullptr;
  FxChangeNotifier notify_;
  CImageFx* chain_ = nullptr;
  std::string targetName_;
  int32_t sourceWidth_ = 0;
  int32_t sourceHeight_ = 0;
  bool open_ = false;
  bool closing_ = false;

  QTreeWidget* tree_ = nullptr;
  QTreeWidget* list_ = nullptr;
  QLineEdit* target_ = nullptr;
  QPushButton* add_ = nullptr;
  QPushButton* remove_ = nullptr;
  QPushButton* up_ = nullptr;
  QPushButton* down_ = nullptr;
  QPushButton* edit_ = nullptr;
  QPushButton* removeAll_ = nullptr;
  QPushButton* done_ = nullptr;
};

// "Edit Parameters": the parameters of one effect of a chain, by slider, value or check box.
// Changes are stored at once and stay whatever way the dialog ends; "Done" also keeps the
// "Continuous Update (may be slow)" choice.
class CDlgFxParams : public QDialog {
 public:
  enum : int { IDD = 408 };
  static constexpr int kSliderRange = 1000;
  static constexpr int kPageStep = 25;
  CDlgFxParams(CFxFunctionList* chain, FXFUNCTION* function, CConfigFile* settings, FxChangeNotifier notifier,
               QWidget* parent);

  // The slider's step for a value of a parameter that starts at `minimum` and spans `span`
  // (not 0), within the slider's range whatever the value.
  static int SliderPosition(double value, double minimum, double span);
  // Shows parameter i in the controls.
  void ShowParam(int index);
  int CurrentParam() const { return current_; }
  void OnDone();

  // The range of a parameter: its texts, or the chain variable a "%" text names.
  static double ParamMinimum(const CFxFunctionList& list, const FXPARAM& param);
  static double ParamMaximum(const CFxFunctionList& list, const FXPARAM& param);

  QTreeWidget* ParamList() const { return params_; }
  QSlider* Slider() const { return slider_; }
  QLineEdit* ValueField() const { return value_; }
  QLabel* LabelText() const { return label_; }
  QCheckBox* ContinuousCheck() const { return continuous_; }
  QCheckBox* BoolCheck() const { return bool_; }

 private:
  void OnValueEdited(const QString& text);
  void OnSliderMoved(int position);
  void OnBoolToggled(bool checked);
  void Store(double value);
  void ShowValue();
  void Recompose();

  CFxFunctionList* chain_;
  FXFUNCTION* function_;
  CConfigFile* settings_;
  FxChangeNotifier notify_;
  int current_ = -1;
  bool showing_ = false;

  QTreeWidget* params_ = nullptr;
  QSlider* slider_ = nullptr;
  QLabel* label_ = nullptr;
  QLineEdit* value_ = nullptr;
  QCheckBox* continuous_ = nullptr;
  QCheckBox* bool_ = nullptr;
};
