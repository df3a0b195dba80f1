// Results side by side: a grid of unscaled pictures on neutral grey, each
// with its caption underneath in the built-in font.
#include <algorithm>
#include <stdexcept>

#include "drawing.h"
#include "font.h"

namespace tinct::cli::demo {

using image::Image;
namespace {

constexpr uint8_t kBackground = 128;
constexpr uint8_t kInk = 16;
constexpr int32_t kGap = 16;

struct Layout {
  int32_t cellWidth = 0, pictureHeight = 0;
  int scale = 1;              // font pixels per glyph pixel
  int32_t columnsOfText = 1;  // characters a caption line holds
  int32_t lineHeight = 0;
  size_t captionLines = 0;
  int32_t columns = 1, rows = 1;
  int32_t CellHeight() const {
    return pictureHeight + kGap / 2 + static_cast<int32_t>(captionLines) * lineHeight;
  }
};

constexpr int32_t kMinCaptionCharacters = 24;

// PutPicture indexes pixels and alpha without bounds checks, so ContactSheet runs this on each
// picture first. It accepts 1 or 3 channels, a pixel buffer of exactly that many bytes per pixel,
// and an alpha that is either empty or one byte per pixel.
void CheckPicture(const std::string &caption, const Image &picture) {
  const bool sized = picture.width > 0 && picture.height > 0 &&
                     (picture.channels == 1 || picture.channels == 3);
  const size_t count =
      sized ? static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) : 0;
  if (!sized || picture.pixels.size() != count * static_cast<size_t>(picture.channels) ||
      (!picture.alpha.empty() && picture.alpha.size() != count))
    throw std::invalid_argument("contact sheet: picture \"" + caption + "\" is malformed");
}

// Breaks a caption into lines of at most `width` characters, at spaces where
// it can and mid-word where one word is longer than a line.
std::vector<std::string> Wrap(const std::string &text, size_t width) {
  // `width` must be at least 1, or an overlong word would never get shorter. At width 5, "ab
  // cdefgh" becomes "ab", "cdefg" and "h": the long word first closes the line before it, then is
  // cut at the width, and its rest starts a new line.
  std::vector<std::string> lines;
  std::string line;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of(" \n", start);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(start, end - start);
    while (!word.empty()) {
      // A full line has no room left, not even for the space.
      const size_t used = line.size() + (line.empty() ? 0 : 1);
      const size_t room = used < width ? width - used : 0;
      if (word.size() <= room) {
        line += (line.empty() ? "" : " ") + word;
        word.clear();
      } else if (!line.empty()) {
        lines.push_back(line);
        line.clear();
      } else {
        lines.push_back(word.substr(0, width));
        word.erase(0, width);
      }
    }
    // A newline ends the line even when it is empty, so blank lines in a caption are kept, while
    // repeated spaces collapse because empty words add nothing.
    if (end < text.size() && text[end] == '\n') {
      lines.push_back(line);
      line.clear();
    }
    start = end + 1;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

void PutPicture(Image &sheet, const Image &picture, int32_t left, int32_t top) {
  const size_t sheetStride = static_cast<size_t>(sheet.width) * 3;
  for (int32_t y = 0; y < picture.height; ++y) {
    uint8_t *out = sheet.pixels.data() + static_cast<size_t>(top + y) * sheetStride +
                   static_cast<size_t>(left) * 3;
    for (int32_t x = 0; x < picture.width; ++x, out += 3) {
      const size_t i = static_cast<size_t>(y) * static_cast<size_t>(picture.width) +
                       static_cast<size_t>(x);
      const unsigned a = picture.alpha.empty() ? 255u : picture.alpha[i];
      for (size_t c = 0; c < 3; ++c) {
        const unsigned v = picture.pixels[i * static_cast<size_t>(picture.channels) +
                                          (picture.channels == 1 ? 0 : c)];
        // Transparent parts show the sheet's background.
        out[c] = static_cast<uint8_t>((v * a + kBackground * (255 - a) + 127) / 255);
      }
    }
  }
}

// Does not clip: the caller must keep the text within the sheet, which ContactSheet does by
// wrapping to columnsOfText and reserving captionLines in each cell. Characters are one blank
// glyph column apart.
void PutText(Image &sheet, const std::string &line, int32_t left, int32_t top, int scale) {
  const size_t stride = static_cast<size_t>(sheet.width) * 3;
  for (size_t i = 0; i < line.size(); ++i) {
    const uint8_t *glyph = Glyph(line[i]);
    const int32_t x0 = left + static_cast<int32_t>(i) * (kGlyphWidth + 1) * scale;
    for (int gy = 0; gy < kGlyphHeight * scale; ++gy) {
      for (int gx = 0; gx < kGlyphWidth * scale; ++gx) {
        // The leftmost glyph pixel is the highest of the kGlyphWidth bits in a row. Dividing by
        // scale repeats each bit, so at scale 2 the columns gx 0 and 1 test the same one.
        if (!(glyph[gy / scale] >> (kGlyphWidth - 1 - gx / scale) & 1)) continue;
        uint8_t *p = sheet.pixels.data() + static_cast<size_t>(top + gy) * stride +
                     static_cast<size_t>(x0 + gx) * 3;
        p[0] = p[1] = p[2] = kInk;
      }
    }
  }
}

}  // namespace

// Measures first and paints second: every cell has the size of the widest and tallest picture and
// the longest caption, so the whole layout must be known before the sheet is allocated. Throws
// std::invalid_argument for an empty list, a malformed picture or a sheet that is too large.
Image ContactSheet(const std::vector<std::pair<std::string, Image>> &captioned) {
  if (captioned.empty()) throw std::invalid_argument("a contact sheet needs at least one picture");
  Layout layout;
  for (const auto &[caption, picture] : captioned) {
    CheckPicture(caption, picture);
    layout.cellWidth = std::max(layout.cellWidth, picture.width);
    layout.pictureHeight = std::max(layout.pictureHeight, picture.height);
  }
  // Captions grow with the pictures: glyphs twice as large from 640 pixels wide.
  layout.scale = std::clamp(layout.cellWidth / 320, 1, 4);
  const int32_t advance = (kGlyphWidth + 1) * layout.scale;
  // Narrow pictures still get cells wide enough for a readable caption.
  layout.cellWidth = std::max(layout.cellWidth, kMinCaptionCharacters * advance);
  layout.columnsOfText = std::max(1, layout.cellWidth / advance);
  layout.lineHeight = (kGlyphHeight + 2) * layout.scale;
  // Wrapping has to wait until the cell width is final. The caption with the most lines sets the
  // height for all cells.
  std::vector<std::vector<std::string>> captions;
  for (const auto &entry : captioned) {
    captions.push_back(Wrap(entry.first, static_cast<size_t>(layout.columnsOfText)));
    layout.captionLines = std::max(layout.captionLines, captions.back().size());
  }
  const auto count = static_cast<int32_t>(captioned.size());
  while (layout.columns * layout.columns < count) ++layout.columns;
  // The columns are the smallest number whose square holds all pictures, and the rows round up: 5
  // pictures take 3 columns and (5 + 2) / 3 = 2 rows.
  layout.rows = (count + layout.columns - 1) / layout.columns;

  // The size is computed in 64 bits and checked against the limit before it is narrowed to the
  // int32_t fields of the image.
  const int64_t width = kGap + int64_t{layout.columns} * (layout.cellWidth + kGap);
  const int64_t height = kGap + int64_t{layout.rows} * (int64_t{layout.CellHeight()} + kGap);
  if (width * height > static_cast<int64_t>(image::ReadLimits{}.maxPixels))
    throw std::invalid_argument("contact sheet larger than the pixel limit");
  Image sheet;
  sheet.width = static_cast<int32_t>(width);
  sheet.height = static_cast<int32_t>(height);
  sheet.channels = 3;
  sheet.pixels.assign(static_cast<size_t>(sheet.width) * static_cast<size_t>(sheet.height) * 3,
                      kBackground);
  for (int32_t i = 0; i < count; ++i) {
    const Image &picture = captioned[static_cast<size_t>(i)].second;
    const int32_t left = kGap + i % layout.columns * (layout.cellWidth + kGap);
    const int32_t top = kGap + i / layout.columns * (layout.CellHeight() + kGap);
    PutPicture(sheet, picture, left, top);
    // Captions start below the tallest picture's height, not below this picture's own, so they
    // line up across a row.
    int32_t lineTop = top + layout.pictureHeight + kGap / 2;
    for (const std::string &line : captions[static_cast<size_t>(i)]) {
      PutText(sheet, line, left, lineTop, layout.scale);
      lineTop += layout.lineHeight;
    }
  }
  return sheet;
}

}  // namespace tinct::cli::demo
