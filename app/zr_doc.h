#pragma once
// The document: holds nothing and routes opening and saving a file to the current image's
// overlay file.
#include <string>

// Where the document's open and save go (the main window).
class IOverlayFiles {
 public:
  virtual ~IOverlayFiles() = default;
  virtual bool LoadOverlay(const std::string& path) = 0;
  virtual bool SaveOverlay(const std::string& path) = 0;
};

class CZrDoc {
 public:
  explicit CZrDoc(IOverlayFiles* files = nullptr) : files_(files) {}
  virtual ~CZrDoc() = default;

  void SetFiles(IOverlayFiles* files) { files_ = files; }
  bool IsModified() const { return modified_; }
  void SetModifiedFlag(bool modified = true) { modified_ = modified; }
  bool OnNewDocument() {
    modified_ = false;
    return true;
  }
  // A file named on the command line: loaded as the current image's overlay. The loader
  // reports its own failure, so the document always answers success; a file that loaded
  // becomes the document's file.
  bool OnOpenDocument(const std::string& path);
  // The save shortcut: the overlay saver's result; the file saved becomes the document's.
  bool OnSaveDocument(const std::string& path);
  // The file opened or saved last ("" before either).
  const std::string& PathName() const { return pathName_; }

 private:
  IOverlayFiles* files_ = nullptr;
  bool modified_ = false;
  std::string pathName_;
};
