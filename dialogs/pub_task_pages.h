/*
 * Declares four pages over one base, CPubKeyPage. Each builds its controls in CreatePageWindow,
 * overrides OnReload and the private Store, and has a private Enable. The control pointers are
 * public and start as null, so code that reaches into a page must wait until its window has been
 * created. The AVI page alone also overrides OnInitDialog, and the Filename page alone overrides
 * OnQueryLeave.
 */
#pragma once
// The task editor's Filename, Thumbnail, AVI and Sounds pages, each editing the "PUBINFO"
// key. The Filename and Sounds pages also serve the setup wizard. Interface thread only.
#include <cstdint>

#include "dialogs/pub_key_page.h"

// Forward declarations are enough here because the pages hold these classes by pointer only; a
// source file that uses a control must include its Qt header itself.
class CSoundThread;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;

class CDlgPubFilename : public CPubKeyPage {
 public:
  CDlgPubFilename() : CPubKeyPage(400) {}
  QLineEdit* m_editName = nullptr;
  QPushButton* m_buttonBrowse = nullptr;
  QCheckBox* m_checkRotate = nullptr;
  QLineEdit* m_editStart = nullptr;
  QLineEdit* m_editStop = nullptr;
  QLineEdit* m_editCurrent = nullptr;
  QCheckBox* m_checkTimestamp = nullptr;
  QComboBox* m_comboFormat = nullptr;
  QLabel* m_labelFormat = nullptr;
  QLineEdit* m_editFormat = nullptr;
  QLineEdit* m_editResult = nullptr;
  void OnBrowse();

 protected:
  QWidget* CreatePageWindow(QWidget* parent) override;
  intptr_t OnReload(intptr_t sheet) override;
  // Of the four pages this is the one with its own say when the user leaves it, so a rule about
  // leaving that belongs to another page needs a new override there.
  intptr_t OnQueryLeave(uintptr_t direction, intptr_t index) override;

 private:
  void Store() override;
  void ShowResult();
  void Enable();
};

class CDlgPubThumbnail : public CPubKeyPage {
 public:
  CDlgPubThumbnail() : CPubKeyPage(201) {}
  QCheckBox* m_checkThumbnail = nullptr;
  QRadioButton* m_radioPercent = nullptr;
  QLineEdit* m_editPWidth = nullptr;
  QLineEdit* m_editPHeight = nullptr;
  QLabel* m_labelPX = nullptr;
  QRadioButton* m_radioPixels = nullptr;
  QLineEdit* m_editWidth = nullptr;
  QLineEdit* m_editHeight = nullptr;
  QLabel* m_labelX = nullptr;
  QCheckBox* m_checkAspect = nullptr;
  QLabel* m_labelName = nullptr;
  QLineEdit* m_editName = nullptr;
  QCheckBox* m_checkRotate = nullptr;
  QCheckBox* m_checkTimestamp = nullptr;
  QLineEdit* m_editResult = nullptr;

 protected:
  QWidget* CreatePageWindow(QWidget* parent) override;
  intptr_t OnReload(intptr_t sheet) override;

 private:
  void Store() override;
  void ShowResult();
  void Enable();
};

// The compressors this system has: Motion JPEG (the AVI writer's own).
struct CompressorEntry {
  // A bare pointer that the entry does not own: the text must outlive the entry, as a string
  // literal does.
  const char* description;
  uint32_t fourCC;
  bool configurable;
};

class CDlgPubAvi : public CPubKeyPage {
 public:
  CDlgPubAvi() : CPubKeyPage(297) {}
  QLineEdit* m_editCapFrames = nullptr;
  QLineEdit* m_editCapSeconds = nullptr;
  QSlider* m_sliderCapture = nullptr;
  QLineEdit* m_editPbFrames = nullptr;
  QLineEdit* m_editPbSeconds = nullptr;
  QSlider* m_sliderPlayback = nullptr;
  QCheckBox* m_checkCompress = nullptr;
  QComboBox* m_comboCompressor = nullptr;
  QPushButton* m_buttonSettings = nullptr;
  QCheckBox* m_checkMotion = nullptr;
  QLabel* m_labelSlower = nullptr;
  QLabel* m_labelFaster = nullptr;

 protected:
  QWidget* CreatePageWindow(QWidget* parent) override;
  void OnInitDialog() override;
  intptr_t OnReload(intptr_t sheet) override;

 private:
  void Store() override;
  void Enable();
  void OnCompressorSelected();
  void OnTrackbar(bool capture, int position);
  void SetTrackbars();
};

class CDlgPubSounds : public CPubKeyPage {
 public:
  // The page keeps the bare pointer and declares no destructor that would release it. Ownership
  // stays with the caller, who must keep the sound thread object alive for as long as the page can
  // use it.
  explicit CDlgPubSounds(CSoundThread* sound) : CPubKeyPage(251), sound_(sound) {}
  QLineEdit* m_editFile = nullptr;
  QPushButton* m_buttonPlay = nullptr;
  QPushButton* m_buttonBrowse = nullptr;
  QCheckBox* m_checkPlay = nullptr;
  void OnBrowse();
  void OnPlay();

 protected:
  QWidget* CreatePageWindow(QWidget* parent) override;
  intptr_t OnReload(intptr_t sheet) override;

 private:
  void Store() override;
  void Enable();
  CSoundThread* sound_;
};
