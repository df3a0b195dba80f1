// The contact sheet: pictures unscaled in a grid, row by row, captions
// underneath, and nothing but background and ink around them.
#include <stdexcept>

#include <gtest/gtest.h>

#include "cli/demo/drawing.h"

namespace tinct::cli::demo {
namespace {

using image::Image;
using image::ImageError;

constexpr uint8_t kBackground = 128, kInk = 16;

Image Solid(int32_t width, int32_t height, uint8_t r, uint8_t g, uint8_t b) {
  Image image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  for (size_t i = 0; i < image.pixels.size(); i += 3) {
    image.pixels[i] = r;
    image.pixels[i + 1] = g;
    image.pixels[i + 2] = b;
  }
  return image;
}

struct Box {
  int32_t left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;  // inclusive
  int32_t Width() const { return right - left + 1; }
  int32_t Height() const { return bottom - top + 1; }
};

const uint8_t *Pixel(const Image &sheet, int32_t x, int32_t y) {
  return sheet.pixels.data() +
         (static_cast<size_t>(y) * static_cast<size_t>(sheet.width) + static_cast<size_t>(x)) * 3;
}

bool Is(const uint8_t *p, uint8_t r, uint8_t g, uint8_t b) {
  return p[0] == r && p[1] == g && p[2] == b;
}

Box Find(const Image &sheet, const uint8_t rgb[3]) {
  Box box;
  for (int32_t y = 0; y < sheet.height; ++y)
    for (int32_t x = 0; x < sheet.width; ++x)
      if (Is(Pixel(sheet, x, y), rgb[0], rgb[1], rgb[2]))
        box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x),
               std::max(box.bottom, y)};
  return box;
}

int InkIn(const Image &sheet, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  int ink = 0;
  for (int32_t y = std::max(0, top); y < std::min(bottom, sheet.height); ++y)
    for (int32_t x = std::max(0, left); x < std::min(right, sheet.width); ++x)
      ink += Is(Pixel(sheet, x, y), kInk, kInk, kInk);
  return ink;
}

TEST(ContactSheet, PutsPicturesRowByRowWithCaptionsUnderneath) {
  const uint8_t colours[5][3] = {
      {200, 30, 30}, {30, 200, 30}, {30, 30, 200}, {220, 220, 40}, {40, 220, 220}};
  const int32_t sizes[5][2] = {{300, 200}, {250, 220}, {320, 150}, {100, 100}, {310, 210}};
  const char *captions[5] = {"Brightness(picture, 20)", "two", "three", "four", ""};
  std::vector<std::pair<std::string, Image>> entries;
  for (int i = 0; i < 5; ++i)
    entries.emplace_back(
        captions[i], Solid(sizes[i][0], sizes[i][1], colours[i][0], colours[i][1], colours[i][2]));
  const Image sheet = ContactSheet(entries);
  ASSERT_EQ(sheet.channels, 3);
  ASSERT_EQ(sheet.pixels.size(),
            static_cast<size_t>(sheet.width) * static_cast<size_t>(sheet.height) * 3);
  EXPECT_TRUE(sheet.alpha.empty());

  Box boxes[5];
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    boxes[i] = Find(sheet, colours[i]);
    // Unscaled and whole: exactly its own size, and nothing else inside.
    ASSERT_EQ(boxes[i].Width(), sizes[i][0]);
    ASSERT_EQ(boxes[i].Height(), sizes[i][1]);
    for (int32_t y = boxes[i].top; y <= boxes[i].bottom; ++y)
      for (int32_t x = boxes[i].left; x <= boxes[i].right; ++x)
        ASSERT_TRUE(Is(Pixel(sheet, x, y), colours[i][0], colours[i][1], colours[i][2]));
  }
  // Five pictures make three columns and two rows, filled row by row.
  EXPECT_EQ(boxes[0].top, boxes[1].top);
  EXPECT_EQ(boxes[1].top, boxes[2].top);
  EXPECT_EQ(boxes[3].top, boxes[4].top);
  EXPECT_LT(boxes[0].right, boxes[1].left);
  EXPECT_LT(boxes[1].right, boxes[2].left);
  EXPECT_EQ(boxes[3].left, boxes[0].left);
  EXPECT_EQ(boxes[4].left, boxes[1].left);
  const int32_t rowBottom = std::max({boxes[0].bottom, boxes[1].bottom, boxes[2].bottom});
  EXPECT_GT(boxes[3].top, rowBottom);
  EXPECT_GT(sheet.width, boxes[2].right);

  // Each caption lies under its own picture, between that row's pictures and the next row.
  const int32_t columnLeft[3] = {boxes[0].left, boxes[1].left, boxes[2].left};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const int32_t left = columnLeft[i % 3];
    const int32_t right = i % 3 < 2 ? columnLeft[i % 3 + 1] : sheet.width;
    const int32_t top = i < 3 ? rowBottom + 1 : std::max(boxes[3].bottom, boxes[4].bottom) + 1;
    const int32_t bottom = i < 3 ? boxes[3].top : sheet.height;
    EXPECT_EQ(InkIn(sheet, left, top, right, bottom) > 0, captions[i][0] != '\0');
  }
  // Everything else is background: ink only ever below the pictures of a row.
  size_t other = 0;
  for (int32_t y = 0; y < sheet.height; ++y)
    for (int32_t x = 0; x < sheet.width; ++x) {
      const uint8_t *p = Pixel(sheet, x, y);
      bool inside = false;
      for (const Box &b : boxes)
        inside |= x >= b.left && x <= b.right && y >= b.top && y <= b.bottom;
      other += !inside && !Is(p, kBackground, kBackground, kBackground) && !Is(p, kInk, kInk, kInk);
    }
  EXPECT_EQ(other, 0u);
  EXPECT_EQ(InkIn(sheet, 0, 0, sheet.width, boxes[0].top), 0);
}

TEST(ContactSheet, LongCaptionsWrapWithinTheirCell) {
  const Image a = Solid(200, 100, 200, 30, 30), b = Solid(200, 100, 30, 200, 30);
  const std::string longCaption =
      "Blend(picture, fill, mask, 0.5, 10,-5, 30,20, progress) with a caption far too long for one line";
  const Image shortSheet = ContactSheet({{"short", a}, {"short", b}});
  const Image sheet = ContactSheet({{longCaption, a}, {"short", b}});
  EXPECT_EQ(sheet.width, shortSheet.width);
  EXPECT_GT(sheet.height, shortSheet.height);  // more lines, taller cells
  const uint8_t green[3] = {30, 200, 30};
  const Box second = Find(sheet, green);
  const int32_t below = second.bottom + 1;
  // The first caption's ink stops short of the second column; the second column holds only "short".
  EXPECT_EQ(InkIn(sheet, second.left - 8, below, second.left, sheet.height), 0);
  const int inkOfShort = InkIn(shortSheet, second.left, below, shortSheet.width, shortSheet.height);
  EXPECT_EQ(InkIn(sheet, second.left, below, sheet.width, sheet.height), inkOfShort);
}

// A picture this narrow gets a cell of the narrowest caption: 24 characters.
constexpr size_t kLine = 24;

TEST(ContactSheet, WordsThatFillALineExactlyStayInsideTheCell) {
  const Image picture = Solid(100, 50, 200, 30, 30);
  const Image oneLine = ContactSheet({{std::string(kLine, 'A'), picture}});
  const Image twoLines = ContactSheet({{"A\nB", picture}});
  const int32_t lineHeight = twoLines.height - oneLine.height;
  ASSERT_GT(lineHeight, 0);
  // Sixty full lines: each word fills one exactly, so each needs a line of its
  // own. Run together, their glyphs would reach past the end of the sheet.
  std::string caption;
  for (int i = 0; i < 60; ++i)
    caption += (i ? " " : "") + std::string(kLine, static_cast<char>('A' + i % 26));
  const Image sheet = ContactSheet({{caption, picture}, {"x", picture}});
  EXPECT_EQ(sheet.height - ContactSheet({{"x", picture}, {"x", picture}}).height, 59 * lineHeight);
  // No ink left of its column or past it, nor in the second column's caption but its own.
  const uint8_t red[3] = {200, 30, 30};
  const Box first = Find(oneLine, red);
  const int32_t cellWidth = oneLine.width - 2 * first.left;
  EXPECT_EQ(InkIn(sheet, 0, 0, first.left, sheet.height), 0);
  EXPECT_EQ(
      InkIn(sheet, first.left + cellWidth, 0, first.left + cellWidth + first.left, sheet.height),
      0);
  EXPECT_EQ(InkIn(sheet, first.left + cellWidth + first.left, 0, sheet.width, sheet.height),
            InkIn(ContactSheet({{"x", picture}, {"x", picture}}),
                  first.left + cellWidth + first.left, 0, sheet.width, sheet.height));
}

TEST(ContactSheet, GreyAndTransparentPicturesSitOnTheBackground) {
  Image grey;
  grey.width = 4;
  grey.height = 1;
  grey.channels = 1;
  grey.pixels = {200, 200, 200, 200};
  Image clear = Solid(3, 1, 250, 10, 10);
  clear.alpha = {0, 255, 128};
  const Image sheet = ContactSheet({{"", grey}, {"", clear}});
  const uint8_t light[3] = {200, 200, 200}, red[3] = {250, 10, 10};
  const Box g = Find(sheet, light), r = Find(sheet, red);
  EXPECT_EQ(g.Width(), 4);
  ASSERT_EQ(r.Width(), 1);  // only the opaque pixel keeps its colour
  const uint8_t *transparent = Pixel(sheet, r.left - 1, r.top);
  const uint8_t *half = Pixel(sheet, r.left + 1, r.top);
  EXPECT_TRUE(Is(transparent, kBackground, kBackground, kBackground));
  EXPECT_TRUE(Is(half, 189, 69, 69)) << int(half[0]) << "," << int(half[1]) << "," << int(half[2]);
}

TEST(ContactSheet, RefusesAnEmptyListAndMalformedPictures) {
  EXPECT_THROW(ContactSheet({}), std::invalid_argument);
  Image broken = Solid(4, 4, 1, 2, 3);
  broken.pixels.resize(10);
  EXPECT_THROW(ContactSheet({{"broken", broken}}), std::invalid_argument);
  broken = Solid(4, 4, 1, 2, 3);
  broken.alpha.resize(3);
  EXPECT_THROW(ContactSheet({{"broken", broken}}), std::invalid_argument);
}

}  // namespace
}  // namespace tinct::cli::demo
