#pragma once
// Card codes sealed at rest. 宝贝卡号/宝贝卡密 in 库存卡密.edb and 已发卡号/已发卡密
// in 已发卡密.edb are kept as "v2:" + base64(nonce | ciphertext) of
// XChaCha20-Poly1305 under a 32-byte key that the operating system's credential
// store keeps for the user. The cell a value belongs to (table, column and the
// row's seq, which no purge or rename changes) is bound as associated data, so
// a value copied into another row or column no longer opens. Files of the
// first version bound the column alone ("v1:"); they are upgraded once.
// The other fields stay plain.
//
// A table file is sealed when it carries the one-row table `card_seal` (scheme
// version and a check value of its key); it is written in the same transaction
// that seals the values, so a file is either all plain or all sealed. Beside
// `records`, `card_hash` holds a keyed hash of each card number by seq, so that
// a number can be found exactly without opening every row.

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vartelo {

class CardKey {
public:
    static constexpr std::size_t kSize = 32;
    using Bytes = std::array<unsigned char, kSize>;

    // Fresh random bytes from the system's generator.
    static CardKey generate();
    static std::optional<CardKey> fromBytes(std::string_view bytes);

    CardKey(const CardKey&);
    CardKey& operator=(const CardKey&);
    ~CardKey();  // wipes the bytes and the subkeys

    const Bytes& bytes() const { return m_key; }
    // Names the key without giving it away (a keyed hash under a subkey of its
    // own): kept in each sealed file to tell "another key" from "damaged cell".
    std::string checkText() const;

    // Subkeys derived once: sealing and card-number hashing never share a key.
    const Bytes& sealingKey() const { return m_sealing; }
    const Bytes& hashKey() const { return m_hashing; }

private:
    explicit CardKey(const Bytes& key);
    void derive();
    Bytes m_key{};
    Bytes m_sealing{};
    Bytes m_hashing{};
    Bytes m_check{};
};

// The version prefix of a sealed value, and the scheme version of a file's
// marker: 2 binds each value to its row, 1 (older files) to its column only.
inline constexpr std::string_view kSealedPrefix = "v2:";
inline constexpr std::string_view kColumnBoundPrefix = "v1:";
inline constexpr int kSealVersion = 2;
inline constexpr int kColumnBoundSealVersion = 1;

// Shown and exported in place of a value that fails authentication (changed by
// hand, or a damaged file); never handed to a buyer.
inline constexpr const char* kUnreadableCardText = "【卡密无法解密】";

// The place of one sealed value.
struct CardCell {
    std::string_view table;   // the file's name, "库存卡密.edb"
    std::string_view column;  // "宝贝卡号"
    long long seq = 0;        // the row
};

std::string sealCardText(const CardKey& key, const CardCell& cell, std::string_view plain);
// nullopt when the text is not a sealed value of this key and cell, or was
// changed. A column-bound value of an older file opens only when
// columnBoundToo: in an upgraded file it could have come from any row.
std::optional<std::string> openCardText(const CardKey& key, const CardCell& cell, std::string_view sealed,
                                        bool columnBoundToo = false);
// The older, column-bound form: read while upgrading a file, and written only
// by tests that need a file of that version.
std::string sealColumnBoundCardText(const CardKey& key, std::string_view column, std::string_view plain);

// Whether a text has the shape of a sealed value of either version (prefix,
// base64 of at least a nonce and a tag). Such a text is never a card code: it
// is never handed to a buyer, sealed again or imported.
bool looksSealed(std::string_view text);
// The keyed hash of a card number for exact lookups: 64 bits, so that the
// index stays small; a lookup still compares the opened value itself.
long long cardNumberHash(const CardKey& key, std::string_view number);

// Standard base64 with padding, for the key's own text forms.
std::string toBase64(const unsigned char* data, std::size_t size);
std::optional<std::string> fromBase64(std::string_view text);

}  // namespace vartelo
