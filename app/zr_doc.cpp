/*
 * Forwards opening and saving to files_; an open always clears the modified flag, a save only on
 * success.
 */
#include "app/zr_doc.h"

bool CZrDoc::OnOpenDocument(const std::string& path) {
  if (files_ && files_->LoadOverlay(path)) pathName_ = path;
  modified_ = false;
  return true;
}

bool CZrDoc::OnSaveDocument(const std::string& path) {
  if (!files_) return false;
  const bool ok = files_->SaveOverlay(path);
  if (ok) {
    modified_ = false;
    pathName_ = path;
  }
  return ok;
}
