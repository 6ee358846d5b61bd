#pragma once
// The "Properties" window's pages shared by the picture-like elements and the others:
// "Background"/"Rectangle", "Image", "Transparency"/"Chorma-Keying", "Video", "Internet
// Image" and "Window Capture". Each edits the edit window's selected element.
// Interface thread only.
#include <string>

#include "editor/editor_page.h"

class CDlgRect : public CEditorPage {
 public:
  enum : int { IDD = 259 };
  CDlgRect() : CEditorPage(IDD) {}

 protected:
  void Build(QVBoxLayout* layout) override;
  void Reload() override;

 private:
  void EnableControls();
};

class CDlgImageElement : public CEditorPage {
 public:
  enum : int { IDD = 300 };
  CDlgImageElement() : CEditorPage(IDD) {}

 protected:
  void Build(QVBoxLayout* layout) override;
  void Reload() override;

 private:
  void OnFileChosen(int row);
  void OnFileTyped(const std::string& text);
  void OnBrowse();
  void OnEffects();
};

class CDlgTransparency : public CEditorPage {
 public:
  enum : int { IDD = 302 };
  CDlgTransparency() : CEditorPage(IDD) {}

 protected:
  void Build(QVBoxLayout* layout) override;
  void Reload() override;

 private:
  void EnableControls();
};

class CDlgVideo : public CEditorPage {
 public:
  enum : int { IDD = 250 };
  CDlgVideo() : CEditorPage(IDD) {}

 protected:
  void Build(QVBoxLayout* layout) override;
  void InitControls() override;
  void Reload() override;
};

class CDlgInternetImage : public CEditorPage {
 public:
  enum : int { IDD = 257 };
  CDlgInternetImage() : CEditorPage(IDD) {}

 protected:
  void Build(QVBoxLayout* layout) override;
  void Reload() override;

 private:
  void OnUrlTyped(const std::string& url);
  void OnApplyUrl();
};

class CDlgWindowCapture : public CEditorPage {
 public:
  enum : int { IDD = 354 };
  static constexpr const char* kDesktop = "< desktop >";
  static constexpr const char* kActiveWindow = "< active window >";
  CDlgWindowCapture() : CEditorPage(IDD) {}

  // Why the list holds no windows ("" when it does); shown on the page.
  const std::string& ListNote() const { return note_; }

 protected:
  void Build(QVBoxLayout* layout) override;
  void Reload() override;

 private:
  void FillList();
  void OnChosen(int row);
  void OnTyped(const std::string& text);

  std::string note_;
  bool windowExists_ = false;
};
