/*
 * Checks that sign-in links become the smallest QR code that holds them and that the image shows
 * that code pixel for pixel. The size tests send texts of chosen lengths through encode_link_qr
 * and link_qr_image and compare version and side. The split tests hold split_qr_text against
 * written-out runs and against shortest_bits, a slow search that shares no code with it. Between
 * the two stands segments(), which checks that the pieces cover the text without gaps and turns
 * them into library segments whose bits can be counted. The drawing tests read raw pixels through
 * is_black and is_white.
 */
#include "frontend/items/link_qr_image.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <limits>
#include <random>
#include <string>

namespace korvel {
namespace {

using qrcodegen::QrCode;
using qrcodegen::QrSegment;

// Lower-case letters fit byte mode only, so the length alone sets the cost: 8 bits a letter plus
// one header.
std::string lower_case(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s.push_back(char('a' + i % 26));
  return s;
}

std::string repeat(std::string_view part, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += part;
  return s;
}

TEST(LinkQrImageTest, VersionAndSizeFollowTheLength) {
  struct Case {
    std::string text;
    int version;
    int side;
  };
  // At level M version 1 holds 128 data bits: 14 letters take 4 + 8 + 112 = 124, 15 take 132 and
  // move on to version 2. The side is the module count times the least whole scale that reaches
  // 200: 21 modules need 10 pixels each, 25 need 8. For "ab123456", two runs cost 28 + 34 = 62
  // bits against 64 as plain bytes up to version 9, but 36 + 36 = 72 from version 10.
  const Case cases[] = {
      {"", 1, 210},
      {lower_case(14), 1, 210},
      {lower_case(15), 2, 200},
      {"https://a.b/cd?e", 2, 200},
      {lower_case(26), 2, 200},
      {lower_case(27), 3, 203},
      {"https://login.example/dev?c=x", 3, 203},
      {lower_case(42), 3, 203},
      {lower_case(43), 4, 33 * 7},
      // Leaving byte mode for six digits pays with the short count fields
      // of versions 1 to 9, not with the longer ones from version 10.
      {repeat("ab123456", 25), 10, 57 * 4},
      // Version 40 has 177 modules: two pixels each.
      {lower_case(2331), 40, 354},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.size());
    auto code = encode_link_qr(c.text);
    // The checks below dereference the code, so a missing one must end the test here.
    ASSERT_TRUE(code);
    EXPECT_EQ(code->getVersion(), c.version);
    // Room to spare never raises the level.
    EXPECT_EQ(code->getErrorCorrectionLevel(), QrCode::Ecc::MEDIUM);
    auto image = link_qr_image(c.text);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), c.side);
    EXPECT_EQ(image->height(), c.side);
  }
}

TEST(LinkQrImageTest, TooLongForVersion40GivesNoImage) {
  // One letter past the last case above: 4 + 16 + 2332 * 8 = 18676 bits, where version 40 at level
  // M holds 18672.
  EXPECT_FALSE(encode_link_qr(lower_case(2332)));
  EXPECT_EQ(link_qr_image(lower_case(2332)), nullptr);
  EXPECT_EQ(link_qr_image(lower_case(5000)), nullptr);
}

TEST(LinkQrImageTest, MixedTextTakesASmallerVersionThanOneMode) {
  // Lower-case letters need byte mode; the digits are cheaper on their own.
  std::string url = "https://example.com/auth?code=" + std::string(48, '7');
  // 30 bytes and 48 digits: (12 + 240) + (14 + 160) = 426 bits, which fit the 512 of version 4. As
  // bytes alone the 78 characters take 12 + 624 = 636 and need version 5.
  auto code = encode_link_qr(url);
  ASSERT_TRUE(code);
  // The arguments after the level allow versions 1 to 40, leave the mask to the library (-1) and
  // keep it from raising the level.
  auto bytes_only =
      QrCode::encodeSegments({QrSegment::makeBytes(std::vector<uint8_t>(url.begin(), url.end()))},
                             QrCode::Ecc::MEDIUM, 1, 40, -1, false);
  // makeSegments picks one mode for the whole text; the lower-case letters make that byte mode, so
  // it costs the same 636 bits.
  auto one_mode = QrCode::encodeSegments(QrSegment::makeSegments(url.c_str()), QrCode::Ecc::MEDIUM,
                                         1, 40, -1, false);
  EXPECT_EQ(code->getVersion(), 4);
  EXPECT_EQ(bytes_only.getVersion(), 5);
  EXPECT_EQ(one_mode.getVersion(), 5);
}

TEST(QrSplitTest, RunsPerMode) {
  using M = QrMode;
  struct Case {
    std::string text;
    int version;
    std::vector<QrPiece> pieces;
  };
  // Costs at version 1 decide each row. "abc123456789" takes 36 + 44 = 80 bits in two runs against
  // 108 as bytes. In the last row "https" as bytes and the other 25 characters as alphanumeric
  // take 52 + 151 = 203 against 252.
  const Case cases[] = {
      {"", 1, {}},
      {"abc", 1, {{M::Byte, 0, 3}}},
      {"0123456789", 1, {{M::Numeric, 0, 10}}},
      {"HELLO WORLD", 1, {{M::Alphanumeric, 0, 11}}},
      // Too few digits to pay for two headers.
      {"a1b", 1, {{M::Byte, 0, 3}}},
      {"ABC1", 1, {{M::Alphanumeric, 0, 4}}},
      {"abc123456789", 1, {{M::Byte, 0, 3}, {M::Numeric, 3, 9}}},
      // Bytes of a UTF-8 character stay in byte mode.
      {"\xc3\xa9"
       "12345678901",
       1,
       {{M::Byte, 0, 2}, {M::Numeric, 2, 11}}},
      {"https://EXAMPLE.COM/ABCDEFGHIJ", 1, {{M::Byte, 0, 5}, {M::Alphanumeric, 5, 25}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(split_qr_text(c.text, c.version), c.pieces);
  }
}

// The shortest stream over every split into runs, each run costed exactly.
int shortest_bits(std::string_view text, int version) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  auto alnum = [&](char c) {
    return digit(c) || (c >= 'A' && c <= 'Z') ||
           std::string_view(" $%*+-./:").find(c) != std::string_view::npos;
  };
  // A run costs a 4-bit mode mark, the count field and its data. Three digits share 10 bits and a
  // rest of one or two takes 4 or 7, so 11 digits take 30 + 7 = 37. Two alphanumeric characters
  // share 11 bits and an odd one takes 6.
  auto run_bits = [&](QrMode mode, int n) {
    switch (mode) {
      case QrMode::Numeric:
        return 4 + QrSegment::Mode::NUMERIC.numCharCountBits(version) + 10 * (n / 3) +
               (n % 3 == 0   ? 0
                : n % 3 == 1 ? 4
                             : 7);
      case QrMode::Alphanumeric:
        return 4 + QrSegment::Mode::ALPHANUMERIC.numCharCountBits(version) + 11 * (n / 2) +
               6 * (n % 2);
      case QrMode::Byte: break;
    }
    return 4 + QrSegment::Mode::BYTE.numCharCountBits(version) + 8 * n;
  };
  // best[end] is the least cost of the first `end` bytes. The byte run from 0 fits any text, so
  // each entry is finite before a later end adds to it; otherwise the sum with the maximum would
  // overflow.
  std::vector<int> best(text.size() + 1, std::numeric_limits<int>::max());
  best[0] = 0;
  for (size_t end = 1; end <= text.size(); ++end) {
    for (size_t begin = 0; begin < end; ++begin) {
      auto run = text.substr(begin, end - begin);
      for (auto mode : {QrMode::Numeric, QrMode::Alphanumeric, QrMode::Byte}) {
        // The two lambdas have different types, so both are wrapped in std::function to give the
        // conditional one type.
        bool fits = mode == QrMode::Byte ||
                    std::all_of(run.begin(), run.end(),
                                mode == QrMode::Numeric ? std::function<bool(char)>(digit)
                                                        : std::function<bool(char)>(alnum));
        if (fits) best[end] = std::min(best[end], best[begin] + run_bits(mode, int(run.size())));
      }
    }
  }
  return best.back();
}

std::vector<QrSegment> segments(std::string_view text, const std::vector<QrPiece>& pieces) {
  std::vector<QrSegment> out;
  // `at` is where the next piece has to start: a gap, an overlap or an empty piece fails here, and
  // a missing tail fails after the loop.
  size_t at = 0;
  for (const auto& piece : pieces) {
    EXPECT_EQ(piece.begin, at);
    EXPECT_GT(piece.length, 0u);
    at = piece.begin + piece.length;
    std::string part(text.substr(piece.begin, piece.length));
    // The library refuses characters outside a run's mode.
    switch (piece.mode) {
      case QrMode::Numeric: out.push_back(QrSegment::makeNumeric(part.c_str())); break;
      case QrMode::Alphanumeric: out.push_back(QrSegment::makeAlphanumeric(part.c_str())); break;
      case QrMode::Byte:
        out.push_back(QrSegment::makeBytes(std::vector<uint8_t>(part.begin(), part.end())));
        break;
    }
  }
  EXPECT_EQ(at, text.size());
  return out;
}

// Cyrillic "а", two bytes in UTF-8.
std::string a_times(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += "\xd0\xb0";
  return s;
}

TEST(QrSplitTest, SplitIsTheShortestAtEachCountWidth) {
  // Runs of lower case, upper case, digits, URL punctuation and UTF-8, with
  // lengths around the points where a switch starts to pay.
  const std::string classes[] = {"abcxyz", "ABCXYZ", "0123456789", "/:.-?=&", "\xd0\xb0"};
  std::vector<std::pair<std::string, int>> texts = {
      // Splits that come out one bit long when a run's cost is not rounded
      // up to whole bits where it ends.
      {"XCYAYYZCAABZA5860227840594/-:-&-?\?\?-." + a_times(13), 27},
      {"CZZZBXXY" + a_times(11) + "=/===?\?--/6100902566ABBXAXZCXXXBY", 1},
      {"AZAAYACACZY4639286027/-.&-/..-:-" + a_times(16) + "058904", 1},
  };
  // A fixed seed and plain remainders give the same texts on each run, so a failure can be
  // repeated.
  std::mt19937 rng(20240611);
  for (int round = 0; round < 300; ++round) {
    std::string text;
    int runs = 1 + int(rng() % 6);
    for (int r = 0; r < runs; ++r) {
      const auto& chars = classes[rng() % std::size(classes)];
      int length = 1 + int(rng() % 14);
      for (int i = 0; i < length; ++i) {
        // The two-byte entry is one UTF-8 character and is added whole; the other classes give one
        // random character at a time.
        if (chars.size() == 2) {
          text += chars;
        } else {
          text.push_back(chars[rng() % chars.size()]);
        }
      }
    }
    // The first version of each group of count widths: 1 to 9, 10 to 26 and 27 to 40. The text
    // need not fit the version, only its count fields: at most 6 * 14 * 2 = 168 bytes, under the
    // 255 that the 8-bit field of version 1 can state.
    for (int version : {1, 10, 27}) texts.emplace_back(text, version);
  }
  for (const auto& [text, version] : texts) {
    SCOPED_TRACE(testing::Message() << text << " at version " << version);
    auto pieces = split_qr_text(text, version);
    // Costs are compared, not the runs, since different splits can be equally short.
    EXPECT_EQ(QrSegment::getTotalBits(segments(text, pieces), version),
              shortest_bits(text, version));
  }
}

// Format_ARGB32 keeps a pixel as one 32-bit word, so on a little-endian machine byte 3 is the
// alpha. The order of the colour bytes does not matter: black and white have all three equal.
bool is_black(const uchar* pixel) {
  return pixel[0] == 0 && pixel[1] == 0 && pixel[2] == 0 && pixel[3] == 255;
}
bool is_white(const uchar* pixel) {
  return pixel[0] == 255 && pixel[1] == 255 && pixel[2] == 255 && pixel[3] == 255;
}

TEST(LinkQrImageTest, PixelsAreTheModulesInBlackAndWhite) {
  std::string url = "https://login.example.net/device?user_code=WDJB-MJHT";
  auto code = encode_link_qr(url);
  auto image = link_qr_image(url);
  ASSERT_TRUE(code && image);
  ASSERT_EQ(image->format(), QImage::Format_ARGB32);
  // 200 divided by the module count, rounded up. This link takes version 4 with 33 modules, so
  // (200 + 32) / 33 = 7 and the image is 231 pixels wide.
  int scale = (200 + code->getSize() - 1) / code->getSize();
  ASSERT_EQ(image->width(), code->getSize() * scale);
  for (int y = 0; y < image->height(); ++y) {
    const uchar* line = image->constScanLine(y);
    for (int x = 0; x < image->width(); ++x) {
      const uchar* pixel = line + 4 * x;
      bool dark = code->getModule(x / scale, y / scale);
      // An assertion, so that a wrong image stops at its first bad pixel instead of reporting
      // thousands.
      ASSERT_TRUE(dark ? is_black(pixel) : is_white(pixel)) << x << "," << y;
    }
  }
}

TEST(LinkQrImageTest, FinderPatternsTouchTheEdges) {
  const std::string url = "https://login.example.net/device";
  auto code = encode_link_qr(url);
  auto image = link_qr_image(url);
  ASSERT_TRUE(code && image);
  int side = image->width();
  int scale = side / code->getSize();
  auto pixel = [&](int x, int y) { return image->constScanLine(y) + 4 * x; };
  // A finder is a dark ring of 7 modules, a light ring and a dark 3 x 3
  // core, then a light separator; its outer ring starts at the image's edge.
  auto expect_finder = [&](bool right, bool bottom) {
    for (int my = 0; my < 8; ++my) {
      for (int mx = 0; mx < 8; ++mx) {
        // The distance from the finder's centre module (3, 3), counted in square rings: 0 and 1
        // are the core, 2 the light ring, 3 the dark ring, 4 the separator.
        int ring = std::max(std::abs(mx - 3), std::abs(my - 3));
        bool dark = ring != 2 && ring != 4;
        // The first and last pixel of the module in each direction.
        for (int py : {0, scale - 1}) {
          for (int px : {0, scale - 1}) {
            int x = mx * scale + px;
            int y = my * scale + py;
            // A finder is symmetric, so the same pattern is read inwards from the opposite edge
            // for the right and bottom ones.
            if (right) x = side - 1 - x;
            if (bottom) y = side - 1 - y;
            EXPECT_TRUE(dark ? is_black(pixel(x, y)) : is_white(pixel(x, y)))
                << "module " << mx << "," << my << " of the finder at "
                << (bottom ? "bottom " : "top ") << (right ? "right" : "left");
          }
        }
      }
    }
  };
  // The bottom right corner of a QR code has no finder, so three corners are checked.
  expect_finder(false, false);
  expect_finder(true, false);
  expect_finder(false, true);
}

}  // namespace
}  // namespace korvel
