#pragma once
// The codecs behind CImageWrapper. Decoders take hostile bytes and fill a canvas
// (24-bit BGR, top row first); encoders read a canvas and the bit depth it stands
// for. Every function returns false with a reason in `error` and never throws.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/offscreen_canvas.h"

namespace imaging {

// True when a decoder may allocate a picture of this size.
bool SizeAllowed(int64_t width, int64_t height);

bool DecodeJpeg(const uint8_t* data, size_t size, COffscreenCanvas& out, int& bpp, std::string& error);
// Quality 1..100; an 8- or 1-bit picture is written as grey.
bool EncodeJpeg(const COffscreenCanvas& in, int bpp, int quality, std::vector<uint8_t>& out, std::string& error);

bool DecodePng(const uint8_t* data, size_t size, COffscreenCanvas& out, int& bpp, std::string& error);
bool EncodePng(const COffscreenCanvas& in, int bpp, std::vector<uint8_t>& out, std::string& error);

bool DecodeGif(const uint8_t* data, size_t size, COffscreenCanvas& out, int& bpp, std::string& error);
bool EncodeGif(const COffscreenCanvas& in, int bpp, std::vector<uint8_t>& out, std::string& error);

// BMP files (with the 14-byte file header).
bool DecodeBmp(const uint8_t* data, size_t size, COffscreenCanvas& out, int& bpp, std::string& error);
bool EncodeBmp(const COffscreenCanvas& in, int bpp, std::vector<uint8_t>& out, std::string& error);
// A packed DIB (info header, colour table, pixels) as found in icons and metafiles.
// heightDivisor 2 reads an icon's doubled height; maskOut (optional) gets the AND mask
// (1 = transparent) of an icon entry, width x height bytes.
bool DecodeDib(const uint8_t* data, size_t size, COffscreenCanvas& out, int& bpp, std::string& error,
               int heightDivisor = 1, std::vector<uint8_t>* maskOut = nullptr);

bool DecodeIco(const uint8_t* data, size_t size, COffscreenCanvas& out, int& bpp, std::string& error);
bool EncodeIco(const COffscreenCanvas& in, int bpp, std::vector<uint8_t>& out, std::string& error);

// Enhanced metafiles and placeable Windows metafiles, played into a picture.
bool DecodeMetafile(const uint8_t* data, size_t size, COffscreenCanvas& out, int& bpp, std::string& error);

}  // namespace imaging
