#pragma once
// The "Properties" window's pages for the current image (no element selected): "Image",
// "Background", "Frame", "Chroma-Key", "Key Image", and "Drawing Order", which also ends
// every element page set. They edit the image's record and its own settings store
// (group "Settings"). Interface thread only.
#include <memory>
#include <string>

#include "editor/editor_page.h"

class CFolderLoadThread;
class CImageWrapper;
class QListWidget;
class QTreeWidget;
struct IMGINFO;

class CDlgImage : public CEditorPage {
 public:
  enum : int { IDD = 199 };
  CDlgImage() : CEditorPage(IDD) {}

 protected:
  void Build(QVBoxLayout* layout) override;
  void Reload() override;

  void OnApply(intptr_t index) override;
  void OnDestroy() override;

 private:
  void OnName(const std::string& text);
  void OnCustomSize(bool on);
  void OnExtent(bool width, const std::string& text);
  // Applies the width (or height) typed since it was last applied.
  void ApplyExtent(bool width);
  bool widthTyped_ = false;
  bool heightTyped_ = false;
};

class CDlgBackground : public CEditorPage {
 public:
  enum : int { IDD = 198 };
  CDlgBackground() : CEditorPage(IDD) {}

 protected:
  void Build(QVBoxLayout* layout) override;
  void InitControls() override;
  void Reload() override;

 private:
  void OnType(uint32_t type);
  void OnDevice(int row);
  void OnMotionOverlay(bool on);
  void OnPictureChosen(int row);
  void OnPictureTyped(const std::string& text);
  void OnBrowse();
  void OnColor();
  // Stores a picture path as "BckImage" and shows it; the cached background is let go.
  void StorePicture(const std::string& path);
  std::string CurrentPicture() const;
  void EnableControls();
};

class CDlgChromaKey : public CEditorPage {
 public:
  enum : int { IDD = 214 };
  CDlgChromaKey() : CEditorPage(IDD) {}

 protected:
  void Build(QVBoxLayout* layout) override;
  void Reload() override;

 private:
  void EnableControls();
};

class CDlgKeyImage : public CEditorPage {
 public:
  enum : int { IDD = 215 };
  CDlgKeyImage() : CEditorPage(IDD) {}

 protected:
  void Build(QVBoxLayout* layout) override;
  void InitControls() override;
  void Reload() override;

 private:
  void OnSource(uint32_t flag);
  void OnImageChosen();
  void OnDeviceChosen();
  void OnFileChosen(int row);
  void OnFileTyped(const std::string& text);
  void OnBrowse();
  void FillImageNames();
  void EnableControls();
};

class CDlgFrame : public CEditorPage {
 public:
  enum : int { IDD = 232 };
  static constexpr unsigned kPictureMessage = 0x0400 + 101;  // WM_USER+101 from the loader
  CDlgFrame();
  ~CDlgFrame() override;

  // The picture list's item texts (tests).
  QListWidget* PictureList() const;

 protected:
  void Build(QVBoxLayout* layout) override;
  void Reload() override;
  void OnDestroy() override;

 private:
  void OnEnable(bool on);
  void OnMask(bool on);
  void OnColor();
  void OnBrowse();
  void OnTyped(const std::string& text);
  void OnItemClicked(const std::string& name);
  // Sets MaskFile and the "mask_" rule's bit.
  void StoreFrameFile(const std::string& path);
  void FillList();
  void OnPicture(uint32_t generation, const std::shared_ptr<CImageWrapper>& picture);
  void EnableControls();

  std::unique_ptr<CFolderLoadThread> loader_;
  IMGINFO* listedFor_ = nullptr;  // compared, never dereferenced
  std::string listedFolder_;
};

class CDlgDrawingOrder : public CEditorPage {
 public:
  enum : int { IDD = 252 };
  CDlgDrawingOrder() : CEditorPage(IDD) {}

  QTreeWidget* ElementList() const;

 protected:
  void Build(QVBoxLayout* layout) override;
  void Reload() override;

 private:
  void FillList();
  void OnMove(bool later);
};
