// The effects chain: descriptors, typed parameters, the stored value and Apply.
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/config_file.h"
#include "foundation/reg_value_list.h"
#include "imaging/image_fx.h"
#include "imaging/image_wrapper.h"

namespace {

// Follows an effect from its number to a changed picture. The number gives a descriptor text,
// AddFunction parses that into typed parameters with defaults, and the chain is saved as a
// configuration text with one F(n) group per function, held as a binary value inside an outer
// configuration or value list. Loading rebuilds the chain, and Apply runs it on an image in list
// order. Variables such as width have to be set before AddFunction here, since defaults may refer
// to them.
TEST(ImageFx, EffectTable) {
  EXPECT_STREQ(GetEffectName(13), "Thresh-hold");
  EXPECT_STREQ(GetEffectParams(15), "long Level <0,255,80>, long Contrast<0,255,128>");
  // Numbers without a name or parameters still give a string, not null, so the results can be
  // compared directly.
  EXPECT_STREQ(GetEffectName(0), "Unknown Effect");
  EXPECT_STREQ(GetEffectParams(18), "");
}

TEST(ImageFx, DescriptorGrammar) {
  auto p = CFxFunctionList::ParseDescriptor("long Level <0,255,80>");
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].type, kFxLong);
  EXPECT_EQ(p[0].size, 4u);
  EXPECT_EQ(p[0].label, "Level");
  EXPECT_EQ(p[0].minimum, 0);
  EXPECT_EQ(p[0].maximum, 255);
  EXPECT_EQ(p[0].defaultValue, 80);
  // The bits record which bounds the text stated, which tells a written 0 from an absent value.
  EXPECT_EQ(p[0].given, kFxGivenMin | kFxGivenMax | kFxGivenDefault);

  p = CFxFunctionList::ParseDescriptor("uchar Hue <0,255,128>, uchar Saturation<0,255,128>");
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[1].label, "Saturation");
  EXPECT_EQ(p[1].size, 1u);

  p = CFxFunctionList::ParseDescriptor("long Right <0,%width, %width>");
  ASSERT_EQ(p.size(), 1u);
  // A % name is kept as text, with the space before it trimmed; its number comes from the list's
  // variables.
  EXPECT_EQ(p[0].maximumText, "%width");
  EXPECT_EQ(p[0].defaultText, "%width");

  p = CFxFunctionList::ParseDescriptor("bool Function");
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].given, 0u);
  EXPECT_EQ(p[0].label, "Function");

  // One value in the brackets is the maximum, not the minimum. Commas inside brackets do not start
  // a new parameter, and the non-ASCII bytes before the type word are passed over.
  p = CFxFunctionList::ParseDescriptor("float Max <7>, str [12] Name <a,b,c,d,e>,\xC3\xA9  DWORD   Big  ");
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0].maximum, 7);
  EXPECT_EQ(p[0].given, kFxGivenMax);
  EXPECT_EQ(p[1].type, kFxStr);
  EXPECT_EQ(p[1].size, 12u);
  EXPECT_EQ(p[1].fourthText, "d");
  EXPECT_EQ(p[2].type, kFxDword);  // type words ignore case
  EXPECT_EQ(p[2].label, "Big");

  // A missing "]" ends the parameter; a missing ">" ends the text; a huge size is capped.
  p = CFxFunctionList::ParseDescriptor("bin [8 Data, long X <1,2");
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].size, 8u);
  EXPECT_EQ(p[1].maximum, 2);
  p = CFxFunctionList::ParseDescriptor("bin [99999999] Huge");
  ASSERT_EQ(p.size(), 1u);
  EXPECT_LE(p[0].size, CFxFunctionList::kMaxParamSize);
}

TEST(ImageFx, VariablesAndTypedValues) {
  CFxFunctionList list;
  // One name is lower case and one upper case, and both must be found for the defaults to become
  // 320 and 240.
  list.SetVariable("width", 320);
  list.SetVariable("HEIGHT", 240);
  FXFUNCTION* f = list.AddFunction(6, GetEffectParams(6));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(list.GetParam(f, 0), 320);
  EXPECT_EQ(list.GetParam(f, 1), 240);
  EXPECT_EQ(f->params[0].minimum, 1);
  EXPECT_EQ(f->params[0].maximumText, "%width");

  CFxFunctionList bare;
  FXFUNCTION* g = bare.AddFunction(6, GetEffectParams(6));
  // With no variables set, the same defaults come out as 0.
  EXPECT_EQ(bare.GetParam(g, 0), 0);
  EXPECT_EQ(bare.GetParam(g, 1), 0);

  FXFUNCTION* h = bare.AddFunction(1, "long A, bool B, float C, uchar D, char E, dword F, double G");
  // A value is converted to the parameter's type when stored, so it reads back changed: fractions
  // are cut toward zero, 300 in one byte becomes 300 - 256 = 44, -1 in a dword becomes 4294967295,
  // and a nonzero bool becomes 1.
  struct Case {
    uint32_t index;
    double in, out;
  } cases[] = {{0, 2.7, 2}, {0, -2.7, -2}, {1, 0.1, 1}, {1, 0, 0},       {2, 0.1, static_cast<float>(0.1)},
               {3, 300, 44}, {4, -3.9, -3}, {5, -1, 4294967295.0}, {6, 0.1, 0.1}};
  for (const Case& c : cases) {
    EXPECT_TRUE(bare.SetParam(h, c.index, c.in));
    EXPECT_EQ(bare.GetParam(h, c.index), c.out) << c.index << " " << c.in;
  }
  EXPECT_FALSE(bare.SetParam(h, 7, 1));
  EXPECT_EQ(bare.GetParam(h, 99), 0);
  int32_t a = 0;
  uint8_t b = 9;
  // Each pointer must match its parameter's stored size, four bytes for the long and one for the
  // bool. Fewer pointers than parameters is accepted. The values are the last ones set in the
  // loop, -2 and 0.
  EXPECT_TRUE(bare.GetParamValues(h, {&a, &b}));
  EXPECT_EQ(a, -2);
  EXPECT_EQ(b, 0);
  EXPECT_FALSE(bare.GetParamValues(bare.AddFunction(2, nullptr), {&a}));
}

TEST(ImageFx, StoredValueRoundTrip) {
  CImageFx fx;
  FXFUNCTION* mirror = fx.Functions().AddFunction(1, GetEffectParams(1));
  FXFUNCTION* light = fx.Functions().AddFunction(15, GetEffectParams(15));
  ASSERT_TRUE(mirror && light);
  CConfigFile cfg;
  CFGGROUP* group = cfg.FindOrAddGroup("Element");
  ASSERT_TRUE(fx.SaveToConfig(&cfg, group, "ImageFx"));
  const CFGVALUE* v = cfg.FindValue(group, "ImageFx");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->type, kCfgBinary);
  // The value is itself a configuration text.
  CConfigFile inner;
  ASSERT_TRUE(inner.ParseText(v->data.data(), v->data.size()));
  CFGGROUP* f0 = inner.FindGroup("F(0)");
  CFGGROUP* f1 = inner.FindGroup("F(1)");
  ASSERT_TRUE(f0 && f1);
  // A function without parameters gets no FunctionParams value, not an empty one.
  EXPECT_EQ(inner.FindValue(f0, "FunctionParams"), nullptr);
  const CFGVALUE* params = inner.FindValue(f1, "FunctionParams");
  ASSERT_NE(params, nullptr);
  // Two little-endian 32-bit longs, the defaults 80 and 128. The explicit length 8 is needed
  // because the bytes contain zeros.
  EXPECT_EQ(params->data, std::string("\x50\0\0\0\x80\0\0\0", 8));
  uint32_t type = 0;
  EXPECT_TRUE(inner.GetDword(f1, "FunctionType", &type));
  EXPECT_EQ(type, 15u);

  // Read back through the outer file's text, with the parameters changed first.
  fx.Functions().SetParam(light, 0, 12);
  // Saving again under the same name has to replace the first value, or 80 would be read back
  // instead of 12.
  fx.SaveToConfig(&cfg, group, "ImageFx");
  CConfigFile reread;
  const std::string text = cfg.SaveToString();
  ASSERT_TRUE(reread.ParseText(text.data(), text.size()));
  CImageFx back;
  ASSERT_TRUE(back.LoadFromConfig(&reread, reread.FindGroup("Element"), "ImageFx"));
  ASSERT_EQ(back.Functions().Count(), 2u);
  FXFUNCTION* l2 = back.Functions().ItemAt(1);
  EXPECT_EQ(l2->effect, 15);
  EXPECT_EQ(l2->descriptor, GetEffectParams(15));
  EXPECT_EQ(back.Functions().GetParam(l2, 0), 12);
  EXPECT_EQ(back.Functions().GetParam(l2, 1), 128);

  // Through a key-tree value list as well.
  CRegValueList list;
  ASSERT_TRUE(fx.SaveToValueList(&list, "ImageFx"));
  CImageFx fromList;
  ASSERT_TRUE(fromList.LoadFromValueList(&list, "ImageFx"));
  EXPECT_EQ(fromList.Functions().Count(), 2u);
  EXPECT_FALSE(fromList.LoadFromValueList(&list, "Missing"));
  EXPECT_EQ(fromList.Functions().Count(), 2u);  // a missing value leaves the chain as it was
}

TEST(ImageFx, StoredDescriptorsWinAndBadGroupsAreSkipped) {
  // The F(5) group has a type but no description and follows no F(4); it does not join the chain,
  // so the count is 2.
  const char* text =
      "; Configuration File\r\n"
      "[F(0)]\r\n1:FunctionType=15\r\n2:FunctionDescription=long Level <0,9,3>\r\n"
      "[F(5)]\r\n1:FunctionType=2\r\n"
      "[F(1)]\r\n1:FunctionType=99\r\n2:FunctionDescription=\r\n";
  CImageFx fx;
  fx.Functions().ParseRaw(reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(strlen(text)), false);
  ASSERT_EQ(fx.Functions().Count(), 2u);
  FXFUNCTION* f = fx.Functions().FirstItem();
  EXPECT_EQ(f->params.size(), 1u);  // the stored descriptor, not today's table
  // No FunctionParams is stored, so the default 3 from the stored descriptor applies.
  EXPECT_EQ(fx.Functions().GetParam(f, 0), 3);
  EXPECT_EQ(fx.Functions().ItemAt(1)->effect, 99);  // kept, saved again, not applied
  CImageWrapper img;
  COffscreenCanvas c;
  c.Create(nullptr, 0, 0, 2, 2);
  img.FromBitmap(&c);
  EXPECT_EQ(fx.Apply(&img), 1);
  EXPECT_EQ(fx.Apply(nullptr), 0);
  // Garbage loads as an empty chain.
  const char junk[] = "\x01\x02garbage";
  // The length leaves out the terminating zero. Parsing also drops the two functions already in
  // the chain.
  fx.Functions().ParseRaw(reinterpret_cast<const uint8_t*>(junk), sizeof junk - 1, false);
  EXPECT_EQ(fx.Functions().Count(), 0u);
}

TEST(ImageFx, EmptyChainAndApplyOrder) {
  CImageFx empty;
  CConfigFile cfg;
  ASSERT_TRUE(empty.SaveToConfig(&cfg, nullptr, "ImageFx"));
  const CFGVALUE* v = cfg.FindValue(nullptr, "ImageFx");
  ASSERT_NE(v, nullptr);
  CConfigFile blank;
  EXPECT_EQ(v->data, blank.SaveToString());
  CImageFx back;
  // Starting with one function makes the count of 0 prove that loading an empty chain clears the
  // old one.
  back.Functions().AddFunction(1, "");
  ASSERT_TRUE(back.LoadFromConfig(&cfg, nullptr, "ImageFx"));
  EXPECT_EQ(back.Functions().Count(), 0u);

  // Rotate 90 then Mirror differs from Mirror then Rotate 90.
  COffscreenCanvas c;
  ASSERT_TRUE(c.Create(nullptr, 0, 0, 3, 2));
  // A single red corner pixel tells the orders apart: rotating then mirroring puts it at (0, 0),
  // mirroring then rotating at (1, 2).
  c.SetPixel(0, 0, RGB(255, 0, 0));
  CImageWrapper a, b, manual;
  a.FromBitmap(&c);
  b.FromBitmap(&c);
  manual.FromBitmap(&c);
  // An empty chain succeeds and must leave the picture alone, since the same image goes through
  // the real chain next.
  EXPECT_EQ(empty.Apply(&a), 1);
  CImageFx chain;
  FXFUNCTION* rot = chain.Functions().AddFunction(4, GetEffectParams(4));
  chain.Functions().SetParam(rot, 0, 90);
  chain.Functions().AddFunction(1, GetEffectParams(1));
  EXPECT_EQ(chain.Apply(&a), 1);
  manual.Rotate(90);
  manual.Mirror();
  ASSERT_EQ(a.GetWidth(), 2);
  ASSERT_EQ(a.GetHeight(), 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(a.Canvas().GetPixel(x, y), manual.Canvas().GetPixel(x, y));
  b.Mirror();
  b.Rotate(90);
  bool differs = false;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 2; ++x) differs |= a.Canvas().GetPixel(x, y) != b.Canvas().GetPixel(x, y);
  EXPECT_TRUE(differs);
}

}  // namespace
