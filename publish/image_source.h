#pragma once
#include "net/email_sender.h"
#include "publish/publish_seams.h"

class CImgList;

// The image list as the publishing engine and the e-mail sender see it: every picture
// is copied out of the image's composed canvas under the image's lock, then encoded,
// saved or written as a clip frame from the copy.
class CImgListPublishImages : public IPublishImages, public IEmailImageSource {
 public:
  CImgListPublishImages(CImgList& images, IPublishSettings& settings) : images_(images), settings_(settings) {}

  bool ComposeImage(const std::string& name) override;
  bool PictureSize(const std::string& name, uint32_t& width, uint32_t& height) override;
  PictureResult EncodePicture(const std::string& name, uint32_t width, uint32_t height, const std::string& fileName,
                              int quality, std::vector<uint8_t>& out, std::string& error) override;
  PictureResult SavePicture(const std::string& name, uint32_t width, uint32_t height, const std::string& path,
                            std::string& error) override;
  bool WriteClipFrame(const std::string& name, IClipWriter& writer) override;

  // IEmailImageSource
  bool CopyImage(const char* imageName, CImageWrapper* into) override;
  int JpegQuality() override;

 private:
  CImgList& images_;
  IPublishSettings& settings_;
};
