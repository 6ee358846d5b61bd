#pragma once
// The "Properties" window's pages for the text-like overlay elements: "Text", "Flags",
// "Time", "Date" and "Special Text". Each edits the edit window's selected element.
// Interface thread only.
#include <string>

#include "editor/editor_page.h"

class CDlgText : public CEditorPage {
 public:
  enum : int { IDD = 253 };
  CDlgText() : CEditorPage(IDD) {}

 protected:
  void Build(QVBoxLayout* layout) override;
  void Reload() override;

 private:
  void OnText();
  void OnFont();
  void OnColor();
  void OnNumber(int id, const std::string& text);
  void ShowFace();
};

class CDlgTextFlags : public CEditorPage {
 public:
  enum : int { IDD = 254 };
  CDlgTextFlags() : CEditorPage(IDD) {}

 protected:
  void Build(QVBoxLayout* layout) override;
  void Reload() override;

 private:
  void OnCheck();
  void OnAlign(bool vertical, int row);
  // The Multiline Center rules on the controls and the element's Flags.
  void ApplyRules(uint32_t& flags);
};

class CDlgTime : public CEditorPage {
 public:
  enum : int { IDD = 255 };
  CDlgTime() : CEditorPage(IDD) {}

 protected:
  void Build(QVBoxLayout* layout) override;
  void Reload() override;

 private:
  void SetBit(uint32_t bit, bool on);
};

class CDlgDate : public CEditorPage {
 public:
  enum : int { IDD = 256 };
  CDlgDate() : CEditorPage(IDD) {}

 protected:
  void Build(QVBoxLayout* layout) override;
  void Reload() override;

 private:
  void OnFormatType(int row);
  void OnFormatTyped(const std::string& text);
  void SetBit(uint32_t bit, bool on);
};

class CDlgSpecialText : public CEditorPage {
 public:
  enum : int { IDD = 353 };
  CDlgSpecialText() : CEditorPage(IDD) {}

 protected:
  void Build(QVBoxLayout* layout) override;
  void InitControls() override;
  void Reload() override;
};
