#pragma once
// The QR image of a sign-in link, for the user to open it on a phone.

#include <QImage>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <qrcodegen/qrcodegen.hpp>

namespace korvel {

enum class QrMode : uint8_t { Numeric, Alphanumeric, Byte };

// A run of the text's bytes encoded in one mode.
struct QrPiece {
  QrMode mode = QrMode::Byte;
  size_t begin = 0;
  size_t length = 0;

  bool operator==(const QrPiece&) const = default;
};

// The split of the text into numeric, alphanumeric and byte runs whose bit
// stream is the shortest with the character count widths of `version`.
std::vector<QrPiece> split_qr_text(std::string_view text, int version);

// The text's bytes as a code at level M in the smallest version that holds
// them; none beyond version 40.
std::optional<qrcodegen::QrCode> encode_link_qr(std::string_view text);

// The code drawn without a quiet zone, at least 200 px wide, in opaque
// black and white; null when the link does not fit.
std::shared_ptr<const QImage> link_qr_image(std::string_view url);

}  // namespace korvel
