/*
 * Seals card values with libsodium. A 32-byte card key yields three derived subkeys: one for
 * XChaCha20-Poly1305 sealing, one for the keyed hash of card numbers, and one for the check text.
 * sealCardText and sealColumnBoundCardText both go through sealBox and differ only in prefix and
 * associated data (the whole cell or the column name). openCardText picks openBox's associated
 * data by prefix. A sealed text is a prefix plus padded standard base64 of nonce, ciphertext and
 * tag, and looksSealed checks that shape without any key.
 */
#include "store/card_seal.h"

#include <sodium.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace vartelo {

namespace {

// Once per process; libsodium makes later calls cheap and thread-safe.
void ensureSodium() {
    // The static is initialised once even under threads. A failed start is remembered, and every
    // later call throws.
    static const bool ready = sodium_init() >= 0;
    if (!ready) throw std::runtime_error("libsodium cannot start");
}

// The context of every subkey derived from the stock key (exactly 8 bytes).
constexpr char kKdfContext[crypto_kdf_CONTEXTBYTES + 1] = "VarCards";
// The subkey ids keep the three derived keys apart. Changing one would derive another key, so
// existing sealed values or stored hashes would no longer open or match.
constexpr std::uint64_t kSealingSubkey = 1;
constexpr std::uint64_t kHashingSubkey = 2;
constexpr std::uint64_t kCheckSubkey = 3;

constexpr std::size_t kNonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;

// Nonces from the system's generator, drawn a few hundred at a time: one
// system call per value made a large import several times slower. Each
// nonce is still fresh random bytes, used once and wiped after use.
void fillNonce(unsigned char* nonce) {
    // Each thread has its own pool of 192 nonces, so no lock is needed. used starts at the pool's
    // size, so the first call fills the pool.
    thread_local std::array<unsigned char, 192 * kNonceSize> pool{};
    thread_local std::size_t used = pool.size();
    if (used == pool.size()) {
        randombytes_buf(pool.data(), pool.size());
        used = 0;
    }
    std::memcpy(nonce, pool.data() + used, kNonceSize);
    // The handed-out slot is wiped, so the pool never keeps a nonce after use.
    sodium_memzero(pool.data() + used, kNonceSize);
    used += kNonceSize;
}

}  // namespace

CardKey::CardKey(const Bytes& key) : m_key(key) {
    derive();
}

CardKey CardKey::generate() {
    ensureSodium();
    Bytes key{};
    randombytes_buf(key.data(), key.size());
    // The constructor keeps its own copy and derives the subkeys; the local bytes are then wiped.
    CardKey result(key);
    sodium_memzero(key.data(), key.size());
    return result;
}

std::optional<CardKey> CardKey::fromBytes(std::string_view bytes) {
    // Only exactly 32 bytes are accepted; there is no padding or truncation.
    if (bytes.size() != kSize) return std::nullopt;
    Bytes key{};
    for (std::size_t i = 0; i < kSize; ++i) key[i] = static_cast<unsigned char>(bytes[i]);
    CardKey result(key);
    sodium_memzero(key.data(), key.size());
    return result;
}

// A copy duplicates the key and subkeys, and each copy wipes its own bytes when destroyed.
CardKey::CardKey(const CardKey&) = default;
CardKey& CardKey::operator=(const CardKey&) = default;

CardKey::~CardKey() {
    sodium_memzero(m_key.data(), m_key.size());
    sodium_memzero(m_sealing.data(), m_sealing.size());
    sodium_memzero(m_hashing.data(), m_hashing.size());
    sodium_memzero(m_check.data(), m_check.size());
}

void CardKey::derive() {
    ensureSodium();
    crypto_kdf_derive_from_key(m_sealing.data(), m_sealing.size(), kSealingSubkey, kKdfContext, m_key.data());
    crypto_kdf_derive_from_key(m_hashing.data(), m_hashing.size(), kHashingSubkey, kKdfContext, m_key.data());
    crypto_kdf_derive_from_key(m_check.data(), m_check.size(), kCheckSubkey, kKdfContext, m_key.data());
}

std::string CardKey::checkText() const {
    // The check subkey is itself a one-way image of the key; half of it in hex
    // tells keys apart without helping anyone find one.
    char text[2 * 16 + 1];
    // Takes 16 bytes of the check subkey, giving 32 hex characters plus the NUL the buffer holds.
    sodium_bin2hex(text, sizeof text, m_check.data(), 16);
    return text;
}

namespace {

// Every field of the cell, each ended by a NUL (which no name holds), so that
// no two cells give the same bytes.
std::string associatedDataOf(const CardCell& cell) {
    std::string data = "vartelo-card-v2";
    data += '\0';
    data.append(cell.table).push_back('\0');
    data.append(cell.column).push_back('\0');
    // The seq comes last in decimal, so no terminator follows it: cell ("T", "C", 7) gives the
    // label, NUL, "T", NUL, "C", NUL, "7".
    data += std::to_string(cell.seq);
    return data;
}

std::string sealBox(const CardKey& key, std::string_view prefix, std::string_view associated, std::string_view plain) {
    // The layout is nonce, then ciphertext with the 16-byte tag. A 10-byte code gives 24 + 10 + 16
    // = 50 bytes, which is 68 base64 characters.
    std::vector<unsigned char> box(kNonceSize + plain.size() + kTagSize);
    fillNonce(box.data());
    unsigned long long sealedSize = 0;
    // The nonce is read from the box's first bytes, and the ciphertext and tag are written after
    // it.
    crypto_aead_xchacha20poly1305_ietf_encrypt(box.data() + kNonceSize, &sealedSize,
                                               reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                                               reinterpret_cast<const unsigned char*>(associated.data()),
                                               associated.size(), nullptr, box.data(), key.sealingKey().data());
    std::string text(prefix);
    text += toBase64(box.data(), kNonceSize + static_cast<std::size_t>(sealedSize));
    return text;
}

std::optional<std::string> openBox(const CardKey& key, std::string_view associated, std::string_view body) {
    const auto box = fromBase64(body);
    // Bad base64, or fewer bytes than a nonce and a tag, cannot be a box.
    if (!box || box->size() < kNonceSize + kTagSize) return std::nullopt;
    const auto* bytes = reinterpret_cast<const unsigned char*>(box->data());
    // An empty code gives a box of exactly 40 bytes, which opens to an empty string.
    std::string plain(box->size() - kNonceSize - kTagSize, '\0');
    unsigned long long plainSize = 0;
    // The tag fails under another key, another cell's associated data, or changed bytes.
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(plain.data()), &plainSize, nullptr,
                                                   bytes + kNonceSize, box->size() - kNonceSize,
                                                   reinterpret_cast<const unsigned char*>(associated.data()),
                                                   associated.size(), bytes, key.sealingKey().data()) != 0)
        return std::nullopt;
    plain.resize(static_cast<std::size_t>(plainSize));
    return plain;
}

}  // namespace

std::string sealCardText(const CardKey& key, const CardCell& cell, std::string_view plain) {
    return sealBox(key, kSealedPrefix, associatedDataOf(cell), plain);
}

std::string sealColumnBoundCardText(const CardKey& key, std::string_view column, std::string_view plain) {
    return sealBox(key, kColumnBoundPrefix, column, plain);
}

std::optional<std::string> openCardText(const CardKey& key, const CardCell& cell, std::string_view sealed,
                                        bool columnBoundToo) {
    // Any text without either prefix gives nullopt.
    if (sealed.starts_with(kSealedPrefix))
        return openBox(key, associatedDataOf(cell), sealed.substr(kSealedPrefix.size()));
    if (columnBoundToo && sealed.starts_with(kColumnBoundPrefix))
        return openBox(key, cell.column, sealed.substr(kColumnBoundPrefix.size()));
    return std::nullopt;
}

bool looksSealed(std::string_view text) {
    if (!text.starts_with(kSealedPrefix) && !text.starts_with(kColumnBoundPrefix)) return false;
    // Both prefixes are three characters long, so one cut serves both.
    const std::string_view body = text.substr(kSealedPrefix.size());
    // A nonce and a tag are 40 bytes: at least 56 characters of base64.
    if (body.size() < 56 || body.size() % 4 != 0) return false;
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        // '=' is allowed only in the last two places; for a 56-character body, that is index 54 or
        // 55.
        const bool padding = c == '=' && i + 2 >= body.size();
        if (!padding && !std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/') return false;
    }
    return true;
}

long long cardNumberHash(const CardKey& key, std::string_view number) {
    // Only the first 8 of the hash bytes are used, read big-endian. A value with the top bit set
    // becomes a negative long long.
    unsigned char hash[crypto_generichash_BYTES_MIN];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(number.data()), number.size(),
                       key.hashKey().data(), key.hashKey().size());
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = (value << 8) | hash[i];
    return static_cast<long long>(value);
}

std::string toBase64(const unsigned char* data, std::size_t size) {
    ensureSodium();
    constexpr int kVariant = sodium_base64_VARIANT_ORIGINAL;
    // The encoded length counts the terminating NUL, which is dropped after encoding.
    std::string text(sodium_base64_ENCODED_LEN(size, kVariant), '\0');
    sodium_bin2base64(text.data(), text.size(), data, size, kVariant);
    text.resize(text.size() - 1);  // the terminating NUL
    return text;
}

std::optional<std::string> fromBase64(std::string_view text) {
    ensureSodium();
    // Three bytes per four characters plus slack: 68 characters get a 54-byte buffer for at most
    // 51 bytes.
    std::string bytes(text.size() / 4 * 3 + 3, '\0');
    std::size_t size = 0;
    const char* end = nullptr;
    // With no ignore set, any whitespace or trailing character stops decoding early. end then
    // falls short of the text's end, so the text is rejected.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(),
                          nullptr, &size, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return std::nullopt;
    bytes.resize(size);
    return bytes;
}

}  // namespace vartelo
