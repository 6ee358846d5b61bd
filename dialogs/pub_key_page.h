#pragma once
// A page that edits the "PUBINFO" key of its container's key tree: it reads the key into its
// controls when its window is made and on reload, writes each change into the key at once, and
// stores every control again on apply. Without a data object it does nothing.
// Interface thread only.
#include <cstdint>

#include "controls/page_protocol.h"

class CPubKeyPage : public CDlgPage {
 public:
  using CDlgPage::CDlgPage;

 protected:
  void OnInitDialog() override { OnReload(0); }
  void OnApply(intptr_t) override { Store(); }
  // Every control into the key.
  virtual void Store() = 0;
  // Set while OnReload fills the controls, so that their change signals store nothing.
  bool loading_ = false;
};
