#include "seal/recovery_key.h"

#include <sodium.h>

#include <cctype>
#include <string_view>

namespace vartelo {

namespace {

constexpr std::string_view kAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr std::size_t kChecksumSize = 3;
constexpr std::size_t kGroup = 4;
// 35 bytes are 280 bits: exactly 56 symbols of 5 bits.
constexpr std::size_t kSymbols = (CardKey::kSize + kChecksumSize) * 8 / 5;

std::string checksumOf(const unsigned char* key) {
    if (sodium_init() < 0) return {};
    unsigned char sum[crypto_generichash_BYTES_MIN];
    crypto_generichash(sum, sizeof sum, key, CardKey::kSize, nullptr, 0);
    return std::string(reinterpret_cast<const char*>(sum), kChecksumSize);
}

int valueOf(char c) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (c == 'O') c = '0';
    if (c == 'I' || c == 'L') c = '1';
    const auto at = kAlphabet.find(c);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

}  // namespace

std::string recoveryTextOf(const CardKey& key) {
    std::string bytes(reinterpret_cast<const char*>(key.bytes().data()), CardKey::kSize);
    bytes += checksumOf(key.bytes().data());
    std::string text;
    unsigned buffer = 0;
    int bits = 0;
    std::size_t written = 0;
    auto put = [&](unsigned value) {
        if (written > 0 && written % kGroup == 0) text += '-';
        text += kAlphabet[value & 31];
        ++written;
    };
    for (unsigned char b : bytes) {
        buffer = (buffer << 8) | b;
        bits += 8;
        while (bits >= 5) {
            put(buffer >> (bits - 5));
            bits -= 5;
        }
    }
    if (bits > 0) put(buffer << (5 - bits));
    sodium_memzero(bytes.data(), bytes.size());
    return text;
}

std::optional<CardKey> keyOfRecoveryText(const std::string& text) {
    std::string bytes;
    unsigned buffer = 0;
    int bits = 0;
    std::size_t symbols = 0;
    for (char c : text) {
        if (c == '-' || std::isspace(static_cast<unsigned char>(c))) continue;
        const int value = valueOf(c);
        if (value < 0 || ++symbols > kSymbols) return std::nullopt;
        buffer = (buffer << 5) | static_cast<unsigned>(value);
        bits += 5;
        if (bits >= 8) {
            bytes += static_cast<char>((buffer >> (bits - 8)) & 0xFF);
            bits -= 8;
        }
    }
    if (symbols != kSymbols || bytes.size() != CardKey::kSize + kChecksumSize) return std::nullopt;
    const auto* key = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.compare(CardKey::kSize, kChecksumSize, checksumOf(key)) != 0) return std::nullopt;
    auto result = CardKey::fromBytes(std::string_view(bytes).substr(0, CardKey::kSize));
    sodium_memzero(bytes.data(), bytes.size());
    return result;
}

}  // namespace vartelo
