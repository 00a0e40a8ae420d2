#include "frontend/items/link_qr_image.hpp"

#include <QRgb>
#include <algorithm>
#include <array>
#include <limits>
#include <string>

namespace korvel {

namespace {

using qrcodegen::QrCode;
using qrcodegen::QrSegment;

constexpr size_t kModes = 3;
constexpr int kMinImageSide = 200;

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

bool is_alphanumeric(unsigned char c) {
  return is_digit(c) || (c >= 'A' && c <= 'Z') || c == ' ' || c == '$' || c == '%' || c == '*' ||
         c == '+' || c == '-' || c == '.' || c == '/' || c == ':';
}

bool fits(QrMode mode, unsigned char c) {
  switch (mode) {
    case QrMode::Numeric: return is_digit(c);
    case QrMode::Alphanumeric: return is_alphanumeric(c);
    case QrMode::Byte: return true;
  }
  return false;
}

const QrSegment::Mode& library_mode(QrMode mode) {
  switch (mode) {
    case QrMode::Numeric: return QrSegment::Mode::NUMERIC;
    case QrMode::Alphanumeric: return QrSegment::Mode::ALPHANUMERIC;
    case QrMode::Byte: break;
  }
  return QrSegment::Mode::BYTE;
}

// Costs in sixths of a bit: three digits take 10 bits and two alphanumeric
// characters 11, so a run's exact length is its sum of sixths rounded up to
// whole bits, which is where each run ends.
constexpr std::array<uint32_t, kModes> kCharSixths = {20, 33, 48};

uint32_t whole_bits(uint32_t sixths) { return (sixths + 5) / 6 * 6; }

std::vector<QrSegment> segments_of(std::string_view text, int version) {
  std::vector<QrSegment> segments;
  for (const auto& piece : split_qr_text(text, version)) {
    std::string part(text.substr(piece.begin, piece.length));
    switch (piece.mode) {
      case QrMode::Numeric: segments.push_back(QrSegment::makeNumeric(part.c_str())); break;
      case QrMode::Alphanumeric:
        segments.push_back(QrSegment::makeAlphanumeric(part.c_str()));
        break;
      case QrMode::Byte:
        segments.push_back(QrSegment::makeBytes(std::vector<uint8_t>(part.begin(), part.end())));
        break;
    }
  }
  return segments;
}

}  // namespace

std::vector<QrPiece> split_qr_text(std::string_view text, int version) {
  if (text.empty()) return {};
  constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
  std::array<uint32_t, kModes> header{};
  for (size_t m = 0; m < kModes; ++m) {
    header[m] = (4 + library_mode(QrMode(m)).numCharCountBits(version)) * 6;
  }
  // cost[m]: the shortest stream of the text so far whose last run, still
  // open, is in mode m; from[i][m]: the mode of byte i - 1 on that stream.
  std::array<uint32_t, kModes> cost;
  cost.fill(kNone);
  std::vector<std::array<uint8_t, kModes>> from(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    std::array<uint32_t, kModes> next;
    next.fill(kNone);
    for (size_t m = 0; m < kModes; ++m) {
      if (!fits(QrMode(m), c)) continue;
      if (i == 0) {
        next[m] = header[m] + kCharSixths[m];
        continue;
      }
      if (cost[m] != kNone) {
        next[m] = cost[m] + kCharSixths[m];
        from[i][m] = uint8_t(m);
      }
      for (size_t k = 0; k < kModes; ++k) {
        if (k == m || cost[k] == kNone) continue;
        uint32_t switched = whole_bits(cost[k]) + header[m] + kCharSixths[m];
        if (switched < next[m]) {
          next[m] = switched;
          from[i][m] = uint8_t(k);
        }
      }
    }
    cost = next;
  }
  size_t mode = 0;
  for (size_t m = 1; m < kModes; ++m) {
    if (cost[m] != kNone && (cost[mode] == kNone || whole_bits(cost[m]) < whole_bits(cost[mode]))) {
      mode = m;
    }
  }
  std::vector<QrPiece> pieces;
  for (size_t i = text.size(); i-- > 0;) {
    if (pieces.empty() || pieces.back().mode != QrMode(mode)) {
      pieces.push_back({.mode = QrMode(mode), .begin = i, .length = 0});
    }
    pieces.back().begin = i;
    ++pieces.back().length;
    if (i > 0) mode = from[i][mode];
  }
  std::reverse(pieces.begin(), pieces.end());
  return pieces;
}

std::optional<QrCode> encode_link_qr(std::string_view text) {
  // The count fields widen at versions 10 and 27, which changes the best
  // split; the smallest range whose best split fits holds the smallest
  // version overall.
  constexpr std::array<std::pair<int, int>, 3> kRanges = {{{1, 9}, {10, 26}, {27, 40}}};
  for (auto [low, high] : kRanges) {
    try {
      // The library's default raises the level when the data leaves room;
      // the level stays M.
      return QrCode::encodeSegments(segments_of(text, low), QrCode::Ecc::MEDIUM, low, high, -1,
                                    false);
    } catch (const qrcodegen::data_too_long&) {
    }
  }
  return std::nullopt;
}

std::shared_ptr<const QImage> link_qr_image(std::string_view url) {
  auto code = encode_link_qr(url);
  if (!code) return nullptr;
  int modules = code->getSize();
  int scale = std::max(1, (kMinImageSide + modules - 1) / modules);
  int side = modules * scale;
  // ARGB32 keeps each pixel as one 0xAARRGGBB word: blue, green, red, alpha
  // in memory on a little-endian machine.
  auto image = std::make_shared<QImage>(side, side, QImage::Format_ARGB32);
  if (image->isNull()) return nullptr;
  for (int y = 0; y < side; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image->scanLine(y));
    for (int x = 0; x < side; ++x) {
      line[x] =
          code->getModule(x / scale, y / scale) ? qRgba(0, 0, 0, 255) : qRgba(255, 255, 255, 255);
    }
  }
  return image;
}

}  // namespace korvel
