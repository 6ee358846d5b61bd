#pragma once
// Finds font files by face name through fontconfig. Windows face names map through
// fontconfig's aliases (Arial, Times New Roman and Courier New to the
// metric-compatible Liberation fonts); an unknown face gets fontconfig's default.
// Any thread may call; results are cached.
#include <cstdint>
#include <string>

namespace imaging {

struct FontFile {
  std::string path;
  int index = 0;  // face index inside the file
};

// Reads fontconfig's configuration and font caches, which the first lookup (here or the
// toolkit's) would otherwise wait for; false when fontconfig cannot be set up.
bool LoadFontConfiguration();

// weight: the LOGFONT weight (400 normal, 700 bold); false when no font exists at all.
bool FindFontFile(const std::string& face, int weight, bool italic, FontFile* out);

// The face fontconfig would substitute for `face` to draw the character: the closest installed
// face whose character set holds it. False when no installed font has it.
bool FindFallbackFontFile(const std::string& face, int weight, bool italic, uint32_t codepoint, FontFile* out);

}  // namespace imaging
