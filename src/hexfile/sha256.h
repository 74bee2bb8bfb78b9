#pragma once
// SHA-256 (FIPS 180-4) of a file's bytes as they were read: what a result
// names the HEX file by, so that a log says which build went into a board.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace romsend {

class Sha256 {
 public:
  static constexpr std::size_t digestBytes = 32;
  using Digest = std::array<std::uint8_t, digestBytes>;

  Sha256();
  void add(std::string_view bytes);
  void add(std::uint8_t byte);
  // The digest of everything added; the object is spent afterwards.
  Digest finish();

 private:
  static constexpr std::size_t blockBytes = 64;
  void compress();

  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, blockBytes> block_{};
  std::size_t filled_ = 0;
  std::uint64_t length_ = 0;  // bytes added
};

// The digest in lower-case hexadecimal, 64 digits.
std::string hexDigest(const Sha256::Digest& digest);

}  // namespace romsend
